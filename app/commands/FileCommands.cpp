#include "FileCommands.h"

#include "CommandProgress.h"

#include "shell/AppDelegate.h"
#include "shell/DICOMDocument.h"
#include "shell/DICOMSeries.h"
#include "views/NSViewSeries.h"
#include "shell/ShellServices.h"
#include "views/NSViewPane.h"
#include "NSOpenSeries.h"
#include "SeriesExport.h"
#include "WrittenFiles.h"
#include "browsers/NSOpenFolder.h"
#include "browsers/NSOpenRange.h"

#include "PlatformPanels.h"
#include "PlatformPassword.h"
#include "core/FileEncryption.h"
#include "dicom/NSDicomString.h"
#include "file/CApplication.h"
#include "file/CDicomDir.h"
#include "file/CDicomFile.h"
#include "series/CDicomSeries.h"
#include "ui/common/NSUtilities.h"
#include "ui/common/NSWaitProgressCancel.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace
{
std::string WithSlash(std::string path)
{
    if (path.empty() || path.back() != '/')
        path += '/';
    return path;
}

std::string LastComponent(const std::string& path)
{
    return QFileInfo(QString::fromStdString(path)).fileName().toStdString();
}

bool SameFolder(const std::string& a, const std::string& b)
{
    std::error_code error;
    return !a.empty() && !b.empty() && std::filesystem::equivalent(a, b, error);
}

bool IsContainer(const std::string& path)
{
    char magic[8] = {};
    FILE* fp = std::fopen(path.c_str(), "rb");
    if (fp == nullptr)
        return false;
    const size_t n = std::fread(magic, 1, sizeof magic, fp);
    std::fclose(fp);
    return n == sizeof magic && std::memcmp(magic, g_szEncryptedFileMagic, sizeof magic) == 0;
}

PanelRequest OpenPanel(const AppDelegate& delegate, bool bFolders, const char* prompt, const char* title)
{
    PanelRequest panel;
    panel.kind = PanelKind::Open;
    panel.canChooseFiles = !bFolders;
    panel.canChooseDirectories = bFolders;
    panel.prompt = prompt;
    panel.title = title;
    panel.directory = delegate.getPathURL();
    return panel;
}

PanelRequest DestinationPanel(const AppDelegate& delegate)
{
    PanelRequest panel = OpenPanel(delegate, true, "Select", "Select Destination Folder");
    panel.canCreateDirectories = true;
    return panel;
}

// One file into a new file set of the registry; null after the reason was shown (or the
// password prompt was cancelled). password is asked at most once and handed back.
CDicomDir* CreateDICOMDIRFromFile(const std::string& path, std::string& password, bool* unreadable = nullptr)
{
    const bool bContainer = IsContainer(path);
    if (bContainer && password.empty())
    {
        PasswordRequest request;
        request.title = "Password";
        request.message = "The file " + LastComponent(path) + " is password protected.";
        const PasswordResult answer = PlatformPassword::Ask(request);
        if (!answer.ok)
            return nullptr;
        password = answer.password;
    }
    std::unique_ptr<CDicomFile> file(
        CDicomFile::ReadFile(CStringA(path.c_str()), CStringA(bContainer ? password.c_str() : "")));
    if (!file)
    {
        // A plain file that does not read whole opens as its path does: with its header and the
        // reason, or the reason why it does not open.
        if (!bContainer)
        {
            if (unreadable != nullptr)
                *unreadable = true;
            return nullptr;
        }
        ShellServices::ShowWarningMessage("Invalid DICOM file: " + LastComponent(path));
        return nullptr;
    }
    CDicomDir* pDir = theAppl.CreateDicomDir();
    if (bContainer)
        pDir->SetPassword(CStringA(password.c_str()));
    std::vector<CDicomFile*> files{file.get()};
    {
        const ShellServices::SplittingSwitches switches;
        pDir->CreateFromFiles(files);
    }
    if (pDir->GetPatientCount() == 0)
    {
        ShellServices::ShowWarningMessage("Invalid DICOM file: " + LastComponent(path));
        return nullptr;
    }
    return pDir;
}

enum class PickerLevel
{
    Series,
    Study,
};

// The file set's picker: the person chooses what opens, as often as wanted, then closes it.
void RunPicker(AppDelegate& delegate, CDicomDir* pDir, PickerLevel level)
{
    if (pDir == nullptr)
        return;
    if (level == PickerLevel::Study)
    {
        NSOpenStudy picker(delegate);
        picker.setDICOMDIR(pDir);
        picker.runModal();
    }
    else
    {
        NSOpenSeries picker(delegate);
        picker.setDICOMDIR(pDir);
        picker.runModal();
    }
    delegate.onSeriesChanged(true);
}

CDicomDir* ReadFileSet(AppDelegate& delegate, const std::string& path);

// A step per file read, under a progress window ("Reading file k from N") that comes up with
// the first file, once their count is known.
AppDelegate::WorkStep ReadingStep(std::optional<CommandProgress>& progress)
{
    return [&progress](unsigned long, unsigned long nCount)
    {
        if (!progress)
        {
            progress.emplace("Reading file", nCount);
            progress->serveEventsEvery(std::chrono::milliseconds(15));
        }
        return progress->step();
    };
}

void OpenFiles(AppDelegate& delegate, const std::vector<std::string>& paths)
{
    NSWaitProgressCancel progress;
    progress.setMessageString("Opening file 1 from " + std::to_string(paths.size()));
    progress.setProgressMaxValue(paths.size());
    progress.beginModalSession();
    progress.runModalSession();
    std::string dicomdir;
    std::string password;
    bool bFailed = false;
    for (size_t i = 0; i < paths.size() && !progress.isCanceled(); ++i)
    {
        progress.setMessageString("Opening file " + std::to_string(i + 1) + " from " + std::to_string(paths.size()));
        progress.setProgressPosition(i + 1);
        if (paths[i].empty())
            continue;
        // File sets open through their picker after the plain files.
        if (LastComponent(paths[i]) == "DICOMDIR")
        {
            dicomdir = paths[i];
            continue;
        }
        bool bUnreadable = false;
        CDicomDir* pDir = CreateDICOMDIRFromFile(paths[i], password, &bUnreadable);
        if (bUnreadable)
        {
            if (delegate.openFile(paths[i]) != nullptr)
                continue;
            bFailed = true;
            break;
        }
        if (pDir == nullptr)
        {
            bFailed = true;
            break;
        }
        delegate.openAllSeriesOf(pDir);
    }
    progress.endModalSession();
    delegate.onSeriesChanged(true);
    if (!bFailed && !dicomdir.empty())
        RunPicker(delegate, ReadFileSet(delegate, dicomdir), PickerLevel::Series);
}

// Reads a DICOMDIR file set (asking its password when it holds protected series).
CDicomDir* ReadFileSet(AppDelegate& delegate, const std::string& path)
{
    return delegate.readDICOMDIR(path);
}

// Every series of the folder, its files looked at and then its series filled file by file under
// a progress window each; false when Cancel was pressed while the files were looked at (nothing
// is opened, and the message names what, the folder or the archive it was unpacked from).
// Cancel while the series fill keeps the files read before it, in order.
bool OpenAllSeriesInFolder(AppDelegate& delegate, const std::string& folder, const std::string& what)
{
    // The window comes up with the first file: a password prompt for the folder comes first.
    std::optional<CommandProgress> progress;
    CDicomDir* pDir = delegate.createDICOMDIRFromPath(folder, ReadingStep(progress));
    const bool bCancelled = progress && progress->cancelled();
    progress.reset();
    if (bCancelled)
        ShellServices::ShowWarningMessage("The opening was cancelled while the files of " + what +
                                          " were read; none of its series was opened.");
    if (bCancelled || pDir == nullptr)
        return !bCancelled;
    if (delegate.isDicomDirLoadRunning())
    {
        delegate.openAllSeriesOf(pDir);
        return true;
    }
    // The series fill file by file through the file set loader, under its progress window with
    // Cancel (which keeps the files read so far and says so); the command returns once they are
    // complete, so that the folder may go when it does.
    delegate.loadDicomDirSeries(pDir, delegate.getDocument()->getSeriesCount() == 0 ? pDir : nullptr);
    return true;
}

// Open Folder shows the folder's contents in its dialog; Open All Series in Folder opens them all.
void OpenFolder(AppDelegate& delegate, bool bPick)
{
    const PanelResult chosen = PlatformPanels::RunOpen(OpenPanel(delegate, true, "Select", "Select Folder"));
    if (!chosen.ok || chosen.Path().empty())
        return;
    delegate.setPathURL(chosen.Path());
    if (bPick)
    {
        // The dialog reads the folder itself and stays up until it is closed.
        NSOpenFolder dialog(delegate);
        dialog.setFolderName(WithSlash(chosen.Path()));
        dialog.runModal();
    }
    else if (!OpenAllSeriesInFolder(delegate, chosen.Path(), chosen.Path()))
        return;
    delegate.onSeriesChanged(true);
    delegate.tellUnreadFiles();
}

// Open Series and Open Study: a DICOMDIR file and its picker.
void OpenDICOMDIRWithPicker(AppDelegate& delegate, PickerLevel level)
{
    PanelRequest panel = OpenPanel(delegate, false, "Select", "Select DICOMDIR File");
    panel.nameField = "DICOMDIR";
    const PanelResult chosen = PlatformPanels::RunOpen(panel);
    if (!chosen.ok || chosen.Path().empty())
        return;
    delegate.setPathURL(chosen.Path());
    RunPicker(delegate, ReadFileSet(delegate, chosen.Path()), level);
}

// The DICOMDIR file of Open All Series in DICOMDIR and Open Range: the panel starts in the
// panels' own folder and the choice becomes the last-used location; "" when cancelled.
std::string ChooseDICOMDIRFile(AppDelegate& delegate)
{
    PanelRequest panel = OpenPanel(delegate, false, "", "");
    panel.nameField = "DICOMDIR";
    panel.directory.clear();
    const PanelResult chosen = PlatformPanels::RunOpen(panel);
    if (!chosen.ok || chosen.Path().empty())
        return {};
    delegate.setPathURL(chosen.Path());
    return chosen.Path();
}

void OpenAllSeriesInDICOMDIR(AppDelegate& delegate)
{
    const std::string path = ChooseDICOMDIRFile(delegate);
    if (path.empty())
        return;
    if (LastComponent(path) != "DICOMDIR")
    {
        ShellServices::ShowWarningMessage("Please select a DICOMDIR file!");
        return;
    }
    delegate.openAllSeriesInDICOMDIR(ReadFileSet(delegate, path));
    delegate.onSeriesChanged(true);
}

// A part of one series of a DICOMDIR file set, chosen in the open-range dialog.
void OpenRange(AppDelegate& delegate)
{
    const std::string path = ChooseDICOMDIRFile(delegate);
    CDicomDir* pDir = path.empty() ? nullptr : ReadFileSet(delegate, path);
    if (pDir == nullptr)
        return;
    NSOpenRange dialog(delegate);
    dialog.setDICOMDIR(pDir);
    dialog.runModal();
    delegate.onSeriesChanged(true);
}

// The file set at the root of the first removable volume; nothing without one.
void OpenDisc(AppDelegate& delegate, bool bPick)
{
    const std::vector<std::string> media = NSUtilities::getListOfEjectableMedia();
    if (media.empty())
        return;
    CDicomDir* pDir = ReadFileSet(delegate, WithSlash(media.front()) + "DICOMDIR");
    if (bPick)
        RunPicker(delegate, pDir, PickerLevel::Study);
    else
        delegate.openAllSeriesInDICOMDIR(pDir);
    delegate.onSeriesChanged(true);
}

// The Series Instance UID of the series' active file, safe as one path component ("" stays "":
// the files then go straight into the chosen folder).
std::string SeriesFolderName(CDicomSeries* pSeries)
{
    CDicomFile* pFile = pSeries != nullptr ? pSeries->GetDicomFile() : nullptr;
    if (pFile == nullptr)
        return {};
    const std::string uid = static_cast<const char*>(pFile->GetSeriesInstanceUID());
    return uid.empty() ? std::string() : NSUtilities::safeFileName(uid);
}

// What a header read of the file answers for the UID ("" when it cannot be read).
std::string UIDOf(const std::string& path, CStringA (CTagArray::*uid)())
{
    CDicomFile file;
    if (!file.ReadHeader(CStringA(path.c_str()), true))
        return {};
    CStringA value = (file.*uid)();
    value.Trim();
    return static_cast<const char*>(value);
}

// The first name of prefix and number in folder that is free or already holds a copy of the
// same thing (same answers that): a copy never replaces what is not a copy of its own.
std::string FreeOrSameName(const std::string& folder, const char* szPrefix,
                           const std::function<bool(const std::string&)>& same)
{
    for (unsigned long n = 1;; ++n)
    {
        const std::string name = CDicomDir::NumberedFileIDComponent(szPrefix, n);
        std::error_code error;
        if (name.empty() || !std::filesystem::exists(folder + name, error) || same(folder + name))
            return name;
    }
}

// The DICOMDIR of a folder copies went into; files it cannot name (left there before) are
// named in the message that follows.
std::string WriteCopiesDICOMDIR(const std::string& folder, bool bSubfolders)
{
    std::vector<CStringA> leftOut;
    NSUtilities::createDICOMDIRAtPath(folder, false, bSubfolders, leftOut);
    return leftOut.empty() ? std::string() : "\n\n" + CDicomDir::UnreferencedFilesText(leftOut);
}

bool MakeFolder(const std::string& folder)
{
    std::error_code error;
    std::filesystem::create_directory(folder, error);
    return std::filesystem::is_directory(folder, error);
}

void CopySeries(AppDelegate& delegate)
{
    std::shared_ptr<DICOMSeries> series = delegate.getDocument()->getSeries();
    CDicomSeries* pSeries = series ? series->getDICOMSeries() : nullptr;
    if (pSeries == nullptr || pSeries->GetDicomFile() == nullptr)
        return;
    const std::string uidFolder = SeriesFolderName(pSeries);
    const PanelResult chosen = PlatformPanels::RunOpen(DestinationPanel(delegate));
    if (!chosen.ok || chosen.Path().empty())
        return;
    const std::string folder = WithSlash(chosen.Path());
    if (SameFolder(folder, static_cast<const char*>(pSeries->GetPath())))
    {
        ShellServices::ShowWarningMessage("The source and the destination folders are the same!");
        return;
    }
    const std::string seriesFolder = WithSlash(folder + uidFolder);
    if (!MakeFolder(seriesFolder))
    {
        ShellServices::ShowWarningMessage("The series folder could not be created!");
        return;
    }
    WrittenFiles tally;
    std::string cancelled;
    {
        CommandProgress progress("Copying file", pSeries->GetDicomFileCount());
        FileCommands::copySeriesFiles(*series, seriesFolder, &progress, &tally);
        if (progress.cancelled())
            cancelled = progress.cancelledText("copy", "file");
    }
    // The DICOMDIR names what was copied whole, a cancelled copy's files too.
    const std::string leftOut = WriteCopiesDICOMDIR(seriesFolder, false);
    if (!cancelled.empty())
        ShellServices::ShowWarningMessage(cancelled + leftOut);
    else if (tally.whole())
        ShellServices::ShowInformationMessage("The series copied successfully" + leftOut);
    else
        ShellServices::ShowWarningMessage("Some files could not be copied: " + tally.shortfallText() + leftOut);
}

// Copy Study, Copy Patient and Copy All: every open series that the filter takes.
void CopySeriesWhere(AppDelegate& delegate, const std::function<bool(CDicomSeries&)>& take)
{
    const PanelResult chosen = PlatformPanels::RunOpen(DestinationPanel(delegate));
    if (!chosen.ok || chosen.Path().empty())
        return;
    const std::string folder = WithSlash(chosen.Path());
    DICOMDocument& doc = *delegate.getDocument();
    uint64_t nFiles = 0;
    for (unsigned long i = 0; i < doc.getSeriesCount(); ++i)
    {
        std::shared_ptr<DICOMSeries> series = doc.getSeries(i);
        CDicomSeries* pSeries = series ? series->getDICOMSeries() : nullptr;
        if (pSeries != nullptr && take(*pSeries))
            nFiles += pSeries->GetDicomFileCount();
    }
    WrittenFiles tally;
    bool bAllCopied = true;
    std::optional<CommandProgress> progress;
    progress.emplace("Copying file", nFiles);
    for (unsigned long i = 0; i < doc.getSeriesCount() && !progress->cancelled(); ++i)
    {
        std::shared_ptr<DICOMSeries> series = doc.getSeries(i);
        CDicomSeries* pSeries = series ? series->getDICOMSeries() : nullptr;
        if (pSeries == nullptr || !take(*pSeries) || pSeries->GetDicomFile() == nullptr)
            continue;
        // Each series gets a folder the file set can name, or the one its earlier copy went into.
        CStringA strUID = pSeries->GetDicomFile()->GetSeriesInstanceUID();
        strUID.Trim();
        const std::string uid = static_cast<const char*>(strUID);
        const std::string name =
            FreeOrSameName(folder, "SER",
                           [&uid](const std::string& path)
                           { return UIDOf(path + "/IM000001", &CTagArray::GetSeriesInstanceUID) == uid; });
        // A series not copied leaves out every file it has.
        const auto notCopied = [&](const std::string& reason)
        {
            for (unsigned long k = 0; k < pSeries->GetDicomFileCount(); ++k)
                if (CDicomFile* pFile = pSeries->GetDicomFile(k))
                {
                    tally.chose();
                    const std::string path = static_cast<const char*>(pFile->GetPathFileName());
                    tally.leftOut(path.empty() ? "file " + std::to_string(k + 1) : path, reason);
                }
        };
        if (name.empty())
        {
            notCopied("the folder has no series folder name left for it");
            bAllCopied = false;
            continue;
        }
        const std::string seriesFolder = WithSlash(folder + name);
        // A series is never written into the folder its own files come from.
        if (SameFolder(seriesFolder, static_cast<const char*>(pSeries->GetPath())))
        {
            ShellServices::ShowWarningMessage("The source and the destination folders are the same!");
            notCopied("the copy would go into the folder the series is read from");
            continue;
        }
        if (!MakeFolder(seriesFolder))
        {
            ShellServices::ShowWarningMessage("The series folder could not be created!");
            notCopied("its folder " + seriesFolder + " could not be made");
            bAllCopied = false;
            continue;
        }
        // After the first failed write no later file is written; each is named.
        if (bAllCopied)
            bAllCopied = FileCommands::copySeriesFiles(*series, seriesFolder, &*progress, &tally);
        else
            notCopied("not copied after the failure before it");
    }
    const std::string cancelled = progress->cancelled() ? progress->cancelledText("copy", "file") : std::string();
    progress.reset();
    const std::string leftOut = WriteCopiesDICOMDIR(folder, true);
    if (!cancelled.empty())
        ShellServices::ShowWarningMessage(cancelled + leftOut);
    else if (tally.whole())
        ShellServices::ShowInformationMessage("All series copied successfully" + leftOut);
    else
        ShellServices::ShowWarningMessage("Some series could not be copied: " + tally.shortfallText() + leftOut);
}

void CopyFile(AppDelegate& delegate)
{
    std::shared_ptr<DICOMSeries> series = delegate.getDocument()->getSeries();
    CDicomSeries* pSeries = series ? series->getDICOMSeries() : nullptr;
    CDicomFile* pFile = pSeries != nullptr ? pSeries->GetDicomFile() : nullptr;
    if (pFile == nullptr)
        return;
    const PanelResult chosen = PlatformPanels::RunOpen(DestinationPanel(delegate));
    if (!chosen.ok || chosen.Path().empty())
        return;
    const std::string folder = WithSlash(chosen.Path());
    if (SameFolder(folder, series->getPath().toStdString()))
    {
        ShellServices::ShowWarningMessage("The source and the destination path are the same");
        return;
    }
    // A name the folder's DICOMDIR can hold; an earlier copy of the same file is replaced.
    CStringA strSOP = pFile->GetSOPInstanceUID();
    strSOP.Trim();
    const std::string sop = static_cast<const char*>(strSOP);
    const std::string name = FreeOrSameName(
        folder, "IM", [&sop](const std::string& path) { return UIDOf(path, &CTagArray::GetSOPInstanceUID) == sop; });
    if (name.empty())
    {
        ShellServices::ShowWarningMessage("The file could not be copied");
        return;
    }
    const std::string destination = folder + name;
    // The file as the viewer shows it: its header with the frames' current images.
    std::unique_ptr<CDicomFile> copy(SeriesExport::settle(*series) ? pSeries->CreateTempFile(pFile, false) : nullptr);
    if (copy == nullptr)
    {
        ShellServices::ShowWarningMessage("The file could not be created");
        return;
    }
    std::error_code error;
    if (!copy->WriteFile(CStringA(destination.c_str())) || !std::filesystem::is_regular_file(destination, error))
    {
        ShellServices::ShowWarningMessage("The file could not be copied");
        return;
    }
    const std::string leftOut = WriteCopiesDICOMDIR(folder, false);
    ShellServices::ShowInformationMessage("The file copied successfully" + leftOut);
}

// The folder and everything below it, on every way out of the command.
class TemporaryFolder
{
public:
    explicit TemporaryFolder(std::string path) : m_path(std::move(path)) {}
    ~TemporaryFolder()
    {
        std::error_code error;
        std::filesystem::remove_all(m_path, error);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

void OpenZipFile(AppDelegate& delegate)
{
    PanelRequest panel = OpenPanel(delegate, false, "Select", "Select Compressed (Zip) File");
    panel.allowedTypes = {"zip"};
    const PanelResult chosen = PlatformPanels::RunOpen(panel);
    if (!chosen.ok)
        return;
    delegate.setPathURL(chosen.Path());
    if (chosen.Path().empty())
        return;
    const std::optional<std::string> folder = NSUtilities::getTemporaryUnzipFolder();
    if (!folder)
    {
        ShellServices::ShowWarningMessage("The temporary folder for file decompression could not be created!");
        return;
    }
    const TemporaryFolder unpacked(*folder);
    // Entries that would land outside the folder are never written. A cancel opens nothing.
    bool bCancelled = false;
    const bool bUnpacked = UnpackUnderProgress(chosen.Path(), unpacked.path(), bCancelled);
    if (bCancelled)
    {
        ShellServices::ShowWarningMessage("The opening was cancelled while " + chosen.Path() +
                                          " was unpacked; none of its series was opened.");
        return;
    }
    // The unpacked files open as a folder's do, under their progress window.
    if (bUnpacked && !OpenAllSeriesInFolder(delegate, unpacked.path(), chosen.Path()))
        return;
    delegate.onSeriesChanged(true);
    delegate.tellUnreadFiles();
    if (!bUnpacked)
        ShellServices::ShowWarningMessage("The zip file could not be decompressed!");
}

// The series read again from its file set, file by file under a progress window ("Reading
// file k from N"); the series object, its ID and its places stay. A cancel leaves the series as
// it was, its edits included, and says so.
void Revert(AppDelegate& delegate)
{
    std::shared_ptr<DICOMSeries> series = delegate.getDocument()->getSeries();
    CDicomSeries* pSeries = series ? series->getDICOMSeries() : nullptr;
    if (pSeries == nullptr)
        return;
    const auto p = static_cast<unsigned long>(pSeries->GetCurrentPatient());
    const auto s = static_cast<unsigned long>(pSeries->GetCurrentStudy());
    const auto se = static_cast<unsigned long>(pSeries->GetCurrentSeries());
    std::optional<CommandProgress> progress;
    const bool bRead = series->reOpenSeries(p, s, se, ReadingStep(progress));
    const bool bCancelled = progress && progress->cancelled();
    progress.reset();
    if (bCancelled)
        ShellServices::ShowWarningMessage("The revert was cancelled: the series is as it was.");
    if (!bRead)
        return;
    delegate.createCoronalAndSagittalSeries(true);
    delegate.updateFrameSlider();
    delegate.refreshPanels();
    delegate.redrawPane();
    delegate.redrawViews();
}

void CloseActive(AppDelegate& delegate)
{
    delegate.closeSeries(delegate.getDocument()->getSeries());
}

void CloseAll(AppDelegate& delegate)
{
    delegate.getSeriesView()->unloadAllSeries();
    delegate.getDocument()->closeAllSeries();
    delegate.getPane()->updateContents(delegate.getThumbnailView());
    delegate.onSeriesChanged(true);
}
} // namespace

bool FileCommands::copySeriesFiles(DICOMSeries& series, const std::string& seriesFolder, CommandProgress* progress,
                                   WrittenFiles* tally)
{
    WrittenFiles own;
    WrittenFiles& files = tally != nullptr ? *tally : own;
    CDicomSeries* pSeries = series.getDICOMSeries();
    if (pSeries == nullptr)
        return false;
    // The files of the series that are there to copy; the others are not counted.
    std::vector<unsigned long> present;
    for (unsigned long i = 0; i < pSeries->GetDicomFileCount(); ++i)
        if (pSeries->GetDicomFile(i) != nullptr)
            present.push_back(i);
    files.chose(present.size());
    const auto nameOf = [pSeries](unsigned long i)
    {
        CDicomFile* pFile = pSeries->GetDicomFile(i);
        const std::string path = pFile != nullptr ? static_cast<const char*>(pFile->GetPathFileName()) : "";
        return path.empty() ? "file " + std::to_string(i + 1) : path;
    };
    // Every file not written from the k-th on is left out with the reason.
    const auto stop = [&](size_t k, const std::string& reason)
    {
        for (; k < present.size(); ++k)
            files.leftOut(nameOf(present[k]), reason);
        return false;
    };
    if (!SeriesExport::settle(series))
        return stop(0, "the series was still being decoded");
    for (size_t k = 0; k < present.size(); ++k)
    {
        if (progress != nullptr && !progress->step())
            return true;
        const unsigned long i = present[k];
        // The events served by the progress window may have taken the file from the series.
        CDicomFile* pFile = pSeries->GetDicomFile(i);
        if (pFile == nullptr)
        {
            files.leftOut(nameOf(i), "it is no longer in the series");
            continue;
        }
        // Named by position, so that the folder's DICOMDIR can name every copy.
        const std::string name = CDicomDir::NumberedFileIDComponent("IM", i + 1);
        if (name.empty())
            return stop(k, "the folder has no file name left for it");
        // The copies never go into a folder the series reads from: they would replace files
        // still to be read.
        const std::string source = static_cast<const char*>(pFile->GetPathFileName());
        if (!source.empty() && SameFolder(std::filesystem::path(source).parent_path().string(), seriesFolder))
            return stop(k, "the copy would go into the folder the series is read from");
        // The file as the viewer shows it (edits included); the writer goes through a temporary
        // file beside the target and a rename.
        std::unique_ptr<CDicomFile> copy(pSeries->CreateTempFile(i, false));
        if (copy == nullptr)
        {
            files.leftOut(nameOf(i), "no copy of it could be made from its frames");
            return stop(k + 1, "not copied after the failure before it");
        }
        const std::string target = seriesFolder + name;
        std::error_code error;
        if (!copy->WriteFile(CStringA(target.c_str())) || !std::filesystem::is_regular_file(target, error))
        {
            files.leftOut(nameOf(i), "it could not be written to " + target);
            return stop(k + 1, "not copied after the failure before it");
        }
        files.written();
        if (progress != nullptr)
            progress->written();
    }
    return true;
}

void RegisterFileCommands(AppDelegate& delegate)
{
    AppDelegate* d = &delegate;
    const auto hasActive = [d](QAction*) { return d->activeDicomSeries() != nullptr; };
    const auto hasAny = [d](QAction*) { return d->getDocument()->getSeriesCount() > 0; };
    delegate.addAction("onMenuFileOpenFile:",
                       [d](QAction*)
                       {
                           PanelRequest panel = OpenPanel(*d, false, "", "");
                           panel.allowsMultipleSelection = true;
                           const PanelResult chosen = PlatformPanels::RunOpen(panel);
                           if (chosen.ok)
                               OpenFiles(*d, chosen.paths);
                       });
    delegate.addAction("onMenuFileOpenFolder:", [d](QAction*) { OpenFolder(*d, true); });
    delegate.addAction("onMenuFileOpenAllSeriesInFolder:", [d](QAction*) { OpenFolder(*d, false); });
    delegate.addAction("onMenuFileOpenSeries:", [d](QAction*) { OpenDICOMDIRWithPicker(*d, PickerLevel::Series); });
    delegate.addAction("onMenuFileOpenStudy:", [d](QAction*) { OpenDICOMDIRWithPicker(*d, PickerLevel::Study); });
    delegate.addAction("onMenuFileOpenAllSeriesInDICOMDIR:", [d](QAction*) { OpenAllSeriesInDICOMDIR(*d); });
    delegate.addAction("onMenuFileOpenRange:", [d](QAction*) { OpenRange(*d); });
    delegate.addAction("onMenuFileOpenZipFile:", [d](QAction*) { OpenZipFile(*d); });
    delegate.addAction(
        "onMenuFileRevert:", [d](QAction*) { Revert(*d); }, hasActive);
    delegate.addAction("onMenuFileOpenDICOMCDDVD:", [d](QAction*) { OpenDisc(*d, true); });
    delegate.addAction("onMenuFileOpenAllSeriesInDICOMCDDVD:", [d](QAction*) { OpenDisc(*d, false); });
    delegate.addAction(
        "onMenuFileClose:", [d](QAction*) { CloseActive(*d); }, hasActive);
    delegate.addAction(
        "onMenuFileCloseAll:", [d](QAction*) { CloseAll(*d); }, hasAny);
    delegate.addAction(
        "onMenuFileCopyFileToFolder:", [d](QAction*) { CopyFile(*d); }, hasActive);
    delegate.addAction(
        "onMenuFileCopySeriesToFolder:", [d](QAction*) { CopySeries(*d); }, hasActive);
    delegate.addAction(
        "onMenuFileCopyStudyToFolder:",
        [d](QAction*)
        {
            CDicomSeries* pActive = d->activeDicomSeries();
            if (pActive != nullptr)
                CopySeriesWhere(*d, [pActive](CDicomSeries& each) { return each.IsTheSameStudy(*pActive); });
        },
        hasActive);
    delegate.addAction(
        "onMenuFileCopyAllPatientSeriesToFolder:",
        [d](QAction*)
        {
            CDicomSeries* pActive = d->activeDicomSeries();
            if (pActive != nullptr)
                CopySeriesWhere(*d, [pActive](CDicomSeries& each) { return each.IsTheSamePatient(*pActive); });
        },
        hasActive);
    delegate.addAction(
        "onMenuFileCopyAllSeriesToFolder:", [d](QAction*) { CopySeriesWhere(*d, [](CDicomSeries&) { return true; }); },
        hasAny);
}
