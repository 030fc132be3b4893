#include "DatabaseImports.h"

#include "commands/CommandProgress.h"

#include "PlatformFolders.h"
#include "PlatformRunLoop.h"
#include "UserDefaults.h"
#include "core/Portability.h"
#include "database/NSSQLServer.h"
#include "dicom/NSDicomString.h"
#include "file/CDicomDir.h"
#include "file/CDicomFile.h"
#include "network/NetSettings.h"
#include "series/CDicomSeries.h"
#include "ui/common/NSUtilities.h"
#include "ui/common/NSWaitProgressCancel.h"

#include <QSaveFile>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <system_error>

namespace fs = std::filesystem;

namespace
{
const char kFolderKey[] = "Merid Database Folder";
const char kCleanedCharacters[] = {'^', '\\', '/', ':', '<', '>', '*', '"', '?', '|'};

std::string Str(const CStringA& text)
{
    return std::string(static_cast<const char*>(text));
}

// The source of record k: the series' folder followed by the record's name, or the record's
// full path when the series has no folder.
std::string SourcePath(CDicomDirSeries* lpSeries, unsigned long k)
{
    const std::string folder = Str(lpSeries->GetPath());
    if (folder.empty())
        return Str(lpSeries->GetPathFileName(k));
    return folder + Str(lpSeries->GetFileName(k));
}

std::unique_ptr<CDicomFile> ReadDataSet(const std::string& path)
{
    if (path.empty())
        return nullptr;
    auto file = std::make_unique<CDicomFile>();
    if (!file->ReadHeader(CStringA(path.c_str()), true))
        return nullptr;
    return file;
}

bool OpenDatabase(NSSQLServer& server)
{
    if (server.Open(DNL_GetDBFile(), DNL_GetImageFolder()))
        return true;
    NSUtilities::showWarningMessage("Cannot connect with sql database!");
    return false;
}

// Calls fn for every series of the file set that is there, in model order.
template <typename Fn> void ForEachSeries(CDicomDir* lpDir, Fn fn)
{
    for (unsigned long p = 0; p < lpDir->GetPatientCount(); ++p)
    {
        CDicomDirPatient* lpPatient = lpDir->GetPatient(p);
        for (unsigned long s = 0; lpPatient != nullptr && s < lpPatient->GetStudyCount(); ++s)
        {
            CDicomDirStudy* lpStudy = lpPatient->GetStudy(s);
            for (unsigned long r = 0; lpStudy != nullptr && r < lpStudy->GetSeriesCount(); ++r)
                if (CDicomDirSeries* lpSeries = lpStudy->GetSeries(r))
                    fn(lpPatient, lpStudy, lpSeries);
        }
    }
}

size_t CountReadableSeries(CDicomDir* lpDir)
{
    size_t nReadable = 0;
    ForEachSeries(lpDir, [&](CDicomDirPatient*, CDicomDirStudy*, CDicomDirSeries* lpSeries)
                  { nReadable += lpSeries->GetFileCount() > 0 && ReadDataSet(SourcePath(lpSeries, 0)) != nullptr; });
    return nReadable;
}

// The folder that holds a series' files: its own folder, or that of its first record.
std::string SeriesFolderOnDisk(CDicomDirSeries* lpSeries)
{
    std::string folder = Str(lpSeries->GetPath());
    if (folder.empty() && lpSeries->GetFileCount() > 0)
        folder = Str(GetPathFromFullName(lpSeries->GetPathFileName(0)));
    return folder;
}

std::string WithoutTrailingSlash(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// Patient, study and series rows of one series from its first file; false when one fails.
bool CreateSeriesRows(NSSQLServer& server, CDicomFile* lpFirst, CDicomDirSeries* lpSeries,
                      const std::string& strPatient, const std::string& strStudy, const std::string& strSeries,
                      signed char nLink, long long& nSeriesKey, long long& nStudyKey)
{
    long long nPatientKey = 0;
    if (!server.CreatePatientDBRecord(lpFirst, strPatient, nPatientKey) ||
        !server.CreateStudyDBRecord(lpFirst, strStudy, nPatientKey, nStudyKey) ||
        !server.CreateSeriesDBRecord(lpFirst, strSeries, nStudyKey, lpSeries->GetFileCount(),
                                     static_cast<unsigned long>(lpSeries->GetFrameCount()), nLink, nSeriesKey))
        return false;
    return true;
}

// The counts of the series from its image rows (a file set read from records knows no frame
// counts), then those of its study.
void Recount(NSSQLServer& server, long long nSeriesKey, long long nStudyKey)
{
    server.UpdateImagesInSeries(nSeriesKey);
    server.UpdateSeriesInStudy(nStudyKey);
}

std::vector<std::string>& RegisteredStudies()
{
    static std::vector<std::string> studies;
    return studies;
}

std::vector<std::string>& RefusedFiles()
{
    static std::vector<std::string> refused;
    return refused;
}

bool& ImportCancelled()
{
    static bool bCancelled = false;
    return bCancelled;
}

// The series of a folder walk that did not reach the database, each named by its first file.
std::vector<std::string>& SeriesNotImported()
{
    static std::vector<std::string> series;
    return series;
}

// Whether the file may join the stored rows, as a received one would; a refusal is noted once
// with its reason. Nothing is removed: a refused file is never copied into the storage tree.
bool Admitted(NSSQLServer& server, CDicomFile* lpFile, const std::string& strSource)
{
    const std::string why = DBRefusalOfFile(server, lpFile);
    if (why.empty())
        return true;
    const std::string line = strSource + ": " + why;
    std::vector<std::string>& refused = RefusedFiles();
    if (std::find(refused.begin(), refused.end(), line) == refused.end())
        refused.push_back(line);
    return false;
}

// The rows of one series: patient, study and series from its first file that may join the
// stored rows, then an image row for each such file (named by its SOP Instance UID with
// bBySOPInstance, the import's copy, or by its record) and the recounts; false when the first
// file does not read, no file may join or a row cannot be made. Only the first nRecords
// records count: those a cancelled copy dealt with. With pRead the headers come from there, one
// a record as the copy read them (null for a file that did not read), and no file is read again.
using ReadHeaders = std::vector<std::unique_ptr<CDicomFile>>;
bool RegisterSeries(NSSQLServer& server, CDicomDirSeries* lpSeries, const std::string& strPatient,
                    const std::string& strStudy, const std::string& strSeries, signed char nLink, bool bBySOPInstance,
                    unsigned long nRecords = ~0ul, ReadHeaders* pRead = nullptr)
{
    long long nSeriesKey = 0, nStudyKey = 0;
    std::string uid;
    bool bRows = false;
    for (unsigned long k = 0; k < std::min(nRecords, lpSeries->GetFileCount()); ++k)
    {
        std::string path = SourcePath(lpSeries, k);
        if (path.empty())
            path = Str(lpSeries->GetPathFileName(k));
        std::unique_ptr<CDicomFile> file = pRead != nullptr ? std::move(pRead->at(k)) : ReadDataSet(path);
        if (file == nullptr)
        {
            if (k == 0)
                return false;
            continue;
        }
        CStringA sop = file->GetSOPInstanceUID();
        sop.Trim();
        const std::string name = bBySOPInstance ? DBSafePathComponent(Str(sop)) : fs::path(path).filename().string();
        if (!Admitted(server, file.get(), path))
            continue;
        if (!bRows)
        {
            if (!CreateSeriesRows(server, file.get(), lpSeries, strPatient, strStudy, strSeries, nLink, nSeriesKey,
                                  nStudyKey))
                return false;
            bRows = true;
            // As the study row holds it, so that an exact look-up finds the row.
            uid = Str(file->GetStudyInstanceUID());
        }
        file->SetFileName(CStringA(name.c_str()));
        long long nImageKey = 0;
        server.CreateImageDBRecord(file.get(), strSeries, nSeriesKey, nImageKey);
    }
    if (!bRows)
        return false;
    Recount(server, nSeriesKey, nStudyKey);
    std::vector<std::string>& studies = RegisteredStudies();
    if (std::find(studies.begin(), studies.end(), uid) == studies.end())
        studies.push_back(uid);
    return true;
}

// Copies the series' files as CopyDicomDirSeriesToFolder does; step is asked before each
// record and stops the copy when it answers false. nVisited counts the records dealt with. With
// pRead every record's header is read and kept there, one a record, for its rows.
bool CopySeriesFiles(CDicomDirSeries* lpSeries, const std::string& strDestination, NSSQLServer* pCheck,
                     const std::function<bool()>& step, unsigned long& nVisited, ReadHeaders* pRead = nullptr);
bool AddDicomDir(CDicomDir* lpDir, bool bCopy, DicomDirImport* pReport, const std::function<bool()>& step);

// The tree walk shared by the copying import and the in-place registration.
bool RegisterFolderTree(const std::string& strFolder, bool bServeRunLoop, const std::function<bool(CDicomDir*)>& add,
                        bool bSkipEmptyModels)
{
    std::vector<CStringA> folders;
    CollectSubfolders(strFolder.c_str(), folders);
    const unsigned long n = static_cast<unsigned long>(folders.size());
    NSWaitProgressCancel progress;
    char text[128];
    std::snprintf(text, sizeof(text), "Adding folder %d from %lu", 1, n);
    progress.setMessageString(text);
    progress.setProgressMaxValue(n);
    progress.beginModalSession();
    progress.runModalSession();
    bool bResult = true;
    for (unsigned long i = 1; i <= n; ++i)
    {
        if (progress.isCanceled())
            break;
        std::snprintf(text, sizeof(text), "Adding folder %lu from %lu", i, n);
        progress.setMessageString(text);
        progress.setProgressPosition(i);
        if (bServeRunLoop)
            PlatformRunLoop::PumpEvents();
        const std::string folder = NSDicomString::addPathSymbol(Str(folders[i - 1]));
        CDicomDir dir;
        // Each file read serves the window, so that Cancel answers within a large folder too.
        dir.SetNameStep(
            [&progress, bServeRunLoop](unsigned long, unsigned long)
            {
                if (bServeRunLoop)
                    PlatformRunLoop::PumpEvents();
                return !progress.isCanceled();
            });
        dir.CreateFromPath(CStringA(folder.c_str()), false, CStringA(""), false);
        // A folder whose reading was cancelled is not registered in part.
        if (progress.isCanceled())
            break;
        // A folder that fails leaves the others to be visited: the result tells of all.
        if (!bSkipEmptyModels || dir.GetPatientCount() > 0)
            bResult = add(&dir) && bResult;
    }
    ImportCancelled() = progress.isCanceled();
    progress.endModalSession();
    return bResult;
}
// Copies the template whole; false on any failure, and then no file is left half-written.
bool CopyTemplate(const std::string& strTemplate, const std::string& strTarget)
{
    if (strTemplate.empty())
        return false;
    std::ifstream in(strTemplate, std::ios::binary | std::ios::ate);
    const std::streamoff nSize = in ? static_cast<std::streamoff>(in.tellg()) : -1;
    if (nSize <= 0)
        return false;
    std::vector<char> bytes(static_cast<size_t>(nSize));
    in.seekg(0);
    if (!in.read(bytes.data(), nSize))
        return false;
    QSaveFile out(QString::fromStdString(strTarget));
    if (!out.open(QIODevice::WriteOnly))
        return false;
    if (out.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size()))
    {
        out.cancelWriting();
        return false;
    }
    return out.commit();
}

} // namespace

bool DatabaseFolderReady(std::string& strFolder)
{
    if (strFolder.empty())
    {
        const std::string data = PlatformFolders::DataFolder();
        if (!data.empty())
            strFolder = NSDicomString::addPathSymbol(data) + "Database";
    }
    std::error_code ec;
    fs::create_directory(strFolder, ec);
    if (!fs::is_directory(strFolder, ec))
    {
        NSUtilities::showWarningMessage("The database folder could not be created!");
        return false;
    }
    SetDatabaseFolderPath(strFolder);
    return true;
}

bool CopyDatabaseTemplate(const std::string& strName, const std::string& strTarget)
{
    return CopyTemplate(PlatformFolders::ResourcePath(strName), strTarget);
}

CStringA CleanFileName(CStringA strText)
{
    for (char ch : kCleanedCharacters)
        strText.Replace(ch, ' ');
    strText.Trim();
    return strText;
}

std::string CleanFileNameString(const std::string& strText)
{
    std::string text = strText;
    for (char ch : kCleanedCharacters)
        for (char& each : text)
            if (each == ch)
                each = ' ';
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string CleanPatientName(CStringA strName, CStringA strCodePage)
{
    const CStringA cleaned = CleanFileName(strName);
    if (cleaned.IsEmpty())
        return "No patient name";
    return CleanFileNameString(NSDicomString::getString(cleaned, strCodePage));
}

std::optional<std::string> DatabaseFolderPath()
{
    const std::optional<std::string> stored = UserDefaults::GetString(kFolderKey);
    if (!stored)
        return std::nullopt;
    const QUrl url(QString::fromStdString(*stored));
    return url.isLocalFile() ? url.toLocalFile().toStdString() : std::string();
}

void SetDatabaseFolderPath(const std::string& folder)
{
    UserDefaults::SetString(
        kFolderKey,
        QUrl::fromLocalFile(QString::fromStdString(NSDicomString::addPathSymbol(folder))).toString().toStdString());
}

void CollectSubfolders(const char* szFolder, std::vector<CStringA>& folders)
{
    const std::string folder = szFolder != nullptr ? szFolder : "";
    if (folder.empty() || folder == "." || folder == "..")
        return;
    std::error_code ec;
    const fs::path absolute = fs::absolute(folder, ec);
    if (ec || !fs::is_directory(fs::symlink_status(absolute, ec)) || ec)
        return;
    // Entering needs search permission, as changing into the folder would.
    if (::access(absolute.c_str(), X_OK) != 0)
        return;
    folders.emplace_back(NSDicomString::addPathSymbol(absolute.lexically_normal().string()).c_str());
    fs::directory_iterator it(absolute, ec), end;
    for (; !ec && it != end; it.increment(ec))
    {
        std::error_code status;
        if (it->is_directory(status) && !it->is_symlink(status))
            CollectSubfolders(it->path().c_str(), folders);
    }
}

std::vector<std::string> TakeRegisteredStudies()
{
    std::vector<std::string> studies;
    studies.swap(RegisteredStudies());
    return studies;
}

bool TakeImportCancelled()
{
    const bool bCancelled = ImportCancelled();
    ImportCancelled() = false;
    return bCancelled;
}

size_t RegisteredStudyCount()
{
    return RegisteredStudies().size();
}

std::vector<std::string> TakeRefusedFiles()
{
    std::vector<std::string> refused;
    refused.swap(RefusedFiles());
    return refused;
}

std::vector<std::string> TakeSeriesNotImported()
{
    std::vector<std::string> series;
    series.swap(SeriesNotImported());
    return series;
}

bool ImportFolderTreeToDatabase(const std::string& strFolder, bool bCopy)
{
    return RegisterFolderTree(
        strFolder, true, [bCopy](CDicomDir* lpDir) { return AddDicomDirToDatabase(lpDir, bCopy); }, true);
}

bool AddFolderTreeToDatabase(const std::string& strFolder)
{
    return RegisterFolderTree(strFolder, false, AddDicomDirToDatabaseInPlace, false);
}

bool AddDicomDirToDatabase(CDicomDir* lpDir, bool bCopy)
{
    return AddDicomDirToDatabase(lpDir, bCopy, nullptr);
}

bool AddDicomDirToDatabase(CDicomDir* lpDir, bool bCopy, DicomDirImport* pReport)
{
    return AddDicomDir(lpDir, bCopy, pReport, {});
}

namespace
{
// As AddDicomDirToDatabase; with bCopy, step is asked before each file is copied, and once it
// answers false the import ends there: the files copied so far have their rows (the series
// under way with those of its files), nothing after them is copied, and the report is marked
// cancelled.
bool AddDicomDir(CDicomDir* lpDir, bool bCopy, DicomDirImport* pReport, const std::function<bool()>& step)
{
    if (lpDir == nullptr)
        return false;
    bool bCancelled = false;
    const std::function<bool()> goOn = [&]()
    {
        bCancelled = bCancelled || (step && !step());
        return !bCancelled;
    };
    NSSQLServer server;
    if (!OpenDatabase(server))
        return false;
    size_t nSeries = 0, nRegistered = 0, nRefusedSeries = 0;
    const size_t nRefusedBefore = RefusedFiles().size();
    std::vector<std::string> missed;
    // A series that did not reach the database, named by its first file.
    const auto miss = [&](CDicomDirSeries* lpSeries) { missed.push_back(SourcePath(lpSeries, 0)); };
    // Folders of the storage tree that were empty when the import placed them, deepest last:
    // those that still hold nothing at its end (every file refused or unread) go again.
    std::vector<std::string> placed;
    const auto notePlaced = [&](bool bMade, const std::string& folder)
    {
        std::error_code ec;
        if (bMade && !folder.empty() && fs::is_empty(folder, ec) && !ec)
            placed.push_back(folder);
        return bMade;
    };
    const auto removeUnused = [&]()
    {
        for (auto it = placed.rbegin(); it != placed.rend(); ++it)
        {
            std::error_code ec;
            if (fs::is_directory(*it, ec) && fs::is_empty(*it, ec))
                fs::remove(*it, ec);
        }
    };
    std::string strError;
    for (unsigned long p = 0; p < lpDir->GetPatientCount() && !bCancelled; ++p)
    {
        CDicomDirPatient* lpPatient = lpDir->GetPatient(p);
        if (lpPatient == nullptr)
            continue;
        std::string strPatient;
        const bool bPatientFolder =
            !bCopy || notePlaced(server.CreatePatientDBFolder(lpPatient, true, &strPatient, &strError), strPatient);
        for (unsigned long s = 0; s < lpPatient->GetStudyCount() && !bCancelled; ++s)
        {
            CDicomDirStudy* lpStudy = lpPatient->GetStudy(s);
            if (lpStudy == nullptr)
                continue;
            std::string strStudy;
            const bool bStudyFolder =
                bPatientFolder &&
                (!bCopy || notePlaced(server.CreateStudyDBFolder(lpStudy, strPatient, &strStudy, &strError), strStudy));
            for (unsigned long r = 0; r < lpStudy->GetSeriesCount() && !bCancelled; ++r)
            {
                CDicomDirSeries* lpSeries = lpStudy->GetSeries(r);
                if (lpSeries == nullptr || lpSeries->GetFileCount() == 0)
                    continue;
                ++nSeries;
                const size_t nRefused = RefusedFiles().size();
                std::string strSeries, strPatientFolder = strPatient, strStudyFolder = strStudy;
                bool bPlaced = bStudyFolder;
                unsigned long nRecords = lpSeries->GetFileCount();
                // The copy reads each header once; the rows are made from what it read.
                ReadHeaders read;
                if (bPlaced && bCopy)
                    bPlaced =
                        notePlaced(server.CreateSeriesDBFolder(lpSeries, strStudy, &strSeries, &strError), strSeries) &&
                        CopySeriesFiles(lpSeries, NSDicomString::addPathSymbol(strSeries), &server, goOn, nRecords,
                                        &read);
                else if (bPlaced)
                {
                    // A repair: the files already lie in their series folder, inside the study
                    // and patient folders of the storage tree.
                    const fs::path series(WithoutTrailingSlash(SeriesFolderOnDisk(lpSeries)));
                    strSeries = series.string();
                    strStudyFolder = series.parent_path().string();
                    strPatientFolder = series.parent_path().parent_path().string();
                }
                if (bCancelled && nRecords == 0)
                    break; // nothing of it was copied
                if (bPlaced && RegisterSeries(server, lpSeries, strPatientFolder, strStudyFolder, strSeries, 0, bCopy,
                                              nRecords, bCopy ? &read : nullptr))
                    ++nRegistered;
                else if (RefusedFiles().size() == nRefused)
                    miss(lpSeries);
                else
                    ++nRefusedSeries; // its files are named with their reasons
            }
        }
    }
    server.Close();
    removeUnused();
    if (pReport == nullptr)
        SeriesNotImported().insert(SeriesNotImported().end(), missed.begin(), missed.end());
    if (pReport != nullptr)
    {
        pReport->nSeries += nSeries;
        pReport->nImported += nRegistered;
        pReport->notImported.insert(pReport->notImported.end(), missed.begin(), missed.end());
        const std::vector<std::string>& refused = RefusedFiles();
        pReport->refused.insert(pReport->refused.end(), refused.begin() + static_cast<long>(nRefusedBefore),
                                refused.end());
        pReport->cancelled = pReport->cancelled || bCancelled;
    }
    return nRegistered + nRefusedSeries == nSeries && !bCancelled;
}
} // namespace

bool CopyDicomDirSeriesToFolder(CDicomDirSeries* lpSeries, const std::string& strDestination)
{
    return CopyDicomDirSeriesToFolder(lpSeries, strDestination, nullptr);
}

bool CopyDicomDirSeriesToFolder(CDicomDirSeries* lpSeries, const std::string& strDestination, NSSQLServer* pCheck)
{
    unsigned long nVisited = 0;
    return CopySeriesFiles(lpSeries, strDestination, pCheck, {}, nVisited);
}

namespace
{
bool CopySeriesFiles(CDicomDirSeries* lpSeries, const std::string& strDestination, NSSQLServer* pCheck,
                     const std::function<bool()>& step, unsigned long& nVisited, ReadHeaders* pRead)
{
    nVisited = 0;
    if (lpSeries == nullptr)
        return false;
    if (pRead != nullptr)
    {
        pRead->clear();
        pRead->resize(lpSeries->GetFileCount());
    }
    for (unsigned long k = 0; k < lpSeries->GetFileCount(); nVisited = ++k)
    {
        if (step && !step())
            return true;
        const std::string source = SourcePath(lpSeries, k);
        CStringA uid = lpSeries->GetSOPInstanceUID(k);
        if (uid.IsEmpty() || pCheck != nullptr || pRead != nullptr)
            if (std::unique_ptr<CDicomFile> file = ReadDataSet(source))
            {
                CDicomFile* lpFile = file.get();
                if (pRead != nullptr)
                    (*pRead)[k] = std::move(file);
                if (pCheck != nullptr && !Admitted(*pCheck, lpFile, source))
                    continue;
                uid = lpFile->GetSOPInstanceUID();
            }
        uid.Trim();
        // A UID names the stored file; one that could leave the folder is not a UID.
        const std::string name = DBSafePathComponent(Str(uid));
        if (name.empty())
            continue;
        const fs::path target = fs::path(strDestination) / name;
        std::error_code ec;
        if (fs::equivalent(source, target, ec))
            continue;
        fs::remove(target, ec);
        if (!fs::copy_file(source, target, ec))
            return false;
    }
    // The engine's create-DICOMDIR switch is off unless set, and it has none yet.
    return true;
}
} // namespace

DicomDirImport ImportDicomDirToDatabase(const std::string& strPath, bool bCopy)
{
    DicomDirImport report;
    CDicomFile file;
    std::error_code ec;
    if (!fs::exists(strPath, ec))
        report.reason = "The file " + strPath + " does not exist.";
    else if (CDicomFile::IsEncryptedFile(CStringA(strPath.c_str())))
        report.reason = "The DICOMDIR " + strPath + " is password protected; it was not imported.";
    else if (!file.ReadDICOMDIR(CStringA(strPath.c_str()), CStringA("")) ||
             file.GetFileType() != CDicomHeader::FileTypeDicomDir)
        report.reason = "The file " + strPath + " is not a DICOMDIR.";
    if (!report.reason.empty())
        return report;
    CDicomDir dir;
    dir.CreateFromDICOMDIR(CStringA(NSDicomString::addPathSymbol(fs::path(strPath).parent_path().string()).c_str()),
                           &file);
    uint64_t nFiles = 0;
    ForEachSeries(&dir, [&](CDicomDirPatient*, CDicomDirStudy*, CDicomDirSeries* lpSeries)
                  { nFiles += lpSeries->GetFileCount(); });
    {
        CommandProgress progress("Importing file", nFiles);
        AddDicomDir(&dir, bCopy, &report, [&progress]() { return progress.step(); });
    }
    if (report.cancelled)
        ImportCancelled() = true;
    else if (report.nSeries == 0)
        report.reason = "The DICOMDIR " + strPath + " lists no series.";
    return report;
}

std::string DicomDirImport::Describe() const
{
    if (!reason.empty())
        return reason;
    char counts[96];
    std::snprintf(counts, sizeof(counts), "%zu of %zu series were imported", nImported, nSeries);
    std::string text = counts;
    if (notImported.empty() && refused.empty())
        return text + ".";
    if (!notImported.empty())
    {
        std::snprintf(counts, sizeof(counts), "; %zu could not be read:", notImported.size());
        text += counts + FirstLines(notImported);
    }
    if (!refused.empty())
        text += (notImported.empty() ? "." : "") + DescribeRefusedFiles(refused);
    return text;
}

std::string FirstLines(const std::vector<std::string>& lines)
{
    // A long list is cut: the first few files say where to look.
    std::string text;
    const size_t nShown = std::min<size_t>(lines.size(), 5);
    for (size_t i = 0; i < nShown; ++i)
        text += "\n" + lines[i];
    if (nShown < lines.size())
        text += "\n...";
    return text;
}

std::string DescribeRefusedFiles(const std::vector<std::string>& refused)
{
    if (refused.empty())
        return std::string();
    char counts[96];
    std::snprintf(counts, sizeof(counts),
                  "\n%zu file(s) were not added, as the database holds them otherwise:", refused.size());
    return counts + FirstLines(refused);
}

namespace
{
// False once a file set's import was cancelled: the walk ends there.
bool ImportDicomDirsBelow(const fs::path& folder, uint64_t& nFailed, uint64_t& nImported, std::set<fs::path>& seen)
{
    std::error_code ec;
    // Links are entered, but a folder is walked only once, so a loop of links ends.
    const fs::path canonical = fs::canonical(folder, ec);
    if (ec || !seen.insert(canonical).second)
        return true;
    fs::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec))
    {
        const fs::path path = folder / it->path().filename();
        std::error_code status;
        if (fs::is_directory(path, status))
        {
            if (!ImportDicomDirsBelow(path, nFailed, nImported, seen))
                return false;
        }
        else if (it->path().filename() == "DICOMDIR")
        {
            // Only a file set of which every series arrived counts as imported.
            const DicomDirImport report = ImportDicomDirToDatabase(path.string(), true);
            if (report.cancelled)
                return false;
            if (report.Complete())
                ++nImported;
            else
                ++nFailed;
        }
    }
    return true;
}
} // namespace

void ImportDicomDirsInFolderTree(const std::string& strFolder, uint64_t& nFailed, uint64_t& nImported)
{
    std::set<fs::path> seen;
    ImportDicomDirsBelow(fs::path(strFolder), nFailed, nImported, seen);
}

bool AddDicomDirToDatabaseInPlace(CDicomDir* lpDir)
{
    if (lpDir == nullptr)
        return false;
    NSSQLServer server;
    if (!OpenDatabase(server))
        return false;
    const size_t nReadable = CountReadableSeries(lpDir);
    size_t nRegistered = 0;
    for (unsigned long p = 0; p < lpDir->GetPatientCount(); ++p)
    {
        CDicomDirPatient* lpPatient = lpDir->GetPatient(p);
        CDicomDirStudy* lpFirstStudy = lpPatient != nullptr ? lpPatient->GetStudy(0) : nullptr;
        CDicomDirSeries* lpFirstSeries = lpFirstStudy != nullptr ? lpFirstStudy->GetSeries(0) : nullptr;
        if (lpFirstSeries == nullptr || lpFirstSeries->GetFileCount() == 0)
            continue;
        std::unique_ptr<CDicomFile> probe =
            ReadDataSet(Str(lpFirstSeries->GetPath()) + Str(lpFirstSeries->GetFileName(0)));
        if (probe == nullptr || (probe->GetStudyInstanceUID().IsEmpty() && probe->GetSeriesInstanceUID().IsEmpty()))
            continue;
        for (unsigned long s = 0; s < lpPatient->GetStudyCount(); ++s)
        {
            CDicomDirStudy* lpStudy = lpPatient->GetStudy(s);
            for (unsigned long r = 0; lpStudy != nullptr && r < lpStudy->GetSeriesCount(); ++r)
            {
                CDicomDirSeries* lpSeries = lpStudy->GetSeries(r);
                if (lpSeries == nullptr || lpSeries->GetFileCount() == 0)
                    continue;
                CStringA level1, level2, level3, level4;
                AnalizePath(CStringA(SeriesFolderOnDisk(lpSeries).c_str()), level1, level2, level3, level4);
                const size_t nRefused = RefusedFiles().size();
                // A series whose every file was refused is named with its reasons, not failed.
                nRegistered += RegisterSeries(server, lpSeries, Str(level2), Str(level3), Str(level4), 1, false) ||
                               RefusedFiles().size() != nRefused;
            }
        }
    }
    server.Close();
    return nRegistered == nReadable;
}

bool WriteSeriesToFolder(CDicomSeries* lpSeries, const std::string& strFolder)
{
    if (lpSeries == nullptr)
        return false;
    const std::string folder = WithoutTrailingSlash(strFolder);
    for (unsigned long i = 0; i < lpSeries->GetDicomFileCount(); ++i)
    {
        CDicomFile* lpFile = lpSeries->GetDicomFile(i);
        if (lpFile == nullptr)
            continue;
        const std::string name = DBSafePathComponent(Str(lpFile->GetSOPInstanceUID()));
        std::unique_ptr<CDicomFile> copy(lpSeries->CreateTempFile(i, false));
        if (copy == nullptr || name.empty())
            continue;
        copy->WriteFile(CStringA((folder + "/" + name).c_str()));
    }
    NSUtilities::createDICOMDIRAtPath(NSDicomString::addPathSymbol(folder), false, false);
    return true;
}
