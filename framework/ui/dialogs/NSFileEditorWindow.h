#pragma once

// What the file, multi-file and DICOMDIR editors share: the content tabs over the editable
// element table, the element commands (edit, insert, delete, copy, paste), the header
// template, the text export, the copy of a value, Help, and OK that asks before unsaved
// changes are dropped. Each editor says which data set the commands change and how Save
// writes it.

#include "ui/editors/NSDataSetEditorWindow.h"

#include <string>

class CDicomFile;
class CDicomTag;

class NSFileEditorWindow : public NSDataSetEditorWindow
{
public:
    void enableButtons() override;
    void onButtonEditTag() override;
    void onButtonDeleteTag() override;
    void onButtonInsertTag() override;
    void onButtonPasteTag() override;
    void onButtonCopyValue();
    void onButtonHelp();
    virtual void onButtonSave() = 0;
    // With unsaved changes asks first; YES saves and keeps the window open.
    void onButtonOK() override;

    QPushButton* buttonSave = nullptr;
    QPushButton* buttonCopyValue = nullptr;

protected:
    struct Texts
    {
        const char* title;
        const char* helpAnchor;
        const char* saveQuestion;
        bool bTemplateAndUIDs; // the template and UID generator buttons
    };
    NSFileEditorWindow(std::string layoutName, Texts texts);

    void buildWindow(QDialog& window) override;
    // The row above the tabs that picks what is edited; none by default.
    virtual void buildFileRow(QDialog& window, QVBoxLayout& layout);
    // The table shows editedFile() (locking the image elements when asked) and is reloaded.
    void attachTable(bool bImageNonEditable);
    void detachTable();
    // The Save of OK's YES.
    virtual void saveBeforeClosing() { onButtonSave(); }
    // Application-titled YES/NO question; true for YES.
    static bool askYesNo(const std::string& message);

private:
    // Edits the working element of the tag; true when the data set changed.
    bool editTag(unsigned short group, unsigned short element);
    // Puts back the original (removes a new element) when the stored value is too long for its
    // VR, and says so; true when it did.
    static bool refuseTooLong(CDicomFile* file, unsigned short group, unsigned short element, CDicomTag* original);

    Texts m_texts;
};
