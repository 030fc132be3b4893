/*
 * Edits the header of one file on a working copy and carries the result over to the caller's
 * object when OK is pressed. setDicomFile makes the copy, windowDidLoad shows it in the table, and
 * the commands change it and raise isEdited. onButtonOK then applies the transfer syntax, copies
 * the elements, removes the deleted ones and updates the meta information, in that order. The copy
 * is dropped when the window closes, so without OK the changes are lost.
 */
#include "ui/editors/NSDicomHeaderEditor.h"

#include "ui/common/DialogButtons.h"
#include "dicom/CDicomTag.h"
#include "file/CDicomFile.h"
#include "ui/common/HelpBook.h"
#include "ui/editors/EditTag.h"
#include "ui/editors/ElementCommands.h"
#include "ui/editors/NSTagSQEditor.h"
#include "ui/editors/TableEditHeader.h"

#include "PlatformAlert.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTabBar>
#include <QTableView>
#include <QVBoxLayout>

#include <utility>

NSDicomHeaderEditor::NSDicomHeaderEditor() : NSDataSetEditorWindow("NSDicomHeaderEditor") {}

NSDicomHeaderEditor::~NSDicomHeaderEditor() = default;

void NSDicomHeaderEditor::setDicomFile(CDicomFile* file)
{
    if (file == nullptr)
        return;
    // The caller keeps ownership of its object and must keep it alive until the window is done,
    // since OK writes to it. A null file is ignored and leaves an earlier one in place.
    pFileOriginal = file;
    pFile = std::make_unique<CDicomFile>(file, false);
    if (isWindowLoaded())
        enableButtons();
}

bool NSDicomHeaderEditor::explicitSQSize()
{
    NSSQSizeType dialog;
    dialog.runModal();
    return dialog.explicitSize();
}

void NSDicomHeaderEditor::buildWindow(QDialog& window)
{
    window.setWindowTitle("DICOM Header Editor");
    auto* layout = new QVBoxLayout(&window);
    buildContentTabs(window, *layout);
    buildTable(window, *layout);
    buildElementButtons(window, *layout);

    auto* row = new QHBoxLayout;
    buttonUIDGenerator = new QPushButton("UID Generator...", &window);
    buttonInsertTemplate = new QPushButton("Insert Template...", &window);
    buttonExportToTextFile = new QPushButton("Export...", &window);
    for (QPushButton* button : {buttonUIDGenerator, buttonInsertTemplate, buttonExportToTextFile})
    {
        button->setAutoDefault(false);
        row->addWidget(button);
    }
    QObject::connect(buttonUIDGenerator, &QPushButton::clicked, [this] { onButtonUIDGenerator(); });
    QObject::connect(buttonInsertTemplate, &QPushButton::clicked, [this] { onButtonInsertTemplate(); });
    QObject::connect(buttonExportToTextFile, &QPushButton::clicked, [this] { onButtonExportToTextFile(); });
    row->addStretch();
    QDialogButtonBox* buttons = AddDialogButtons(*this, window, *row);
    QPushButton* help = buttons->addButton("Help", QDialogButtonBox::HelpRole);
    QObject::connect(help, &QPushButton::clicked, [this] { onButtonHelp(); });
    layout->addLayout(row);
}

void NSDicomHeaderEditor::windowDidLoad()
{
    // Cancel is the starting code, so OK has to be chosen for a different answer.
    setCloseCode(CloseCancel);
    isEdited = false;
    tableHeader->setHeader(pFile.get());
    reloadTable();
}

void NSDicomHeaderEditor::windowWillClose()
{
    NSDataSetEditorWindow::windowWillClose();
    // The table header borrows the working copy and has to let go of it before the copy is
    // destroyed below.
    tableHeader->setHeader(nullptr);
    tableHeader->reloadData();
    pFile.reset();
}

void NSDicomHeaderEditor::enableButtons()
{
    // Can be called before the table is built, when there is nothing to enable.
    if (tableHeader != nullptr)
        enableDataSetButtons();
}

void NSDicomHeaderEditor::editTag(unsigned short group, unsigned short element)
{
    if (pFile == nullptr)
        return;
    if (CDicomTag* tag = pFile->GetTag(group, element))
    {
        // Pixel Data is only viewed, with its frames: the element itself, never a copy that
        // would be cut down to a plain element.
        if (IsPixelDataElement(*tag))
        {
            // The result is ignored, as viewing does not count as a change.
            EditTag(pFile.get(), tag, pFile->GetCodePageString(), nKeyState);
            return;
        }
        // The element may be replaced while it is edited: the editor works on a copy.
        CDicomTag copy(*tag);
        // The working copy is passed along with the copied element; a true answer marks the data
        // set as changed.
        if (EditTag(pFile.get(), &copy, pFile->GetCodePageString(), nKeyState))
            isEdited = true;
    }
}

void NSDicomHeaderEditor::onButtonEditTag()
{
    unsigned short g = 0;
    unsigned short e = 0;
    // A double click is not held back by the Edit button's state.
    if (firstSelectedTag(g, e))
        editTag(g, e);
    reloadTable();
}

void NSDicomHeaderEditor::onButtonDeleteTag()
{
    if (pFile == nullptr || !confirmDeletion())
        return;
    // The selection is read into a list of group and element numbers before the first removal, so
    // the loop does not depend on table rows while elements disappear.
    const auto tags = deletableSelection();
    for (const auto& [g, e] : tags)
        pFile->RemoveTag(g, e);
    if (!tags.empty())
        isEdited = true;
    reloadTable();
}

void NSDicomHeaderEditor::onButtonInsertTag()
{
    if (pFile == nullptr)
        return;
    const ElementCommands::Insertion done = ElementCommands::InsertTag(*pFile, nKeyState,
                                                                       [this](unsigned short g, unsigned short e)
                                                                       {
                                                                           editTag(g, e);
                                                                           return isEdited;
                                                                       });
    // The person gave no element, so neither the table nor the changed state is touched.
    if (!done.bEntered)
        return;
    // The flag is raised but not set from bChanged, so an insertion without a change cannot erase
    // the mark of an earlier edit.
    if (done.bChanged)
        isEdited = true;
    showInsertion(done.bNew, done.group, done.element);
}

void NSDicomHeaderEditor::onButtonPasteTag()
{
    if (pFile == nullptr || !pasteClipboardInto(*pFile))
        return;
    // The reload comes first, so that the pasted elements have rows before showClipboardHead runs.
    reloadTable();
    showClipboardHead();
    isEdited = true;
}

void NSDicomHeaderEditor::onButtonHelp()
{
    HelpBook::Open("edit_current_file");
}

void NSDicomHeaderEditor::onButtonOK()
{
    // Without a change the caller's object is not touched at all.
    if (pFile != nullptr && pFileOriginal != nullptr && isEdited)
    {
        // A transfer syntax chosen here re-encodes the file's frames, or is refused with the
        // reason; the element itself is never copied over the file's pixel data.
        CDicomTag* lpSyntax = pFile->GetTag(0x0002, 0x0010);
        // A missing or empty transfer syntax asks for no conversion. When one is refused, the
        // warning is shown and the other edits below are still carried over.
        if (lpSyntax != nullptr && lpSyntax->GetDataSize() != 0)
        {
            CStringA strReason;
            if (!pFileOriginal->ChangeTransferSyntax(CStringA(lpSyntax->GetAsciiString()), strReason))
                PlatformAlert::ShowWarning(static_cast<const char*>(strReason));
        }
        // Puts the working copy's elements into the original, changed or not, except the transfer
        // syntax (0002,0010) handled above.
        for (unsigned long i = 0; i < pFile->GetTagCount(); ++i)
        {
            CDicomTag* lpTag = pFile->GetTag(i);
            if (lpTag->GetGroup() != 0x0002 || lpTag->GetElement() != 0x0010)
                pFileOriginal->AddTag(lpTag);
        }
        // Adding cannot express a deletion, so elements that the original has and the copy lacks
        // are removed here. If (0010,4000) was deleted in the table, for example, it is found
        // missing from the copy and taken out of the original.
        for (const auto& [g, e] : tagsMissingFrom(*pFile, *pFileOriginal))
        {
            // The working copy leaves pixel data out; that is no deletion by the person.
            if ((g == 0x7FE0 && !pFileOriginal->IsMPEG()) || (g == 0x0002 && e == 0x0010))
                continue;
            pFileOriginal->RemoveTag(g, e);
        }
        // Comes last, when the additions and removals are complete.
        pFileOriginal->KeepMetaInStep();
    }
    int code = CloseOK;
    // With the check on, an unchanged data set answers CloseCancel unless the window is used as a
    // viewer; with it off, OK always answers CloseOK.
    if (bCheckIfChanged)
        code = isEdited || useAsViewer ? CloseOK : CloseCancel;
    closeWindow(code);
}
