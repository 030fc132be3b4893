#pragma once

// Putting DICOM files into the local study database and its storage folder tree: folder
// trees, DICOMDIR file sets, folders registered in place and open series. Main thread only;
// every registration opens its own connection and closes it before it returns.

#include "core/CStringA.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class CDicomDir;
class CDicomDirSeries;
class CDicomSeries;
class NSSQLServer;

// The ten characters ^ \ / : < > * " ? | become blanks, then the ends are trimmed.
CStringA CleanFileName(CStringA strText);
std::string CleanFileNameString(const std::string& strText);
// A patient name fit for a folder name, decoded in its character set; "No patient name" when
// nothing is left.
std::string CleanPatientName(CStringA strName, CStringA strCodePage);
// The folder stored under "Merid Database Folder"; nothing when the key is unset.
std::optional<std::string> DatabaseFolderPath();
// Stores the folder under "Merid Database Folder" as a folder URL.
void SetDatabaseFolderPath(const std::string& folder);

// The database folder: the one given, else "Database" in the data folder; made when missing
// and stored in the setting. False after the warning when it cannot be made.
bool DatabaseFolderReady(std::string& strFolder);
// Copies the empty database of that name from the resources; false on any failure.
bool CopyDatabaseTemplate(const std::string& strName, const std::string& strTarget);

// Appends the folder and every folder below it (depth first, each with a trailing "/").
// Links are not followed, and the process's working directory is never changed.
void CollectSubfolders(const char* szFolder, std::vector<CStringA>& folders);

// Every folder of the tree becomes a file set of the files directly in it and is registered;
// with bCopy its files are copied into the storage tree. True when nothing failed.
bool ImportFolderTreeToDatabase(const std::string& strFolder, bool bCopy);
// Folders and rows of a file set. Without bCopy the files already lie in the storage tree,
// in their patient, study and series folders, and the rows name them there.
bool AddDicomDirToDatabase(CDicomDir* lpDir, bool bCopy);
// What an import of a file set did: its series (those with files), how many reached the
// database, and the first file of each that did not; reason says why nothing could be tried.
struct DicomDirImport
{
    size_t nSeries = 0;
    size_t nImported = 0;
    std::vector<std::string> notImported;
    // Files that read but may not join the stored rows, each "path: reason".
    std::vector<std::string> refused;
    std::string reason;
    // Cancel was pressed in its progress window: what was copied before has its rows.
    bool cancelled = false;

    bool Complete() const
    {
        return reason.empty() && !cancelled && nSeries > 0 && nImported == nSeries && refused.empty();
    }
    // "3 of 20 series were imported; 17 could not be read:" and the first files, or the reason.
    std::string Describe() const;
};
// As above, adding its counts to the report.
bool AddDicomDirToDatabase(CDicomDir* lpDir, bool bCopy, DicomDirImport* pReport);
// Copies the series' files into the folder (ending in "/") under their SOP Instance UIDs.
bool CopyDicomDirSeriesToFolder(CDicomDirSeries* lpSeries, const std::string& strDestination);
// As above; with pCheck, a file the database holds otherwise (DBRefusalOfFile) is named in
// TakeRefusedFiles and not copied.
bool CopyDicomDirSeriesToFolder(CDicomDirSeries* lpSeries, const std::string& strDestination, NSSQLServer* pCheck);
// Imports the file set of a DICOMDIR file, file by file in a progress window with Cancel (a
// cancel also answers TakeImportCancelled); a path that is missing, protected or not a
// DICOMDIR imports nothing and the report's reason says so.
DicomDirImport ImportDicomDirToDatabase(const std::string& strPath, bool bCopy);
// Registers, with copying, every file named exactly "DICOMDIR" below the folder; a file set
// counts as imported only when every one of its series was. A cancelled file set ends the walk.
void ImportDicomDirsInFolderTree(const std::string& strFolder, uint64_t& nFailed, uint64_t& nImported);
// Rows only: the files stay where they are (PATH_IS_LINK 1).
bool AddFolderTreeToDatabase(const std::string& strFolder);
bool AddDicomDirToDatabaseInPlace(CDicomDir* lpDir);
// The Study Instance UIDs of the studies whose series the imports above registered since the
// last call, each once, in the order first registered.
std::vector<std::string> TakeRegisteredStudies();
// The files the imports above did not add since the last call, each "path: reason": their
// study is stored for another patient or their SOP Instance UID in another study, as the
// network store refuses them.
std::vector<std::string> TakeRefusedFiles();
// Whether the last folder tree import or registration stopped at its progress window's Cancel
// (answered once); the folders done before it stay registered, the one under way is not.
bool TakeImportCancelled();
// How many studies TakeRegisteredStudies would answer now.
size_t RegisteredStudyCount();
// The series a folder import (folders, ZIPs, repair) could not store since the last call, each
// named by its first file.
std::vector<std::string> TakeSeriesNotImported();
// "\n2 file(s) were not added..." and the first of them, or "" when there are none.
std::string DescribeRefusedFiles(const std::vector<std::string>& refused);
// Each of the first few lines after a line break, "..." when there are more.
std::string FirstLines(const std::vector<std::string>& lines);
// Writes every file of the series, with its frames' current images, into the folder under
// its SOP Instance UID, and a DICOMDIR beside them.
bool WriteSeriesToFolder(CDicomSeries* lpSeries, const std::string& strFolder);
