/*
 * Runs the commands of an element editor over the data set that editedFile() answers. A command
 * changes that data set in memory, sets isEdited when something really changed, and refreshes the
 * table; writing to disk is left to the derived editor's onButtonSave. Edit and Insert share one
 * length check, refuseTooLong, which undoes a value that does not fit its VR. isEdited in turn
 * enables Save and makes OK ask before closing.
 */
#include "ui/dialogs/NSFileEditorWindow.h"

#include "PlatformAlert.h"
#include "dicom/CDicomTag.h"
#include "file/CDicomFile.h"
#include "ui/common/ApplicationIdentity.h"
#include "ui/common/HelpBook.h"
#include "ui/common/NSUtilities.h"
#include "ui/common/DialogButtons.h"
#include "ui/editors/EditTag.h"
#include "ui/editors/ElementCommands.h"
#include "ui/editors/TableEditHeader.h"

#include <QClipboard>
#include <QDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTabBar>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <string_view>
#include <utility>

namespace
{
// The longest value (each of several values) of the VRs whose values are counted in bytes.
size_t MaximumValueLength(const CStringA& vr)
{
    // A VR that is not listed, such as LO or PN, answers 0, which IsValueTooLong takes as no limit
    // to check.
    static const struct
    {
        const char* vr;
        size_t length;
    } limits[] = {{"AE", 16}, {"AS", 4},  {"CS", 16}, {"DA", 8}, {"DS", 16},
                  {"DT", 26}, {"IS", 12}, {"TM", 16}, {"UI", 64}};
    for (const auto& limit : limits)
        if (vr == limit.vr)
            return limit.length;
    return 0;
}

// True when some value of the element is longer than its VR allows.
bool IsValueTooLong(const CDicomTag* tag)
{
    const size_t limit = tag != nullptr ? MaximumValueLength(tag->GetVR()) : 0;
    // A size of 0xFFFFFFFF marks an undefined length in DICOM, not a byte count, so it must not be
    // used to span the data.
    if (limit == 0 || tag->GetData() == nullptr || tag->GetDataSize() == 0xFFFFFFFFu)
        return false;
    std::string_view value(reinterpret_cast<const char*>(tag->GetData()), tag->GetDataSize());
    // Padding at the end does not count: a DA of 20240101 followed by two spaces measures 8
    // characters and passes.
    while (!value.empty() && (value.back() == ' ' || value.back() == '\0'))
        value.remove_suffix(1);
    // Each value between backslashes is measured alone. For a CS of ABC\DEF (7 characters) the
    // first pass measures 0 to 3, the second finds no further backslash, so min gives 7 and it
    // measures 4 to 7; start becomes 8 and the loop ends. An empty value takes one pass of length
    // 0.
    for (size_t start = 0; start <= value.size();)
    {
        const size_t end = std::min(value.find('\\', start), value.size());
        if (end - start > limit)
            return true;
        start = end + 1;
    }
    return false;
}
} // namespace

NSFileEditorWindow::NSFileEditorWindow(std::string layoutName, Texts texts)
    : NSDataSetEditorWindow(std::move(layoutName)), m_texts(texts)
{
}

bool NSFileEditorWindow::askYesNo(const std::string& message)
{
    AlertRequest request;
    request.style = AlertStyle::Information;
    request.title = g_nsApplication;
    request.message = message;
    request.buttons = {"YES", "NO"};
    // YES is listed first among the buttons, so FirstButton means YES; swapping the two texts
    // would reverse every question.
    return PlatformAlert::Run(request) == PlatformAlert::FirstButton;
}

bool NSFileEditorWindow::isTransferSyntax(const CDicomTag& tag)
{
    return tag.GetGroup() == 0x0002 && tag.GetElement() == 0x0010;
}

bool NSFileEditorWindow::takeTransferSyntax(CDicomFile& edited, CDicomFile& target, CStringA& reason)
{
    reason = "";
    // A missing or empty transfer syntax in the edited header asks for no change: target keeps its
    // own, and the call counts as a success with an empty reason.
    CDicomTag* syntax = edited.GetTag(0x0002, 0x0010);
    if (syntax == nullptr || syntax->GetDataSize() == 0)
        return true;
    return target.ChangeTransferSyntax(syntax->GetAsciiString(), reason);
}

void NSFileEditorWindow::buildFileRow(QDialog&, QVBoxLayout&) {}

void NSFileEditorWindow::buildWindow(QDialog& window)
{
    window.setWindowTitle(m_texts.title);
    auto* layout = new QVBoxLayout(&window);
    buildFileRow(window, *layout);
    buildContentTabs(window, *layout);
    buildTable(window, *layout);
    buildElementButtons(window, *layout);

    auto* row = new QHBoxLayout;
    buttonCopyValue = new QPushButton("Copy Value", &window);
    row->addWidget(buttonCopyValue);
    QObject::connect(buttonCopyValue, &QPushButton::clicked, [this] { onButtonCopyValue(); });
    if (m_texts.bTemplateAndUIDs)
    {
        buttonInsertTemplate = new QPushButton("Insert Template...", &window);
        buttonUIDGenerator = new QPushButton("UID Generator...", &window);
        row->addWidget(buttonInsertTemplate);
        row->addWidget(buttonUIDGenerator);
        QObject::connect(buttonInsertTemplate, &QPushButton::clicked, [this] { onButtonInsertTemplate(); });
        QObject::connect(buttonUIDGenerator, &QPushButton::clicked, [this] { onButtonUIDGenerator(); });
    }
    buttonExportToTextFile = new QPushButton("Export...", &window);
    buttonSave = new QPushButton("Save", &window);
    row->addWidget(buttonExportToTextFile);
    row->addWidget(buttonSave);
    QObject::connect(buttonExportToTextFile, &QPushButton::clicked, [this] { onButtonExportToTextFile(); });
    QObject::connect(buttonSave, &QPushButton::clicked, [this] { onButtonSave(); });
    // Push buttons in a QDialog are auto-default, so without this Enter could press one of these,
    // Save included. The loop sees only buttons already in the row, so a new one has to be added
    // above it.
    for (int i = 0; i < row->count(); ++i)
        if (auto* button = qobject_cast<QPushButton*>(row->itemAt(i)->widget()))
            button->setAutoDefault(false);
    row->addStretch();
    layout->addLayout(row);

    QDialogButtonBox* buttons = AddDialogButtons(*this, window, *layout, false);
    QObject::connect(AddRowButton(*buttons, "Help", QDialogButtonBox::HelpRole), &QPushButton::clicked,
                     [this] { onButtonHelp(); });
}

void NSFileEditorWindow::attachTable(bool bImageNonEditable)
{
    if (tableHeader == nullptr)
        return;
    tableHeader->setImageNonEditable(bImageNonEditable);
    tableHeader->setHeader(editedFile());
    reloadTable();
}

void NSFileEditorWindow::detachTable()
{
    if (tableHeader == nullptr)
        return;
    // Once the header is null and the rows are reloaded, the table no longer refers to the data
    // set, and the editor can replace or free it.
    tableHeader->setHeader(nullptr);
    tableHeader->reloadData();
}

void NSFileEditorWindow::enableButtons()
{
    if (tableHeader == nullptr)
        return;
    enableDataSetButtons();
    buttonCopyValue->setEnabled(!selectedRows().empty());
    buttonSave->setEnabled(isEdited);
}

bool NSFileEditorWindow::editTag(unsigned short group, unsigned short element)
{
    CDicomFile* file = editedFile();
    CDicomTag* tag = file != nullptr ? file->GetTag(group, element) : nullptr;
    if (tag == nullptr)
        return false;
    // Pixel Data is only viewed, with its frames: the element itself, never a plain copy.
    if (IsPixelDataElement(*tag))
        return EditTag(file, tag, file->GetCodePageString(), nKeyState);
    // The stored element is replaced when the edit is confirmed: the editor works on a copy.
    CDicomTag copy(*tag);
    // A second copy, which the editor never touches, is what refuseTooLong puts back if the
    // confirmed value turns out too long.
    CDicomTag original(*tag);
    if (!EditTag(file, &copy, file->GetCodePageString(), nKeyState))
        return false;
    // True only when the new value stays in the data set; a refused one has been undone by now and
    // must not mark the file as edited.
    return !refuseTooLong(file, group, element, &original);
}

bool NSFileEditorWindow::editHeldTag(unsigned short group, unsigned short element)
{
    const bool bSyntax = group == 0x0002 && element == 0x0010;
    // The table's own rule decides first. (0002,0010) passes in spite of it where
    // savesTransferSyntax() is true, because Save then re-encodes the frames to match. A refused
    // element of group 0028 gets the message about pixel data, one of another group the plain
    // message.
    if (tableHeader != nullptr && !tableHeader->isEditableTag(group, element) && !(bSyntax && savesTransferSyntax()))
    {
        // A new value over pixel data that did not change would describe other pixels.
        NSUtilities::showInformationMessage(group == 0x0028 || bSyntax
                                                ? "This element describes the stored pixel data and cannot be "
                                                  "changed here."
                                                : "This element cannot be changed here.");
        return false;
    }
    return editTag(group, element);
}

bool NSFileEditorWindow::refuseTooLong(CDicomFile* file, unsigned short group, unsigned short element,
                                       CDicomTag* original)
{
    // Measures the element as stored in the file, so this has to run after the edit or insertion
    // has taken effect.
    if (!IsValueTooLong(file->GetTag(group, element)))
        return false;
    // A value the file could not carry is never stored: the element is put back as it was.
    if (original != nullptr)
        file->AddTag(original);
    else
        file->RemoveTag(group, element);
    NSUtilities::showWarningMessage("The value is too long for its value representation.");
    return true;
}

void NSFileEditorWindow::onButtonEditTag()
{
    const std::vector<int> rows = selectedRows();
    unsigned short g = 0;
    unsigned short e = 0;
    // Only the first selected row is edited. A row that is locked, or that yields no tag, ends the
    // command before g and e are used.
    if (rows.empty() || !tableHeader->isEditableTag(rows.front()) || !tableHeader->tagOfRow(rows.front(), g, e))
        return;
    if (editTag(g, e))
        isEdited = true;
    reloadTable();
}

void NSFileEditorWindow::onButtonDeleteTag()
{
    CDicomFile* file = editedFile();
    if (!askYesNo("Are you sure?"))
        return;
    // The rows become tags before anything goes, so exactly the selected elements are removed.
    const auto tags = deletableSelection();
    // Answering YES is not enough to mark the file as changed: with nothing deletable selected, or
    // no removal succeeding, isEdited keeps its state.
    bool bRemoved = false;
    for (const auto& [g, e] : tags)
        if (file != nullptr && file->RemoveTag(g, e))
            bRemoved = true;
    if (bRemoved)
        isEdited = true;
    reloadTable();
}

void NSFileEditorWindow::onButtonInsertTag()
{
    CDicomFile* file = editedFile();
    if (file == nullptr)
        return;
    // The callback handles an element the data set already holds: it goes through editHeldTag, so
    // Insert cannot get round the locks that Edit obeys.
    const ElementCommands::Insertion done = ElementCommands::InsertTag(
        *file, nKeyState, [this](unsigned short g, unsigned short e) { return editHeldTag(g, e); });
    if (!done.bEntered)
        return;
    // Only a new element is measured here. A held one was already checked inside editTag, and
    // passing it with a null original would remove it instead of restoring its old value. A new
    // element that is too long is taken out again and leaves isEdited alone.
    if (done.bChanged && !(done.bNew && refuseTooLong(file, done.group, done.element, nullptr)))
        isEdited = true;
    showInsertion(done.bNew, done.group, done.element);
}

bool NSFileEditorWindow::mayAddElement(unsigned short group, unsigned short element) const
{
    // The same condition as in editHeldTag, and the two have to stay in step. Without a table
    // there are no locks to ask, so any element is accepted.
    const bool bSyntax = group == 0x0002 && element == 0x0010;
    return tableHeader == nullptr || tableHeader->isEditableTag(group, element) || (bSyntax && savesTransferSyntax());
}

void NSFileEditorWindow::onButtonPasteTag()
{
    CDicomFile* file = editedFile();
    if (file == nullptr || !pasteClipboardInto(*file))
        return;
    isEdited = true;
    reloadTable();
    showClipboardHead();
}

void NSFileEditorWindow::onButtonCopyValue()
{
    const std::vector<int> rows = selectedRows();
    if (rows.empty())
        return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    // Copies the text the table gives for the Value column, and only for the first selected row.
    clipboard->setText(tableHeader->objectValueForTableColumn("Value", rows.front()));
}

void NSFileEditorWindow::onButtonHelp()
{
    HelpBook::Open(m_texts.helpAnchor);
}

void NSFileEditorWindow::onButtonOK()
{
    // After YES the window stays open, whether or not the save worked. NO falls through to
    // closeWindow and the edits are left unsaved; without edits no question is asked.
    if (isEdited && askYesNo(m_texts.saveQuestion))
    {
        saveBeforeClosing();
        return;
    }
    closeWindow(CloseOK);
}
