#pragma once

// The sequence editor: one item of a sequence at a time, chosen by number, with its elements
// in the editable table. Items are inserted and deleted; an item's elements are edited,
// inserted and deleted through the element editors on a working copy of the item, which OK
// writes back into the sequence. The sequence element is the caller's copy; the caller stores
// it after a non-zero result.
//
// NSSQSizeType asks whether a new sequence gets explicit or undefined lengths.

#include "core/CStringA.h"
#include "ui/editors/NSElementTableWindow.h"

#include <QString>

#include <memory>

class CDicomFile;
class CDicomTag;
class QComboBox;
class QGroupBox;
class QRadioButton;

class NSTagSQEditor : public NSElementTableWindow
{
public:
    NSTagSQEditor();
    ~NSTagSQEditor() override;

    void setDicomTag(CDicomTag* sequence, CDicomFile* file, const CStringA& codePage);
    // Shows the item selected in the chooser.
    void setSQTag();
    const CStringA& codePage() const { return strCodePage; }
    CDicomFile* workingCopy() const { return pSubFile.get(); }

    void enableButtons() override;
    void onButtonInsertBlock();
    void onButtonDeleteBlock();
    void onButtonEditTag() override;
    void onButtonDeleteTag() override;
    void onButtonInsertTag() override;
    void onButtonPasteTag() override;
    void onButtonHelp();
    void onButtonOK() override;

    QGroupBox* tagDescription = nullptr;
    QComboBox* comboBlock = nullptr;
    QPushButton* buttonInsertBlock = nullptr;
    QPushButton* buttonDeleteBlock = nullptr;

protected:
    void buildWindow(QDialog& window) override;
    void windowDidLoad() override;
    void windowWillClose() override;

private:
    CDicomTag* selectedItem() const;
    void fillChooser(int select);
    void updateSequenceLength();
    // Edits the item's element of that tag on a scratch data set; true when it changed.
    bool editItemTag(CDicomTag& item, const CDicomTag& tag);

    CDicomTag* pSQTag = nullptr;
    CDicomFile* pDicomFile = nullptr;
    std::unique_ptr<CDicomFile> pSubFile;
    CStringA strCodePage;
    QString theDescription;
    bool bExplicitSize = true;
};

class NSSQSizeType : public PlatformWindowController
{
public:
    NSSQSizeType();

    bool explicitSize() const { return selectedRadio == 0; }
    void onRadioExplicitSize();
    void onRadioUndefinedSize();
    void adjustRadioButtons();

    QRadioButton* radioExplicitSize = nullptr;
    QRadioButton* radioUndefinedSize = nullptr;

protected:
    void buildWindow(QDialog& window) override;
    void windowDidLoad() override;
    // The window has no Cancel: every way of closing answers 1.
    void windowWillClose() override;

private:
    unsigned long long selectedRadio = 0;
};
