// Storing a received data set: folders and rows, then the file in its storage form.

#include "database/NSSQLServer.h"

#include "dicom/CDicom.h"
#include "dicom/NSDicomString.h"
#include "file/CDicomFile.h"
#include "network/NetSettings.h"

#include <memory>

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

bool WriteFileToDatabase(NSDBStoreLog* lpService, const unsigned char* pData, uint64_t nSize, CStringA strSyntax,
                         CDicomFile*& lpFile, CStringA& strLog)
{
    lpFile = nullptr;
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

    CStringA name = file->GetSOPInstanceUID();
    name.Trim();
    // The name becomes one path component: a value that could leave the series folder (a
    // "/" or a name of dots) gets a new UID like a missing one.
    std::string safeName = DBSafePathComponent(std::string(name));
    if (name.IsEmpty() || safeName != std::string(name))
    {
        char uid[128] = {};
        GenerateDICOMUniqueIdentifier(uid, CDicom::m_strSOPInstanceUIDRoot);
        name = uid;
    }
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

    NSSQLServer server;
    if (!server.Open(CStringA("")))
    {
        strLog += "\t    #ERROR: The database could not be opened\r\n\r\n";
        return false;
    }

    std::string patientFolder, studyFolder, seriesFolder, error;
    long long patientKey = 0, studyKey = 0, seriesKey = 0, imageKey = 0;
    const char* failure = nullptr;
    bool withStep = true;
    WaitForSingleObject(g_hSQLMutex, -1);
    if (!server.CreatePatientDBFolder(file.get(), &patientFolder, &error))
        failure = "    #ERROR: The patient DB folder could not be created\r\n";
    else if (!server.CreatePatientDBRecord(file.get(), patientFolder, patientKey))
        failure = "    #ERROR: The patient record could not be created!\r\n", withStep = false;
    else if (!server.CreateStudyDBFolder(file.get(), patientFolder, &studyFolder, &error))
        failure = "    #ERROR: The study DB folder could not be created\r\n";
    else if (!server.CreateStudyDBRecord(file.get(), studyFolder, patientKey, studyKey))
        failure = "    #ERROR: The study record could not be created!\r\n", withStep = false;
    else if (!server.CreateSeriesDBFolder(file.get(), studyFolder, &seriesFolder, &error))
        failure = "    #ERROR: The series DB folder could not be created\r\n";
    else if (!server.CreateSeriesDBRecord(file.get(), seriesFolder, studyKey, 1, file->m_nFrameCount, 0, seriesKey))
        failure = "    #ERROR: The series record could not be created!\r\n";
    else if (!server.CreateImageDBRecord(file.get(), NSDicomString::addPathSymbol(seriesFolder), seriesKey, imageKey))
        failure = "    #ERROR: The image record could not be created!\r\n";
    ReleaseMutex(g_hSQLMutex);
    if (failure != nullptr)
    {
        strLog += failure;
        if (withStep)
            strLog += step;
        strLog += "\r\n\r\n";
        server.Close();
        return false;
    }
    strLog += "    - The database entry was created successfully\r\n";

    std::string target = seriesFolder + "/" + std::string(name);
    // A second copy of the same instance replaces the first: the writer renames its
    // temporary file over the old one, so a failed write keeps it.
    CStringA path(target.c_str());
    bool bWritten = NSSQLServer::WriteFile(strSyntax, file.get(), path);
    file.reset();
    if (target.size() >= 1024)
        strLog += "    #ERROR: The PATH/Filename exceeds MAX_PATH \r\n";
    if (bWritten)
    {
        auto stored = std::make_unique<CDicomFile>();
        stored->ReadHeader(path, true);
        lpFile = stored.release();
        server.Close();
        strLog += "    - The file was written successfully\r\n\r\n";
        return true;
    }
    strLog += "    #ERROR: The DICOM file could not be written correctly\r\n\r\n";
    server.UpdateImagesInSeries(seriesKey);
    server.UpdateSeriesInStudy(studyKey);
    server.Close();
    return false;
}
