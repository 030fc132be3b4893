#pragma once

// A short-lived connection to the study database, and the statement wrapper every
// operation runs its SQL through. Every outside value is a bound parameter.

#include "core/CStringA.h"
#include "database/NSDBRecords.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;
class CDicomFile;
class CDicomDirPatient;
class CDicomDirStudy;
class CDicomDirSeries;
class CDicomSeries;
class MCNetFieldArray;
class NSDBStoreLog;
class NSSQLServer;

// A stored file that a C-MOVE or C-GET sends: its path and SOP Class UID (the network
// engine turns it into its own store entry).
struct NSDBRetrieveFile
{
    CStringA m_strFileName;
    CStringA m_strSOPClassUID;
};

// What an association keeps of a file it stored: the keys its end step needs (the received
// series' rows, forwarding), a few strings rather than the file's header.
struct NSDBStoredFile
{
    std::string study, series;         // Study and Series Instance UIDs
    std::string sopClass, sopInstance; // SOP Class and Instance UIDs
    std::string path;                  // the stored file
};

// A series that an association stored: its key, the Study Instance UID of the received file
// and the series folder followed by a backslash (the engine's received-series record takes these).
struct NSDBReceivedSeries
{
    long long m_nSeriesKey = 0;
    CStringA m_strStudyInstanceUID;
    CStringA m_strSeriesPath;
};

// One statement on an open connection. Preparing, stepping and finalising are retried in
// 1 ms steps while the database answers busy.
class NSDBStatement
{
public:
    NSDBStatement(sqlite3* db, const std::string& sql);
    // The connection's kept statement of this text, prepared on first use and reset and
    // unbound when this object ends (a fresh one while the kept one is in use).
    NSDBStatement(NSSQLServer& server, const std::string& sql);
    ~NSDBStatement();
    NSDBStatement(const NSDBStatement&) = delete;
    NSDBStatement& operator=(const NSDBStatement&) = delete;

    bool IsPrepared() const { return m_pStatement != nullptr; }
    // Parameters count from 1.
    bool Bind(int index, const std::string& value);
    bool Bind(int index, long long value);
    // The SQLite result code of one step (SQLITE_ROW, SQLITE_DONE or an error).
    int Step();
    // Column text, "(null)" for NULL.
    std::string GetText(int column);
    // Decimal number from the start of the column text, 0 for NULL.
    long long GetInteger(int column);
    void Finalize();

private:
    sqlite3_stmt* m_pStatement = nullptr;
    bool* m_pInUse = nullptr; // the kept statement's flag, when borrowed
};

class NSSQLServer
{
public:
    NSSQLServer() = default;
    ~NSSQLServer();
    NSSQLServer(const NSSQLServer&) = delete;
    NSSQLServer& operator=(const NSSQLServer&) = delete;

    // The second argument is not used.
    bool Open(const std::string& strPath, const std::string& strUnused);
    bool Open(CStringA strPath, CStringA strUnused);
    // Opens the network engine's database file; the argument is not used.
    bool Open(CStringA strUnused);
    void Close();
    bool IsConnected() const { return m_bConnected; }
    sqlite3* GetSQLiteDB() const { return m_pDB; }
    // Runs one statement without values and rows (BEGIN, COMMIT, ROLLBACK); true when done.
    bool Exec(const std::string& sql);

    // Text made safe for a file name: the characters ^ \ / : < > * " ' ? | become blanks,
    // then spaces, tabs and line feeds are trimmed.
    static CStringA GetValidString(const CStringA& strText);
    // The same for a UTF-8 string, except that "\" and "'" stay.
    static std::string GetValidString(const std::string& strText);

    // Folder tree below the storage folder; paths carry no trailing "/".
    bool CreatePatientDBFolder(CDicomFile* lpFile, std::string* pstrFolder, std::string* pstrError);
    // The same without writing the patient row.
    bool CreateStorePatientDBFolder(CDicomFile* lpFile, std::string* pstrFolder, std::string* pstrError);
    bool CreateStudyDBFolder(CDicomFile* lpFile, const std::string& strPatientFolder, std::string* pstrFolder,
                             std::string* pstrError);
    bool CreateSeriesDBFolder(CDicomFile* lpFile, const std::string& strStudyFolder, std::string* pstrFolder,
                              std::string* pstrError);

    // Find-or-create of one row each; the key of the row found or made comes back.
    // Name and ID are stored as the file holds them, empty ones too.
    bool CreatePatientDBRecord(CDicomFile* lpFile, const std::string& strFolder, long long& nPatientKey);
    bool CreateStudyDBRecord(CDicomFile* lpFile, const std::string& strFolder, long long nPatientKey,
                             long long& nStudyKey);
    bool CreateSeriesDBRecord(CDicomFile* lpFile, const std::string& strFolder, long long nStudyKey,
                              unsigned long nFileCount, unsigned long nFrameCount, signed char nLink,
                              long long& nSeriesKey);
    // The store's forms: the patient row of the key (a new row when it is 0); study and series
    // rows whose counts and modalities a found row keeps (the store adds to them), and whether
    // the row is new.
    bool StorePatientDBRecord(CDicomFile* lpFile, const std::string& strFolder, long long& nPatientKey);
    bool CreateStudyDBRecord(CDicomFile* lpFile, const std::string& strFolder, long long nPatientKey,
                             long long& nStudyKey, bool* pbCreated);
    bool CreateSeriesDBRecord(CDicomFile* lpFile, const std::string& strFolder, long long nStudyKey,
                              unsigned long nFileCount, unsigned long nFrameCount, signed char nLink,
                              long long& nSeriesKey, bool* pbCreated);
    bool CreateImageDBRecord(CDicomFile* lpFile, const std::string& strFolder, long long nSeriesKey,
                             long long& nImageKey);

    // Counts brought up to date from the rows below: files and frames of a series; series,
    // files, frames and modalities of a study.
    bool UpdateImagesInSeries(long long nSeriesKey);
    bool UpdateSeriesInStudy(long long nStudyKey);
    // Counts changed by the given amounts, for one stored file; a modality not yet among the
    // study's is added to them.
    bool AddToSeriesCounts(long long nSeriesKey, long long nFiles, long long nFrames);
    bool AddToStudyCounts(long long nStudyKey, long long nSeries, long long nFiles, long long nFrames,
                          const std::string* pstrModality);
    void FindSeriesCountAndModalities(long long nStudyKey, int& nSeriesCount, int& nFileCount, int& nFrameCount,
                                      CStringA& strModalities);

    // --- query builders (no connection needed) -------------------------------------------
    // Every "*" is removed from the texts; an empty text adds no condition. Name and ID are
    // case-insensitive prefixes (the name compared folded, see FoldedName), birth date and sex
    // equal. Values are bound, never formatted,
    // and match literally ("%" and "_" included).
    static NSDBQuery GetPatientQueryString(const std::string& strName, const std::string& strID,
                                           const std::string& strBirthDate, const std::string& strSex);
    // Exactly the patient of that key.
    static NSDBQuery GetPatientKeyQuery(long long nPatientKey);
    // A name as the name filter compares it: every letter in one case (any script, not only
    // ASCII), and the component mark "^" as the blank the lists show it as.
    static std::string FoldedName(const std::string& strName);
    // The patient-study join for a study date that reads as a range ("a-b", "a", "a-", "-b");
    // a date without a number matches no row.
    static NSDBQuery GetPatientQueryString(const std::string& strName, const std::string& strID,
                                           const std::string& strBirthDate, const std::string& strSex,
                                           const std::string& strStudyDate);
    // The study date is a range as above, or a condition on STUDY_DATE composed by the
    // database window from dates (comparisons with digit literals only); any other text
    // matches no row.
    static NSDBQuery GetStudyQueryString(signed char bUnreadOnly, const std::string& strStudyInstanceUID,
                                         const std::string& strStudyDate, const std::string& strInstitution,
                                         const std::string& strPhysician, const std::string& strAccession,
                                         const CStringA& strModalities);
    // The same, restricted to one patient when the key is not 0.
    static NSDBQuery GetStudyQueryString(signed char bUnreadOnly, const std::string& strStudyInstanceUID,
                                         const std::string& strStudyDate, const std::string& strInstitution,
                                         const std::string& strPhysician, const std::string& strAccession,
                                         const CStringA& strModalities, long long nPatientKey);
    // Prefix conditions on MODALITIES_IN_STUDY for each value of "CT\MR" or "CT/MR", joined by
    // OR in parentheses; empty for no modalities.
    static NSDBQuery GetModalityFilter(const CStringA& strModalities);

    // --- finders: lists are appended to, never emptied; nothing happens on a closed
    // connection. The modality selection is eleven bytes for CT, MR, US, NM, XA, CR, MG, DX,
    // SC, OT and PT; a byte selects only when it is 1.
    void FindPatient(const NSDBQuery& query, std::vector<NSDBPatient>& patients);
    void FindStudy(const NSDBQuery& query, signed char bFilter, const signed char* pSelection, NSDBPatient& patient);
    void FindStudy(const NSDBQuery& query, std::vector<NSDBStudy>& studies);
    void FindStudy(const NSDBQuery& query, signed char bFilter, const signed char* pSelection,
                   std::vector<NSDBStudy>& studies);
    // Exact look-up by accession number and/or Study Instance UID, each with its patient.
    void FindStudy(const std::string& strAccession, const std::string& strStudyInstanceUID,
                   std::vector<NSDBStudy>& studies);
    NSDBPatient FindPatientOfStudy(const NSDBStudy& study);
    // Appends the series of the query to the study, then (unless told not to) loads the
    // images of all its series.
    void FindSeries(const NSDBQuery& query, NSDBStudy& study, bool bWithImages = true);
    // Appends the image rows of the query to the series; false when it could not be prepared.
    bool FindImages(const NSDBQuery& query, NSDBSeries& series);
    void FindSeries(const std::string& strSeriesInstanceUID, std::vector<NSDBSeries>& series);
    NSDBStudy FindStudyOfSeries(const NSDBSeries& series);

    // --- deletion and status --------------------------------------------------------------
    // Rows only: the series, then its study when no series is left, then its patient when no
    // study is left; the flags tell which went. False when a statement could not be prepared.
    bool DeleteSeries(NSDBSeries& series, bool& bSeriesDeleted, bool& bStudyDeleted, bool& bPatientDeleted);
    bool DeleteStudy(NSDBStudy& study, bool& bStudyDeleted, bool& bPatientDeleted);
    bool UpdateStudyStatus(NSDBStudy& study);
    // The folders of what a deletion removed, after it: each only when it is a real folder
    // inside the storage folder and no remaining row names it or a path below it. A series
    // whose path is a link keeps its folders.
    void DeleteSeriesFolders(NSDBSeries& series, bool bSeriesDeleted, bool bStudyDeleted, bool bPatientDeleted);
    void DeleteStudyFolders(NSDBStudy& study, bool bStudyDeleted, bool bPatientDeleted);

    // --- imports ------------------------------------------------------------------------------
    // The folders for DICOMDIR nodes; the patient form writes no row. With bUnique false a new
    // patient folder is always numbered 1.
    bool CreatePatientDBFolder(CDicomDirPatient* lpPatient, bool bUnique, std::string* pstrFolder,
                               std::string* pstrError);
    bool CreateStudyDBFolder(CDicomDirStudy* lpStudy, const std::string& strPatientFolder, std::string* pstrFolder,
                             std::string* pstrError);
    bool CreateSeriesDBFolder(CDicomDirSeries* lpSeries, const std::string& strStudyFolder, std::string* pstrFolder,
                              std::string* pstrError);
    // The folders for a series in memory, from its first file.
    bool CreatePatientDBFolder(CDicomSeries* lpSeries, std::string* pstrFolder, std::string* pstrError);
    bool CreateStudyDBFolder(CDicomSeries* lpSeries, const std::string& strPatientFolder, std::string* pstrFolder,
                             std::string* pstrError);
    bool CreateSeriesDBFolder(CDicomSeries* lpSeries, const std::string& strStudyFolder, std::string* pstrFolder,
                              std::string* pstrError);
    // Appends the stored files of a series in instance-number order; true when the list is
    // not empty afterwards.
    bool GetSeriesFileNames(long long nSeriesKey, std::vector<CStringA>& files);
    static std::string GetSeriesPath(const _MDBSeries& series);
    static std::string GetStudyPath(const _MDBSeries& series);
    static std::string GetPatientPath(const _MDBSeries& series);
    static std::string GetStudyPath(const _MDBStudy& study);
    static std::string GetPatientPath(const _MDBStudy& study);

    // --- storing ------------------------------------------------------------------------------
    // The storage form of a received data set (meta group, transfer syntax by the storage
    // compression settings), written to strPath, a path where no file is yet (the file is
    // created there, never replaced). Needs no connection.
    static bool WriteFile(CStringA strSyntax, CDicomFile* lpFile, CStringA& strPath);

    // The rows a store found or wrote, remembered on this connection: a patient, study or
    // series row is looked up and compared again only when a file's values for it differ from
    // those the row was left with, so that the files of one series run the statements of
    // their own image alone. Used only inside a store's transaction, between BeginStoreRows
    // (after BEGIN) and EndStoreRows (after COMMIT or ROLLBACK). What is remembered is
    // forgotten whenever the rows may hold something else: another connection committed
    // (PRAGMA data_version), this connection changed rows outside a store (its count of
    // changes), or the store took rows back or removed some (ForgetStoreRows).
    void BeginStoreRows();
    void EndStoreRows(bool bCommitted);
    void ForgetStoreRows();
    bool RemembersStoreRows() const { return m_bStoreRows; }
    // The key of the row of that identity when it holds those values; false otherwise.
    bool RecallStoreRow(const std::string& strIdentity, const std::string& strValues, long long& nKey) const;
    void RememberStoreRow(const std::string& strIdentity, std::string strValues, long long nKey);

    // --- network passes (each on a connection of its own caller) --------------------------
    // One answer per match of a C-FIND identifier at its Query/Retrieve Level, each holding
    // the identifier's elements filled from the rows. Every key of the level and the levels
    // above restricts ("*" and "?" wildcards, UID lists, date and time ranges; names without
    // regard to letter case). The answers are emptied first; a socket handle that turns -1
    // cancels the search and leaves no answer. The result is the status: 0000H, A900H for a
    // missing or unknown level, C000H on a closed connection.
    unsigned short SearchDatabase(MCNetFieldArray& identifier, std::vector<MCNetFieldArray>& answers, int* pSocket);
    // The stored files a C-MOVE or C-GET of the identifier sends (emptied first; files missing
    // from disk are left out); the status as above, and A900H for an identifier without the
    // unique key of its level (Patient ID, Study, Series or SOP Instance UIDs, no wildcards)
    // or, below STUDY, without the Study Instance UID.
    unsigned short SearchDatabaseForFiles(MCNetFieldArray& identifier, std::vector<NSDBRetrieveFile>& files,
                                          int* pSocket);
    // The rows of the series the files belong to, one list per received study appended to
    // studies, every series folder to folders; each study's counts summed again from its
    // series. Linear in the files, one look-up per series.
    void UpdateTransferredSeries(const std::vector<NSDBStoredFile>& files,
                                 std::vector<std::vector<NSDBReceivedSeries>>& studies, std::vector<CStringA>& folders);

private:
    bool CreatePatientFolder(const std::string& name, const std::string& id, bool bUnique, CDicomFile* lpRowFile,
                             std::string* pstrFolder, std::string* pstrError);
    // True when a PATIENT, STUDY or SERIES row names the path or a path below it; series rows
    // of the ignored study key do not count.
    bool IsPathInUse(const std::string& strPath, long long nIgnoredStudyKey);
    bool RemoveDBFolder(const std::string& strFolder, long long nIgnoredStudyKey);

    friend class NSDBStatement;
    struct KeptStatement
    {
        sqlite3_stmt* statement = nullptr;
        bool inUse = false;
    };
    // The statements that run for every stored file, kept prepared for the connection's life
    // (finalised before it closes).
    std::map<std::string, KeptStatement> m_mKept;
    // The rows a store left, by identity: their key and values (BeginStoreRows).
    struct StoreRow
    {
        long long key = 0;
        std::string values;
    };
    std::map<std::string, StoreRow> m_mStoreRows;
    bool m_bStoreRows = false;
    // The database's version and this connection's changes when the last store ended.
    long long m_nStoreRowsVersion = -1;
    long long m_nStoreRowsChanges = -1;

    sqlite3* m_pDB = nullptr;
    bool m_bConnected = false;
    // A connection only its own thread uses: SQLite need not lock it on every call.
    bool m_bOneThread = false;
    friend NSSQLServer* DBThreadConnection();
};

// A file or folder name from outside values: "/", "\\" and control characters become
// blanks and the ends are trimmed. The patient folders use this form, whose numbered suffix
// keeps it from ever being "." or "..".
std::string DBSafePathName(const std::string& strName);
// The same, and a name of dots only counts as empty, so it can never leave its parent folder.
std::string DBSafePathComponent(const std::string& strName);
// No "." or ".." component: a stored path of this form stays below the folder it starts with,
// so a row edited from outside cannot point the tree elsewhere.
bool DBIsPlainPath(const std::string& strPath);
// A text value of the file as UTF-8, decoded by the file's Specific Character Set.
std::string DBDecodedValue(CDicomFile* lpFile, const CStringA& value);

// Where the storing of a received file reports its steps: the association's log and
// activity record. The network engine's association implements it; null means none.
class NSDBStoreLog
{
public:
    virtual ~NSDBStoreLog() = default;
    virtual void InsertLog(CStringA strText) = 0;
    virtual void AppendLogMessage(CStringA strText) = 0;
};

// Stores one received data set: the file in its storage form under a temporary name, then
// folders, rows and the series and study counts in one transaction under g_hSQLMutex, then
// (once committed) the file renamed to its SOP Instance UID in the series folder; on any
// failure neither rows nor file stay. Every step is appended to strLog. On success lpFile is a new object (the
// stored file's header) that the caller deletes; on failure null. The file is kept in the
// syntax it came in (native pixel data compressed losslessly when the storage settings ask
// for JPEG Lossless). A study is stored for one patient: a file of another patient under a
// Study Instance UID that is stored, or has files queued (DBQueueFileToDatabase), is refused
// and logged with both patients' IDs (names compared without trailing empty components, and
// without letter case under one Patient ID). An instance sent again replaces its earlier copy
// in another series of its study; one whose SOP Instance UID another study holds is refused,
// the earlier copy kept. The status (when asked for) is 0000H; A900H for a Study, Series or
// SOP Instance UID that is not a valid UID, a study of another patient, an instance of another
// study, or a pixel module without Pixel Data; C000H for data that does not read; else A700H
// (the store itself failed). pComment (when given) gets a refusal's reason for the response.
bool WriteFileToDatabase(NSDBStoreLog* lpService, const unsigned char* pData, uint64_t nSize, CStringA strSyntax,
                         CDicomFile*& lpFile, CStringA& strLog, unsigned short* pnStatus = nullptr,
                         std::string* pComment = nullptr);
// The files of one association's queued stores (DBQueueFileToDatabase) once the store writer
// has made their rows. Filled by the writer under its lock; read through Take.
class NSDBStoredFiles
{
public:
    NSDBStoredFiles() = default;
    NSDBStoredFiles(const NSDBStoredFiles&) = delete;
    NSDBStoredFiles& operator=(const NSDBStoredFiles&) = delete;
    // Waits until the writer has finished every file queued for this, then appends the keys
    // of the stored ones in the order they were queued, appends the log of those whose rows
    // failed and adds their number to nFailed.
    void Take(std::vector<NSDBStoredFile>& files, CStringA& strLog, unsigned int& nFailed);

    std::vector<NSDBStoredFile> m_vFiles;
    std::string m_strLog;
    unsigned int m_nFailed = 0;
    uint64_t m_nLast = 0; // the sequence number of the last file queued for this
};

// The store of the network provider, whose response must not wait for the database: the same
// reading, checks and file writing as WriteFileToDatabase, and the study's patient checked
// against the database and the stores still queued, in one step with the queueing (a study
// taken by another patient is refused, A900H). On success (0000H) the file is completely
// written and marked as accepted for start-up (a mark in its mode, made durable with its bytes
// by one sync), and a writer thread makes its rows in small transactions and puts it in
// place; its header then joins owner. At most a few hundred files wait: beyond that the call
// waits for room. Without bListStored, strLog gets the file's lines only when it is not stored
// (the same lines as a listed file's): a stored file that its log does not list costs none.
// With bTakeData, pData is a malloc'd block that the call takes over whatever it gives: the
// data set is read from it in place (its native pixel data not copied) and it is freed there.
bool DBQueueFileToDatabase(NSDBStoreLog* lpService, const unsigned char* pData, uint64_t nSize, CStringA strSyntax,
                           const std::shared_ptr<NSDBStoredFiles>& owner, CStringA& strLog,
                           unsigned short* pnStatus = nullptr, std::string* pComment = nullptr, bool bListStored = true,
                           bool bTakeData = false);
// The syncs the store path asked of the system (files and folders) since the process started:
// what a stored file costs in syncs, for tests that count them.
uint64_t DBDurableSyncCount();
// The lines that name a stored file (its patient and UIDs) that the store path has formatted
// into logs since the process started, for tests that count them.
uint64_t DBStoreLogLineCount();
// Waits until every store queued before the call is committed (or failed): what reads the
// database for a peer sees every file that was acknowledged.
void DBWaitForQueuedStores();
// For tests: the writer takes nothing while held; the threads waiting for queued stores.
void DBHoldStoreWriter(bool bHold);
unsigned int DBQueuedStoreWaiters();
// Puts in place the files of stores that a process ended between committing their rows and
// renaming the file (the row names a file that is missing), stores the accepted files whose
// rows were not committed (kept when that fails), and removes the other files such a process
// left in the incoming folder. For start-up, before stores are taken; the number placed.
int DBCompleteInterruptedStores();
// Why the file's rows may not join what is stored, as the network store refuses it: its study
// is stored for another patient, or its SOP Instance UID in another study. Empty when they may
// (a failed read is a reason too). For every road that adds rows of files.
std::string DBRefusalOfFile(NSSQLServer& server, CDicomFile* lpFile);
// Digits and dots, components not empty, at most 64 characters.
bool DBIsValidUID(const std::string& strUID);
// The calling thread's own connection to the engine's database file, kept open for the
// thread's life (opened again when the settings name another file); null when it does not
// open.
NSSQLServer* DBThreadConnection();
// True when the storage compression settings re-encode this file and it is not already
// JPEG Baseline or JPEG Lossless.
bool FileNeedTransform(CDicomFile* lpFile, CStringA& strSyntax);

// Each opens its own connection to the database file of the settings; nothing changes and
// the status is C000H when it does not open.
unsigned short SearchDatabase(MCNetFieldArray& identifier, std::vector<MCNetFieldArray>& answers, int* pSocket);
unsigned short SearchDatabaseForFiles(MCNetFieldArray& identifier, std::vector<NSDBRetrieveFile>& files, int* pSocket);
// The SOP classes of stored images whose samples no encapsulated syntax carries here (bits
// allocated other than 8 or 16, 1-bit segmentations among them): a retrieve accepts only a
// native syntax for them when one is proposed. Reads the rows of those images only (through a
// partial index it makes when the database lacks it), never the whole IMAGE table.
std::vector<std::string> DBClassesWithoutEncapsulatedForm();
// Takes g_hSQLMutex for one series at a time; false with "The database is not accesible" when the database does not
// open. The association is not used.
bool UpdateTransferredSeries(NSDBStoreLog* lpService, std::vector<CDicomFile*>& files,
                             std::vector<std::vector<NSDBReceivedSeries>>& studies, std::vector<CStringA>& folders,
                             CStringA& strError);
// The same for the keys an association kept of its stored files.
bool UpdateTransferredSeries(NSDBStoreLog* lpService, const std::vector<NSDBStoredFile>& files,
                             std::vector<std::vector<NSDBReceivedSeries>>& studies, std::vector<CStringA>& folders,
                             CStringA& strError);

// A stored person name as the database window shows it: its components ("^") separated by
// single blanks, trailing empty components left out.
std::string DBPersonNameForDisplay(const std::string& strName);

// True when a study date reads as a range: "a-b", "a", "a-" or "-b" with a number not 0.
bool DBReadsAsDateRange(const std::string& strDate);
