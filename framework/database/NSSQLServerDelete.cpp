// Deleting series and studies (rows, then their folders) and the reading status of a study.

#include "database/NSSQLServer.h"

#include "network/NetSettings.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <system_error>

namespace
{
// Prepares and steps one statement; only whether it could be prepared counts.
bool Execute(sqlite3* db, const std::string& sql, const std::vector<std::string>& values = {})
{
    NSDBStatement statement(db, sql);
    if (!statement.IsPrepared())
        return false;
    int index = 1;
    for (const std::string& value : values)
        statement.Bind(index++, value);
    statement.Step();
    return true;
}

// 1 when a row was found, 0 when none, -1 when the look-up could not be prepared.
int HasRow(sqlite3* db, const std::string& sql, const std::vector<std::string>& values = {})
{
    NSDBStatement statement(db, sql);
    if (!statement.IsPrepared())
        return -1;
    int index = 1;
    for (const std::string& value : values)
        statement.Bind(index++, value);
    return statement.Step() == SQLITE_ROW ? 1 : 0;
}

// The last step of both deletions: the patient row goes when no study row names it.
bool DeletePatientWithoutStudies(sqlite3* db, long long nPatientKey, bool& bPatientDeleted)
{
    std::string patientKey = std::to_string(nPatientKey);
    int left = HasRow(db, "SELECT * FROM STUDY WHERE PATIENT_PRKEY = " + patientKey);
    if (left != 0)
        return left > 0;
    if (!Execute(db, "DELETE FROM PATIENT WHERE PATIENT_PRKEY = " + patientKey))
        return false;
    bPatientDeleted = true;
    return true;
}
} // namespace

bool NSSQLServer::DeleteSeries(NSDBSeries& series, bool& bSeriesDeleted, bool& bStudyDeleted, bool& bPatientDeleted)
{
    bSeriesDeleted = bStudyDeleted = bPatientDeleted = false;
    if (!m_bConnected)
        return false;
    std::string studyKey = std::to_string(series.STUDY_PRKEY);
    // The image rows go with their series: none is left naming a series that is gone.
    if (!Execute(m_pDB,
                 "DELETE FROM IMAGE WHERE SERIES_PRKEY IN (SELECT SERIES_PRKEY FROM SERIES WHERE "
                 "SERIES_INSTANCE_UID = ? AND STUDY_INSTANCE_UID = ? AND STUDY_PRKEY = " +
                     studyKey + ")",
                 {series.SERIES_INSTANCE_UID, series.STUDY_INSTANCE_UID}))
        return false;
    if (!Execute(m_pDB,
                 "DELETE FROM SERIES WHERE SERIES_INSTANCE_UID = ? AND STUDY_INSTANCE_UID = ? AND STUDY_PRKEY = " +
                     studyKey,
                 {series.SERIES_INSTANCE_UID, series.STUDY_INSTANCE_UID}))
        return false;
    bSeriesDeleted = true;
    int left = HasRow(m_pDB, "SELECT * FROM SERIES WHERE STUDY_INSTANCE_UID = ? AND STUDY_PRKEY = " + studyKey,
                      {series.STUDY_INSTANCE_UID});
    if (left != 0)
        return left > 0;
    if (!Execute(m_pDB, "DELETE FROM STUDY WHERE STUDY_INSTANCE_UID = ? AND STUDY_PRKEY = " + studyKey,
                 {series.STUDY_INSTANCE_UID}))
        return false;
    bStudyDeleted = true;
    return DeletePatientWithoutStudies(m_pDB, series.GetPatientPrKey(), bPatientDeleted);
}

bool NSSQLServer::DeleteStudy(NSDBStudy& study, bool& bStudyDeleted, bool& bPatientDeleted)
{
    bStudyDeleted = bPatientDeleted = false;
    if (!m_bConnected)
        return false;
    // The study takes its series and their image rows with it.
    const std::string studyKey = std::to_string(study.STUDY_PRKEY);
    if (!Execute(m_pDB,
                 "DELETE FROM IMAGE WHERE SERIES_PRKEY IN (SELECT SERIES_PRKEY FROM SERIES WHERE "
                 "STUDY_INSTANCE_UID = ? AND STUDY_PRKEY = " +
                     studyKey + ")",
                 {study.STUDY_INSTANCE_UID}) ||
        !Execute(m_pDB, "DELETE FROM SERIES WHERE STUDY_INSTANCE_UID = ? AND STUDY_PRKEY = " + studyKey,
                 {study.STUDY_INSTANCE_UID}))
        return false;
    if (!Execute(m_pDB, "DELETE FROM STUDY WHERE STUDY_INSTANCE_UID = ? AND STUDY_PRKEY = " + studyKey,
                 {study.STUDY_INSTANCE_UID}))
        return false;
    bStudyDeleted = true;
    return DeletePatientWithoutStudies(m_pDB, study.PATIENT_PRKEY, bPatientDeleted);
}

bool NSSQLServer::UpdateStudyStatus(NSDBStudy& study)
{
    if (!m_bConnected)
        return false;
    return Execute(m_pDB, "UPDATE STUDY SET STUDY_STATUS = " + std::to_string(study.STUDY_STATUS) +
                              " WHERE STUDY_PRKEY = " + std::to_string(study.STUDY_PRKEY));
}

bool NSSQLServer::IsPathInUse(const std::string& strPath, long long nIgnoredStudyKey)
{
    if (!m_bConnected)
        return true;
    // The paths below the folder are those from "folder/" up to, not including, "folder0"
    // ("0" follows "/"), whatever characters they hold.
    std::vector<std::string> values = {strPath, strPath + "/", strPath + "0"};
    const char* const tests[] = {
        "SELECT 1 FROM PATIENT WHERE PATIENT_PATH = ?1 OR (PATIENT_PATH >= ?2 AND PATIENT_PATH < ?3) LIMIT 1",
        "SELECT 1 FROM STUDY WHERE STUDY_PATH = ?1 OR (STUDY_PATH >= ?2 AND STUDY_PATH < ?3) LIMIT 1",
    };
    for (const char* test : tests)
    {
        if (HasRow(m_pDB, test, values) != 0)
            return true;
    }
    // The series rows that a study deletion leaves behind no longer hold their folders.
    return HasRow(m_pDB,
                  "SELECT 1 FROM SERIES WHERE (SERIES_PATH = ?1 OR (SERIES_PATH >= ?2 AND SERIES_PATH < ?3)) AND "
                  "STUDY_PRKEY IS NOT " +
                      std::to_string(nIgnoredStudyKey) + " LIMIT 1",
                  values) != 0;
}

bool NSSQLServer::RemoveDBFolder(const std::string& strFolder, long long nIgnoredStudyKey)
{
    namespace fs = std::filesystem;
    std::string storage(DNL_GetImageFolder());
    while (storage.size() > 1 && storage.back() == '/')
        storage.pop_back();
    std::string folder(strFolder);
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    // Only a real folder strictly below the storage folder, reached without "." or "..".
    if (storage.empty() || folder.size() <= storage.size() + 1 || folder.compare(0, storage.size(), storage) != 0 ||
        folder[storage.size()] != '/' || !DBIsPlainPath(folder))
        return false;
    struct stat info;
    if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    std::error_code error;
    fs::path real = fs::canonical(folder, error);
    if (error)
        return false;
    fs::path root = fs::canonical(storage, error);
    if (error)
        return false;
    std::string realText = real.string();
    std::string rootText = root.string() + "/";
    if (realText.size() <= rootText.size() || realText.compare(0, rootText.size(), rootText) != 0)
        return false;
    if (IsPathInUse(folder, nIgnoredStudyKey))
        return false;
    // remove_all deletes links, not what they point at.
    fs::remove_all(folder, error);
    return !error;
}

void NSSQLServer::DeleteSeriesFolders(NSDBSeries& series, bool bSeriesDeleted, bool bStudyDeleted, bool bPatientDeleted)
{
    if (series.PATH_IS_LINK != 0)
        return;
    if (bSeriesDeleted)
        RemoveDBFolder(series.SERIES_PATH, 0);
    if (bStudyDeleted)
        RemoveDBFolder(series.GetStudyPath(), series.STUDY_PRKEY);
    if (bPatientDeleted)
        RemoveDBFolder(series.GetPatientPath(), series.STUDY_PRKEY);
}

void NSSQLServer::DeleteStudyFolders(NSDBStudy& study, bool bStudyDeleted, bool bPatientDeleted)
{
    if (bStudyDeleted)
        RemoveDBFolder(study.STUDY_PATH, study.STUDY_PRKEY);
    if (bPatientDeleted)
        RemoveDBFolder(study.patient.PATIENT_PATH, study.STUDY_PRKEY);
}
