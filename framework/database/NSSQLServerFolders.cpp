// The storage folder tree: patient, study and series folders below the storage folder.

#include "database/NSSQLServer.h"

#include "core/Portability.h"
#include "dicom/NSDicomString.h"
#include "file/CDicomDir.h"
#include "file/CDicomFile.h"
#include "series/CDicomSeries.h"
#include "network/NetSettings.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdio>

namespace
{
// At most 200 bytes, cut before a UTF-8 sequence and trimmed again.
std::string BoundedName(std::string name)
{
    // The limit counts bytes, not characters, and leaves room for the number added later: 200
    // bytes plus " (0001)" make 207.
    constexpr size_t kMaximum = 200;
    if (name.size() <= kMaximum)
        return name;
    size_t cut = kMaximum;
    // name[cut] is the first byte to be dropped. While it is a UTF-8 continuation byte (10xxxxxx),
    // the cut moves back to the start of that character. With a two-byte character at 199 and 200,
    // the cut moves to 199 and the whole character goes.
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
        --cut;
    name.resize(cut);
    return name;
}

bool PathExists(const std::string& path)
{
    struct stat info;
    // lstat does not follow links, so a link whose target is gone still counts as present and its
    // name is not taken for a new folder.
    return lstat(path.c_str(), &info) == 0;
}

// Creates the folder when nothing is there yet; true when something is there afterwards.
bool MakeFolder(const std::string& path, mode_t mode)
{
    if (PathExists(path))
        return true;
    // The result of mkdir is not needed: the second look also accepts a folder that another
    // process created in the meantime. Only the last level is made, so the parent must exist.
    mkdir(path.c_str(), mode);
    return PathExists(path);
}

std::string Decoded(CDicomFile* lpFile, const CStringA& value)
{
    return DBDecodedValue(lpFile, value);
}

CDicomFile* FirstFile(CDicomSeries* lpSeries)
{
    return lpSeries != nullptr ? lpSeries->GetDicomFile(0) : nullptr;
}

void SetError(std::string* pstrError, const char* format, const std::string& path)
{
    if (pstrError == nullptr)
        return;
    std::string text(format);
    // Only the first "%@" is replaced. A text without one is passed on unchanged.
    size_t at = text.find("%@");
    if (at != std::string::npos)
        text.replace(at, 2, path);
    *pstrError = text;
}

bool CreateUIDFolder(const CStringA& strUID, const std::string& strParent, std::string* pstrFolder,
                     std::string* pstrError, const char* missingText, const char* failedText)
{
    CStringA uid = NSSQLServer::GetValidString(strUID);
    uid.Trim();
    std::string name = DBSafePathComponent(std::string(uid));
    // An empty parent is refused because the joined path would then start at the root of the file
    // system.
    if (name.empty() || strParent.empty())
    {
        SetError(pstrError, missingText, "");
        return false;
    }
    std::string folder = strParent + "/" + name;
    // The path is handed over before the folder is made, so the caller has it even when creation
    // fails.
    if (pstrFolder != nullptr)
        *pstrFolder = folder;
    // A folder that already exists counts as success, so later files with the same UID go into the
    // same folder.
    if (!MakeFolder(folder, 0777))
    {
        SetError(pstrError, failedText, folder);
        return false;
    }
    return true;
}
} // namespace

bool NSSQLServer::CreatePatientDBFolder(CDicomFile* lpFile, std::string* pstrFolder, std::string* pstrError)
{
    if (lpFile == nullptr)
        return false;
    // Passing the file as the row source makes CreatePatientFolder write the patient row as well
    // as the folder.
    return CreatePatientFolder(Decoded(lpFile, lpFile->GetPatientName()), Decoded(lpFile, lpFile->GetPatientID()), true,
                               lpFile, pstrFolder, pstrError);
}

bool NSSQLServer::CreateStorePatientDBFolder(CDicomFile* lpFile, std::string* pstrFolder, std::string* pstrError)
{
    if (lpFile == nullptr)
        return false;
    // The store writes the patient row itself, by the key it chose.
    return CreatePatientFolder(Decoded(lpFile, lpFile->GetPatientName()), Decoded(lpFile, lpFile->GetPatientID()), true,
                               nullptr, pstrFolder, pstrError);
}

// Takes one of three ways: a shared folder when no usable name is left, the folder already
// recorded for the same name and ID, or a new numbered folder. Only the last one writes a patient
// row, and only when lpRowFile is given.
bool NSSQLServer::CreatePatientFolder(const std::string& name, const std::string& id, bool bUnique,
                                      CDicomFile* lpRowFile, std::string* pstrFolder, std::string* pstrError)
{
    std::string storage(DNL_GetImageFolder());
    // Without a storage folder every path would be relative to the working folder.
    if (storage.empty())
    {
        SetError(pstrError, "The patient folder (%@) could not be created!", storage);
        return false;
    }
    // The rows hold the name as the file does; only the folder name is cleaned, and cut to a
    // length every file system takes (the numbered suffix keeps cut names apart).
    std::string component = DBSafePathName(BoundedName(GetValidString(name)));
    // Patients whose cleaned name is empty share this one folder. It needs neither a number nor
    // the database, so this branch comes before the connection test.
    if (component.empty())
    {
        std::string folder = storage + "Anonymous Patient";
        if (pstrFolder != nullptr)
            *pstrFolder = folder;
        if (!MakeFolder(folder, 0775))
        {
            SetError(pstrError, "The patient folder (%@) could not be created!", folder);
            return false;
        }
        return true;
    }
    if (!m_bConnected)
        return false;

    std::string base = NSDicomString::addPathSymbol(storage);
    // A patient without an ID is told from others by its row alone: it never shares a folder.
    if (!id.empty())
    {
        // Matches the decoded name, not the cleaned and shortened folder name, because the rows
        // hold the former. With several matching rows the lowest key decides.
        NSDBStatement select(m_pDB, "SELECT PATIENT_PATH FROM PATIENT WHERE PATIENT_NAME = ? AND PATIENT_ID = ? "
                                    "ORDER BY PATIENT_PRKEY LIMIT 1");
        select.Bind(1, name);
        select.Bind(2, id);
        if (select.Step() == SQLITE_ROW)
        {
            std::string path = select.GetText(0);
            std::string expected = base + component;
            // A recorded path is reused only if it lies below the storage folder, still exists and
            // is the expected name plus at most 10 characters, enough for the number. With
            // "/s/DOE" expected, the limit is 16: "/s/DOE (0001)" has 13 and passes, while "/s/DOE
            // JOHN (0001)" has 18 and is refused. A refused path leads to a new folder below.
            if (path.size() > base.size() && path.compare(0, base.size(), base) == 0 &&
                path.find(expected) != std::string::npos && expected.size() + 8 + 2 >= path.size() &&
                DBIsPlainPath(path) && PathExists(path))
            {
                if (pstrFolder != nullptr)
                    *pstrFolder = path;
                return true;
            }
        }
    }

    std::string folder;
    // With bUnique the first free number wins: if (0001) and (0002) exist, (0003) is used. Without
    // it the loop ends at (0001) at once, and MakeFolder accepts that folder even if it is already
    // there.
    for (int n = 1;; ++n)
    {
        char suffix[32];
        std::snprintf(suffix, sizeof(suffix), " (%04d)", n);
        folder = storage + component + suffix;
        if (!bUnique || !PathExists(folder))
            break;
    }
    if (pstrFolder != nullptr)
        *pstrFolder = folder;
    if (!MakeFolder(folder, 0775))
    {
        SetError(pstrError, "The patient folder (%@) could not be created!", folder);
        return false;
    }
    // Without a row file the work ends with the folder, and writing the patient row is left to the
    // caller.
    if (lpRowFile == nullptr)
        return true;
    long long key = 0;
    if (!CreatePatientDBRecord(lpRowFile, folder, key))
    {
        SetError(pstrError, "The patient record could not be created!", folder);
        return false;
    }
    return true;
}

// Takes the folder that the patient step returned as its parent, and its own result is the parent
// for the series step, so the three run in the order patient, study, series.
bool NSSQLServer::CreateStudyDBFolder(CDicomFile* lpFile, const std::string& strPatientFolder, std::string* pstrFolder,
                                      std::string* pstrError)
{
    if (lpFile == nullptr)
        return false;
    return CreateUIDFolder(lpFile->GetStudyInstanceUID(), strPatientFolder, pstrFolder, pstrError,
                           "The files do not contain Study Instance UID!",
                           "The studies folder (%@) could not be created!");
}

bool NSSQLServer::CreateSeriesDBFolder(CDicomFile* lpFile, const std::string& strStudyFolder, std::string* pstrFolder,
                                       std::string* pstrError)
{
    if (lpFile == nullptr)
        return false;
    return CreateUIDFolder(lpFile->GetSeriesInstanceUID(), strStudyFolder, pstrFolder, pstrError,
                           "The files do not contain Series Instance UID!",
                           "The series folder (%@) could not be created!");
}

bool NSSQLServer::CreatePatientDBFolder(CDicomDirPatient* lpPatient, bool bUnique, std::string* pstrFolder,
                                        std::string* pstrError)
{
    if (lpPatient == nullptr)
        return false;
    // Name and ID are decoded with the patient's own character set before the search, since
    // CreatePatientFolder compares them with the text in the rows.
    CStringA charset = lpPatient->GetChracterSet();
    auto decoded = [&](const CStringA& value) { return NSDicomString::getString(value, charset); };
    // The import writes the patient row itself once the files are stored.
    return CreatePatientFolder(decoded(lpPatient->GetPatientName()), decoded(lpPatient->GetPatientID()), bUnique,
                               nullptr, pstrFolder, pstrError);
}

bool NSSQLServer::CreateStudyDBFolder(CDicomDirStudy* lpStudy, const std::string& strPatientFolder,
                                      std::string* pstrFolder, std::string* pstrError)
{
    if (lpStudy == nullptr)
        return false;
    // Uses the same helper as the CDicomFile overload, so a UID leads to the same folder name
    // whether it comes from a directory record or from a file.
    return CreateUIDFolder(lpStudy->GetStudyInstanceUID(), strPatientFolder, pstrFolder, pstrError,
                           "The files do not contain Study Instance UID!",
                           "The studies folder (%@) could not be created!");
}

bool NSSQLServer::CreateSeriesDBFolder(CDicomDirSeries* lpSeries, const std::string& strStudyFolder,
                                       std::string* pstrFolder, std::string* pstrError)
{
    if (lpSeries == nullptr)
        return false;
    return CreateUIDFolder(lpSeries->GetSeriesInstanceUID(), strStudyFolder, pstrFolder, pstrError,
                           "The files do not contain Series Instance UID!",
                           "The series folder (%@) could not be created!");
}

bool NSSQLServer::CreatePatientDBFolder(CDicomSeries* lpSeries, std::string* pstrFolder, std::string* pstrError)
{
    // The first file speaks for the whole series. A null series or one without a first file
    // returns false and leaves the error text untouched.
    CDicomFile* lpFile = FirstFile(lpSeries);
    return lpFile != nullptr && CreatePatientDBFolder(lpFile, pstrFolder, pstrError);
}

bool NSSQLServer::CreateStudyDBFolder(CDicomSeries* lpSeries, const std::string& strPatientFolder,
                                      std::string* pstrFolder, std::string* pstrError)
{
    CDicomFile* lpFile = FirstFile(lpSeries);
    return lpFile != nullptr && CreateStudyDBFolder(lpFile, strPatientFolder, pstrFolder, pstrError);
}

bool NSSQLServer::CreateSeriesDBFolder(CDicomSeries* lpSeries, const std::string& strStudyFolder,
                                       std::string* pstrFolder, std::string* pstrError)
{
    CDicomFile* lpFile = FirstFile(lpSeries);
    return lpFile != nullptr && CreateSeriesDBFolder(lpFile, strStudyFolder, pstrFolder, pstrError);
}

// Judges the text alone and does not touch the file system. Empty parts are accepted, so a
// leading, doubled or trailing "/" passes, and so does an empty path.
bool DBIsPlainPath(const std::string& path)
{
    size_t start = 0;
    while (start <= path.size())
    {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        // Only a whole part counts: "/a/../b" splits into "", "a" and "..", and fails at the
        // third, while a name such as "..a" passes.
        std::string part = path.substr(start, end - start);
        if (part == "." || part == "..")
            return false;
        // After the last part, start becomes size + 1, which ends the loop.
        start = end + 1;
    }
    return true;
}
