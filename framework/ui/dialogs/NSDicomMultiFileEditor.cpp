/*
 * Edits the header elements that the files of one DICOMDIR series have in common and writes the
 * changes into each of those files. Selecting a DICOMDIR leads to a series, whose readable headers
 * CommonHeader reduces to the shared elements. That result becomes pFileOriginal, and the table
 * edits a copy of it, pFile. On saving, comparing the two tells which elements were deleted, and
 * pFile supplies the new values. Elements that differ between the files are not shown and are left
 * alone unless the person adds them.
 */
#include "ui/dialogs/NSDicomMultiFileEditor.h"

#include "PlatformPanels.h"
#include "core/Portability.h"
#include "dicom/CDicomTag.h"
#include "file/CDicomDir.h"
#include "file/CDicomFile.h"
#include "ui/common/NSPopUpHUD.h"
#include "ui/common/NSUtilities.h"

#include "ui/dialogs/NSSelectSeriesFromDICOMDIR.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <set>
#include <sys/stat.h>
#include <utility>

namespace
{
// The series picker over the file set unless a caller installs another.
CDicomDirSeries* PickSeries(CDicomDir& dir)
{
    NSSelectSeriesFromDICOMDIR picker;
    picker.setDICOMDIR(&dir);
    // Null stands for a picker closed without a choice; the caller then stops without a message.
    return picker.runModal() == 1 ? picker.getDicomDirSeries() : nullptr;
}

NSDicomMultiFileEditor::SeriesChooser& Chooser()
{
    // Starts with the built-in picker. An empty function installed in its place is treated by
    // OnButtonSelectFile as no series chosen.
    static NSDicomMultiFileEditor::SeriesChooser chooser = PickSeries;
    return chooser;
}

bool IsRegularFile(const CStringA& path)
{
    struct stat st
    {
    };
    // stat follows symbolic links, so a link to a regular file passes; a directory or a missing
    // path does not.
    return stat(static_cast<const char*>(path), &st) == 0 && S_ISREG(st.st_mode);
}
} // namespace

void NSDicomMultiFileEditor::SetSeriesChooser(SeriesChooser chooser)
{
    Chooser() = std::move(chooser);
}

NSDicomMultiFileEditor::NSDicomMultiFileEditor()
    : NSFileEditorWindow("NSDicomMultiFileEditor", {"DICOM Multi-File Editor", "utilities_dicom_multi_file_editor",
                                                    "Do you wish to save the modified series?", true})
{
}

NSDicomMultiFileEditor::~NSDicomMultiFileEditor() = default;

void NSDicomMultiFileEditor::buildFileRow(QDialog& window, QVBoxLayout& layout)
{
    auto* row = new QHBoxLayout;
    textFieldFile = new QLineEdit(&window);
    textFieldFile->setReadOnly(true);
    textFieldFile->setMinimumWidth(480);
    auto* select = new QPushButton("Select DICOMDIR...", &window);
    select->setAutoDefault(false);
    row->addWidget(textFieldFile, 1);
    row->addWidget(select);
    layout.addLayout(row);
    QObject::connect(select, &QPushButton::clicked, [this] { OnButtonSelectFile(); });
}

void NSDicomMultiFileEditor::windowDidLoad()
{
    setCloseCode(CloseCancel);
    isEdited = false;
    attachTable(true);
}

void NSDicomMultiFileEditor::windowWillClose()
{
    NSFileEditorWindow::windowWillClose();
    // Detach first, since the table works on pFile.
    detachTable();
    pFile.reset();
    pFileOriginal.reset();
}

void NSDicomMultiFileEditor::setDicomFile(CDicomFile* file)
{
    // Null keeps the present pair and just refreshes the table.
    if (file != nullptr)
    {
        pFileOriginal.reset(file);
        pFile = std::make_unique<CDicomFile>(file, false);
    }
    if (isWindowLoaded())
        attachTable(true);
}

std::unique_ptr<CDicomFile> NSDicomMultiFileEditor::CommonHeader(const std::vector<std::unique_ptr<CDicomFile>>& files)
{
    if (files.empty())
        return nullptr;
    // The first file is enough as the starting point: an element it lacks cannot be common to all.
    // Its elements are then dropped if another file lacks them or holds another value. With three
    // files of one patient, an equal patient name stays, while an instance UID that differs per
    // file goes. A single file keeps its whole copied header.
    CDicomFile* first = files.front().get();
    auto common = std::make_unique<CDicomFile>(first, false);
    std::vector<std::pair<unsigned short, unsigned short>> differing;
    for (unsigned long i = 0; i < first->GetTagCount(); ++i)
    {
        CDicomTag* tag = first->GetTag(i);
        for (size_t n = 1; n < files.size(); ++n)
        {
            CDicomTag* other = files[n]->GetTag(tag->GetGroup(), tag->GetElement());
            if (other == nullptr || !CDicomFile::IsEqualTags(first, tag, files[n].get(), other))
            {
                differing.emplace_back(tag->GetGroup(), tag->GetElement());
                // One difference settles it, and stopping here lists the element once.
                break;
            }
        }
    }
    for (const auto& [g, e] : differing)
        common->RemoveTag(g, e);
    return common;
}

void NSDicomMultiFileEditor::OnButtonSelectFile()
{
    textFieldFile->clear();
    PanelRequest request;
    request.kind = PanelKind::Open;
    request.title = "Select DICOMDIR File";
    request.prompt = "Select";
    request.nameField = "DICOMDIR";
    // DICOMDIR files have no extension; a filter for "no extension" would hide them in the
    // platform's panel, so any file may be picked and the reader decides.
    request.canChooseFiles = true;
    request.canChooseDirectories = false;
    const PanelResult answer = PlatformPanels::Run(request);
    if (!answer.ok || answer.Path().empty())
        return;
    if (QDialog* dialog = window())
    {
        dialog->raise();
        dialog->activateWindow();
    }
    const std::string chosen = answer.Path();
    auto dicomDir = std::make_unique<CDicomFile>();
    // Reading without an error is not enough: the file must also identify itself as a DICOMDIR,
    // since the panel lets any file be picked.
    if (!dicomDir->ReadDICOMDIR(CStringA(chosen.c_str()), CStringA()) ||
        dicomDir->GetFileType() != CDicomHeader::FileTypeDicomDir)
    {
        NSUtilities::showWarningMessage("Invalid DICOMDIR file.");
        return;
    }
    CDicomDir model;
    const CStringA folder = GetPathFromFullName(CStringA(chosen.c_str()));
    if (!model.CreateFromDICOMDIR(folder, dicomDir.get()))
    {
        NSUtilities::showWarningMessage("Invalid DICOMDIR file.");
        return;
    }
    dicomDir.reset();
    // The chosen series comes from the local model, so loadSeries has to finish before this method
    // returns; nothing of the series is kept afterwards but the file paths.
    CDicomDirSeries* series = Chooser() ? Chooser()(model) : nullptr;
    if (series == nullptr)
        return;
    if (series->GetFileCount() == 0)
    {
        NSUtilities::showInformationMessage("The series does not contain files.");
        return;
    }
    // The path is shown once the series has loaded, so the field does not name a DICOMDIR whose
    // files were not found.
    if (loadSeries(*series))
        textFieldFile->setText(QString::fromStdString(chosen));
}

bool NSDicomMultiFileEditor::loadSeries(CDicomDirSeries& series)
{
    std::vector<CStringA> existing;
    const CStringA folder = series.GetPath();
    for (unsigned long i = 0; i < series.GetFileCount(); ++i)
    {
        CStringA path;
        // The two parts are joined without a separator, so the folder has to end with its own:
        // "/data/ST1/" and "IM1" give "/data/ST1/IM1". Without a folder the series' full path is
        // used.
        if (!folder.IsEmpty())
            path.Format("%s%s", static_cast<const char*>(folder), static_cast<const char*>(series.GetFileName(i)));
        else
            path = series.GetPathFileName(i);
        // Entries whose file is not there are passed over; the DICOMDIR may list more than the
        // medium holds.
        if (IsRegularFile(path))
            existing.push_back(path);
    }
    std::vector<std::unique_ptr<CDicomFile>> files;
    std::vector<CStringA> read;
    for (const CStringA& path : existing)
    {
        auto file = std::make_unique<CDicomFile>();
        // Both lists grow together, so the paths kept for saving are those of the files that were
        // compared. A file that cannot be read here takes no part in the save either.
        if (file->ReadHeader(path, true))
        {
            files.push_back(std::move(file));
            read.push_back(path);
        }
    }
    if (files.empty())
    {
        NSUtilities::showInformationMessage("File(s) not found.");
        return false;
    }
    // Nothing of the previous series has been touched up to here, so a failed load leaves it in
    // place.
    std::unique_ptr<CDicomFile> common = CommonHeader(files);
    pFile.reset();
    pFileOriginal.reset();
    vPathFile = std::move(read);
    isEdited = false;
    setDicomFile(common.release());
    return true;
}

void NSDicomMultiFileEditor::saveFiles()
{
    if (vPathFile.empty() || pFile == nullptr || pFileOriginal == nullptr)
        return;
    // An element counts as deleted when pFileOriginal has it and the working copy does not. If the
    // person removes a shared (0010,0010), it is listed and goes from each file. One that differed
    // between the files was not in pFileOriginal, so it is not mistaken for a deletion.
    std::set<std::pair<unsigned short, unsigned short>> kept;
    for (unsigned long i = 0; i < pFile->GetTagCount(); ++i)
        kept.emplace(pFile->GetTag(i)->GetGroup(), pFile->GetTag(i)->GetElement());
    std::vector<std::pair<unsigned short, unsigned short>> removed;
    for (unsigned long i = 0; i < pFileOriginal->GetTagCount(); ++i)
    {
        const CDicomTag* tag = pFileOriginal->GetTag(i);
        // Group 7FE0 holds the pixel data and is exempt, so a save does not strip the images from
        // the files.
        if (tag->GetGroup() != 0x7FE0 && kept.count({tag->GetGroup(), tag->GetElement()}) == 0)
            removed.emplace_back(tag->GetGroup(), tag->GetElement());
    }
    // One file at a time: read whole without decoding, change, write back in place. What
    // failed is named afterwards, file by file.
    std::vector<std::string> notWritten;
    std::vector<std::string> syntaxKept;
    for (const CStringA& path : vPathFile)
    {
        const std::string name = static_cast<const char*>(GetFilenameFromFullName(path));
        auto file = std::make_unique<CDicomFile>();
        // The file is read again because loading kept just its header; it may have gone or changed
        // since then, in which case it is reported and the loop moves on.
        if (!IsRegularFile(path) || !file->ReadFileForSerialization(path, false))
        {
            notWritten.push_back(name + ": the file could not be read");
            continue;
        }
        CStringA strReason;
        // A refusal is noted for the report, but the file still receives the other changes and is
        // written.
        if (!takeTransferSyntax(*pFile, *file, strReason))
            syntaxKept.push_back(name + ": " + static_cast<const char*>(strReason));
        for (unsigned long i = 0; i < pFile->GetTagCount(); ++i)
        {
            CDicomTag* tag = pFile->GetTag(i);
            if (isTransferSyntax(*tag))
                continue;
            CDicomTag* held = file->GetTag(tag->GetGroup(), tag->GetElement());
            // Elements that already match are left untouched; those missing or different are taken
            // from the working copy, which also brings in newly added ones.
            if (held == nullptr || !CDicomFile::IsEqualTags(pFile.get(), tag, file.get(), held))
                file->AddTag(tag);
        }
        for (const auto& [g, e] : removed)
            file->RemoveTag(g, e);
        if (file->WriteFile(path) != 1)
            notWritten.push_back(name);
    }
    if (!notWritten.empty() || !syntaxKept.empty())
    {
        std::string message;
        if (!notWritten.empty())
        {
            message = "These files could not be written:";
            for (const std::string& line : notWritten)
                message += "\n" + line;
        }
        if (!syntaxKept.empty())
        {
            // The blank line separates the two lists and is left out when the first is absent.
            message += message.empty() ? "" : "\n\n";
            message += "These files keep their transfer syntax:";
            for (const std::string& line : syntaxKept)
                message += "\n" + line;
        }
        // The changes have not reached every file: they stay to be saved again.
        isEdited = !notWritten.empty();
        enableButtons();
        NSUtilities::showWarningMessage(message);
        return;
    }
    isEdited = false;
    enableButtons();
    NSPopUpHUD::showWithDelay(2, "The series has been saved successfully", 1.0);
}
