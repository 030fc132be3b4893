#pragma once

// What the file, multi-file and DICOMDIR editors share: the content tabs over the editable
// element table, the element commands (edit, insert, delete, copy, paste), the header
// template, the text export, the copy of a value, Help, and OK that asks before unsaved
// changes are dropped. Each editor says which data set the commands change and how Save
// writes it.

#include "core/CStringA.h"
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
    // Whether Save brings a new transfer syntax about by re-encoding the pixel data; without
    // it (0002,0010) is never changed here.
    virtual bool savesTransferSyntax() const { return false; }
    // Paste and templates take only what Edit may change (the transfer syntax only where Save
    // re-encodes for it).
    bool mayAddElement(unsigned short group, unsigned short element) const override;
    // Application-titled YES/NO question; true for YES.
    static bool askYesNo(const std::string& message);
    static bool isTransferSyntax(const CDicomTag& tag);
    // Brings target to the edited data set's transfer syntax by re-encoding its frames
    // (CDicomFile::ChangeTransferSyntax); true when target holds that syntax afterwards, false
    // with the reason when it keeps its own.
    static bool takeTransferSyntax(CDicomFile& edited, CDicomFile& target, CStringA& reason);

private:
    // Edits the working element of the tag; true when the data set changed.
    bool editTag(unsigned short group, unsigned short element);
    // Insert of an element the data set holds: an edit under Edit's rules. An element Edit may
    // not change is refused with a word why; only the transfer syntax passes, where Save
    // re-encodes the pixel data for it.
    bool editHeldTag(unsigned short group, unsigned short element);
    // Puts back the original (removes a new element) when the stored value is too long for its
    // VR, and says so; true when it did.
    static bool refuseTooLong(CDicomFile* file, unsigned short group, unsigned short element, CDicomTag* original);

    Texts m_texts;
};
