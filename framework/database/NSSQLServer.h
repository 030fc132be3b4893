#pragma once

// A short-lived connection to the study database, and the statement wrapper every
// operation runs its SQL through. Every outside value is a bound parameter.

#include "core/CStringA.h"

#include <string>

struct sqlite3;
struct sqlite3_stmt;
class CDicomFile;

// One statement on an open connection. Preparing, stepping and finalising are retried in
// 1 ms steps while the database answers busy.
class NSDBStatement
{
public:
    NSDBStatement(sqlite3* db, const std::string& sql);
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

    // Text made safe for a file name: the characters ^ \ / : < > * " ' ? | become blanks,
    // then spaces, tabs and line feeds are trimmed.
    static CStringA GetValidString(const CStringA& strText);
    // The same for a UTF-8 string, except that "\" and "'" stay.
    static std::string GetValidString(const std::string& strText);

    // Folder tree below the storage folder; paths carry no trailing "/".
    bool CreatePatientDBFolder(CDicomFile* lpFile, std::string* pstrFolder, std::string* pstrError);
    bool CreateStudyDBFolder(CDicomFile* lpFile, const std::string& strPatientFolder, std::string* pstrFolder,
                             std::string* pstrError);
    bool CreateSeriesDBFolder(CDicomFile* lpFile, const std::string& strStudyFolder, std::string* pstrFolder,
                              std::string* pstrError);

    // Find-or-create of one row each; the key of the row found or made comes back.
    bool CreatePatientDBRecord(CDicomFile* lpFile, const std::string& strFolder, long long& nPatientKey);
    bool CreateStudyDBRecord(CDicomFile* lpFile, const std::string& strFolder, long long nPatientKey,
                             long long& nStudyKey);
    bool CreateSeriesDBRecord(CDicomFile* lpFile, const std::string& strFolder, long long nStudyKey,
                              unsigned long nFileCount, unsigned long nFrameCount, signed char nLink,
                              long long& nSeriesKey);
    bool CreateImageDBRecord(CDicomFile* lpFile, const std::string& strFolder, long long nSeriesKey,
                             long long& nImageKey);

    // Counts brought up to date from the rows below: files and frames of a series; series,
    // files, frames and modalities of a study.
    bool UpdateImagesInSeries(long long nSeriesKey);
    bool UpdateSeriesInStudy(long long nStudyKey);
    void FindSeriesCountAndModalities(long long nStudyKey, int& nSeriesCount, int& nFileCount, int& nFrameCount,
                                      CStringA& strModalities);

private:
    sqlite3* m_pDB = nullptr;
    bool m_bConnected = false;
};

// A file or folder name from outside values: "/", "\\" and control characters become
// blanks and the ends are trimmed. The patient folders use this form, whose numbered suffix
// keeps it from ever being "." or "..".
std::string DBSafePathName(const std::string& strName);
// The same, and a name of dots only counts as empty, so it can never leave its parent folder.
std::string DBSafePathComponent(const std::string& strName);
