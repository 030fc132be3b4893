/*
 * Carries out what a person does with stored series: open, preview, delete, pack into a ZIP
 * archive or copy to a folder. File paths are read over a short-lived connection that is closed
 * before the files themselves are opened or copied. The ZIP path runs in a fixed order: stage the
 * files, write the DICOMDIR beside them, ask for the target, pack, and remove the staging folder
 * on each way out. Longer jobs count their work first, so that the progress window has a total,
 * and look for Cancel before a step begins.
 */
#include "DatabaseActions.h"

#include "commands/CommandProgress.h"
#include "shell/AppDelegate.h"

#include "PlatformAlert.h"
#include "PlatformFolders.h"
#include "PlatformImageQt.h"
#include "PlatformInteraction.h"
#include "PlatformPanels.h"
#include "PlatformZip.h"
#include "UserDefaults.h"
#include "database/NSSQLServer.h"
#include "dicom/NSDicomString.h"
#include "file/CApplication.h"
#include "file/CDicomDir.h"
#include "file/CDicomFile.h"
#include "network/NetSettings.h"
#include "ui/common/DicomImage.h"
#include "ui/common/NSUtilities.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <system_error>

namespace fs = std::filesystem;

namespace DatabaseActions
{
// On success the caller has to close the connection. SeriesFileNames calls the server directly
// instead, so listing many series raises no warning here.
bool Open(NSSQLServer& server)
{
    if (server.Open(DNL_GetDBFile(), DNL_GetImageFolder()))
        return true;
    NSUtilities::showWarningMessage("Cannot connect with sql database!");
    return false;
}

bool SeriesFileNames(std::vector<CStringA>& paths, long long nSeriesKey)
{
    NSSQLServer server;
    if (!server.Open(DNL_GetDBFile(), DNL_GetImageFolder()))
        return false;
    server.GetSeriesFileNames(nSeriesKey, paths);
    server.Close();
    // Pass an empty list: the result tells whether the list holds anything at the end, not whether
    // this call added to it.
    return !paths.empty();
}

void OpenSeries(const NSDBSeries& series)
{
    std::vector<CStringA> paths;
    {
        NSSQLServer server;
        if (!Open(server))
            return;
        server.GetSeriesFileNames(series.SERIES_PRKEY, paths);
        server.Close();
    }
    if (paths.empty())
        return;
    std::error_code ec;
    // The first path stands for the whole series. With an error code, exists() answers false for
    // an unreachable volume instead of throwing.
    if (!fs::exists(static_cast<const char*>(paths.front()), ec))
    {
        NSUtilities::showWarningMessage("The series could not be found!");
        return;
    }
    CDicomDir* pDir = theAppl.CreateDicomDir();
    if (pDir == nullptr)
        return;
    // These two switches are static, so they act on whichever file set is read next. They take the
    // m_bOneSeriesPer... values for this one call and are set to false and true right after it; a
    // return placed in between would leave them changed for later file sets.
    CDicomDir::m_bSeriesPerUSFile = CDicomDir::m_bOneSeriesPerUSFile;
    CDicomDir::m_bSeriesPerMGFile = CDicomDir::m_bOneSeriesPerMGFile;
    pDir->CreateFromFileNames(paths);
    CDicomDir::m_bSeriesPerUSFile = false;
    CDicomDir::m_bSeriesPerMGFile = true;
    if (AppDelegate* pDelegate = AppDelegate::shared())
        pDelegate->openDatabaseDICOMDIR(pDir);
}

void DeleteSeries(NSDBSeries& series)
{
    NSSQLServer server;
    if (!Open(server))
        return;
    // The flags carry the outcome of the row deletion to the folder deletion. Rows go first, and
    // the folders are touched only when that succeeded, so a failed deletion does not leave rows
    // whose files are gone.
    bool bSeries = false, bStudy = false, bPatient = false;
    // The database removes only folders inside its storage tree that no remaining row names,
    // and never those of series registered in place.
    if (server.DeleteSeries(series, bSeries, bStudy, bPatient))
        server.DeleteSeriesFolders(series, bSeries, bStudy, bPatient);
    server.Close();
}

std::string DeleteSeries(std::vector<NSDBSeries>& series)
{
    CommandProgress progress("Deleting series", series.size());
    size_t nDeleted = 0;
    for (NSDBSeries& each : series)
    {
        // Asked before the series is touched, so a cancel falls between two series. With five
        // series and Cancel seen before the third, the text reads "2 of 5 series were deleted."
        if (!progress.step())
            return "The delete was cancelled: " + std::to_string(nDeleted) + " of " + std::to_string(series.size()) +
                   (series.size() == 1 ? " series was" : " series were") + " deleted.";
        DeleteSeries(each);
        ++nDeleted;
    }
    return std::string();
}

QImage Preview(const NSDBSeries& series)
{
    std::vector<CStringA> paths;
    {
        NSSQLServer server;
        if (!Open(server))
            return QImage();
        server.GetSeriesFileNames(series.SERIES_PRKEY, paths);
        server.Close();
    }
    if (paths.empty())
        return QImage();
    CDicomFile header;
    // The header is read on its own first, so a missing file or one of another type ends here,
    // before PreviewFile is tried.
    if (!header.ReadHeader(paths.front(), true) || header.GetFileType() != CDicomHeader::FileTypeDicom)
        return QImage();
    CDicomFile file;
    if (!file.PreviewFile(paths.front()))
        return QImage();
    // file ends with this function, so copy() gives the returned image pixels of its own.
    return ToQImage(DicomImage::getImage(0u, &file)).copy();
}

QColor RowColor(int nRow)
{
    // Without the setting the light colours apply. Rows 0, 2, 4 get the bluish tone in both
    // appearances, odd rows the neutral one.
    const bool bDark = UserDefaults::GetString("AppleInterfaceStyle").value_or("") == "Dark";
    const bool bEven = nRow % 2 == 0;
    if (bDark)
        return bEven ? QColor::fromRgbF(0.14f, 0.18f, 0.28f) : QColor::fromRgbF(0.14f, 0.16f, 0.18f);
    return bEven ? QColor::fromRgbF(0.8f, 0.9f, 1.0f) : QColor(Qt::white);
}

std::string PatientFolderName(const std::string& strName)
{
    // The rows hold the name as the file does; the folder takes its file-name form.
    const std::string name = DBSafePathComponent(NSSQLServer::GetValidString(strName));
    // Patients whose names clean to nothing share this folder; NextSeriesFolder keeps their series
    // apart.
    return name.empty() ? std::string("No patient name") : name;
}

std::string NextSeriesFolder(const std::string& strPatientFolder)
{
    char name[32];
    // Gaps are filled: with Series0001 and Series0003 present the result is Series0002. Nothing is
    // created here, so the caller must make the folder before asking again, or it gets the same
    // name. An error while checking also counts as "does not exist", which is why the creation has
    // to be tested. Past 9999 the number just grows wider.
    for (int n = 1;; ++n)
    {
        std::snprintf(name, sizeof(name), "Series%04d", n);
        std::error_code ec;
        if (!fs::exists(strPatientFolder + name, ec))
            return strPatientFolder + name;
    }
}

namespace
{
// The patient's folder below the parent (ending in "/"), made when missing; "" after the
// warning when it cannot be made.
std::string MakePatientFolder(const std::string& strParent, const std::string& strName)
{
    const std::string folder = strParent + PatientFolderName(strName) + "/";
    std::error_code ec;
    // create_directory returns false for a folder that is already there, so is_directory decides.
    // A patient folder from an earlier copy is used again.
    fs::create_directory(folder, ec);
    if (fs::is_directory(folder, ec))
        return folder;
    NSUtilities::showWarningMessage("The folder for patient " + strName + " could not be created");
    return std::string();
}
} // namespace

namespace
{
const char kZipCancelled[] = "The zip file was cancelled: no archive was written.";

// Copies the stored files of the series into the staging folder (ending in "/"), one step of
// the progress window each, under the names the archive's DICOMDIR gives them: one PATnnnnn
// folder per patient name, SERnnnnn per series, IMnnnnnn per file. False after the warning
// when a folder or file cannot be made, or when Cancel was pressed.
bool StageSeries(const std::vector<NSDBSeries>& series, const std::string& root, bool& bCancelled)
{
    // The files are listed first, so that the window counts them all.
    std::vector<std::vector<CStringA>> files(series.size());
    uint64_t nFiles = 0;
    for (size_t i = 0; i < series.size(); ++i)
    {
        SeriesFileNames(files[i], series[i].SERIES_PRKEY);
        nFiles += files[i].size();
    }
    CommandProgress progress("Copying file", nFiles);
    std::map<std::string, std::string> patients;
    for (size_t i = 0; i < series.size(); ++i)
    {
        // operator[] adds the name before size() is read, so numbering starts at 1: the names A,
        // B, A give patient folders 1, 2 and 1 again. The key is the name alone, so series with
        // equal names land in one folder.
        std::string& patient = patients[series[i].GetPatientName()];
        if (patient.empty())
            patient = root + CDicomDir::NumberedFileIDComponent("PAT", patients.size()) + "/";
        std::error_code ec;
        fs::create_directory(patient, ec);
        if (!fs::is_directory(patient, ec))
        {
            NSUtilities::showWarningMessage("The folder for patient " + series[i].GetPatientName() +
                                            " could not be created");
            return false;
        }
        std::string name;
        // Series numbers start at 1 within each patient folder, and the first one not on disk is
        // taken. An empty component ends the search and is refused below.
        for (unsigned long n = 1; (name = CDicomDir::NumberedFileIDComponent("SER", n)) != ""; ++n)
            if (!fs::exists(patient + name, ec))
                break;
        const std::string folder = patient + name;
        // Here, unlike for the patient folder, the directory must be newly made: an existing one
        // counts as a failure, so two series cannot mix their files.
        if (name.empty() || !fs::create_directory(folder, ec))
        {
            NSUtilities::showWarningMessage("The folder " + folder + "/ could not be created");
            return false;
        }
        for (size_t k = 0; k < files[i].size(); ++k)
        {
            if (!progress.step())
            {
                // No message here: CreateZipFile tells of the cancel after it has removed the
                // staging folder.
                bCancelled = true;
                return false;
            }
            // k counts from 0 and file numbers from 1. Numbering starts over in each series
            // folder.
            const std::string file = CDicomDir::NumberedFileIDComponent("IM", k + 1);
            // A file that cannot be copied ends the archive: a ZIP without it would be reported as made.
            if (file.empty() || !fs::copy_file(static_cast<const char*>(files[i][k]), folder + "/" + file,
                                               fs::copy_options::overwrite_existing, ec))
            {
                NSUtilities::showWarningMessage("The zip file could not be created");
                return false;
            }
        }
    }
    return true;
}

// Packs the staging folder into the archive, an entry (file or folder) a step of the progress
// window; false when it failed or Cancel was pressed, and then no archive is left at the path.
bool PackStaging(const std::string& staging, const std::string& archive, bool& bCancelled)
{
    // Folders count as entries too, because the packer's fraction is a share of both. An error
    // ends the count early instead of throwing.
    uint64_t nEntries = 0;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(staging, ec), end; !ec && it != end; it.increment(ec))
        ++nEntries;
    CommandProgress progress("Packing entry", nEntries);
    uint64_t nStepped = 0;
    const bool bWritten = PlatformZip::CreateFromFolder(
        staging, archive,
        [&](double fraction)
        {
            // Entry j of n starts at the share j / n: one step as each entry begins.
            const uint64_t nBegun =
                std::min(nEntries, static_cast<uint64_t>(fraction * static_cast<double>(nEntries) + 1e-9) + 1);
            // With 4 entries a fraction of 0.5 gives 2, plus 1 makes nBegun 3, and the window
            // steps until nStepped is 3. The 1e-9 keeps a product such as 1.9999999999 from being
            // cut to 1, and min() holds the 5 that a fraction of 1.0 would give down to 4.
            for (; nStepped < nBegun; ++nStepped)
                if (!progress.step())
                    return false;
            // Calls in which no new entry began skip the loop, so Cancel is asked for here as
            // well.
            return !progress.cancelled();
        });
    bCancelled = progress.cancelled();
    return bWritten && !bCancelled;
}
} // namespace

void CreateZipFile(const std::vector<NSDBSeries>& series)
{
    if (series.empty())
        return;
    const std::string staging = NSUtilities::createTemporaryZipFolder();
    if (staging.empty())
        return;
    bool bCancelled = false;
    std::error_code ec;
    if (!StageSeries(series, NSDicomString::addPathSymbol(staging), bCancelled))
    {
        // StageSeries has already shown a warning for a failure; the cancel alone is left to tell.
        fs::remove_all(staging, ec);
        if (bCancelled)
            NSUtilities::showWarningMessage(kZipCancelled);
        return;
    }
    // Has to come after the last file is staged, so that the DICOMDIR can list them, and before
    // PackStaging, so that it is packed with them.
    NSUtilities::createDICOMDIRAtPath(NSDicomString::addPathSymbol(staging), false, true);
    PanelRequest request;
    request.kind = PanelKind::Save;
    request.nameField = "Compressed.zip";
    request.directory = PlatformFolders::DesktopFolder();
    request.allowedTypes = {"zip"};
    const PanelResult result = PlatformPanels::Run(request);
    if (!result.ok || result.Path().empty())
    {
        // Leaving the save panel without a path discards the staged copies; no message is needed,
        // as the person chose it.
        fs::remove_all(staging, ec);
        return;
    }
    if (PackStaging(staging, result.Path(), bCancelled))
        NSUtilities::showInformationMessage("The zip file created successfully");
    else
        NSUtilities::showWarningMessage(bCancelled ? kZipCancelled : "The zip file could not be created");
    // The error code keeps a failed clean-up from throwing after the result has been shown.
    fs::remove_all(staging, ec);
}

void CopyToFolder(const std::vector<NSDBSeries>& series, bool bCountedMessage)
{
    const std::string chosen = ChooseFolder("Select Destination Folder");
    if (chosen.empty())
        return;
    const std::string destination = NSDicomString::addPathSymbol(chosen);
    // The files of every series folder are listed first, so that the window counts them all;
    // a folder that cannot be listed is found when its turn comes.
    std::vector<std::vector<fs::path>> files(series.size());
    // Tells an empty folder from one that could not be read: the first is copied as an empty
    // series folder, the second stops the copying when its turn comes.
    std::vector<bool> listed(series.size(), false);
    uint64_t nFiles = 0;
    for (size_t i = 0; i < series.size(); ++i)
    {
        std::error_code ec;
        if (!fs::is_directory(series[i].SERIES_PATH, ec))
            continue;
        for (fs::recursive_directory_iterator it(series[i].SERIES_PATH, ec), end; !ec && it != end; it.increment(ec))
            if (it->is_regular_file(ec))
                files[i].push_back(it->path());
        listed[i] = !ec;
        // Directory iteration has no set order; sorting makes the copy order the same from run to
        // run.
        std::sort(files[i].begin(), files[i].end());
        nFiles += files[i].size();
    }
    CommandProgress progress("Copying file", nFiles);
    size_t nCopied = 0;
    for (size_t i = 0; i < series.size(); ++i)
    {
        const std::string patient = MakePatientFolder(destination, series[i].GetPatientName());
        // MakePatientFolder has shown the warning already.
        if (patient.empty())
            return;
        // The copying ends at the first series that cannot be copied, and says so.
        const fs::path folder = NextSeriesFolder(patient);
        std::error_code ec;
        // Making the folder at once reserves its number: a second series of the same patient then
        // gets Series0002 instead of Series0001 again.
        if (!listed[i] || !fs::create_directory(folder, ec))
        {
            NSUtilities::showWarningMessage("The series could not be copied!");
            return;
        }
        for (const fs::path& file : files[i])
        {
            if (!progress.step())
            {
                NSUtilities::showWarningMessage(progress.cancelledText("copy", "file"));
                return;
            }
            // The path below SERIES_PATH is kept: with SERIES_PATH /db/s1, the file /db/s1/a/1
            // goes to Series0001/a/1. That is why the parent folders are made before each copy.
            const fs::path target = folder / fs::relative(file, series[i].SERIES_PATH, ec);
            fs::create_directories(target.parent_path(), ec);
            if (ec || !fs::copy_file(file, target, ec))
            {
                NSUtilities::showWarningMessage("The series could not be copied!");
                return;
            }
            // Reported after the copy has succeeded, whereas step() runs before it, so the file at
            // which a cancel is seen is not reported as written.
            progress.written();
        }
        ++nCopied;
    }
    // Reached only when the loop ran through, so nCopied equals the number of series given. The
    // plural needs both bCountedMessage and a count other than 1.
    NSUtilities::showInformationMessage(bCountedMessage && nCopied != 1 ? "Series were copied successfully!"
                                                                        : "The series was copied successfully!");
}

std::string ChooseFolder(const std::string& title, const std::string& start)
{
    return PlatformPanels::ChooseFolder(title, "Select", start);
}

bool ConfirmDelete(const std::vector<NSDBSeries>& series)
{
    // One line of the question: the series chosen from one study, added up. Studies appear in the
    // order in which their first series comes.
    struct Study
    {
        int key;
        std::string line;
        long long series = 0, images = 0;
    };
    std::vector<Study> studies;
    for (const NSDBSeries& each : series)
    {
        // Studies are matched by STUDY_PRKEY, not by their text, so two studies with the same
        // description and date keep separate lines.
        auto found =
            std::find_if(studies.begin(), studies.end(), [&](const Study& s) { return s.key == each.STUDY_PRKEY; });
        if (found == studies.end())
        {
            const auto& study = each.study;
            std::string line = DBPersonNameForDisplay(study.patient.PATIENT_NAME) + " (ID " + study.patient.PATIENT_ID +
                               "), study \"" + study.STUDY_DESCRIPTION + "\" of " + study.STUDY_DATE;
            studies.push_back({each.STUDY_PRKEY, line});
            // push_back may move the vector's storage, which would leave the old iterator
            // dangling, so it is taken anew.
            found = std::prev(studies.end());
        }
        ++found->series;
        // The count is stored as text: "12" adds 12, while an empty or non-numeric text adds 0.
        // max() keeps a negative value from lowering the sum.
        found->images += std::max(0LL, std::atoll(each.FILES_IN_SERIES.c_str()));
    }
    std::string message = "Delete from the database and its folders?";
    for (const Study& study : studies)
        message += "\n" + study.line + ": " + std::to_string(study.series) + " series, " +
                   std::to_string(study.images) + (study.images == 1 ? " image" : " images");
    AlertRequest request;
    request.style = AlertStyle::Information;
    request.message = message;
    request.buttons = {"YES", "CANCEL"};
    return PlatformAlert::Run(request) == 1000;
}
} // namespace DatabaseActions
