/*
 * Carries out the database menu: imports from folders, DICOMDIRs, removable media and ZIP files,
 * repair, choice of the storage folder, and sending open series to the database. Import results
 * gather in lists kept elsewhere and fetched with the Take... calls, so an import empties them,
 * runs, reports, and lets ShowImported take the stored studies last. SendAll puts several open
 * series through SendSeriesToDatabase over one connection and one progress window.
 * RegisterDatabaseCommands binds all this to the action names and forwards the result commands to
 * the database view. The storage folder dialog and a few path and text helpers follow.
 */
#include "DatabaseCommands.h"

#include "DatabaseActions.h"
#include "DatabaseImports.h"
#include "NSViewDatabase.h"
#include "shell/AppDelegate.h"
#include "shell/DICOMDocument.h"
#include "shell/DICOMSeries.h"
#include "shell/NSMainWindow.h"
#include "shell/NSSecondWindow.h"

#include "PlatformAlert.h"
#include "PlatformInteraction.h"
#include "PlatformPanels.h"
#include "commands/CommandProgress.h"
#include "database/NSSQLServer.h"
#include "dicom/NSDicomString.h"
#include "file/CDicomDir.h"
#include "file/CDicomFile.h"
#include "network/NetSettings.h"
#include "series/CDicomSeries.h"
#include "ui/common/HelpBook.h"
#include "ui/common/NSPopUpHUD.h"
#include "ui/common/NSUtilities.h"
#include "ui/common/NSWaitMessage.h"
#include "ui/dialogs/DialogButtons.h"
#include "ui/dialogs/NSSelectSeries.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace
{
const char kNotImported[] = "Some series were not imported";

void Notice(const std::string& message)
{
    NSPopUpHUD::showWithDelay(2, message, 0.75);
}

// An import's outcome; series it could not store, and files it did not add for what the
// database holds (with the reason), are named in a warning in place of the notice of success.
void ImportNotice(bool bResult, const std::string& success)
{
    // Both lists are taken before any return, so that nothing of this import turns up in the next
    // one's report.
    const std::vector<std::string> refused = TakeRefusedFiles();
    const std::vector<std::string> unread = TakeSeriesNotImported();
    if (refused.empty() && unread.empty())
        return Notice(bResult ? success : kNotImported);
    std::string text;
    if (!unread.empty())
        text = "\n" + std::to_string(unread.size()) + " series could not be imported:" + FirstLines(unread);
    // The text begins with the line break that sets its first part off; substr(1) below drops it.
    text += DescribeRefusedFiles(refused);
    PlatformAlert::Run(AlertStyle::Warning, bResult ? "Some files were not imported" : kNotImported, text.substr(1));
}

void ShowSecondWindow(AppDelegate& delegate)
{
    if (QWidget* pWindow = delegate.getSecondWindow())
    {
        pWindow->show();
        pWindow->raise();
        pWindow->activateWindow();
    }
}

// The open panel of an import; the chosen path (stored as the last used location), or "".
std::string ChooseForImport(AppDelegate& delegate, bool bFolder, const std::string& title,
                            const std::vector<std::string>& types, const std::string& name = "")
{
    ShowSecondWindow(delegate);
    PanelRequest request;
    request.kind = PanelKind::Open;
    request.prompt = "Select";
    request.title = title;
    request.directory = delegate.getPathURL();
    request.canChooseFiles = !bFolder;
    request.canChooseDirectories = bFolder;
    request.allowedTypes = types;
    request.nameField = name;
    const PanelResult result = PlatformPanels::Run(request);
    if (!result.ok || result.Path().empty())
        return std::string();
    // Stored only after a real choice, so a cancelled panel leaves the former location as the next
    // starting folder.
    delegate.setPathURL(result.Path());
    return result.Path();
}

// The result table lists what an import stored, in the database window brought to the front.
void ShowImported(AppDelegate& delegate)
{
    // Taken before the checks, so that the studies do not carry over to the next import even when
    // there is no view to list them.
    const std::vector<std::string> studies = TakeRegisteredStudies();
    NSViewDatabase* pView = delegate.getDatabaseView();
    // When nothing was stored, the window order and the table's current rows stay as they are.
    if (pView == nullptr || studies.empty())
        return;
    ShowSecondWindow(delegate);
    if (NSSecondWindow* pWindow = delegate.getSecondWindowController())
        pWindow->showDatabaseView();
    pView->showStudies(studies);
}

// Runs the work behind a wait window that is drawn once before it starts.
template <typename Work> auto WithWaitWindow(const std::string& text, Work work)
{
    // The work runs inside this call, so the window gets its one drawing from runModalSession
    // beforehand. The work must return a value: it is held until the window is closed and then
    // passed on, which lets callers show their message without the wait window in front.
    NSWaitMessage wait;
    wait.setMessageString(text);
    wait.beginModalSession();
    wait.runModalSession();
    auto result = work();
    wait.endModalSession();
    return result;
}

std::string Studies(size_t nStudies)
{
    return std::to_string(nStudies) + (nStudies == 1 ? " study was" : " studies were");
}

// After an import: when Cancel stopped it, says so and how many studies came in before (true);
// false when it ran to its end.
void SayImportCancelled()
{
    // The lists are taken and dropped: this message stands in for ImportNotice, and they must not
    // reach the next import. The studies are counted but not taken, because ShowImported still
    // needs them.
    TakeRefusedFiles();
    TakeSeriesNotImported();
    NSUtilities::showWarningMessage("The import was cancelled: " + Studies(RegisteredStudyCount()) + " imported.");
}

bool TellCancelledImport()
{
    // Callers ask this before they report, so that a cancelled import gets the one message about
    // the cancel and no notice of success or failure besides.
    if (!TakeImportCancelled())
        return false;
    SayImportCancelled();
    return true;
}

// With bInPlace the tree is registered where it lies; otherwise it is imported into the database's
// own storage. Both ways share the panel, the report and the listing.
void ImportFolder(AppDelegate& delegate, bool bInPlace)
{
    const std::string chosen = ChooseForImport(delegate, true, "Select Folder", {});
    if (chosen.empty())
        return;
    const std::string folder = NSDicomString::addPathSymbol(chosen);
    // The results are dropped on purpose: these calls empty what earlier work left behind, so that
    // the notice and ShowImported speak of this import alone.
    TakeRegisteredStudies();
    TakeRefusedFiles();
    TakeSeriesNotImported();
    const bool bResult = WithWaitWindow(
        bInPlace ? "Adding Folder..." : "Importing Folder...",
        [&]() { return bInPlace ? AddFolderTreeToDatabase(folder) : ImportFolderTreeToDatabase(folder, true); });
    if (!TellCancelledImport())
        ImportNotice(bResult, "The folder has been imported successfully");
    // Runs after a cancel too, so the studies stored before it are listed.
    ShowImported(delegate);
}

void ImportDICOMDIR(AppDelegate& delegate)
{
    // The panel has no filter for names without an extension; the name field proposes the file.
    const std::string path = ChooseForImport(delegate, false, "Select DICOMDIR File", {}, "DICOMDIR");
    if (path.empty())
        return;
    TakeRegisteredStudies();
    TakeRefusedFiles();
    TakeSeriesNotImported();
    // The import shows its own progress window, file by file.
    const DicomDirImport report = ImportDicomDirToDatabase(path, true);
    // The cancel is looked at before the report, which would otherwise bring up a second message
    // about the same import.
    if (TellCancelledImport())
        return ShowImported(delegate);
    TakeRefusedFiles(); // the report names them
    if (report.Complete())
        Notice("The DICOMDIR has been imported successfully");
    else
        PlatformAlert::Run(AlertStyle::Warning,
                           report.nImported == 0 ? "The DICOMDIR was not imported" : "Some series were not imported",
                           report.Describe());
    ShowImported(delegate);
}

void ImportRemovableMedia(AppDelegate& delegate)
{
    const std::vector<std::string> volumes = NSUtilities::getListOfEjectableMedia();
    if (volumes.empty())
    {
        NSUtilities::showWarningMessage("There is no CD/DVD drive\nor the drive is empty");
        return;
    }
    // Both totals run over all volumes. They pick the closing notice: with nothing imported and
    // nothing failed no DICOMDIR was found, while a single failure rules out the notice of success
    // even if other file sets came in.
    uint64_t nFailed = 0, nImported = 0;
    // Emptied once before the loop, not per volume, so that the closing notice and the listing
    // cover all the media.
    TakeRegisteredStudies();
    TakeRefusedFiles();
    TakeSeriesNotImported();
    // Each file set shows its own progress window; a cancel ends the walk.
    bool bCancelled = false;
    for (size_t i = 0; i < volumes.size() && !bCancelled; ++i)
    {
        ImportDicomDirsInFolderTree(volumes[i], nFailed, nImported);
        // TellCancelledImport has shown the message; the flag ends the loop and keeps both notices
        // below from appearing.
        bCancelled = TellCancelledImport();
    }
    if (!bCancelled && nImported == 0 && nFailed == 0)
        Notice("The CD/DVD does not contain DICOMDIR");
    else if (!bCancelled)
        ImportNotice(nFailed == 0, "The CD/DVD has been imported successfully");
    ShowImported(delegate);
}

void ImportZip(AppDelegate& delegate)
{
    const std::string path = ChooseForImport(delegate, false, "Select Compressed (Zip) File", {"zip"});
    if (path.empty())
        return;
    // This folder belongs to the command from here on and is removed below before any result is
    // shown.
    const std::optional<std::string> temporary = NSUtilities::getTemporaryUnzipFolder();
    if (!temporary)
    {
        NSUtilities::showWarningMessage("The temporary folder for file decompression could not be created!");
        return;
    }
    TakeRegisteredStudies();
    TakeRefusedFiles();
    TakeSeriesNotImported();
    // The archive is unpacked entry by entry under the progress window; a cancel there imports
    // nothing, and what was unpacked goes with the temporary folder.
    bool bCancelled = false;
    // Keeps three outcomes apart: no value means the archive was not unpacked, false that it was
    // unpacked but not fully imported, and true that it was imported.
    std::optional<bool> result;
    // The tree is imported, not added in place: the temporary folder is deleted right afterwards,
    // and rows pointing into it would lose their files.
    if (UnpackUnderProgress(path, *temporary, bCancelled))
        result =
            WithWaitWindow("Importing Zip File...", [&]() { return ImportFolderTreeToDatabase(*temporary, true); });
    std::error_code ec;
    fs::remove_all(*temporary, ec);
    // A cancel while unpacking is known only from this flag, so its message is shown directly. A
    // cancel during the import itself is found by TellCancelledImport further down.
    if (bCancelled)
        SayImportCancelled();
    else if (!result)
        NSUtilities::showWarningMessage("The zip file could not be decompressed!");
    else if (!TellCancelledImport())
        ImportNotice(*result, "The zip file has been imported successfully");
    ShowImported(delegate);
}

// The rows of one table of the database, -1 when they cannot be counted.
long long CountRows(NSSQLServer& server, const char* szTable)
{
    // A table name cannot be a bound parameter, so it is joined into the SQL text. Pass fixed
    // names, as RepairQuestion does.
    NSDBStatement statement(server, std::string("SELECT COUNT(*) FROM ") + szTable + ";");
    constexpr int kRow = 100; // SQLite's code for a row
    return statement.IsPrepared() && statement.Step() == kRow ? statement.GetInteger(0) : -1;
}

std::string Counted(long long nCount, const char* szOne, const char* szMany)
{
    if (nCount < 0)
        return std::string("its ") + szMany;
    return std::to_string(nCount) + " " + (nCount == 1 ? szOne : szMany);
}

// The question before a repair: which database, how much it checks, and what goes.
std::string RepairQuestion(const std::string& strFile, const std::string& strFolder)
{
    long long nStudies = -1, nImages = -1;
    NSSQLServer server;
    // A database that cannot be opened must still be repairable, so a failure here shows no
    // warning and stops nothing.
    if (server.Open(strFile, strFolder))
    {
        nStudies = CountRows(server, "STUDY");
        nImages = CountRows(server, "IMAGE");
        server.Close();
    }
    return "Repair the database " + strFile + "?\nIts " + Counted(nStudies, "study", "studies") + " and " +
           Counted(nImages, "image", "images") + " are registered again from the files in " + strFolder +
           ": the rows of files that are missing are removed, and files found there that it lacks are added.";
}

void RepairDatabase(AppDelegate& delegate)
{
    std::string folder = DatabaseFolderPath().value_or("");
    DatabaseFolderReady(folder);
    NSViewDatabase* pView = delegate.getDatabaseView();
    // The view knows the name of the database in use; without a view the default name stands in.
    const std::string name = pView != nullptr ? pView->getDBName() : std::string("MeridDBv3.db");
    const std::string file = NSDicomString::addPathSymbol(folder) + name;
    AlertRequest request;
    request.style = AlertStyle::Information;
    request.title = "Vistrel";
    request.message = RepairQuestion(file, NSDicomString::addPathSymbol(folder));
    request.buttons = {"YES", "NO"};
    if (PlatformAlert::Run(request) != 1000)
        return;
    std::error_code ec;
    // The template replaces the old file in one rename, so a failed copy keeps the old rows.
    if (!CopyDatabaseTemplate(name, file))
    {
        NSUtilities::showWarningMessage("SQLite database file could not be copied!");
        return;
    }
    // Must come after the copy and before Open, which connects to whatever file the engine was
    // last pointed at.
    DNL_InitDBase(file.c_str(), NSDicomString::addPathSymbol(folder).c_str());
    NSSQLServer server;
    // The import below is not handed this connection. Opening it first ends the repair, with the
    // warning from Open, when the new file cannot be used.
    if (!DatabaseActions::Open(server))
        return;
    TakeRegisteredStudies();
    TakeRefusedFiles();
    TakeSeriesNotImported();
    const bool bResult = ImportFolderTreeToDatabase(folder, false);
    // The rows were made anew from the template: after a cancel only the folders walked before
    // it have theirs again, and the message says how to get the others back.
    if (TakeImportCancelled())
    {
        TakeRefusedFiles();
        TakeSeriesNotImported();
        // No listing follows a repair, so the studies can be taken here for their number, where
        // SayImportCancelled has to leave them.
        NSUtilities::showWarningMessage("The repair was cancelled: " + Studies(TakeRegisteredStudies().size()) +
                                        " registered again. Repair the database again to register the others.");
    }
    else
        ImportNotice(bResult, "The database repaired successfully");
    server.Close();
}

void DatabaseSetup(AppDelegate& delegate)
{
    NSSelectDBFolder dialog;
    if (dialog.runModal() == 0)
        return;
    // The dialog stored the folder itself in onButtonOK; after OK the view only has to take it up.
    if (NSViewDatabase* pView = delegate.getDatabaseView())
        pView->setupLocalStoreFolder();
}

std::string Trimmed(std::string text)
{
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return std::string();
    // For two blanks, "a b" and a line break, first is 2 and the last kept position is 4, so 4 - 2
    // + 1 = 3 characters remain. The second search cannot fail, since the first one found a
    // character.
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// The toolkit series of the open series that pass the filter, in document order; a null
// entry stands for an open series without one.
std::vector<CDicomSeries*> OpenSeries(AppDelegate& delegate, const std::function<bool(CDicomSeries*)>& keep)
{
    std::vector<CDicomSeries*> series;
    DICOMDocument* pDoc = delegate.getDocument();
    for (unsigned long i = 0; pDoc != nullptr && i < pDoc->getSeriesCount(); ++i)
    {
        std::shared_ptr<DICOMSeries> each = pDoc->getSeries(i);
        CDicomSeries* pSeries = each ? each->getDICOMSeries() : nullptr;
        // The filter is not called for a null entry, so filters may use their argument unchecked.
        // The null is kept because SendSeriesToDatabase answers false for it, which makes SendAll
        // report that not everything was written.
        if (pSeries == nullptr || keep(pSeries))
            series.push_back(pSeries);
    }
    return series;
}

// Writes each series, file by file under one progress window; true when all were written. A
// cancel keeps the files written before it, each with its row, and says how many there are
// (bCancelled).
bool SendAll(const std::vector<CDicomSeries*>& series, bool bShowWarnings, bool& bCancelled)
{
    bCancelled = false;
    NSSQLServer server;
    if (!DatabaseActions::Open(server))
        return false;
    // Counted ahead over all the series, so that the one progress window runs through them without
    // starting over.
    uint64_t nFiles = 0;
    for (CDicomSeries* each : series)
        nFiles += each != nullptr ? each->GetDicomFileCount() : 0;
    // Held in an optional so that the window can be closed before the message below appears. The
    // text of the cancel has to be fetched before reset(), which destroys the window's object.
    std::optional<CommandProgress> progress;
    progress.emplace("Importing file", nFiles);
    bool bAll = true;
    // The call stands left of &&, so it runs even when an earlier series failed: one bad series
    // does not hold back the others. After a cancel the remaining ones are passed over.
    for (CDicomSeries* each : series)
        if (!progress->cancelled())
            bAll = SendSeriesToDatabase(server, each, bShowWarnings, &*progress) && bAll;
    server.Close();
    bCancelled = progress->cancelled();
    const std::string cancelled = progress->cancelledText("import", "file", "imported");
    progress.reset();
    if (bCancelled)
        NSUtilities::showWarningMessage(cancelled);
    return bAll && !bCancelled;
}

CDicomSeries* ActiveSeries(AppDelegate& delegate)
{
    return delegate.activeDicomSeries();
}

void SendRelated(AppDelegate& delegate, bool bStudy)
{
    CDicomSeries* pActive = ActiveSeries(delegate);
    if (pActive == nullptr)
        return;
    // The active series is compared with itself as well, so it is sent along with its relatives.
    const std::vector<CDicomSeries*> series =
        OpenSeries(delegate, [&](CDicomSeries* pSeries)
                   { return bStudy ? pActive->IsTheSameStudy(*pSeries) : pActive->IsTheSamePatient(*pSeries); });
    bool bCancelled = false;
    const bool bAll = SendAll(series, false, bCancelled);
    // SendAll has already told of the cancel and of the files that were kept.
    if (bCancelled)
        return;
    if (bStudy)
        Notice(bAll ? "The study has been imported successfully" : kNotImported);
    else
        Notice(bAll ? "The patient has been imported successfully" : kNotImported);
}

void SendSelected(AppDelegate& delegate)
{
    std::vector<CDicomSeries*> series;
    // Entries without a series are dropped here, since the chooser has nothing to show for them.
    for (CDicomSeries* each : OpenSeries(delegate, [](CDicomSeries*) { return true; }))
        if (each != nullptr)
            series.push_back(each);
    if (series.empty())
        return;
    NSSelectSeries chooser;
    // The chooser gets the list's address, and vSelected holds positions in it. The list must
    // therefore outlive the dialog and keep its order until the positions are turned back into
    // series.
    chooser.setSeries(&series);
    if (chooser.runModal() == 0)
        return;
    std::vector<CDicomSeries*> chosen;
    // The sign is tested before the cast, which would turn a negative position into a huge one;
    // positions past the end are skipped too.
    for (int64_t index : chooser.vSelected)
        if (index >= 0 && static_cast<size_t>(index) < series.size())
            chosen.push_back(series[static_cast<size_t>(index)]);
    bool bCancelled = false;
    const bool bAll = SendAll(chosen, false, bCancelled);
    if (!bCancelled)
        Notice(bAll ? "Series have been imported successfully" : kNotImported);
}
} // namespace

// Works from the outside in: check the files, make the folders, make the patient, study and series
// rows, then write each file with its image row, and last bring the counts up to date. The first
// file speaks for the patient, study and series. True means that every file was stored and nobody
// pressed Cancel. progress may be null, and then the call cannot be cancelled.
bool SendSeriesToDatabase(NSSQLServer& server, CDicomSeries* lpSeries, bool bShowWarnings, CommandProgress* progress)
{
    CDicomFile* lpFirst = lpSeries != nullptr ? lpSeries->GetDicomFile(0) : nullptr;
    if (lpFirst == nullptr)
        return false;
    // Ends the call with false in either case; bShowWarnings only decides whether the reason is
    // shown. The commands for several series pass false and give one notice at the end.
    auto fail = [&](const std::string& message)
    {
        if (bShowWarnings)
            NSUtilities::showWarningMessage(message);
        return false;
    };
    // A file the database holds otherwise (its study for another patient, its instance in
    // another study) is refused as a received one is: nothing of the series is written.
    for (unsigned long i = 0; i < lpSeries->GetDicomFileCount(); ++i)
        if (CDicomFile* lpFile = lpSeries->GetDicomFile(i))
            if (const std::string why = DBRefusalOfFile(server, lpFile); !why.empty())
                return fail("The series was not added to the database: " + why);
    // Cancel before the first file leaves no folder and no row of the series.
    if (progress != nullptr && !progress->step())
        return false;
    std::string patient, study, series, error;
    long long nPatientKey = 0, nStudyKey = 0, nSeriesKey = 0;
    // Each folder is made inside the one before it, whose path is handed on. The folders precede
    // the rows because the rows are given these paths.
    if (!server.CreatePatientDBFolder(lpFirst, &patient, &error))
        return fail("The patient folder could not be created!");
    if (!server.CreateStudyDBFolder(lpFirst, patient, &study, &error))
        return fail("The study folder could not be created!");
    if (!server.CreateSeriesDBFolder(lpFirst, study, &series, &error))
        return fail("The series folder could not be created!");
    // The key filled in by one record links the next: patient key into the study row, study key
    // into the series row, series key into the image rows below. The order cannot be changed.
    if (!server.CreatePatientDBRecord(lpFirst, patient, nPatientKey))
        return fail("The patient db record could not be created!");
    if (!server.CreateStudyDBRecord(lpFirst, study, nPatientKey, nStudyKey))
        return fail("The study db record could not be created!");
    if (!server.CreateSeriesDBRecord(lpFirst, series, nStudyKey, lpSeries->GetDicomFileCount(),
                                     lpSeries->GetFrameCount(), 0, nSeriesKey))
        return fail("The series db record could not be created!");
    const std::string destination = NSDicomString::addPathSymbol(series);
    bool bAllFiles = true;
    // Each file is written, as the viewer shows it, before its row is made: a cancel or a
    // failed write leaves no row without its file.
    for (unsigned long i = 0; i < lpSeries->GetDicomFileCount(); ++i)
    {
        // The step for the first file was taken before the folders were made, hence i > 0: three
        // files make one step above and two here. break, not return, lets the DICOMDIR and the
        // counts below still cover the files written so far.
        if (i > 0 && progress != nullptr && !progress->step())
            break;
        CDicomFile* lpFile = lpSeries->GetDicomFile(i);
        // The stored file is named after its SOP Instance UID, trimmed and reduced to a form fit
        // for a file name. A file left without a name cannot be stored and makes the result false.
        const std::string name =
            lpFile != nullptr ? DBSafePathComponent(Trimmed(static_cast<const char*>(lpFile->GetSOPInstanceUID())))
                              : "";
        std::unique_ptr<CDicomFile> copy(lpFile != nullptr && !name.empty() ? lpSeries->CreateTempFile(i, false)
                                                                            : nullptr);
        if (copy == nullptr || !copy->WriteFile(CStringA((destination + name).c_str())))
        {
            bAllFiles = false;
            // A failed file does not end the series; the others are still written, and the result
            // tells that one is missing.
            continue;
        }
        // The image row takes its file name from lpFile, so the open file carries the stored name
        // during this one call. The former name must come back afterwards, because the viewer goes
        // on using this object; do not return between the two changes.
        const CStringA former = lpFile->GetFileName();
        lpFile->SetFileName(CStringA(name.c_str()));
        long long nImageKey = 0;
        server.CreateImageDBRecord(lpFile, destination, nSeriesKey, nImageKey);
        lpFile->SetFileName(former);
        if (progress != nullptr)
            progress->written();
    }
    // Written after the loop, so that it can list the files now in the folder.
    NSUtilities::createDICOMDIRAtPath(destination, false, false);
    // The series and study rows count what was stored.
    server.UpdateImagesInSeries(nSeriesKey);
    server.UpdateSeriesInStudy(nStudyKey);
    return bAllFiles && (progress == nullptr || !progress->cancelled());
}

void RegisterDatabaseCommands(AppDelegate& delegate)
{
    // The actions keep this pointer and run long after this function has returned, so the delegate
    // must outlive them.
    AppDelegate* d = &delegate;
    delegate.addAction("onMenuDatabaseViewDatabaseWindow:",
                       [d](QAction*)
                       {
                           ShowSecondWindow(*d);
                           if (NSSecondWindow* pWindow = d->getSecondWindowController())
                               pWindow->showDatabaseView();
                       });
    delegate.addAction("onMenuDatabaseDatabaseSetup:", [d](QAction*) { DatabaseSetup(*d); });
    delegate.addAction("onMenuDatabaseImportFolderToDatabase:", [d](QAction*) { ImportFolder(*d, false); });
    delegate.addAction("onMenuDatabaseAddFolderToDatabase:", [d](QAction*) { ImportFolder(*d, true); });
    delegate.addAction("onMenuDatabaseImportDICOMDIRToDatabase:", [d](QAction*) { ImportDICOMDIR(*d); });
    delegate.addAction("onMenuDatabaseImportCDToDatabase:", [d](QAction*) { ImportRemovableMedia(*d); });
    delegate.addAction("onMenuDatabaseImportZipFileToDatabase:", [d](QAction*) { ImportZip(*d); });
    delegate.addAction("onMenuDatabaseRepairDatabase:", [d](QAction*) { RepairDatabase(*d); });

    // The result commands forward to the database tab.
    const std::pair<const char*, void (NSViewDatabase::*)()> forwards[] = {
        {"onMenuDatabaseResultsOpen:", &NSViewDatabase::onButtonOpen},
        {"onMenuDatabaseResultsCreateZipFile:", &NSViewDatabase::onButtonCreateZipFile},
        {"onMenuDatabaseResultsCopyToFolder:", &NSViewDatabase::onButtonCopyToFolder},
        {"onMenuDatabaseResultsSendToCSTORE:", &NSViewDatabase::onButtonSendToCSTORE},
        {"onMenuDatabaseResultsExportToTextFile:", &NSViewDatabase::onButtonExportSearchResults},
        {"onMenuDatabaseResultsDelete:", &NSViewDatabase::onButtonDelete},
        {"onMenuDatabaseResultsSetStudyStatus:", &NSViewDatabase::onButtonSetStudyStatus},
        {"onMenuDatabaseResultsSelectedPatientStudies:", &NSViewDatabase::onButtonSelectedPatientStudies},
        {"onMenuDatabaseResultsSelecteStudySeries:", &NSViewDatabase::onButtonViewAllSeriesOfStufy},
        {"onMenuDatabaseClearSearchResults:", &NSViewDatabase::clearSearchResults},
    };
    // The view is looked up when the command is used, not now, so a command does nothing while
    // there is no database view. The init-capture is needed because C++17 lambdas cannot capture a
    // structured binding by name.
    for (const auto& [name, member] : forwards)
        delegate.addAction(name,
                           [d, member = member](QAction*)
                           {
                               if (NSViewDatabase* pView = d->getDatabaseView())
                                   (pView->*member)();
                           });

    delegate.addAction("onMenuFileSendTheActiveSeriesToDatabase:",
                       [d](QAction*)
                       {
                           CDicomSeries* pSeries = ActiveSeries(*d);
                           if (pSeries == nullptr || pSeries->GetDicomFile(0) == nullptr)
                               return;
                           bool bCancelled = false;
                           // A single series is sent with warnings on, so the exact reason for a
                           // refusal is shown before the general notice.
                           const bool bWritten = SendAll({pSeries}, true, bCancelled);
                           if (!bCancelled)
                               Notice(bWritten ? "The series has been imported successfully"
                                               : "The series was not imported");
                       });
    delegate.addAction("onMenuFileSendTheActiveStudyToDatabase:", [d](QAction*) { SendRelated(*d, true); });
    delegate.addAction("onMenuFileSendTheActivePatientToDatabase:", [d](QAction*) { SendRelated(*d, false); });
    delegate.addAction("onMenuFileSendAllSeriesToDatabase:",
                       [d](QAction*)
                       {
                           bool bCancelled = false;
                           const bool bAll =
                               SendAll(OpenSeries(*d, [](CDicomSeries*) { return true; }), false, bCancelled);
                           if (!bCancelled)
                               Notice(bAll ? "Series have been imported successfully" : kNotImported);
                       });
    delegate.addAction("onMenuFileSendSelectedSeriesToDatabase:", [d](QAction*) { SendSelected(*d); });
}

void AppDelegate::openDatabaseDICOMDIR(CDicomDir* pDir)
{
    // Brings up the frames view before the series are opened. DatabaseActions::OpenSeries ends
    // here with the file set it has read.
    performAction("onMenuWindowViewFrames:");
    openAllSeriesOf(pDir);
    // The opened images are the result: their window comes in front of the database window.
    mainWindow->raise();
    mainWindow->activateWindow();
}

NSSelectDBFolder::NSSelectDBFolder() : PlatformWindowController("NSSelectDBFolder") {}

void NSSelectDBFolder::buildWindow(QDialog& window)
{
    window.setWindowTitle("Database Folder");
    auto* layout = new QVBoxLayout(&window);
    auto* row = new QHBoxLayout;
    layout->addLayout(row);
    // The field is read-only, so a folder can come only from the stored setting or from the panel.
    // As a child of the window it is deleted with it.
    textFolder = new QLineEdit(&window);
    textFolder->setReadOnly(true);
    textFolder->setMinimumWidth(360);
    row->addWidget(textFolder, 1);
    auto* select = new QPushButton("Select...", &window);
    row->addWidget(select);
    auto* help = new QPushButton("Help", &window);
    row->addWidget(help);
    // The handlers capture this, so the dialog object has to live as long as its window.
    QObject::connect(select, &QPushButton::clicked, [this] { onButtonSelect(); });
    QObject::connect(help, &QPushButton::clicked, [this] { onButtonHelp(); });
    AddDialogButtons(*this, window, *layout);
}

void NSSelectDBFolder::windowDidLoad()
{
    // Set before anything is pressed, so that a window closed without a button counts as
    // cancelled.
    setCloseCode(CloseCancel);
    strFolder = DatabaseFolderPath().value_or("");
    textFolder->setText(QString::fromStdString(strFolder));
}

void NSSelectDBFolder::onButtonSelect()
{
    const std::string chosen = DatabaseActions::ChooseFolder("Select Databse Folder", strFolder);
    if (chosen.empty())
        return;
    // The choice is kept in the dialog until onButtonOK stores it, so Cancel leaves the setting as
    // it was. It is also where the next folder panel starts.
    strFolder = chosen;
    textFolder->setText(QString::fromStdString(strFolder));
}

void NSSelectDBFolder::onButtonHelp()
{
    HelpBook::Open("database_select_database_folder");
}

void NSSelectDBFolder::onButtonOK()
{
    // Without a folder there is nothing to store; OK then leaves the setting as it is.
    if (!strFolder.empty())
        SetDatabaseFolderPath(strFolder);
    closeWindow(CloseOK);
}

void NSSelectDBFolder::onButtonCancel()
{
    closeWindow(CloseCancel);
}

void NSSelectDBFolder::windowWillClose()
{
    // Ends the modal run with the code the buttons set, or with the cancel code from
    // windowDidLoad, so runModal returns whichever way the window closed.
    stopModal(closeCode());
}

std::string NSDBUtilities::getPatientNameForPath(CTagArray* lpTags)
{
    if (lpTags == nullptr)
        return "No patient name";
    // Cleaning works on the raw text, decoding by the data set's code page follows, and trimming
    // comes last, so that a name of nothing but blanks also gets the substitute.
    const CStringA cleaned = CleanFileName(lpTags->GetPatientName());
    const std::string name = Trimmed(NSDicomString::getString(cleaned, lpTags->GetCodePageString()));
    return name.empty() ? std::string("No patient name") : name;
}

std::string NSDBUtilities::getPatientIDForPath(CTagArray* lpTags)
{
    if (lpTags == nullptr)
        return "No patient ID";
    // Takes the same steps in the same order as getPatientNameForPath, with a substitute of its
    // own.
    const CStringA cleaned = CleanFileName(lpTags->GetPatientID());
    const std::string id = Trimmed(NSDicomString::getString(cleaned, lpTags->GetCodePageString()));
    return id.empty() ? std::string("No patient ID") : id;
}

bool NSDBUtilities::writeUTF8TextFile(const std::string& path, const std::string& text, bool bAppend)
{
    // Files are made with the mode the user's umask gives.
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), bAppend ? "ab" : "wb"), std::fclose);
    if (file == nullptr)
        return false;
    // A new file starts with the UTF-8 byte order mark, appended text with a line break that parts
    // it from what is there. Writing "a" and appending "b" gives the mark, a, line break, b, with
    // no break at the end. The first text of a file should be written with bAppend false, as
    // appending adds no mark.
    const char* lead = bAppend ? "\n" : "\xEF\xBB\xBF";
    const size_t nLead = bAppend ? 1 : 3;
    if (std::fwrite(lead, 1, nLead, file.get()) != nLead)
        return false;
    const bool bWritten = std::fwrite(text.data(), 1, text.size(), file.get()) == text.size();
    // Buffered text may reach the disk only on closing, so a full disk can show up first in
    // fclose, whose result the pointer's own deleter would drop. release() prevents a second
    // close, and fclose stands left of && so that the file is closed even after a short write.
    return std::fclose(file.release()) == 0 && bWritten;
}
