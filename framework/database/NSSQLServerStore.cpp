// Storing a received data set: folders and rows, then the file in its storage form.

#include "database/NSSQLServer.h"

#include "dicom/CDicom.h"
#include "dicom/NSDicomString.h"
#include "file/CDicomFile.h"
#include "network/NetSettings.h"

#include <sqlite3.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <vector>

namespace
{
const char* const kJPEGBaseline = "1.2.840.10008.1.2.4.50";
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

// Decodes every frame and encodes it again in the target syntax. False when a step fails,
// so that no file is written whose syntax does not describe its pixel data.
bool Reencode(CDicomFile* lpFile, const char* szSyntax)
{
    lpFile->SetImplicitVR(false);
    lpFile->ConvertToPart10();
    if (!lpFile->CreateImages())
        return false;
    lpFile->SetTransferSyntax(CStringA(szSyntax));
    if (CStringA(szSyntax) == kJPEGBaseline)
        lpFile->SetQuality(DNL_GetCompressedUSFileQuality());
    return lpFile->RefreshImages();
}

CStringA Valid(const CStringA& text)
{
    return NSSQLServer::GetValidString(text);
}

void Log(CStringA& strLog, const char* szFormat, const CStringA& value)
{
    CStringA line;
    line.Format(szFormat, static_cast<const char*>(value));
    strLog += line;
}
} // namespace

bool FileNeedTransform(CDicomFile* lpFile, CStringA& strSyntax)
{
    if (lpFile == nullptr || strSyntax == kJPEGBaseline || strSyntax == kJPEGLossless)
        return false;
    return CompressionCode(lpFile) != 0;
}

bool NSSQLServer::WriteFile(CStringA strSyntax, CDicomFile* lpFile, CStringA& strPath)
{
    if (lpFile == nullptr || lpFile->GetTagCount() == 0)
        return false;
    lpFile->ConvertToPart10(strSyntax);
    int code = CompressionCode(lpFile);
    if (code != 0)
    {
        if (!Reencode(lpFile, code == 1 ? kJPEGLossless : kJPEGBaseline))
            return false;
    }
    else if (strSyntax == "1.2.840.10008.1.2")
    {
        if (!lpFile->ConvertToNema2())
            return false;
    }
    else if (strSyntax == "1.2.840.10008.1.2.2")
        lpFile->ConvertToBigEndian();
    else if (strSyntax == kJPEGBaseline || strSyntax == kJPEGLossless)
    {
        if (!Reencode(lpFile, strSyntax))
            return false;
    }
    else
        lpFile->SetImplicitVR(false);
    return lpFile->WriteFile(strPath) != 0;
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
// no row names, so that a file there is never taken for a stored one.
std::string IncomingName(const CStringA& strUID)
{
    static std::atomic<unsigned long> counter{0};
    std::string folder = std::string(DNL_GetImageFolder()) + ".incoming";
    mkdir(folder.c_str(), 0775);
    char name[64];
    std::snprintf(name, sizeof(name), ".%d-%lu-", static_cast<int>(getpid()), ++counter);
    return folder + "/" + name + std::string(strUID);
}
} // namespace

bool WriteFileToDatabase(NSDBStoreLog* lpService, const unsigned char* pData, uint64_t nSize, CStringA strSyntax,
                         CDicomFile*& lpFile, CStringA& strLog, unsigned short* pnStatus)
{
    lpFile = nullptr;
    if (pnStatus != nullptr)
        *pnStatus = 0xA700;
    auto file = std::make_unique<CDicomFile>(pData, nSize, false);
    if (pData == nullptr || nSize == 0 || file->GetTagCount() == 0)
    {
        strLog += "    #ERROR: The DICOM file has zero size\r\n\r\n";
        return false;
    }
    Log(strLog, "    - Patient Name: %s\r\n", Valid(file->GetPatientName()));
    Log(strLog, "    - Patient ID: %s\r\n", Valid(file->GetPatientID()));
    Log(strLog, "    - Study Instance UID: %s\r\n", Valid(file->GetStudyInstanceUID()));
    Log(strLog, "    - Series Instance UID: %s\r\n", Valid(file->GetSeriesInstanceUID()));
    Log(strLog, "    - SOP Instance UID: %s\r\n\r\n", Valid(file->GetSOPInstanceUID()));

    // The UIDs name the folders, the file and the rows: a value that is not a UID (digits and
    // dots, at most 64) is refused rather than stored under another name.
    for (const auto& [label, uid] : {std::pair<const char*, CStringA>{"Study", file->GetStudyInstanceUID()},
                                     {"Series", file->GetSeriesInstanceUID()},
                                     {"SOP", file->GetSOPInstanceUID()}})
    {
        if (!DBIsValidUID(std::string(uid)))
        {
            Log(strLog, "    #ERROR: The %s Instance UID is not a valid UID\r\n\r\n", CStringA(label));
            if (pnStatus != nullptr)
                *pnStatus = 0xA900;
            return false;
        }
    }
    CStringA name = file->GetSOPInstanceUID();
    file->SetFileName(name);

    const CStringA step = "# Creating database entry... \r\n";
    if (lpService != nullptr)
    {
        CStringA text;
        text.Format("Creating database entry for patient %s (%s)", static_cast<const char*>(file->GetPatientName()),
                    static_cast<const char*>(file->GetPatientID()));
        lpService->InsertLog(text);
        lpService->AppendLogMessage(step);
    }

    // Just after start-up the database may not be ready yet (its file is being made or its
    // path not yet set): a store waits a little for it rather than fail at once.
    NSSQLServer* server = DBThreadConnection();
    for (int waited = 0; server == nullptr && waited < 3000; waited += 50)
    {
        Sleep(50);
        server = DBThreadConnection();
    }
    if (server == nullptr)
    {
        strLog += "\t    #ERROR: The database could not be opened\r\n\r\n";
        return false;
    }

    // The file first, under a name no row names; then folders, rows and counts in one
    // transaction; the file takes its name once the rows are committed.
    const std::string incoming = IncomingName(name);
    const unsigned int frames = file->m_nFrameCount;
    CStringA incomingPath(incoming.c_str());
    if (!NSSQLServer::WriteFile(strSyntax, file.get(), incomingPath))
    {
        std::remove(incoming.c_str());
        strLog += "    #ERROR: The DICOM file could not be written correctly\r\n\r\n";
        return false;
    }
    file->SetFileName(name);

    std::string patientFolder, studyFolder, seriesFolder, error;
    long long patientKey = 0, studyKey = 0, seriesKey = 0, imageKey = 0;
    const char* failure = nullptr;
    bool withStep = true;
    WaitForSingleObject(g_hSQLMutex, -1);
    if (!server->Exec("BEGIN IMMEDIATE"))
        failure = "    #ERROR: The database could not be opened\r\n", withStep = false;
    else if (!server->CreatePatientDBFolder(file.get(), &patientFolder, &error))
        failure = "    #ERROR: The patient DB folder could not be created\r\n";
    else if (!server->CreatePatientDBRecord(file.get(), patientFolder, patientKey))
        failure = "    #ERROR: The patient record could not be created!\r\n", withStep = false;
    else if (!server->CreateStudyDBFolder(file.get(), patientFolder, &studyFolder, &error))
        failure = "    #ERROR: The study DB folder could not be created\r\n";
    else if (!server->CreateStudyDBRecord(file.get(), studyFolder, patientKey, studyKey))
        failure = "    #ERROR: The study record could not be created!\r\n", withStep = false;
    else if (!server->CreateSeriesDBFolder(file.get(), studyFolder, &seriesFolder, &error))
        failure = "    #ERROR: The series DB folder could not be created\r\n";
    else if (!server->CreateSeriesDBRecord(file.get(), seriesFolder, studyKey, 1, frames, 0, seriesKey))
        failure = "    #ERROR: The series record could not be created!\r\n";
    else if (!server->CreateImageDBRecord(file.get(), NSDicomString::addPathSymbol(seriesFolder), seriesKey, imageKey))
        failure = "    #ERROR: The image record could not be created!\r\n";
    else if (!server->UpdateImagesInSeries(seriesKey) || !server->UpdateSeriesInStudy(studyKey))
        failure = "    #ERROR: The series record could not be created!\r\n";
    // The rows are committed first and the file then takes its name: a file is never in the
    // storage tree without its row. A process that ends between the two leaves the file under
    // its incoming name, and the next start puts it in place (DBCompleteInterruptedStores). A
    // second copy of an instance replaces the first.
    std::string target = seriesFolder + "/" + std::string(name);
    // What makes a rename fail is looked at before the commit, so that a failure takes every
    // row back; one that fails after all takes back the image row.
    struct stat folderInfo;
    if (failure == nullptr && (stat(seriesFolder.c_str(), &folderInfo) != 0 || !S_ISDIR(folderInfo.st_mode) ||
                               access(seriesFolder.c_str(), W_OK) != 0))
        failure = "    #ERROR: The DICOM file could not be written correctly\r\n", withStep = false;
    if (failure == nullptr)
    {
        struct stat existing;
        const bool replaces = stat(target.c_str(), &existing) == 0;
        if (!server->Exec("COMMIT"))
            failure = "    #ERROR: The image record could not be created!\r\n", withStep = false;
        else if (std::rename(incoming.c_str(), target.c_str()) != 0)
        {
            if (!replaces && server->Exec("BEGIN IMMEDIATE"))
            {
                NSDBStatement remove(*server, "DELETE FROM IMAGE WHERE rowid = ?");
                remove.Bind(1, imageKey);
                const bool removed = remove.Step() == SQLITE_DONE;
                remove.Finalize();
                server->Exec(removed && server->UpdateImagesInSeries(seriesKey) && server->UpdateSeriesInStudy(studyKey)
                                 ? "COMMIT"
                                 : "ROLLBACK");
            }
            failure = "    #ERROR: The DICOM file could not be written correctly\r\n", withStep = false;
            ReleaseMutex(g_hSQLMutex);
            std::remove(incoming.c_str());
            strLog += failure;
            strLog += "\r\n\r\n";
            return false;
        }
    }
    if (failure != nullptr)
        server->Exec("ROLLBACK");
    ReleaseMutex(g_hSQLMutex);
    if (failure != nullptr)
    {
        std::remove(incoming.c_str());
        strLog += failure;
        if (withStep)
            strLog += step;
        strLog += "\r\n\r\n";
        return false;
    }
    strLog += "    - The database entry was created successfully\r\n";
    if (target.size() >= 1024)
        strLog += "    #ERROR: The PATH/Filename exceeds MAX_PATH \r\n";
    auto stored = std::make_unique<CDicomFile>();
    stored->ReadHeader(CStringA(target.c_str()), true);
    lpFile = stored.release();
    strLog += "    - The file was written successfully\r\n\r\n";
    if (pnStatus != nullptr)
        *pnStatus = 0x0000;
    return true;
}

int DBCompleteInterruptedStores()
{
    // Without the database nothing can tell a finished store from an unfinished one.
    const CStringA images = DNL_GetImageFolder();
    NSSQLServer* server = images.IsEmpty() ? nullptr : DBThreadConnection();
    if (server == nullptr)
        return 0;
    const std::string folder = std::string(images) + ".incoming";
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
        return 0;
    std::vector<std::string> names;
    while (const dirent* entry = readdir(dir))
        names.emplace_back(entry->d_name);
    closedir(dir);
    int completed = 0;
    for (const std::string& name : names)
    {
        // ".<pid>-<counter>-<SOP Instance UID>"; a store of a process that still runs goes on.
        char* end = nullptr;
        if (name.size() < 2 || name[0] != '.' || name == "..")
            continue;
        const long pid = std::strtol(name.c_str() + 1, &end, 10);
        const char* counterEnd = end && *end == '-' ? std::strchr(end + 1, '-') : nullptr;
        if (pid <= 0 || counterEnd == nullptr)
            continue;
        if (pid == getpid() || kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM)
            continue;
        const std::string path = folder + "/" + name;
        bool placed = false;
        {
            WaitForSingleObject(g_hSQLMutex, -1);
            NSDBStatement select(*server, "SELECT IMAGE_PATH_NAME FROM IMAGE WHERE SOP_INSTANCE_UID = ?");
            select.Bind(1, std::string(counterEnd + 1));
            struct stat info;
            while (!placed && select.Step() == SQLITE_ROW)
            {
                const std::string target = select.GetText(0);
                placed = stat(target.c_str(), &info) != 0 && std::rename(path.c_str(), target.c_str()) == 0;
            }
            select.Finalize();
            ReleaseMutex(g_hSQLMutex);
        }
        if (placed)
            ++completed;
        else
            std::remove(path.c_str());
    }
    return completed;
}
