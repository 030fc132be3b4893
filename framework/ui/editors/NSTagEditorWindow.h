#pragma once

// What every element value editor window shares: the element's description as the title of a
// box that holds the value controls, the help text of the VR below it (folded away with the
// disclosure button by D points, or shown in a window of its own from a Help button), and
// Cancel and OK. OK closes with 1 only when the member accepts the value.

#include "PlatformWindowController.h"

#include <QString>

#include <string>

class QGroupBox;
class QPlainTextEdit;
class QToolButton;
class QVBoxLayout;

class NSTagEditorWindow : public PlatformWindowController
{
public:
    void onButtonOK() override;
    // Folds (checked) or unfolds the help area.
    void disclosure();
    // Shows the help text in the help window.
    void onButtonHelp();

    const QString& description() const { return theDescription; }
    const QString& helpText() const { return strHelp; }

    QGroupBox* tagDescription = nullptr;
    QPlainTextEdit* textFieldHelp = nullptr; // null for the editors with a Help button
    QToolButton* buttonDisclosure = nullptr;
    QPushButton* buttonHelp = nullptr;
    QPushButton* buttonOK = nullptr;
    QPushButton* buttonCancel = nullptr;

protected:
    // nFoldHeight is the help area's height D; 0 gives a Help button instead of the area.
    NSTagEditorWindow(std::string layoutName, const char* help, int nFoldHeight);

    void buildWindow(QDialog& window) override;
    void windowDidLoad() override;
    // The member's value controls, inside the description box.
    virtual void buildValue(QGroupBox& box, QVBoxLayout& layout) = 0;
    // Checks the value on OK; a refusal has shown its message and leaves the window open.
    virtual bool acceptValue() { return true; }
    // Shows a refusal and, when asked, makes the window key again.
    void refuse(const std::string& message, bool bMakeKey);

    QString theDescription;
    QString strHelp;
    // The window's title: the VR and its name, taken from the help text's first paragraph
    // ("DA Date"); a member whose help has no such paragraph sets its own.
    QString m_strTitle;

private:
    int m_nFoldHeight;
};
