// Storing a received data set: folders and rows, then the file in its storage form.

#include "database/NSSQLServer.h"

#include "dicom/CDicom.h"
#include "dicom/CDicomTag.h"
#include "dicom/NSDicomString.h"
#include "file/CDicomFile.h"
#include "network/NetSettings.h"

#include <pthread.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace
{
const char* const kJPEGBaseline = "1.2.840.10008.1.2.4.50";
// A value the stored file holds is not what the archive holds for its UIDs (another patient
// for its study), or the data set lacks what its class requires: refused, not retried.
constexpr unsigned short kRefused = 0xA900;
// What the response's comment says of each refusal.
const char* const kOtherPatient = "The study is stored for another patient";
const char* const kOtherStudy = "The SOP Instance UID is stored in another study";
const char* const kJPEGLossless = "1.2.840.10008.1.2.4.70";

// The compression code that applies to this file.
int CompressionCode(CDicomFile* lpFile)
{
    bool bUS = lpFile->IsUSModality();
    uint32_t frames = lpFile->m_nFrameCount;
    if (frames == 1)
        return bUS ? DNL_GetUSSingleFrameCompression() : DNL_GetSingleFrameCompression();
    if (frames >= 2)
        return bUS ? DNL_GetUSMultiFrameCompression() : DNL_GetMultiFrameCompression();
    return 0;
}

// Decodes every frame and encodes it again in JPEG Lossless. False when a step fails, so that
// no file is written whose syntax does not describe its pixel data.
bool ReencodeLossless(CDicomFile* lpFile)
{
    lpFile->SetImplicitVR(false);
    lpFile->ConvertToPart10();
    if (!lpFile->CreateImages())
        return false;
    lpFile->SetTransferSyntax(CStringA(kJPEGLossless));
    return lpFile->RefreshImages();
}

bool IsNative(const CStringA& strSyntax)
{
    return strSyntax == "1.2.840.10008.1.2" || strSyntax == "1.2.840.10008.1.2.1" || strSyntax == "1.2.840.10008.1.2.2";
}

CStringA Valid(const CStringA& text)
{
    return NSSQLServer::GetValidString(text);
}

std::atomic<uint64_t> g_nLogLines{0};

void Log(CStringA& strLog, const char* szFormat, const CStringA& value)
{
    CStringA line;
    line.Format(szFormat, static_cast<const char*>(value));
    strLog += line;
}

// The lines that say which file the log's next lines are about.
void LogIdentity(CStringA& strLog, const CStringA& name, const CStringA& id, const CStringA& study,
                 const CStringA& series, const CStringA& sop)
{
    g_nLogLines.fetch_add(5, std::memory_order_relaxed);
    Log(strLog, "    - Patient Name: %s\r\n", Valid(name));
    Log(strLog, "    - Patient ID: %s\r\n", Valid(id));
    Log(strLog, "    - Study Instance UID: %s\r\n", Valid(study));
    Log(strLog, "    - Series Instance UID: %s\r\n", Valid(series));
    Log(strLog, "    - SOP Instance UID: %s\r\n\r\n", Valid(sop));
}
} // namespace

bool FileNeedTransform(CDicomFile* lpFile, CStringA& strSyntax)
{
    if (lpFile == nullptr || strSyntax == kJPEGBaseline || strSyntax == kJPEGLossless)
        return false;
    return CompressionCode(lpFile) != 0;
}

namespace
{
// The data set in its storage form, ready to be written; false when that fails.
bool PrepareStorageForm(const CStringA& strSyntax, CDicomFile* lpFile)
{
    if (lpFile == nullptr || lpFile->GetTagCount() == 0)
        return false;
    // Kept as received, in its own syntax behind a meta group; only native pixel data is
    // compressed, and only losslessly, when the storage settings ask for compression. Group
    // lengths are written when the data set had them, never added.
    const bool groupLengths = lpFile->HasGroupLength();
    lpFile->ConvertToPart10(strSyntax);
    lpFile->SetHasGroupLength(groupLengths);
    if (CompressionCode(lpFile) == 1 && IsNative(strSyntax) &&
        lpFile->GetTag(static_cast<unsigned short>(0x7FE0), static_cast<unsigned short>(0x0010)) != nullptr)
    {
        if (!ReencodeLossless(lpFile))
            return false;
        lpFile->SetHasGroupLength(groupLengths);
    }
    else if (strSyntax == "1.2.840.10008.1.2.2")
        lpFile->ConvertToBigEndian();
    return true;
}
} // namespace

bool NSSQLServer::WriteFile(CStringA strSyntax, CDicomFile* lpFile, CStringA& strPath)
{
    return PrepareStorageForm(strSyntax, lpFile) && lpFile->WriteNewFile(strPath);
}

bool DBIsValidUID(const std::string& strUID)
{
    if (strUID.empty() || strUID.size() > 64 || strUID.front() == '.' || strUID.back() == '.')
        return false;
    for (size_t i = 0; i < strUID.size(); ++i)
    {
        char ch = strUID[i];
        if (ch == '.' ? strUID[i + 1] == '.' : (ch < '0' || ch > '9'))
            return false;
    }
    return true;
}

namespace
{
// Where a received file is written before its rows exist: a folder of the storage tree that
// no row names, so that a file there is never taken for a stored one. The name holds the
// run (the process id and the time this process first stored) and a counter, so that a name
// an earlier process of the same id left is never met again (the file is created
// exclusively). The folder is made when a write finds it missing (IncomingFolder), not looked
// at for every file.
std::string IncomingFolder()
{
    return std::string(DNL_GetImageFolder()) + ".incoming";
}

// Every sync of the store path goes through here, counted for the tests that count them per
// stored file. With metadata the inode is synced too (its mode carries the accepted mark).
std::atomic<uint64_t> g_nDurableSyncs{0};

bool DurableSync(int fd, bool bMetadata)
{
    g_nDurableSyncs.fetch_add(1, std::memory_order_relaxed);
    return (bMetadata ? fsync(fd) : fdatasync(fd)) == 0;
}

// The incoming folder made where it was missing, its entry in the storage folder synced: the
// files in it are only as durable as the folder's name. Once per making of the folder.
bool MakeIncomingFolder()
{
    const std::string folder = IncomingFolder();
    if (mkdir(folder.c_str(), 0775) != 0)
        return errno == EEXIST;
    const std::string parent = folder.substr(0, folder.rfind('/') == std::string::npos ? 0 : folder.rfind('/'));
    const int fd = open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0)
    {
        DurableSync(fd, true);
        close(fd);
    }
    return true;
}

// The mark of an incoming file that was accepted (answered Success, or about to be): the sticky
// bit of its mode, which has no meaning for a plain file here. It is set on the open file and
// made durable by the one fsync that makes the file's bytes durable, so that a file needs no
// second sync for its mark:
// - fsync writes the file's data, its size and its inode (the mode with the mark) and returns
//   only once all are on stable storage: an acknowledged file is whole and marked after any
//   power loss;
// - its name: the file was created in the incoming folder just before, and on the journaling
//   file systems of Linux (ext4, XFS, btrfs) the fsync of a new file commits the transaction
//   that created its directory entry with it (the folder's own entry is synced once when the
//   folder is made); so no folder sync per file;
// - a file not yet answered may be found marked after a crash during that fsync with part of
//   its bytes (the peer, which had no answer, sends it again): the start stores a marked file
//   when it reads, and keeps one that does not under its accepted name, as it keeps every
//   accepted file it cannot store.
// The mark is cleared when the file is put in place.
constexpr mode_t kAcceptedMark = S_ISVTX;

// Takes the mark off a file put in place (after a start, whatever its mode was).
void ClearMark(const std::string& path)
{
    struct stat info;
    if (stat(path.c_str(), &info) == 0 && (info.st_mode & kAcceptedMark) != 0)
        chmod(path.c_str(), info.st_mode & 07777 & ~kAcceptedMark);
}

// ".<pid>-<time>": the beginning of every incoming name of this run.
const std::string& RunName()
{
    static const std::string run = []
    {
        timespec now = {};
        clock_gettime(CLOCK_REALTIME, &now);
        char name[64];
        std::snprintf(name, sizeof(name), ".%d-%llx", static_cast<int>(getpid()),
                      static_cast<unsigned long long>(now.tv_sec) * 1000000000ull +
                          static_cast<unsigned long long>(now.tv_nsec));
        return std::string(name);
    }();
    return run;
}

std::string IncomingName(const CStringA& strUID)
{
    static std::atomic<unsigned long> counter{0};
    return IncomingFolder() + "/" + RunName() + "." + std::to_string(++counter) + "-" + std::string(strUID);
}

// A run holds a lock on its file "<run>.lock" in the incoming folder while it lives: the start
// that finds a run's lock free (its process ended, whatever process has its id now, in this
// boot or an earlier one, in this PID namespace or another) completes that run's stores. The
// lock is taken before the run's first incoming file is written, and again when the folder
// was made again. Thread-safe.
void HoldRunLock(bool bAgain)
{
    static std::mutex mutex;
    static int held = -1;
    static std::string heldFolder;
    const std::string folder = IncomingFolder();
    std::lock_guard<std::mutex> lock(mutex);
    if (held >= 0 && !bAgain && heldFolder == folder)
        return;
    if (held >= 0)
        close(held), held = -1;
    heldFolder = folder;
    held = open((folder + "/" + RunName() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0664);
    if (held >= 0 && flock(held, LOCK_EX | LOCK_NB) != 0)
        close(held), held = -1;
}

// A statement of the store's transaction, kept prepared on the connection like its others.
bool Run(NSSQLServer& server, const char* szSQL)
{
    NSDBStatement statement(server, szSQL);
    return statement.IsPrepared() && statement.Step() == SQLITE_DONE;
}
} // namespace

namespace
{
struct StoredRows
{
    // The patient's name and ID as the rows hold them, when the caller decoded them already.
    std::string patientName, patientID;
    bool identified = false;
    std::string seriesFolder;
    long long patientKey = 0, studyKey = 0, seriesKey = 0, imageKey = 0;
    // Files of the instance's earlier copies in other series, removed once the store commits.
    std::vector<std::string> replacedFiles;
    // Why the file was refused, for the response's comment.
    std::string comment;
};

std::string Decoded(CDicomFile* lpFile, const CStringA& value)
{
    return DBDecodedValue(lpFile, value);
}

void Identify(CDicomFile* lpFile, StoredRows& rows)
{
    if (rows.identified)
        return;
    rows.patientName = Decoded(lpFile, lpFile->GetPatientName());
    rows.patientID = Decoded(lpFile, lpFile->GetPatientID());
    rows.identified = true;
}

// The folders one transaction has found or made already: the files of a series share them,
// and a folder removed meanwhile makes the file's rename fail, which takes its row back.
struct KnownFolders
{
    std::string patient;
    std::string studyOf, study;   // the study folder of "patient folder \n study UID"
    std::string seriesOf, series; // the series folder of "study folder \n series UID"
};

// The study of a stored copy of the instance that is not this study, in other; false when the
// read failed.
bool InstanceInOtherStudy(NSSQLServer& server, const std::string& sop, const std::string& study, std::string& other)
{
    NSDBStatement select(server, "SELECT t.STUDY_INSTANCE_UID FROM IMAGE i JOIN SERIES s ON s.SERIES_PRKEY = "
                                 "i.SERIES_PRKEY JOIN STUDY t ON t.STUDY_PRKEY = s.STUDY_PRKEY WHERE "
                                 "i.SOP_INSTANCE_UID = ? AND t.STUDY_INSTANCE_UID <> ? LIMIT 1");
    select.Bind(1, sop);
    select.Bind(2, study);
    other.clear();
    const int rc = select.Step();
    if (rc == SQLITE_ROW)
        other = select.GetText(0);
    return rc == SQLITE_ROW || rc == SQLITE_DONE;
}

std::string OtherStudyText(const std::string& sop, const std::string& other, const std::string& study)
{
    return "    #ERROR: The SOP Instance UID " + sop + " is stored in another study (" + other +
           "); this file is of "
           "study " +
           study + "\r\n";
}

// What the files of one transaction add to the counts of their series and studies, by row
// key: the files of a series add to the same two rows, which are written once, before the
// transaction commits, rather than once per file. Additions commute, so their order does not
// matter; what reads or recounts those counts inside the transaction (a new series' modality,
// the recount after an earlier copy is removed) comes after they are written.
struct CountIncrements
{
    struct Add
    {
        long long series = 0, files = 0, frames = 0;
    };
    std::map<long long, Add> series, studies;

    void Merge(const CountIncrements& other)
    {
        for (const auto& [key, add] : other.series)
            series[key].files += add.files, series[key].frames += add.frames;
        for (const auto& [key, add] : other.studies)
            studies[key].series += add.series, studies[key].files += add.files, studies[key].frames += add.frames;
    }
    // Writes them and moves them into written (so that a savepoint taken back can have them
    // again); false when a row could not be written.
    bool Write(NSSQLServer& server, CountIncrements& written)
    {
        bool ok = true;
        for (const auto& [key, add] : series)
            ok = ok && server.AddToSeriesCounts(key, add.files, add.frames);
        for (const auto& [key, add] : studies)
            ok = ok && server.AddToStudyCounts(key, add.series, add.files, add.frames, nullptr);
        written.Merge(*this);
        series.clear();
        studies.clear();
        return ok;
    }
};

// The earlier copies of the instance in other series of its study leave the rows: their image
// rows go, the counts of their series and studies are made again, and a series left without
// rows goes too (a copy in another study is never removed: StoreRows refuses the file first).
// The counts the transaction holds back (pending) are written first, since the recount
// replaces them. The failure's log text, or nothing.
std::string RemoveOtherCopies(NSSQLServer& server, CDicomFile* lpFile, StoredRows& rows, CountIncrements& pending,
                              CountIncrements& written)
{
    struct Copy
    {
        long long image, series, study, patient;
        std::string path;
    };
    const std::string sop(lpFile->GetSOPInstanceUID()), study(lpFile->GetStudyInstanceUID());
    std::vector<Copy> copies;
    {
        NSDBStatement select(server, "SELECT i.rowid, i.SERIES_PRKEY, s.STUDY_PRKEY, t.PATIENT_PRKEY, "
                                     "i.IMAGE_PATH_NAME FROM IMAGE i JOIN SERIES s ON s.SERIES_PRKEY = i.SERIES_PRKEY "
                                     "JOIN STUDY t ON t.STUDY_PRKEY = s.STUDY_PRKEY WHERE i.SOP_INSTANCE_UID = ? AND "
                                     "t.STUDY_INSTANCE_UID = ? AND s.SERIES_INSTANCE_UID <> ?");
        select.Bind(1, sop);
        select.Bind(2, study);
        select.Bind(3, std::string(lpFile->GetSeriesInstanceUID()));
        int rc;
        while ((rc = select.Step()) == SQLITE_ROW)
            copies.push_back({select.GetInteger(0), select.GetInteger(1), select.GetInteger(2), select.GetInteger(3),
                              select.GetText(4)});
        if (rc != SQLITE_DONE)
            return "    #ERROR: The image record could not be created!\r\n";
    }
    auto run = [&](const char* sql, long long key)
    {
        NSDBStatement statement(server, sql);
        statement.Bind(1, key);
        return statement.Step() == SQLITE_DONE;
    };
    auto count = [&](const char* sql, long long key)
    {
        NSDBStatement statement(server, sql);
        statement.Bind(1, key);
        return statement.Step() == SQLITE_ROW ? statement.GetInteger(0) : -1;
    };
    const std::string failed = "    #ERROR: The image record could not be created!\r\n";
    if (!copies.empty() && !pending.Write(server, written))
        return failed;
    for (const Copy& copy : copies)
    {
        if (!run("DELETE FROM IMAGE WHERE rowid = ?", copy.image) || !server.UpdateImagesInSeries(copy.series))
            return failed;
        if (count("SELECT COUNT(*) FROM IMAGE WHERE SERIES_PRKEY = ?", copy.series) == 0 &&
            !run("DELETE FROM SERIES WHERE SERIES_PRKEY = ?", copy.series))
            return failed;
        if (count("SELECT COUNT(*) FROM SERIES WHERE STUDY_PRKEY = ?", copy.study) == 0)
        {
            if (!run("DELETE FROM STUDY WHERE STUDY_PRKEY = ?", copy.study))
                return failed;
        }
        else if (!server.UpdateSeriesInStudy(copy.study))
            return failed;
        if (count("SELECT COUNT(*) FROM STUDY WHERE PATIENT_PRKEY = ?", copy.patient) == 0 &&
            !run("DELETE FROM PATIENT WHERE PATIENT_PRKEY = ?", copy.patient))
            return failed;
        rows.replacedFiles.push_back(copy.path);
    }
    // Rows were removed and counts made again: what the store remembers of them is gone.
    if (!copies.empty())
        server.ForgetStoreRows();
    return std::string();
}

// The patient a study is stored under: its first row decides. It is picked here rather than by
// ORDER BY ... LIMIT, which sorts in a temporary B-tree: a page cache of its own, allocated
// and freed on every store. False when the read failed.
bool StudyOwner(NSSQLServer& server, const std::string& study, bool& found, long long& patientKey, std::string& name,
                std::string& id, std::string& folder)
{
    NSDBStatement select(server, "SELECT t.STUDY_PRKEY, p.PATIENT_PRKEY, p.PATIENT_NAME, p.PATIENT_ID, "
                                 "p.PATIENT_PATH FROM STUDY t JOIN PATIENT p ON p.PATIENT_PRKEY = "
                                 "t.PATIENT_PRKEY WHERE t.STUDY_INSTANCE_UID = ?");
    select.Bind(1, study);
    found = false;
    long long firstStudy = 0;
    int rc;
    while ((rc = select.Step()) == SQLITE_ROW)
    {
        const long long key = select.GetInteger(0);
        if (found && key >= firstStudy)
            continue;
        found = true;
        firstStudy = key;
        patientKey = select.GetInteger(1);
        name = select.GetText(2);
        id = select.GetText(3);
        folder = select.GetText(4);
    }
    return rc == SQLITE_DONE;
}

// A person name as compared: each component without its trailing spaces, and the empty
// components and groups at the end left out ("DOE^JOHN^^^" is "DOE^JOHN").
std::string ComparedName(const std::string& name)
{
    std::string out, group, component;
    auto endComponent = [&]
    {
        while (!component.empty() && component.back() == ' ')
            component.pop_back();
        group += component + "^";
        component.clear();
    };
    auto endGroup = [&]
    {
        endComponent();
        while (!group.empty() && group.back() == '^')
            group.pop_back();
        out += group + "=";
        group.clear();
    };
    for (char ch : name)
    {
        if (ch == '=')
            endGroup();
        else if (ch == '^')
            endComponent();
        else
            component += ch;
    }
    endGroup();
    while (!out.empty() && out.back() == '=')
        out.pop_back();
    return out;
}

// Whether two name and ID pairs are one patient: the same ID, and names that are equal as
// compared, or that differ in letter case only when the ID is not empty.
bool SamePatient(const std::string& nameA, const std::string& idA, const std::string& nameB, const std::string& idB)
{
    if (idA != idB)
        return false;
    const std::string a = ComparedName(nameA), b = ComparedName(nameB);
    return a == b || (!idA.empty() && a.size() == b.size() &&
                      std::equal(a.begin(), a.end(), b.begin(),
                                 [](char x, char y) {
                                     return std::tolower(static_cast<unsigned char>(x)) ==
                                            std::tolower(static_cast<unsigned char>(y));
                                 }));
}

std::string OtherPatientText(const std::string& study, const std::string& ownerName, const std::string& ownerID,
                             const std::string& name, const std::string& id)
{
    return "    #ERROR: The study " + study + " is stored for another patient (ID \"" + ownerID + "\", name \"" +
           ownerName + "\"); this file is of patient ID \"" + id + "\", name \"" + name + "\"\r\n";
}

// The patient the file belongs to: the one its study is stored under (a file of another
// patient is refused), else the one of the same name and ID, else a new one. A patient
// without an ID matches no other: only its study ties its files together.
std::string FindPatient(NSSQLServer& server, CDicomFile* lpFile, StoredRows& rows, std::string& folder,
                        unsigned short* pnStatus)
{
    Identify(lpFile, rows);
    const std::string& name = rows.patientName;
    const std::string& id = rows.patientID;
    {
        bool found = false;
        std::string foundName, foundID;
        if (!StudyOwner(server, std::string(lpFile->GetStudyInstanceUID()), found, rows.patientKey, foundName, foundID,
                        folder))
        {
            rows.patientKey = 0;
            folder.clear();
            return "    #ERROR: The patient record could not be created!\r\n";
        }
        if (found && !SamePatient(foundName, foundID, name, id))
        {
            rows.patientKey = 0;
            folder.clear();
            rows.comment = kOtherPatient;
            if (pnStatus != nullptr)
                *pnStatus = kRefused;
            return OtherPatientText(std::string(lpFile->GetStudyInstanceUID()), foundName, foundID, name, id);
        }
    }
    if (rows.patientKey == 0 && !id.empty())
    {
        NSDBStatement select(server, "SELECT PATIENT_PRKEY, PATIENT_PATH FROM PATIENT WHERE PATIENT_NAME = ? AND "
                                     "PATIENT_ID = ? ORDER BY PATIENT_PRKEY LIMIT 1");
        select.Bind(1, name);
        select.Bind(2, id);
        if (select.Step() == SQLITE_ROW)
        {
            rows.patientKey = select.GetInteger(0);
            folder = select.GetText(1);
        }
    }
    return std::string();
}

// Folders and rows of one file, inside the caller's transaction; the failure's log text, or
// nothing when every row is in place. What the file adds to the counts of its series and study
// goes into counts, for the caller to write with the transaction's other files (pending, which
// an earlier copy's removal writes at once into written).
std::string StoreRows(NSSQLServer& server, CDicomFile* lpFile, StoredRows& rows, KnownFolders& known, bool& withStep,
                      unsigned short* pnStatus, CountIncrements& counts, CountIncrements& pending,
                      CountIncrements& written)
{
    std::string patientFolder, studyFolder, error;
    withStep = true;
    // An instance UID another study holds (another patient's, or another examination's) keeps
    // that copy: this file is refused.
    const std::string sop(lpFile->GetSOPInstanceUID()), study(lpFile->GetStudyInstanceUID());
    std::string other;
    if (!InstanceInOtherStudy(server, sop, study, other))
        return withStep = false, "    #ERROR: The image record could not be created!\r\n";
    if (!other.empty())
    {
        rows.comment = kOtherStudy;
        if (pnStatus != nullptr)
            *pnStatus = kRefused;
        return withStep = false, OtherStudyText(sop, other, study);
    }
    std::string refused = FindPatient(server, lpFile, rows, patientFolder, pnStatus);
    if (!refused.empty())
        return withStep = false, refused;
    // A patient row whose folder is gone or was edited to point elsewhere gets a new one.
    const std::string storage = NSDicomString::addPathSymbol(std::string(DNL_GetImageFolder()));
    struct stat info;
    if (rows.patientKey == 0 || patientFolder.compare(0, storage.size(), storage) != 0 ||
        !DBIsPlainPath(patientFolder) ||
        (patientFolder != known.patient && (stat(patientFolder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))))
    {
        if (!server.CreateStorePatientDBFolder(lpFile, &patientFolder, &error))
            return "    #ERROR: The patient DB folder could not be created\r\n";
    }
    known.patient = patientFolder;
    const std::string copies = RemoveOtherCopies(server, lpFile, rows, pending, written);
    if (!copies.empty())
        return withStep = false, copies;
    // The earlier copy may have been the patient's last file.
    if (rows.patientKey != 0 && !rows.replacedFiles.empty())
    {
        NSDBStatement select(server, "SELECT PATIENT_PRKEY FROM PATIENT WHERE PATIENT_PRKEY = ?");
        select.Bind(1, rows.patientKey);
        if (select.Step() != SQLITE_ROW)
            rows.patientKey = 0;
    }
    if (!server.StorePatientDBRecord(lpFile, patientFolder, rows.patientKey))
        return withStep = false, "    #ERROR: The patient record could not be created!\r\n";
    bool newStudy = false, newSeries = false;
    const std::string studyOf = patientFolder + "\n" + std::string(lpFile->GetStudyInstanceUID());
    if (studyOf == known.studyOf)
        studyFolder = known.study;
    else if (!server.CreateStudyDBFolder(lpFile, patientFolder, &studyFolder, &error))
        return "    #ERROR: The study DB folder could not be created\r\n";
    else
        known.studyOf = studyOf, known.study = studyFolder;
    if (!server.CreateStudyDBRecord(lpFile, studyFolder, rows.patientKey, rows.studyKey, &newStudy))
        return withStep = false, "    #ERROR: The study record could not be created!\r\n";
    const std::string seriesOf = studyFolder + "\n" + std::string(lpFile->GetSeriesInstanceUID());
    if (seriesOf == known.seriesOf)
        rows.seriesFolder = known.series;
    else if (!server.CreateSeriesDBFolder(lpFile, studyFolder, &rows.seriesFolder, &error))
        return "    #ERROR: The series DB folder could not be created\r\n";
    else
        known.seriesOf = seriesOf, known.series = rows.seriesFolder;
    const long long frames = lpFile->m_nFrameCount;
    if (!server.CreateSeriesDBRecord(lpFile, rows.seriesFolder, rows.studyKey, 0, 0, 0, rows.seriesKey, &newSeries))
        return "    #ERROR: The series record could not be created!\r\n";
    // A copy of the instance already in this series is replaced: its frames leave the counts.
    long long files = 1, oldFrames = 0;
    {
        NSDBStatement select(server, "SELECT CASE WHEN NUMBER_OF_FRAMES = '' THEN 1 ELSE CAST(NUMBER_OF_FRAMES AS "
                                     "INTEGER) END FROM IMAGE WHERE SOP_INSTANCE_UID = ? "
                                     "AND SERIES_PRKEY = ?");
        select.Bind(1, std::string(lpFile->GetSOPInstanceUID()));
        select.Bind(2, rows.seriesKey);
        if (select.Step() == SQLITE_ROW)
            files = 0, oldFrames = select.GetInteger(0);
    }
    if (!server.CreateImageDBRecord(lpFile, NSDicomString::addPathSymbol(rows.seriesFolder), rows.seriesKey,
                                    rows.imageKey))
        return "    #ERROR: The image record could not be created!\r\n";
    // A new series adds its modality to the study's by the study's count of series, which
    // the held back increments never change: written at once, as the first file of a series
    // is rare.
    const std::string modality(lpFile->GetModality());
    if (newSeries && !server.AddToStudyCounts(rows.studyKey, 1, files, frames - oldFrames, &modality))
        return "    #ERROR: The series record could not be created!\r\n";
    CountIncrements::Add& series = counts.series[rows.seriesKey];
    series.files += files;
    series.frames += frames - oldFrames;
    if (!newSeries)
    {
        CountIncrements::Add& study = counts.studies[rows.studyKey];
        study.files += files;
        study.frames += frames - oldFrames;
    }
    (void)newStudy;
    return std::string();
}
} // namespace

std::string DBRefusalOfFile(NSSQLServer& server, CDicomFile* lpFile)
{
    if (lpFile == nullptr)
        return "The data set cannot be read";
    StoredRows rows;
    Identify(lpFile, rows);
    const std::string sop(lpFile->GetSOPInstanceUID()), study(lpFile->GetStudyInstanceUID());
    std::string other, ownerName, ownerID, folder, text;
    bool found = false;
    long long key = 0;
    if (!InstanceInOtherStudy(server, sop, study, other) ||
        !StudyOwner(server, study, found, key, ownerName, ownerID, folder))
        return "The database could not be read";
    if (!other.empty())
        text = OtherStudyText(sop, other, study);
    else if (found && !SamePatient(ownerName, ownerID, rows.patientName, rows.patientID))
        text = OtherPatientText(study, ownerName, ownerID, rows.patientName, rows.patientID);
    // The log line's words without its mark and line end.
    const std::string mark = "#ERROR: ";
    if (const size_t at = text.find(mark); at != std::string::npos)
        text.erase(0, at + mark.size());
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

namespace
{
// What the association keeps of a stored file: the elements up to group 0028, as a header read
// of the file gives them. They are taken over from the data set just written rather than read
// back; a data set written big endian holds its values in that byte order now, so its file is
// read back instead.
std::unique_ptr<CDicomFile> StoredHeader(CDicomFile& written, const std::string& path)
{
    auto header = std::make_unique<CDicomFile>();
    if (!written.m_bLittleEndianFile)
    {
        header->ReadHeader(CStringA(path.c_str()), true);
        return header;
    }
    std::vector<CDicomTag*>& elements = written;
    const auto end =
        std::find_if(elements.begin(), elements.end(),
                     [](const CDicomTag* lpTag) { return lpTag != nullptr && lpTag->GetGroup() > 0x0028; });
    std::vector<CDicomTag*>& kept = *header;
    kept.assign(elements.begin(), end);
    elements.erase(elements.begin(), end);
    header->m_bHasPreable = written.m_bHasPreable;
    header->m_bExplicitVRFile = written.m_bExplicitVRFile;
    header->m_bLittleEndianFile = written.m_bLittleEndianFile;
    header->m_bHasGroupLength = written.m_bHasGroupLength;
    header->SetPixelModule(*header);
    header->m_nFrameCount = written.m_nFrameCount;
    header->SetPathFileName(CStringA(path.c_str()));
    header->SetFileType();
    return header;
}
} // namespace

namespace
{
const char* const kStep = "# Creating database entry... \r\n";

// A received data set on its way into the archive: parsed and checked, written under a name no
// row names, then given its rows and put in place.
struct Received
{
    std::unique_ptr<CDicomFile> file;
    CStringA name;    // its SOP Instance UID: the stored file's name
    std::string path; // where the written file is now
    StoredRows rows;
    std::string target;
    // Why its rows were not made (the log text), or that its file did not take its name.
    std::string failure;
    bool withStep = true;
    bool renameFailed = false;
    // The written file, open until its bytes are made durable before the response.
    int durable = -1;
    bool readable = false; // the data set was read: the log names it
    // Its mode once accepted, the mark (kAcceptedMark) taken off; 0 while it has no mark.
    mode_t markedMode = 0;

    Received() = default;
    Received(const Received&) = delete;
    Received& operator=(const Received&) = delete;
    ~Received()
    {
        if (durable >= 0)
            close(durable);
    }
};

// Just after start-up the database may not be ready yet (its file is being made or its path not
// yet set): a store waits a little for it rather than fail at once.
NSSQLServer* StoreConnection()
{
    NSSQLServer* server = DBThreadConnection();
    for (int waited = 0; server == nullptr && waited < 3000; waited += 50)
    {
        Sleep(50);
        server = DBThreadConnection();
    }
    return server;
}

// What comes before the rows: the data set read and checked (a refusal is decided here) and
// written in its storage form under its incoming name. False with the log text and status.
// Unlisted, the log leaves out the lines that name a readable file (LogIdentity).
bool ReceiveFile(NSDBStoreLog* lpService, const unsigned char* pData, uint64_t nSize, const CStringA& strSyntax,
                 CStringA& strLog, unsigned short* pnStatus, Received& received, NSSQLServer*& server,
                 bool listed = true, bool bTakeData = false)
{
    // A block taken over is the file's from here on, whatever becomes of it.
    received.file = std::make_unique<CDicomFile>(const_cast<unsigned char*>(pData), nSize, false, bTakeData);
    CDicomFile* file = received.file.get();
    if (pData == nullptr || nSize == 0 || file->GetTagCount() == 0)
    {
        // Nothing this side can read: not a shortage to retry.
        if (pnStatus != nullptr && nSize != 0)
            *pnStatus = 0xC000;
        received.rows.comment = "The data set cannot be read";
        strLog += "    #ERROR: The DICOM file has zero size\r\n\r\n";
        return false;
    }
    received.readable = true;
    if (listed)
        LogIdentity(strLog, file->GetPatientName(), file->GetPatientID(), file->GetStudyInstanceUID(),
                    file->GetSeriesInstanceUID(), file->GetSOPInstanceUID());

    // The UIDs name the folders, the file and the rows: a value that is not a UID (digits and
    // dots, at most 64) is refused rather than stored under another name.
    for (const auto& [label, uid] : {std::pair<const char*, CStringA>{"Study", file->GetStudyInstanceUID()},
                                     {"Series", file->GetSeriesInstanceUID()},
                                     {"SOP", file->GetSOPInstanceUID()}})
    {
        if (!DBIsValidUID(std::string(uid)))
        {
            Log(strLog, "    #ERROR: The %s Instance UID is not a valid UID\r\n\r\n", CStringA(label));
            received.rows.comment = std::string("The ") + label + " Instance UID is not a valid UID";
            if (pnStatus != nullptr)
                *pnStatus = 0xA900;
            return false;
        }
    }
    // An archive keeps what it was sent: an image description without its pixels too.
    file->SetWrittenAsReceived(true);
    received.name = file->GetSOPInstanceUID();
    file->SetFileName(received.name);

    if (lpService != nullptr)
    {
        CStringA text;
        text.Format("Creating database entry for patient %s (%s)", static_cast<const char*>(file->GetPatientName()),
                    static_cast<const char*>(file->GetPatientID()));
        lpService->InsertLog(text);
        lpService->AppendLogMessage(kStep);
    }

    server = StoreConnection();
    if (server == nullptr)
    {
        strLog += "\t    #ERROR: The database could not be opened\r\n\r\n";
        return false;
    }

    // The file first, under a name no row names; its rows come next, and it takes its name
    // once they are committed.
    received.path = IncomingName(received.name);
    CStringA incomingPath(received.path.c_str());
    const bool prepared = PrepareStorageForm(strSyntax, file);
    HoldRunLock(false);
    errno = 0;
    bool written = prepared && file->WriteNewFile(incomingPath);
    // The first file of a run, or the first since the storage folder was made again.
    if (prepared && !written && errno == ENOENT && MakeIncomingFolder())
    {
        HoldRunLock(true);
        errno = 0;
        written = file->WriteNewFile(incomingPath);
    }
    const int writeError = written ? 0 : errno;
    if (written)
        received.durable = open(received.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (!written || received.durable < 0)
    {
        std::remove(received.path.c_str());
        strLog += "    #ERROR: The DICOM file could not be written correctly\r\n\r\n";
        // A shortage of the system's (room, quota, descriptors, a folder it cannot write) is
        // worth a retry; a data set that cannot be written as it is never will be.
        const bool shortage = written || writeError == ENOSPC || writeError == EDQUOT || writeError == EIO ||
                              writeError == EROFS || writeError == EACCES || writeError == EPERM ||
                              writeError == ENOENT || writeError == EMFILE || writeError == ENFILE ||
                              writeError == ENOMEM;
        received.rows.comment =
            shortage ? "The file could not be written: " + std::string(std::strerror(written ? errno : writeError))
                     : "The data set cannot be written as it is";
        if (!shortage && pnStatus != nullptr)
            *pnStatus = 0xC000;
        return false;
    }
    file->SetFileName(received.name);
    return true;
}

// After the commit the file takes its name; a second copy of an instance replaces the first.
// A rename that fails leaves the target as it was (an earlier copy keeps its row) and takes
// back the image row.
void PlaceFile(NSSQLServer& server, Received& item)
{
    if (item.markedMode != 0)
        chmod(item.path.c_str(), item.markedMode);
    if (std::rename(item.path.c_str(), item.target.c_str()) != 0)
    {
        struct stat existing;
        const bool replaces = stat(item.target.c_str(), &existing) == 0;
        if (!replaces && server.Exec("BEGIN IMMEDIATE"))
        {
            NSDBStatement remove(server, "DELETE FROM IMAGE WHERE rowid = ?");
            remove.Bind(1, item.rows.imageKey);
            const bool removed = remove.Step() == SQLITE_DONE;
            remove.Finalize();
            server.Exec(removed && server.UpdateImagesInSeries(item.rows.seriesKey) &&
                                server.UpdateSeriesInStudy(item.rows.studyKey)
                            ? "COMMIT"
                            : "ROLLBACK");
        }
        item.renameFailed = true;
        item.failure = "    #ERROR: The DICOM file could not be written correctly\r\n";
        return;
    }
    item.path = item.target;
    // The copy of the instance that was stored in another series is gone from the rows.
    for (const std::string& old : item.rows.replacedFiles)
        if (old != item.target)
            std::remove(old.c_str());
}

// The rows of the files in one transaction under g_hSQLMutex, committed at once, then each
// file put in place. A file's failure takes back its rows alone: one that fails before it
// wrote a row (a refusal) leaves the transaction as it was; one that fails after (rare: a
// folder that cannot be made, a write the database refuses) takes the transaction back, and
// the files kept so far are stored again without it, so no file needs a savepoint of its own:
// the rows are committed first, so a file is never in the storage tree without its row. A
// process that ends between the two leaves the file under its incoming name, and the next
// start puts it in place (DBCompleteInterruptedStores). Files are taken until the budget is
// spent (one at least), so that the database is never held long; the number taken.
size_t StoreBatch(NSSQLServer& server, Received* const* items, size_t count, std::chrono::microseconds budget,
                  unsigned short* pnStatus)
{
    const auto start = std::chrono::steady_clock::now();
    WaitForSingleObject(g_hSQLMutex, -1);
    if (!Run(server, "BEGIN IMMEDIATE"))
    {
        ReleaseMutex(g_hSQLMutex);
        for (size_t i = 0; i < count; ++i)
            items[i]->failure = "    #ERROR: The database could not be opened\r\n", items[i]->withStep = false;
        return count;
    }
    server.BeginStoreRows();
    size_t taken = 0;
    std::string checkedFolder;
    KnownFolders known;
    // The count increments of the files kept so far, written once before the commit.
    CountIncrements pending;
    sqlite3* db = server.GetSQLiteDB();
    // One file's rows; false when it failed after it wrote some, which are then in the
    // transaction.
    auto storeFile = [&](Received& item)
    {
        // Keys of an earlier pass were taken back with it.
        item.rows.patientKey = item.rows.studyKey = item.rows.seriesKey = item.rows.imageKey = 0;
        item.rows.seriesFolder.clear();
        item.rows.replacedFiles.clear();
        const long long before = sqlite3_total_changes64(db);
        CountIncrements counts, written;
        item.failure =
            StoreRows(server, item.file.get(), item.rows, known, item.withStep, pnStatus, counts, pending, written);
        item.target = item.rows.seriesFolder + "/" + std::string(item.name);
        // What makes a rename fail is looked at before the commit, so that a failure takes
        // every row back; one that fails after all takes back the image row. A folder is
        // looked at once per transaction.
        struct stat folderInfo;
        if (item.failure.empty() && item.rows.seriesFolder != checkedFolder)
        {
            if (stat(item.rows.seriesFolder.c_str(), &folderInfo) != 0 || !S_ISDIR(folderInfo.st_mode) ||
                access(item.rows.seriesFolder.c_str(), W_OK) != 0)
                item.failure = "    #ERROR: The DICOM file could not be written correctly\r\n", item.withStep = false;
            else
                checkedFolder = item.rows.seriesFolder;
        }
        if (item.failure.empty())
        {
            pending.Merge(counts);
            return true;
        }
        // The earlier files' increments that this file wrote stay held back, as they are taken
        // back with it.
        server.ForgetStoreRows();
        pending.Merge(written);
        return sqlite3_total_changes64(db) == before;
    };
    bool open = true;
    for (; taken < count && (taken == 0 || std::chrono::steady_clock::now() - start < budget); ++taken)
    {
        if (storeFile(*items[taken]))
            continue;
        // Taken back, and the files kept so far stored again; one that now fails after writing
        // rows is left out of the next pass in turn.
        for (bool again = true; again && open;)
        {
            Run(server, "ROLLBACK");
            server.EndStoreRows(false);
            open = Run(server, "BEGIN IMMEDIATE");
            if (!open)
                break;
            server.BeginStoreRows();
            pending = CountIncrements();
            known = KnownFolders();
            checkedFolder.clear();
            again = false;
            for (size_t i = 0; i < taken && !again; ++i)
                if (items[i]->failure.empty() && !storeFile(*items[i]))
                    again = true;
        }
        if (!open)
        {
            ++taken;
            break;
        }
    }
    if (!open)
    {
        for (size_t i = 0; i < taken; ++i)
            if (items[i]->failure.empty())
                items[i]->failure = "    #ERROR: The database could not be opened\r\n", items[i]->withStep = false;
        ReleaseMutex(g_hSQLMutex);
        return taken;
    }
    bool anyRows = false;
    for (size_t i = 0; i < taken; ++i)
        anyRows = anyRows || items[i]->failure.empty();
    CountIncrements written;
    const bool committed = anyRows && pending.Write(server, written) && Run(server, "COMMIT");
    server.EndStoreRows(committed);
    if (!committed)
    {
        for (size_t i = 0; i < taken; ++i)
            if (items[i]->failure.empty())
                items[i]->failure = "    #ERROR: The image record could not be created!\r\n",
                items[i]->withStep = false;
        Run(server, "ROLLBACK");
    }
    else
        for (size_t i = 0; i < taken; ++i)
            if (items[i]->failure.empty())
                PlaceFile(server, *items[i]);
    ReleaseMutex(g_hSQLMutex);
    return taken;
}

// What the association keeps of a stored file.
NSDBStoredFile StoredKeys(Received& item)
{
    auto text = [&](unsigned short group, unsigned short element)
    {
        CDicomTag* tag = item.file->GetTag(group, element);
        CStringA value = tag != nullptr ? tag->DataToCString("ISO_IR 100") : CStringA();
        value.Trim();
        return std::string(value);
    };
    CStringA sop = item.name;
    sop.Trim();
    // The UIDs as the rows have them.
    return {std::string(item.file->GetStudyInstanceUID()), std::string(item.file->GetSeriesInstanceUID()),
            text(0x0008, 0x0016), std::string(sop), item.path};
}

// The log of a store whose rows were not made or whose file did not take its name.
void LogFailure(const Received& item, CStringA& strLog)
{
    if (item.renameFailed)
    {
        strLog += "    #ERROR: The DICOM file could not be written correctly\r\n\r\n\r\n";
        return;
    }
    strLog += item.failure.c_str();
    if (item.withStep)
        strLog += kStep;
    strLog += "\r\n\r\n";
}

// The accepted name of an incoming file: "+" before the SOP Instance UID instead of "-".
std::string AcceptedName(const std::string& incoming)
{
    std::string accepted = incoming;
    const size_t slash = accepted.rfind('/');
    const size_t dash = accepted.find('-', accepted.find('-', slash + 1) + 1);
    if (dash != std::string::npos)
        accepted[dash] = '+';
    return accepted;
}

// The file of a run's accepted marks: ".<pid>-<run>.accepted" in the incoming folder.
constexpr const char* kMarks = ".accepted";

bool IsMarks(const std::string& name)
{
    return name.size() > std::strlen(kMarks) &&
           name.compare(name.size() - std::strlen(kMarks), std::string::npos, kMarks) == 0;
}

// The stores accepted and not yet committed, and the thread that commits them. Never
// destroyed: its thread may still wait when the process ends.
struct StoreQueue
{
    // Accepted files held at most, and their data sets' bytes (one file always fits); beyond
    // that senders wait.
    static constexpr size_t kLimit = 256;
    static constexpr uint64_t kLimitBytes = 256ull << 20;
    static constexpr size_t kBatchFiles = 64; // files per transaction at most
    static constexpr std::chrono::microseconds kBatchTime{8000};
    // How long the writer lets files gather for one transaction while nobody waits for them:
    // a sender that waits for each response brings one file at a time.
    static constexpr std::chrono::milliseconds kGather{20};

    struct Item : Received
    {
        uint64_t sequence = 0;
        uint64_t bytes = 0;
        std::string study;
        std::shared_ptr<NSDBStoredFiles> owner;
    };
    // The patient of each study with accepted files not yet committed, or a synchronous store
    // under way: a file of another patient for it is refused.
    struct Patient
    {
        std::string name, id;
        unsigned int stores = 0;
    };

    std::mutex mutex;
    std::condition_variable work, room, committed;
    std::deque<std::unique_ptr<Item>> queue;
    std::map<std::string, Patient> studies;
    // The study of each instance with a store under way, and how many.
    std::map<std::string, std::pair<std::string, unsigned int>> instances;
    uint64_t accepted = 0, finished = 0;
    uint64_t queuedBytes = 0;
    bool held = false;
    unsigned int waiters = 0;
    bool running = false;
    static StoreQueue& Get()
    {
        static StoreQueue* queue = new StoreQueue;
        return *queue;
    }

    // The study's patient and the instance's study while a store of it is under way; false
    // with the refusal's text and comment when another patient has the study or another study
    // the instance. Called with the mutex held.
    bool Reserve(const std::string& study, const std::string& sop, const std::string& name, const std::string& id,
                 std::string& refusal, std::string& comment)
    {
        auto found = studies.find(study);
        if (found != studies.end() && !SamePatient(found->second.name, found->second.id, name, id))
        {
            refusal = OtherPatientText(study, found->second.name, found->second.id, name, id);
            comment = kOtherPatient;
            return false;
        }
        auto instance = instances.find(sop);
        if (instance != instances.end() && instance->second.first != study)
        {
            refusal = OtherStudyText(sop, instance->second.first, study);
            comment = kOtherStudy;
            return false;
        }
        Patient& patient = studies[study];
        if (patient.stores == 0)
            patient.name = name, patient.id = id;
        ++patient.stores;
        auto& held = instances[sop];
        held.first = study;
        ++held.second;
        return true;
    }
    void Release(const std::string& study, const std::string& sop)
    {
        auto found = studies.find(study);
        if (found != studies.end() && --found->second.stores == 0)
            studies.erase(found);
        auto instance = instances.find(sop);
        if (instance != instances.end() && --instance->second.second == 0)
            instances.erase(instance);
    }

    // Waits, the writer told so that it gathers no longer, until the store of that sequence
    // number is finished.
    void WaitFor(std::unique_lock<std::mutex>& lock, uint64_t sequence)
    {
        if (finished < sequence)
        {
            ++waiters;
            work.notify_all();
            committed.wait(lock, [&] { return finished >= sequence; });
            --waiters;
        }
    }

    void Writer();
    void Finish(std::vector<std::unique_ptr<Item>>& done);
};

void StoreQueue::Finish(std::vector<std::unique_ptr<Item>>& done)
{
    // The keys are made outside the lock; the owners see them with the sequence.
    std::vector<NSDBStoredFile> keys(done.size());
    for (size_t i = 0; i < done.size(); ++i)
        if (done[i]->failure.empty())
            keys[i] = StoredKeys(*done[i]);
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (size_t i = 0; i < done.size(); ++i)
        {
            Item& item = *done[i];
            NSDBStoredFiles& owner = *item.owner;
            if (item.failure.empty())
                owner.m_vFiles.push_back(std::move(keys[i]));
            else
            {
                // The peer was told the file is stored: it stays, under its accepted name, for
                // the next start to store again.
                const std::string accepted = AcceptedName(item.path);
                if (std::rename(item.path.c_str(), accepted.c_str()) == 0)
                    item.path = accepted;
                CStringA text;
                LogFailure(item, text);
                owner.m_strLog += "# The database entry of " + std::string(item.name) +
                                  " failed after its response\r\n" + std::string(text) + "    - The file is kept as " +
                                  item.path + " and stored at the next start\r\n\r\n";
                ++owner.m_nFailed;
            }
            Release(item.study, std::string(item.name));
            finished = item.sequence;
        }
    }
    committed.notify_all();
    done.clear();
}

void StoreQueue::Writer()
{
    pthread_setname_np(pthread_self(), "store-writer");
    for (;;)
    {
        std::vector<std::unique_ptr<Item>> batch;
        {
            std::unique_lock<std::mutex> lock(mutex);
            work.wait(lock, [this] { return !queue.empty() && !held; });
            work.wait_for(lock, kGather, [this] { return queue.size() >= kBatchFiles || waiters > 0 || held; });
            if (held)
                continue;
            while (!queue.empty() && batch.size() < kBatchFiles)
            {
                queuedBytes -= queue.front()->bytes;
                batch.push_back(std::move(queue.front()));
                queue.pop_front();
            }
        }
        room.notify_all();
        size_t next = 0;
        while (next < batch.size())
        {
            std::vector<Received*> items;
            for (size_t i = next; i < batch.size(); ++i)
                items.push_back(batch[i].get());
            NSSQLServer* server = StoreConnection();
            size_t taken = items.size();
            if (server != nullptr)
                taken = StoreBatch(*server, items.data(), items.size(), kBatchTime, nullptr);
            else
                for (Received* item : items)
                    item->failure = "\t    #ERROR: The database could not be opened\r\n", item->withStep = false;
            std::vector<std::unique_ptr<Item>> done;
            for (size_t i = next; i < next + taken; ++i)
                done.push_back(std::move(batch[i]));
            next += taken;
            Finish(done);
        }
    }
}

} // namespace

bool WriteFileToDatabase(NSDBStoreLog* lpService, const unsigned char* pData, uint64_t nSize, CStringA strSyntax,
                         CDicomFile*& lpFile, CStringA& strLog, unsigned short* pnStatus, std::string* pComment)
{
    lpFile = nullptr;
    if (pnStatus != nullptr)
        *pnStatus = 0xA700;
    Received item;
    NSSQLServer* server = nullptr;
    if (!ReceiveFile(lpService, pData, nSize, strSyntax, strLog, pnStatus, item, server))
    {
        if (pComment != nullptr)
            *pComment = item.rows.comment;
        return false;
    }
    // A study with accepted files not yet committed is that patient's already.
    StoreQueue& queue = StoreQueue::Get();
    const std::string study(item.file->GetStudyInstanceUID()), sop(item.name);
    std::string refusal;
    {
        std::lock_guard<std::mutex> lock(queue.mutex);
        Identify(item.file.get(), item.rows);
        if (!queue.Reserve(study, sop, item.rows.patientName, item.rows.patientID, refusal, item.rows.comment))
            item.failure = refusal, item.withStep = false;
    }
    if (refusal.empty() && !DurableSync(item.durable, false))
        item.failure = "    #ERROR: The DICOM file could not be written correctly\r\n", item.withStep = false;
    else if (refusal.empty())
    {
        Received* items[] = {&item};
        StoreBatch(*server, items, 1, std::chrono::microseconds(0), pnStatus);
        std::lock_guard<std::mutex> lock(queue.mutex);
        queue.Release(study, sop);
    }
    else if (pnStatus != nullptr)
        *pnStatus = kRefused;
    if (!item.failure.empty())
    {
        if (pComment != nullptr)
            *pComment = item.rows.comment;
        std::remove(item.path.c_str());
        LogFailure(item, strLog);
        return false;
    }
    strLog += "    - The database entry was created successfully\r\n";
    if (item.target.size() >= 1024)
        strLog += "    #ERROR: The PATH/Filename exceeds MAX_PATH \r\n";
    lpFile = StoredHeader(*item.file, item.target).release();
    strLog += "    - The file was written successfully\r\n\r\n";
    if (pnStatus != nullptr)
        *pnStatus = 0x0000;
    return true;
}

bool DBQueueFileToDatabase(NSDBStoreLog* lpService, const unsigned char* pData, uint64_t nSize, CStringA strSyntax,
                           const std::shared_ptr<NSDBStoredFiles>& owner, CStringA& strLog, unsigned short* pnStatus,
                           std::string* pComment, bool bListStored, bool bTakeData)
{
    if (pnStatus != nullptr)
        *pnStatus = 0xA700;
    auto item = std::make_unique<StoreQueue::Item>();
    NSSQLServer* server = nullptr;
    // Unlisted, the file's lines are made only when it is not stored: then its identity comes
    // first, as a listed file's does.
    CStringA unlisted;
    CStringA& log = bListStored ? strLog : unlisted;
    auto listUnstored = [&](CDicomFile* header)
    {
        if (bListStored)
            return;
        if (header != nullptr)
            LogIdentity(strLog, header->GetPatientName(), header->GetPatientID(), header->GetStudyInstanceUID(),
                        header->GetSeriesInstanceUID(), header->GetSOPInstanceUID());
        strLog += unlisted;
    };
    if (!ReceiveFile(lpService, pData, nSize, strSyntax, log, pnStatus, *item, server, bListStored, bTakeData))
    {
        listUnstored(item->readable ? item->file.get() : nullptr);
        if (pComment != nullptr)
            *pComment = item->rows.comment;
        return false;
    }
    CDicomFile* file = item->file.get();
    // What waits keeps no pixel data: the rows and the kept header read none, and its buffer
    // is freed here, by the thread that made it, rather than by the writer.
    for (const unsigned short element : {0x0010, 0x0008, 0x0009})
        file->RemoveTag(static_cast<unsigned short>(0x7FE0), element);
    item->study = std::string(file->GetStudyInstanceUID());
    item->owner = owner;
    // Decoded once: the writer's rows take them over.
    Identify(file, item->rows);
    const std::string& name = item->rows.patientName;
    const std::string& id = item->rows.patientID;
    // The writer may free the header once it is queued: what names an unlisted file that is
    // not made durable is kept from it.
    CStringA named[5];
    if (!bListStored)
        named[0] = file->GetPatientName(), named[1] = file->GetPatientID(), named[2] = file->GetStudyInstanceUID(),
        named[3] = file->GetSeriesInstanceUID(), named[4] = file->GetSOPInstanceUID();
    StoreQueue& queue = StoreQueue::Get();
    std::string failure;
    unsigned short status = 0xA700;
    bool wake = false;
    const int durable = item->durable;
    // The written file's mode, to which the mark is added and from which it is taken again.
    struct stat written;
    const mode_t mode = fstat(durable, &written) == 0 ? (written.st_mode & 07777 & ~kAcceptedMark) : 0664;
    // Marked before it is queued: once queued, the writer may take the mark off at any time.
    const bool marked = fchmod(durable, mode | kAcceptedMark) == 0;
    {
        // The room first: the study's check and the queueing are then one step under the
        // lock, so that two associations cannot both take one new study for two patients.
        std::unique_lock<std::mutex> lock(queue.mutex);
        queue.room.wait(lock,
                        [&]
                        {
                            return queue.queue.empty() || (queue.queue.size() < StoreQueue::kLimit &&
                                                           queue.queuedBytes + nSize <= StoreQueue::kLimitBytes);
                        });
        // A study with queued files of this patient needs no look at the database: no other
        // patient can have taken it while they wait.
        auto pending = queue.studies.find(item->study);
        if (pending == queue.studies.end())
        {
            bool found = false;
            long long key = 0;
            std::string ownerName, ownerID, folder;
            if (!StudyOwner(*server, item->study, found, key, ownerName, ownerID, folder))
                failure = "    #ERROR: The patient record could not be created!\r\n";
            else if (found && !SamePatient(ownerName, ownerID, name, id))
                failure = OtherPatientText(item->study, ownerName, ownerID, name, id), status = kRefused,
                item->rows.comment = kOtherPatient;
        }
        // Likewise an instance with a store under way is not in another study.
        const std::string sop(item->name);
        if (failure.empty() && queue.instances.find(sop) == queue.instances.end())
        {
            std::string other;
            if (!InstanceInOtherStudy(*server, sop, item->study, other))
                failure = "    #ERROR: The image record could not be created!\r\n";
            else if (!other.empty())
                failure = OtherStudyText(sop, other, item->study), status = kRefused, item->rows.comment = kOtherStudy;
        }
        if (failure.empty() && !queue.Reserve(item->study, sop, name, id, failure, item->rows.comment))
            status = kRefused;
        else if (failure.empty() && !marked)
        {
            queue.Release(item->study, sop);
            failure = "    #ERROR: The DICOM file could not be written correctly\r\n";
        }
        if (failure.empty())
        {
            // The file is marked and made durable after the lock, by its descriptor: the
            // writer may put it in place meanwhile (and takes the mark off then).
            item->durable = -1;
            item->markedMode = mode;
            item->sequence = ++queue.accepted;
            item->bytes = nSize;
            queue.queuedBytes += nSize;
            owner->m_nLast = item->sequence;
            queue.queue.push_back(std::move(item));
            // The writer waits for the first file and, gathering, for a full transaction.
            wake = queue.queue.size() == 1 || queue.queue.size() >= StoreQueue::kBatchFiles;
            if (!queue.running)
            {
                queue.running = true;
                std::thread([&queue] { queue.Writer(); }).detach();
            }
        }
    }
    if (!failure.empty())
    {
        item->durable = durable;
        std::remove(item->path.c_str());
        log += failure.c_str();
        log += "\r\n\r\n";
        listUnstored(file);
        if (pnStatus != nullptr)
            *pnStatus = status;
        if (pComment != nullptr)
            *pComment = item->rows.comment;
        return false;
    }
    if (wake)
        queue.work.notify_one();
    // Success is answered only for bytes and a mark that a power loss keeps: one fsync of the
    // file holds both (see kAcceptedMark).
    const bool kept = DurableSync(durable, true);
    close(durable);
    if (!kept)
    {
        // Queued all the same: the writer stores it, and the peer's retry replaces it.
        if (!bListStored)
            LogIdentity(strLog, named[0], named[1], named[2], named[3], named[4]);
        strLog += "    #ERROR: The DICOM file could not be made durable\r\n\r\n";
        return false;
    }
    if (bListStored)
        strLog += "    - The file was written successfully; its database entry is queued\r\n\r\n";
    if (pnStatus != nullptr)
        *pnStatus = 0x0000;
    return true;
}

void NSDBStoredFiles::Take(std::vector<NSDBStoredFile>& files, CStringA& strLog, unsigned int& nFailed)
{
    StoreQueue& queue = StoreQueue::Get();
    std::unique_lock<std::mutex> lock(queue.mutex);
    queue.WaitFor(lock, m_nLast);
    files.insert(files.end(), std::make_move_iterator(m_vFiles.begin()), std::make_move_iterator(m_vFiles.end()));
    m_vFiles.clear();
    strLog += m_strLog.c_str();
    m_strLog.clear();
    nFailed += m_nFailed;
    m_nFailed = 0;
}

uint64_t DBDurableSyncCount()
{
    return g_nDurableSyncs.load(std::memory_order_relaxed);
}

uint64_t DBStoreLogLineCount()
{
    return g_nLogLines.load(std::memory_order_relaxed);
}

void DBWaitForQueuedStores()
{
    StoreQueue& queue = StoreQueue::Get();
    std::unique_lock<std::mutex> lock(queue.mutex);
    queue.WaitFor(lock, queue.accepted);
}

void DBHoldStoreWriter(bool bHold)
{
    StoreQueue& queue = StoreQueue::Get();
    {
        std::lock_guard<std::mutex> lock(queue.mutex);
        queue.held = bHold;
    }
    queue.work.notify_all();
}

unsigned int DBQueuedStoreWaiters()
{
    StoreQueue& queue = StoreQueue::Get();
    std::lock_guard<std::mutex> lock(queue.mutex);
    return queue.waiters;
}

int DBCompleteInterruptedStores()
{
    // Without the database nothing can tell a finished store from an unfinished one.
    const CStringA images = DNL_GetImageFolder();
    NSSQLServer* server = images.IsEmpty() ? nullptr : DBThreadConnection();
    if (server == nullptr)
        return 0;
    const std::string folder = IncomingFolder();
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
        return 0;
    std::vector<std::string> names;
    while (const dirent* entry = readdir(dir))
        names.emplace_back(entry->d_name);
    closedir(dir);
    // A store of a run that still holds its lock goes on; every other run ended. A run's lock
    // found free is held until its files are done, so that no other start takes them too.
    std::map<std::string, int> runs; // run name -> its lock's descriptor, -1 for a run that lives
    auto ended = [&](const std::string& name)
    {
        const size_t dash = name.size() > 1 && name[0] == '.' ? name.find('-', 1) : std::string::npos;
        const size_t dot = dash == std::string::npos ? dash : name.find('.', dash);
        const std::string run = name.substr(0, dot);
        auto found = runs.find(run);
        if (found == runs.end())
        {
            int fd = dot == std::string::npos ? -1 : open((folder + "/" + run + ".lock").c_str(), O_RDWR | O_CLOEXEC);
            if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0)
            {
                close(fd);
                fd = -1;
                found = runs.emplace(run, -1).first;
                return false;
            }
            found = runs.emplace(run, fd >= 0 ? fd : -2).first;
        }
        return found->second != -1;
    };
    auto isLock = [](const std::string& name)
    { return name.size() > 5 && name.compare(name.size() - 5, std::string::npos, ".lock") == 0; };
    // The names the ended runs marked as accepted.
    std::set<std::string> marked;
    std::vector<std::string> marks;
    for (const std::string& name : names)
    {
        if (!IsMarks(name) || !ended(name))
            continue;
        marks.push_back(folder + "/" + name);
        std::ifstream in(marks.back());
        for (std::string line; std::getline(in, line);)
            marked.insert(line);
    }
    int completed = 0;
    for (const std::string& name : names)
    {
        // ".<pid>-<run>.<counter>-<SOP Instance UID>", "+" for "-" before the UID once the file
        // was accepted and failed later; an accepted file otherwise carries the mark in its
        // mode (kAcceptedMark), or (left by earlier versions) its name in the run's marks.
        if (IsMarks(name) || isLock(name) || name == "." || name == ".." || !ended(name))
            continue;
        const char* counterEnd = std::strpbrk(std::strchr(name.c_str(), '-') + 1, "-+");
        if (counterEnd == nullptr)
            continue;
        const std::string path = folder + "/" + name;
        struct stat own;
        const bool markedMode = stat(path.c_str(), &own) == 0 && (own.st_mode & kAcceptedMark) != 0;
        const bool accepted = *counterEnd == '+' || marked.count(name) != 0 || markedMode;
        bool placed = false;
        {
            // Rows committed, file not yet renamed: the row names a file that is missing.
            WaitForSingleObject(g_hSQLMutex, -1);
            NSDBStatement select(*server, "SELECT IMAGE_PATH_NAME FROM IMAGE WHERE SOP_INSTANCE_UID = ?");
            select.Bind(1, std::string(counterEnd + 1));
            struct stat info;
            while (!placed && select.Step() == SQLITE_ROW)
            {
                const std::string target = select.GetText(0);
                placed = stat(target.c_str(), &info) != 0 && std::rename(path.c_str(), target.c_str()) == 0;
                if (placed)
                    ClearMark(target);
            }
            select.Finalize();
            ReleaseMutex(g_hSQLMutex);
        }
        if (!placed && accepted)
        {
            // A file the peer was told is stored, whose rows were not committed: it is stored
            // now, as it would have been then.
            Received item;
            item.file = std::make_unique<CDicomFile>();
            item.path = path;
            if (markedMode)
                item.markedMode = own.st_mode & 07777 & ~kAcceptedMark;
            if (item.file->ReadFile(CStringA(path.c_str()), false) && item.file->GetTagCount() > 0)
            {
                item.name = item.file->GetSOPInstanceUID();
                item.file->SetFileName(item.name);
                Received* items[] = {&item};
                StoreBatch(*server, items, 1, std::chrono::microseconds(0), nullptr);
                placed = item.failure.empty();
            }
            // One that cannot be stored now stays for a later start, under its accepted name.
            if (!placed)
            {
                if (*counterEnd == '-')
                    std::rename(path.c_str(), AcceptedName(path).c_str());
                continue;
            }
        }
        if (placed)
            ++completed;
        else
            std::remove(path.c_str());
    }
    for (const std::string& path : marks)
        std::remove(path.c_str());
    // The locks of the ended runs go, but for a run with files left for a later start.
    std::set<std::string> left;
    if (DIR* again = opendir(folder.c_str()))
    {
        while (const dirent* entry = readdir(again))
        {
            const std::string name(entry->d_name);
            const size_t dash = name.size() > 1 && name[0] == '.' ? name.find('-', 1) : std::string::npos;
            if (!isLock(name) && dash != std::string::npos)
                left.insert(name.substr(0, name.find('.', dash)));
        }
        closedir(again);
    }
    for (const std::string& name : names)
        if (isLock(name) && ended(name) && left.count(name.substr(0, name.size() - 5)) == 0)
            std::remove((folder + "/" + name).c_str());
    for (const auto& [run, fd] : runs)
        if (fd >= 0)
            close(fd);
    return completed;
}
