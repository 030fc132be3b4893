/*
 * Edits one DICOM file through two objects: the loaded file and a working copy that the table
 * changes. Opening a file fills both, and saving merges the working copy back into the loaded file
 * before that file is written to the chosen path. The working copy's pixel data is a view of the
 * loaded file's, so the table is detached first, then the copy is freed, then the loaded file.
 * Paths that open successfully are remembered in the user defaults and offered in the combo box.
 */
#include "ui/dialogs/NSDicomFileEditor.h"

#include "PlatformPanels.h"
#include "PlatformWindowController.h"
#include "UserDefaults.h"
#include "core/Portability.h"
#include "dicom/CDicomTag.h"
#include "file/CDicomFile.h"
#include "ui/common/NSPopUpHUD.h"
#include "ui/common/NSUtilities.h"

#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

namespace
{
const char* const kRecentFilesKey = "DICOM File Editor Files";
}

NSDicomFileEditor::NSDicomFileEditor()
    : NSFileEditorWindow("NSDicomFileEditor", {"DICOM File Editor", "utilities_dicom_file_editor",
                                               "Do you wish to save the modified file?", true})
{
}

NSDicomFileEditor::~NSDicomFileEditor() = default;

void NSDicomFileEditor::buildFileRow(QDialog& window, QVBoxLayout& layout)
{
    auto* row = new QHBoxLayout;
    comboRecentFiles = new QComboBox(&window);
    comboRecentFiles->setMinimumWidth(480);
    auto* select = new QPushButton("Select...", &window);
    // Keeps Enter elsewhere in the dialog from pressing this button.
    select->setAutoDefault(false);
    row->addWidget(comboRecentFiles, 1);
    row->addWidget(select);
    layout.addLayout(row);
    QObject::connect(select, &QPushButton::clicked, [this] { OnButtonSelectFile(); });
    // The activated signal comes from the user's choice and not from setCurrentIndex, so filling
    // the list or showing a path from code opens no file.
    QObject::connect(comboRecentFiles, QOverload<int>::of(&QComboBox::activated),
                     [this] { onComboFileSelectionChanged(); });
}

void NSDicomFileEditor::windowDidLoad()
{
    setCloseCode(CloseCancel);
    isEdited = false;
    recentFiles.clear();
    comboRecentFiles->clear();
    if (const auto stored = UserDefaults::GetStringArray(kRecentFilesKey))
        for (const std::string& path : *stored)
        {
            recentFiles.push_back(path);
            comboRecentFiles->addItem(QString::fromStdString(path));
        }
    // Adding the first item to an empty combo box makes it current; -1 shows that no file is open
    // yet.
    comboRecentFiles->setCurrentIndex(-1);
    attachTable(true);
}

void NSDicomFileEditor::windowWillClose()
{
    // The table lets go of the working copy before it is freed, and the copy goes before the
    // loaded file whose pixel data it views.
    NSFileEditorWindow::windowWillClose();
    detachTable();
    pFile.reset();
    pFileOriginal.reset();
}

void NSDicomFileEditor::setDicomFile(CDicomFile* file)
{
    // Null leaves both objects as they are and just attaches the table again; openFile has emptied
    // them by then, so a failed read shows an empty editor.
    if (file != nullptr)
    {
        pFileOriginal.reset(file);
        pFile = std::make_unique<CDicomFile>(file, false);
        // Pixel Data is shown (and viewed) but never edited; other group 7FE0 elements are left out.
        constexpr unsigned short kPixelGroup = 0x7FE0;
        if (CDicomTag* pixels = file->GetTag(kPixelGroup, static_cast<unsigned short>(0x0010)))
        {
            if (CDicomTag* length = file->GetTag(kPixelGroup, static_cast<unsigned short>(0x0000)))
                pFile->AddTag(length);
            pFile->AddTag(pixels);
        }
    }
    // Before the window loads there is no table to fill; windowDidLoad attaches it later.
    if (isWindowLoaded())
        attachTable(true);
}

bool NSDicomFileEditor::openFile(const std::string& path)
{
    // The previous file is dropped before the new one is read, so the two are not held in memory
    // together.
    detachTable();
    pFile.reset();
    pFileOriginal.reset();
    isEdited = false;
    enableButtons();
    auto file = std::make_unique<CDicomFile>();
    if (file->ReadFile(CStringA(path.c_str()), false))
    {
        setDicomFile(file.release());
        return true;
    }
    setDicomFile(nullptr);
    NSUtilities::showWarningMessage("The file could not be read!");
    return false;
}

void NSDicomFileEditor::OnButtonSelectFile()
{
    PanelRequest request;
    request.kind = PanelKind::Open;
    request.canChooseFiles = true;
    request.canChooseDirectories = false;
    const PanelResult answer = PlatformPanels::Run(request);
    if (answer.ok && !answer.Path().empty())
    {
        const std::string path = answer.Path();
        // The file is opened first, so a path that cannot be read is not remembered, and one
        // already listed is not added twice.
        if (openFile(path) && std::find(recentFiles.begin(), recentFiles.end(), path) == recentFiles.end())
        {
            comboRecentFiles->addItem(QString::fromStdString(path));
            recentFiles.push_back(path);
            UserDefaults::SetStringArray(kRecentFilesKey, recentFiles);
        }
        // findText gives -1 for a path that is not listed, so a new file that failed to open
        // leaves the combo box without a choice.
        comboRecentFiles->setCurrentIndex(comboRecentFiles->findText(QString::fromStdString(path)));
    }
    // Runs after a cancelled panel too, to bring the editor back to the front.
    if (QDialog* dialog = window())
    {
        dialog->raise();
        dialog->activateWindow();
    }
}

void NSDicomFileEditor::onComboFileSelectionChanged()
{
    const QString path = comboRecentFiles->currentText();
    if (comboRecentFiles->currentIndex() >= 0 && !path.isEmpty())
        openFile(path.toStdString());
}

void NSDicomFileEditor::onButtonSave()
{
    if (pFile != nullptr && pFileOriginal != nullptr)
    {
        // A transfer syntax chosen here re-encodes the loaded file's frames, or is refused with
        // the reason and the file keeps its own; the element is never copied over the pixel data.
        CStringA strReason;
        if (!takeTransferSyntax(*pFile, *pFileOriginal, strReason))
        {
            NSUtilities::showWarningMessage(static_cast<const char*>(strReason));
            // The table shows the syntax the file keeps.
            if (CDicomTag* kept = pFileOriginal->GetTag(0x0002, 0x0010))
                pFile->AddTag(kept);
        }
        // Filled before the skips below, so the transfer syntax and the pixel data count as
        // present and survive the removal loop.
        std::set<std::pair<unsigned short, unsigned short>> held;
        for (unsigned long i = 0; i < pFile->GetTagCount(); ++i)
        {
            CDicomTag* tag = pFile->GetTag(i);
            held.emplace(tag->GetGroup(), tag->GetElement());
            if (isTransferSyntax(*tag))
                continue;
            // The pixel data of the working copy is a view of the loaded file's own: copying it
            // back would only re-encode what is already there.
            if (tag->GetGroup() == 0x7FE0 && pFileOriginal->GetTag(tag->GetGroup(), tag->GetElement()) != nullptr)
                continue;
            pFileOriginal->AddTag(tag);
        }
        // Elements deleted in the table are missing from held and go from the loaded file too. The
        // loop runs backwards because a removal shifts the later indices: with three elements it
        // visits 2, 1, 0, and the test before the decrement ends it without running below zero.
        for (unsigned long i = pFileOriginal->GetTagCount(); i-- > 0;)
        {
            CDicomTag* tag = pFileOriginal->GetTag(i);
            if (held.count({tag->GetGroup(), tag->GetElement()}) == 0)
                pFileOriginal->RemoveTag(i);
        }
    }
    // The merge is done by now, in memory. Cancelling the panel leaves the file on disk unchanged
    // and isEdited as it was.
    saveFile();
}

void NSDicomFileEditor::saveFile()
{
    if (pFileOriginal == nullptr)
        return;
    const CStringA strPath = pFileOriginal->GetPathFileName();
    CStringA strName = strPath.IsEmpty() ? CStringA("Untitled") : GetFilenameFromFullName(strPath);
    // On a first save "scan.dcm" is proposed as "copy of scan.dcm", while "copy of scan.dcm" keeps
    // its name instead of gaining a second prefix. Find gives a negative number when the text is
    // absent.
    if (pFileOriginal->GetFirstSave() && strName.Find("copy of") < 0)
        strName = CStringA("copy of ") + strName;
    PanelRequest request;
    request.kind = PanelKind::Save;
    request.nameField = static_cast<const char*>(strName);
    request.directory = strPath.IsEmpty() ? std::string() : std::string(GetPathFromFullName(strPath));
    request.allowedTypes = {"dcm"};
    const PanelResult answer = PlatformPanels::Run(request);
    if (!answer.ok || answer.Path().empty())
        return;
    // Just the value 1 counts as success; otherwise isEdited stays as it was and the person can
    // save again.
    if (pFileOriginal->WriteFile(CStringA(answer.Path().c_str())) != 1)
    {
        NSUtilities::showWarningMessage("The file could not be saved!");
        return;
    }
    isEdited = false;
    enableButtons();
    NSPopUpHUD::showWithDelay(2, "The file has been saved successfully", 1.0);
}
