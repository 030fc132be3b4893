#include "network/MCServiceCP.h"

#include "core/Portability.h"
#include "dicom/CDicom.h"
#include "dicom/CDicomTag.h"
#include "file/CDicomFile.h"
#include "network/MCNetCEchoSCP.h"
#include "network/MCNetCFindSCP.h"
#include "network/MCNetCStoreSCP.h"
#include "network/MCNetNCreateSCP.h"
#include "network/MCNetNGetSCP.h"
#include "network/MCServiceCPLinks.h"
#include "network/MCServicePool.h"
#include "network/NetJobQueue.h"

#include <memory>

namespace
{
// Sends a whole message; false when it could not be built or not all of it went out.
bool SendWhole(MCService& service, MCNetData* message)
{
    std::unique_ptr<MCNetData> owned(message);
    if (!owned || owned->GetDataSize() == 0)
        return false;
    const long size = static_cast<long>(owned->GetDataSize());
    return service.Send(owned->GetData(), size, 0) == size;
}

CStringA Listing(MCNetFieldArray& list)
{
    return list.GetFieldCount() > 0 ? list.ToString() + "\r\n" : CStringA("");
}

bool DecodeDataSet(MCNetData* data, unsigned char syntax, MCNetFieldArray& list)
{
    list.Clear();
    return data && data->GetDataSize() > 0 &&
           list.FillFromBuffer(syntax, data->GetData(), static_cast<unsigned long>(data->GetDataSize()));
}
} // namespace

bool MCServiceCP::SendCEchoRSP(MCNetFieldArray request)
{
    MCNetFieldArray response;
    MCNetData* message = MCNetCEchoSCP(m_nMaximumLength).CreateCEchoRSP(request, m_nContextID, response);
    if (!message)
        return false;
    if (SendWhole(*this, message))
    {
        AppendLogMessage("    - C-ECHO-RSP was sent\r\n" + Listing(response));
        return true;
    }
    AppendLogMessage("    - C-ECHO-RSP was NOT sent\r\n\r\n");
    return false;
}

bool MCServiceCP::SendCFindRSP(MCNetFieldArray request, MCNetData* data)
{
    MCNetFieldArray identifier;
    DecodeDataSet(data, m_nSyntax, identifier);
    m_strLogMessage += Listing(identifier);
    identifier.RemoveGroupLength();
    std::vector<MCNetFieldArray> matches;
    // A caller that may not query gets the final response alone, refused (not authorized).
    unsigned short status = 0x0124;
    if (!RefusedCaller())
    {
        AppendLogMessage("    - Searching Database\r\n");
        status = SearchDatabase(identifier, matches, &m_nSocket);
    }
    if (!IsConnected())
        return false;
    if (status != 0x0000)
    {
        CStringA line;
        line.Format("    - The query was refused (status %04XH)\r\n", status);
        m_strLogMessage += line;
    }
    m_strLogMessage += "    - Creating C-FIND-RSP message\r\n";
    MCNetFieldArray finalResponse;
    std::vector<MCNetFieldArray> pending;
    MCNetData* message = MCNetCFindSCP(m_nMaximumLength)
                             .CreateCFindRSP(m_nSyntax, request, matches, m_nContextID, finalResponse, pending, status);
    if (!message)
        return false;
    if (!SendWhole(*this, message))
    {
        AppendLogMessage("    - C-FIND-RSP was NOT sent\r\n\r\n");
        return false;
    }
    CStringA text;
    for (size_t k = 0; k < pending.size() && k < matches.size(); ++k)
        text += pending[k].ToString() + matches[k].ToString() + "\r\n";
    text += Listing(finalResponse);
    text += "    - C-FIND-RSP was sent\r\n\r\n";
    AppendLogMessage(text);
    return true;
}

void MCServiceCP::SendNResponse(MCNetFieldArray& request, MCNetData*& data)
{
    static const struct
    {
        unsigned int kind;
        const char* name;
    } Names[] = {{SERVICE_N_ACTION, "N-ACTION"},
                 {SERVICE_N_CREATE, "N-CREATE"},
                 {SERVICE_N_DELETE, "N-DELETE"},
                 {SERVICE_N_SET, "N-SET"},
                 {SERVICE_N_GET, "N-GET"}};
    const char* name = "N-ACTION";
    for (const auto& entry : Names)
        if (entry.kind == m_nRequestType)
            name = entry.name;
    CStringA line;
    line.Format("# %s-RQ was received from AE Title \"%s\"\r\n", name,
                static_cast<const char*>(m_clAssociationData.m_strCallingAETitle));
    m_strLogMessage += line + Listing(request);

    const unsigned char syntax = SyntaxCode(ContextTransferSyntax(m_nContextID));
    MCNetFieldArray requestData;
    DecodeDataSet(data, syntax, requestData);
    m_strLogMessage += Listing(requestData);
    delete data;
    data = nullptr;
    line.Format("    - Creating %s-RSP message\r\n", name);
    m_strLogMessage += line;

    MCNetFieldArray command;
    MCNetFieldArray responseData;
    bool withData = false;
    MCNetNGetSCP builder(m_nMaximumLength);
    MCNetData* message = nullptr;
    switch (m_nRequestType)
    {
        case SERVICE_N_ACTION:
            message = builder.CreateNActionRSP(syntax, request, m_nContextID, m_bFilesWritten, command);
            break;
        case SERVICE_N_SET: message = builder.CreateNSetRSP(syntax, request, m_nContextID, command); break;
        case SERVICE_N_DELETE: message = builder.CreateNDeleteRSP(syntax, request, m_nContextID, command); break;
        case SERVICE_N_GET:
            withData = true;
            message = builder.CreateNGetRSP(syntax, request, m_nContextID, command, responseData);
            break;
        case SERVICE_N_CREATE:
        {
            withData = true;
            char uid[128] = {};
            GenerateDICOMUniqueIdentifier(uid, CDicom::m_strSOPInstanceUIDRoot);
            m_strCreatedUID = uid;
            responseData = requestData;
            message = MCNetNCreateSCP(m_strCreatedUID, m_nMaximumLength)
                          .CreateNCreateRSP(syntax, request, m_nContextID, command, responseData);
            break;
        }
        default: break;
    }
    // A response too large for the peer is not built: nothing is sent and the result stays.
    if (!message)
    {
        MCServicePool::UpdateServiceData(this);
        return;
    }
    if (SendWhole(*this, message))
    {
        m_strLogMessage += Listing(command);
        if (withData)
            m_strLogMessage += Listing(responseData);
        line.Format("    - %s-RSP was sent\r\n\r\n", name);
        m_bResult = true;
    }
    else
    {
        line.Format("    - %s-RSP was NOT sent\r\n\r\n", name);
        m_bResult = false;
    }
    AppendLogMessage(line);
}

bool MCServiceCP::ServeCStore(MCNetFieldArray& command, MCNetData*& data, uint64_t nRoundStart)
{
    const char* calling = m_clAssociationData.m_strCallingAETitle;
    m_strService = "C-STORE";
    CStringA line;
    line.Format("C-STORE-RQ was received from AE Title \"%s\"", calling);
    InsertLog(line);
    line.Format("# C-STORE-RQ was received from AE Title \"%s\"\r\n", calling);
    m_strLogMessage += line + Listing(command);
    if (const MCNetField* originator = command.GetField(0x0000, 0x1031); originator && originator->GetDataSize() == 2)
    {
        m_nMoveOriginatorID = static_cast<unsigned short>(originator->ToULong());
        if (provlinks::ConnectServices(this, m_nMoveOriginatorID))
        {
            m_bFromCMove = true;
            line.Format("    - Response to C-MOVE-RQ (Message ID: \"%XH\")\r\n", m_nMoveOriginatorID);
            m_strLogMessage += line;
        }
    }
    InsertLog("Sending C-STORE-RSP");
    if (!SendCStoreRSP(command, data))
    {
        InsertLog("The C-STORE-RSP was NOT sent");
        SetServiceResult("Failed");
        return false;
    }
    if (!m_bFilesWritten)
    {
        InsertLog("Some files were not received correctly");
        const CStringA rule(CStringA('=', 42));
        m_strLogMessage += "\r\n" + rule + "\r\n### Some files were not received correctly\r\n" + rule + "\r\n\r\n";
        SetServiceResult("Failed");
        m_bResult = false;
    }
    InsertLog("C-STORE-RSP was sent");
    const int elapsed = static_cast<int>(GetTickCount64() - nRoundStart);
    line.Format("    - Total file time %d ms\r\n\r\n", elapsed);
    m_strLogMessage += line;
    line.Format("# Total file time %d ms\n\n", elapsed);
    InsertLog(line);
    return true;
}

bool MCServiceCP::WriteFile(MCNetData* data, CStringA strTransferSyntax, CDicomFile*& file)
{
    file = nullptr;
    m_nStoreStatus = 0xA700;
    const bool stored = data && WriteFileToDatabase(&m_clStoreLog, data->GetData(), data->GetDataSize(),
                                                    strTransferSyntax, file, m_strLogMessage, &m_nStoreStatus);
    if (!stored)
        ++m_nFailedFilesWritten;
    return stored;
}

bool MCServiceCP::SendCStoreRSP(MCNetFieldArray request, MCNetData*& data)
{
    const double megabytes = data ? static_cast<double>(data->GetDataSize()) / 1048576.0 : 0.0;
    CStringA line;
    line.Format("    - File Size: %.2fMB\r\n", megabytes);
    m_strLogMessage += line;
    CDicomFile* file = nullptr;
    const bool bStored = WriteFile(data, m_strTransferSyntax, file);
    if (!bStored)
    {
        m_bFilesWritten = false;
        delete file;
    }
    else
        m_vcFileData.push_back(file);
    ++m_nTotalFiles;
    line.Format("File %u was received (file size: %.2f MBytes)", static_cast<unsigned>(m_vcFileData.size()), megabytes);
    m_strServiceResult = line;
    delete data;
    data = nullptr;
    AppendLogMessage("\r\n    - Sending C-STORE-RSP...\r\n");
    MCNetFieldArray response;
    // A data set that was not stored is answered with the store's status: A900H for one the
    // archive cannot hold as it is, C000H for one it cannot read, A700H (out of resources) only
    // when storing itself failed, so the peer knows whether a retry can help.
    const unsigned short status = bStored ? 0x0000 : (m_nStoreStatus == 0x0000 ? 0xA700 : m_nStoreStatus);
    MCNetData* message = MCNetCStoreSCP(m_nMaximumLength).CreateCStoreRSP(request, m_nContextID, response, status);
    if (!message)
        return false;
    if (SendWhole(*this, message))
    {
        AppendLogMessage("    - C-STORE-RSP was sent\r\n" + Listing(response));
        return true;
    }
    AppendLogMessage("    - C-STORE-RSP was NOT sent\r\n\r\n");
    return false;
}

bool MCServiceCP::UpdateDatabase()
{
    if (m_vcFileData.empty())
        return false;
    std::vector<std::vector<NSDBReceivedSeries>> studies;
    std::vector<CStringA> folders;
    CStringA error;
    const bool updated = UpdateTransferredSeries(&m_clStoreLog, m_vcFileData, studies, folders, error);
    if (updated)
    {
        AppendLogMessage("    - The database entry was updated\r\n\r\n");
        InsertLog("The database entry was updated");
        if (provlinks::CreateDICOMDIR())
            for (const CStringA& folder : folders)
            {
                InsertLog("Creating DICOMDIR");
                provlinks::MakeDICOMDIR(folder);
                InsertLog("The DICOMDIR was created");
            }
        provlinks::AddTransferredSeries(studies, m_bFromCMove);
        InsertLog("");
        MCServicePool::UpdateServiceData(this);
        return true;
    }
    AppendLogMessage("    - The database entry was NOT updated\r\n\r\n");
    InsertLog("The database entry was NOT updated");
    m_bResult = false;
    InsertLog(error);
    SetServiceResult("Failed");
    return false;
}

bool MCServiceCP::ForwardFiles(CStringA strSourceAETitle)
{
    if (m_vcFileData.empty())
        return false;
    CStringA aeTitle, host;
    unsigned int port = 0;
    bool tls = false;
    provlinks::GetForwarderHost(aeTitle, host, port, tls);
    return ForwardFiles(strSourceAETitle, aeTitle, host, port, tls);
}

bool MCServiceCP::ForwardFiles(CStringA strSourceAETitle, CStringA strDestinationAETitle, CStringA strHost,
                               unsigned int nPort, bool bTLS)
{
    if (m_vcFileData.empty() || strDestinationAETitle.IsEmpty() || strHost.IsEmpty() || nPort == 0 ||
        strDestinationAETitle == strSourceAETitle)
        return false;
    if (!provlinks::RequestCEcho(strDestinationAETitle, strHost, nPort, bTLS))
        return false;
    auto job = std::make_unique<MCNetJob>();
    for (CDicomFile* stored : m_vcFileData)
    {
        CDicomTag* sopClass = stored->GetTag(0x0008, 0x0016);
        CDicomTag* sopInstance = stored->GetTag(0x0008, 0x0018);
        if (!sopClass || !sopInstance)
            continue;
        auto file = std::make_unique<CDicomFile>();
        if (!file->ReadFileForSerialization(stored->GetPathFileName(), true))
            continue;
        MCNetFile entry;
        entry.strSOPClassUID = sopClass->DataToCString("ISO_IR 100");
        entry.strSOPInstanceUID = sopInstance->DataToCString("ISO_IR 100");
        entry.strSOPClassUID.Trim();
        entry.strSOPInstanceUID.Trim();
        entry.strTransferSyntaxUID = file->GetTransferSyntax();
        entry.strFilePath = stored->GetPathFileName();
        entry.pDicomFile = file.release();
        job->m_vFiles.push_back(entry);
    }
    if (job->m_vFiles.empty())
        return false;
    job->m_nJobType = MCNetJob::JOB_CSTORE;
    job->m_strAETitle = strDestinationAETitle;
    job->m_strHost = strHost;
    job->m_nPort = nPort;
    job->m_bTLS = bTLS;
    for (const MCNetFile& file : job->m_vFiles)
        NetAddFileContext(*job, file);
    return provlinks::AddNetJob(job.release());
}
