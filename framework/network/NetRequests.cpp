/*
 * Passes network requests to the requester class of each service, and rewrites DICOM files on disk
 * in another transfer syntax. The echo, query, print and retrieve entries only forward their
 * arguments; the send that takes a node builds a job of its own, reads the files, adds their
 * presentation contexts and then stores. The file utilities take paths from the caller or search a
 * folder for them, choose a syntax and call RewriteFile on each path, which replaces the file in
 * place.
 */
#include "network/NetRequests.h"

#include "dicom/CDicomHeader.h"
#include "file/CDicomDir.h"
#include "file/CDicomFile.h"
#include "file/CFileNames.h"
#include "network/MCEchoSCU.h"
#include "network/MCFindSCU.h"
#include "network/MCGetSCU.h"
#include "network/MCMoveSCU.h"
#include "network/MCPrintSCU.h"
#include "network/MCServiceCU.h"
#include "network/MCServicePool.h"
#include "network/MCStoreSCU.h"
#include "network/NetJobQueue.h"

#include <functional>
#include <memory>

namespace
{
const char* const kExplicitLittle = "1.2.840.10008.1.2.1";

// Rewrites one file in the syntax (quality for the lossy ones, 0 otherwise); a file that
// cannot be read or converted stays as it was. A file whose frames the syntax cannot hold as
// it names them (12-bit samples in JPEG Baseline) stays too, and is named with the reason.
void RewriteFile(const CStringA& path, const char* szSyntax, int nQuality,
                 const std::function<bool(CDicomHeader&)>& bLeaveAlone, std::vector<CStringA>* pLeftOut)
{
    {
        // A header read decides first whether there is anything to do, so a file that is left
        // alone is not loaded with its images. The block ends the header's life before the same
        // path is read again and overwritten.
        CDicomHeader header;
        if (!header.ReadHeader(path, true) || bLeaveAlone(header))
            return;
    }
    auto file = std::make_unique<CDicomFile>();
    if (!file->ReadFileForSerialization(path, true))
        return;
    CStringA reason;
    // Asked before the object is changed or anything is written, so a refusal leaves the file on
    // disk as it is and only adds a line such as "path: reason" to the list.
    if (!file->CanWriteTransferSyntax(CStringA(szSyntax), reason))
    {
        if (pLeftOut)
            pLeftOut->push_back(path + ": " + reason);
        return;
    }
    file->SetImplicitVR(false);
    file->ConvertToPart10();
    if (nQuality > 0)
        file->SetQuality(nQuality);
    file->SetTransferSyntax(CStringA(szSyntax));
    // The images must be converted before the write: the path is both source and target, so
    // returning here on a failure keeps the only copy.
    if (!file->RefreshImages())
        return;
    file->WriteFile(path);
}
} // namespace

bool DNL_RequestCEcho(CStringA strAETitle, CStringA strHost, unsigned int nPort, bool bTLS)
{
    return MCEchoSCU::RequestCEcho(strAETitle, strHost, nPort, bTLS);
}

bool DNL_RequestCFind(CStringA strAETitle, CStringA strHost, unsigned int nPort, bool bTLS, CStringA strLevel,
                      MCNetFieldArray identifier, std::vector<MCNetFieldArray>& vcResults, int* pFinalStatus)
{
    return MCFindSCU::RequestCFind(strAETitle, strHost, nPort, bTLS, strLevel, identifier, vcResults, pFinalStatus);
}

bool DNL_RequestCFindCancel(bool* lpCancel, CStringA strAETitle, CStringA strHost, unsigned int nPort, bool bTLS,
                            CStringA strLevel, MCNetFieldArray identifier, std::vector<MCNetFieldArray>& vcResults)
{
    return MCFindSCU::RequestCFindCancel(lpCancel, strAETitle, strHost, nPort, bTLS, strLevel, identifier, vcResults);
}

bool DNL_RequestDICOMPrint(CStringA strAETitle, CStringA strHost, unsigned int nPort, bool bTLS,
                           std::vector<CDicomFile*>& vcFiles, MCNGetPrintData& settings)
{
    return MCPrintSCU::RequestPrint(strAETitle, strHost, nPort, bTLS, vcFiles, settings);
}

void DNL_RequestCMove(MCNetJob& job)
{
    MCMoveSCU::RequestCMove(job);
}

void DNL_RequestCGet(MCNetJob& job)
{
    MCGetSCU::RequestCGet(job);
}

bool DNL_RequestCStore(MCNetJob& job, bool bSkipConnect)
{
    return MCStoreSCU::RequestCStore(job, bSkipConnect);
}

bool DNL_RequestCStore(_SERVERLIST& node, std::vector<MCNetFile>& vcFiles, bool bOfferJPEG2000)
{
    if (vcFiles.empty())
        return false;
    MCNetJob job;
    job.m_nJobType = MCNetJob::JOB_CSTORE;
    job.m_strAETitle = node.szAETitle;
    job.m_strHost = node.szHost;
    job.m_nPort = node.nPort;
    // The entries are copies, but a file object set by the caller is shared through its pointer.
    // The job deletes these objects, which is why the caller's pointers are cleared below whether
    // or not the send succeeded.
    job.m_vFiles = vcFiles;
    // The contexts follow the files' classes, so the files without an object are read first.
    MCStoreSCU::ReadJobFiles(job, nullptr);
    // An entry whose class is still unknown after the read gets no context, but it stays in the
    // job.
    for (const MCNetFile& file : job.m_vFiles)
        if (!file.strSOPClassUID.IsEmpty())
            NetAddFileContext(job, file, bOfferJPEG2000);
    const bool sent = MCStoreSCU::RequestCStore(job, false);
    // The job has deleted the file objects.
    for (MCNetFile& file : vcFiles)
        file.pDicomFile = nullptr;
    return sent;
}

CStringA DNL_GetLastFailure()
{
    return MCServiceCU::LastFailure();
}

int DNL_CreateDICOMDIR(CStringA strFolder, bool bInUpperLevel, bool bUseSubfolders)
{
    CDicomDir dir;
    dir.CreateFromPath(strFolder, bUseSubfolders, "", bInUpperLevel);
    // Checked before the write, so a folder without patients gets no DICOMDIR.
    if (dir.GetPatientCount() == 0)
        return -2;
    return CDicomDir::CreateDICOMDIRFile(&dir, true) ? 1 : 0;
}

void DNL_UncompressFiles(std::vector<CStringA>& vcPaths)
{
    // Files already in explicit VR little endian are skipped. The null list means that a file that
    // cannot be converted is passed over without a report.
    for (const CStringA& path : vcPaths)
        RewriteFile(
            path, kExplicitLittle, 0,
            [](CDicomHeader& header) { return header.GetTransferSyntax() == kExplicitLittle; }, nullptr);
}

void DNL_UncompressFolder(CStringA strFolder)
{
    std::vector<CStringA> paths;
    CFileNames::SearchFolderForDicomFiles(strFolder, true, paths);
    if (!paths.empty())
        DNL_UncompressFiles(paths);
}

void DNL_CompressFilesToJpeg(std::vector<CStringA>& vcPaths, int nMode, std::vector<CStringA>* pLeftOut)
{
    // Without this return, mode 0 would reach the defaults below and rewrite the files in explicit
    // VR little endian.
    if (nMode == 0)
        return;
    // These defaults serve the modes the switch does not name. Mode 7, for example, gives explicit
    // VR little endian with quality 0, and since nothing is left alone, even a file already in
    // that syntax is written again, unlike in DNL_UncompressFiles.
    const char* syntax = kExplicitLittle;
    int quality = 0;
    std::function<bool(CDicomHeader&)> leaveAlone = [](CDicomHeader&) { return false; };
    switch (nMode)
    {
        case 1:
            syntax = "1.2.840.10008.1.2.4.70";
            leaveAlone = [](CDicomHeader& header) { return header.IsJPEGLossless(); };
            break;
        case 2:
            syntax = "1.2.840.10008.1.2.4.50";
            // Only the lossy modes 2 and 4 set a quality; at 0 RewriteFile does not call
            // SetQuality.
            quality = 95;
            leaveAlone = [](CDicomHeader& header) { return header.IsJPEG(); };
            break;
        case 3:
            syntax = "1.2.840.10008.1.2.4.90";
            leaveAlone = [](CDicomHeader& header) { return header.IsJPEG2000_Lossless(); };
            break;
        case 4:
            syntax = "1.2.840.10008.1.2.4.91";
            quality = 95;
            leaveAlone = [](CDicomHeader& header) { return header.IsJPEG2000(); };
            break;
        default: break;
    }
    for (const CStringA& path : vcPaths)
        RewriteFile(path, syntax, quality, leaveAlone, pLeftOut);
}

void DNL_CompressFolderToJpeg(CStringA strFolder, int nMode, std::vector<CStringA>* pLeftOut)
{
    std::vector<CStringA> paths;
    CFileNames::SearchFolderForDicomFiles(strFolder, true, paths);
    if (!paths.empty())
        DNL_CompressFilesToJpeg(paths, nMode, pLeftOut);
}
