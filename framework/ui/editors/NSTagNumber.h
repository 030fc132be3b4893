#pragma once

// The values of a binary number element (SS, US, SL, UL, FL, FD; OF as FL) as a
// list: one row per value, moved, inserted, edited in the single-value editor of the VR and
// deleted. The element is only read; the caller packs getValues into a new element.

#include "PlatformWindowController.h"

#include <QString>
#include <QStringListModel>

class CDicomTag;
class QGroupBox;
class QListView;

// The list's one column, "Value".
class NSTableNumberValue : public QStringListModel
{
public:
    using QStringListModel::QStringListModel;
    void setValues(const QStringList& values) { setStringList(values); }
};

class NSTagNumber : public PlatformWindowController
{
public:
    NSTagNumber();

    void setDICOMTag(const CDicomTag* tag) { theTag = tag; }
    const QStringList& getValues() const { return arrayValues; }
    // The decimal texts of an element's values, in value order.
    static QStringList valuesOf(const CDicomTag& tag);

    void enableButtons();
    void onButtonMoveFirst();
    void onButtonMovePrevious();
    void onButtonMoveNext();
    void onButtonMoveLast();
    void onButtonInsert();
    void onButtonEdit();
    void onButtonDelete();
    // The first selected row, -1 for none.
    int selectedRow() const;
    void selectRow(int row);

    QGroupBox* tagDescription = nullptr;
    QPushButton* buttonFirst = nullptr;
    QPushButton* buttonPrevious = nullptr;
    QPushButton* buttonNext = nullptr;
    QPushButton* buttonLast = nullptr;
    QPushButton* buttonInsert = nullptr;
    QPushButton* buttonEdit = nullptr;
    QPushButton* buttonDelete = nullptr;
    NSTableNumberValue* tableNumberValue = nullptr;
    QListView* tableView = nullptr;

protected:
    void buildWindow(QDialog& window) override;
    void windowDidLoad() override;

private:
    void show(int selectRow);

    const CDicomTag* theTag = nullptr;
    QString theDescription;
    QStringList arrayValues;
};
