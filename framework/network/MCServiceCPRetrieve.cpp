#include "network/MCServiceCP.h"

#include "core/Portability.h"
#include "dicom/CDicomTag.h"
#include "file/CDicomFile.h"
#include "network/MCNetCGetSCP.h"
#include "network/MCNetCMoveSCP.h"
#include "network/MCNetCStoreSCU.h"
#include "network/MCNetMessage.h"
#include "network/MCServiceCPLinks.h"
#include "network/MCServicePool.h"
#include "network/NetGlobals.h"
#include "network/NetSettings.h"

#include <cstdlib>
#include <cstring>
#include <memory>

using namespace netmessage;

namespace
{
constexpr const char* JPEG_BASELINE = "1.2.840.10008.1.2.4.50";

} // namespace

bool MCServiceCP::SendRetrieveRSP(bool bMove, MCNetFieldArray& request, unsigned short status)
{
    MCNetFieldArray response;
    MCNetData* message =
        bMove ? MCNetCMoveSCP(m_nMaximumLength).CreateCMoveRSP(request, m_nContextID, status, 0, 0, 0, 0, response)
              : MCNetCGetSCP(m_nMaximumLength).CreateCGetRSP(request, m_nContextID, status, 0, 0, 0, 0, response);
    std::unique_ptr<MCNetData> owned(message);
    const char* name = bMove ? "C-MOVE" : "C-GET";
    CStringA line;
    const long size = owned ? static_cast<long>(owned->GetDataSize()) : 0;
    if (owned && size > 0 && Send(owned->GetData(), size, 0) == size)
    {
        line.Format("    - %s-RSP was sent\r\n", name);
        AppendLogMessage(line + response.ToString() + "\r\n");
        return true;
    }
    line.Format("    - %s-RSP was NOT sent\r\n\r\n", name);
    AppendLogMessage(line);
    return false;
}

unsigned short MCServiceCP::FindRetrieveFiles(MCNetData*& data, std::vector<CCStoreData>& files)
{
    MCNetFieldArray identifier;
    if (data && data->GetDataSize() > 0)
        identifier.FillFromBuffer(m_nSyntax, data->GetData(), static_cast<unsigned long>(data->GetDataSize()));
    delete data;
    data = nullptr;
    if (identifier.GetFieldCount() > 0)
        m_strLogMessage += identifier.ToString() + "\r\n";
    identifier.RemoveGroupLength();
    std::vector<NSDBRetrieveFile> found;
    const unsigned short status = SearchDatabaseForFiles(identifier, found, &m_nSocket);
    for (const NSDBRetrieveFile& file : found)
    {
        CCStoreData entry;
        entry.m_strFilePath = file.m_strFileName;
        entry.m_strSOPClassUID = file.m_strSOPClassUID;
        files.push_back(entry);
    }
    if (status != 0x0000)
    {
        CStringA line;
        line.Format("    - The identifier was refused (status %04XH)\r\n", status);
        m_strLogMessage += line;
    }
    return status;
}

bool MCServiceCP::RefusedCaller()
{
    const CStringA calling = m_clAssociationData.m_strCallingAETitle;
    if (provlinks::MayQueryAndRetrieve(calling))
        return false;
    CStringA line;
    line.Format("Queries and retrieves of unknown node \"%s\" are refused", static_cast<const char*>(calling));
    InsertLog(line);
    m_strLogMessage += "    - " + line + " (status 0124H)\r\n";
    return true;
}

bool MCServiceCP::SendCMoveRSP(MCNetFieldArray request, MCNetData*& data)
{
    if (RefusedCaller())
    {
        delete data;
        data = nullptr;
        return SendRetrieveRSP(true, request, 0x0124);
    }
    // The files go to the node the Move Destination names, looked up in the node list; an
    // unknown destination is refused before anything is searched or sent.
    CStringA destination;
    if (const MCNetField* field = request.GetField(0x0000, 0x0600))
        destination = field->ToString();
    destination.Trim();
    CStringA host;
    unsigned int port = 0;
    bool tls = false;
    if (destination.IsEmpty() || !provlinks::GetNodeHostAndPort(destination, host, port, tls))
    {
        delete data;
        data = nullptr;
        CStringA line;
        line.Format("    - Move destination \"%s\" is unknown\r\n", static_cast<const char*>(destination));
        m_strLogMessage += line;
        return SendRetrieveRSP(true, request, 0xA801);
    }
    std::vector<CCStoreData> files;
    const unsigned short status = FindRetrieveFiles(data, files);
    if (status != 0x0000 || files.empty())
        return SendRetrieveRSP(true, request, status);
    m_nTotalFiles += static_cast<unsigned int>(files.size());
    std::vector<MCPresentationContext> contexts;
    for (const CCStoreData& file : files)
        if (MCPresentationContext* context = NewContextFor(contexts, file.m_strSOPClassUID))
        {
            if (IsUltrasoundClass(file.m_strSOPClassUID))
                context->vTransferSyntaxes.push_back(JPEG_BASELINE);
            if (context->vTransferSyntaxes.empty() || m_strTransferSyntax != JPEG_BASELINE)
                context->vTransferSyntaxes.push_back(m_strTransferSyntax);
        }
    return provlinks::MoveFiles(this, request, files, contexts, destination, host, port, tls);
}

bool MCServiceCP::SendCGetRSP(MCNetFieldArray request, std::vector<MCPresentationContext>& contexts, MCNetData*& data)
{
    if (RefusedCaller())
    {
        delete data;
        data = nullptr;
        return SendRetrieveRSP(false, request, 0x0124);
    }
    std::vector<CCStoreData> files;
    const unsigned short status = FindRetrieveFiles(data, files);
    if (status != 0x0000 || files.empty())
        return SendRetrieveRSP(false, request, status);
    m_nTotalFiles = static_cast<unsigned int>(files.size());
    const bool result = RequestCStore(request, files, contexts, false);
    MCServicePool::UpdateServiceData(this);
    return result;
}

bool MCServiceCP::RequestCStore(MCNetFieldArray request, std::vector<CCStoreData>& files,
                                std::vector<MCPresentationContext> contexts, bool bMoveOriginator)
{
    m_strServiceResult.Empty();
    unsigned short failed = 0;
    const unsigned long total = static_cast<unsigned long>(files.size());
    bool finalSent = false;
    bool noResponse = false;
    auto sendFinal = [&]()
    {
        MCNetFieldArray response;
        std::unique_ptr<MCNetData> last(MCNetCGetSCP(m_nMaximumLength)
                                            .CreateCGetRSP(request, m_nContextID, 0x0000, 0,
                                                           static_cast<unsigned short>(total), failed, 0, response));
        const bool lastSent = last && Send(last->GetData(), static_cast<long>(last->GetDataSize()), 0) ==
                                          static_cast<long>(last->GetDataSize());
        if (lastSent)
        {
            CStringA line;
            line.Format("    - C-GET-RSP was sent\r\n%s\r\n\r\n", static_cast<const char*>(response.ToString()));
            AppendLogMessage(line);
        }
        else
            AppendLogMessage("    - C-GET-RSP was NOT sent\r\n\r\n");
        m_bResult = lastSent;
        finalSent = true;
        MCServicePool::UpdateServiceData(this);
    };
    for (unsigned long k = 1; k <= total; ++k)
    {
        const CCStoreData& entry = files[k - 1];
        const MCPresentationContext* context = nullptr;
        for (const MCPresentationContext& candidate : contexts)
            if (candidate.strAbstractSyntax == entry.m_strSOPClassUID && !candidate.vTransferSyntaxes.empty())
            {
                context = &candidate;
                break;
            }
        if (!context)
            continue;
        InsertLog("Sending C-CSTORE-RQ");
        CStringA line;
        line.Format("Sending file %lu from %lu file(s)", k, total);
        InsertLog(line);
        MCServicePool::UpdateServiceData(this);

        CDicomFile file;
        CStringA target = context->vTransferSyntaxes.front();
        if (!file.ReadFileForSerialization(entry.m_strFilePath, true) || !MCStoreSCU::ConvertFile(&file, target, true))
            continue;
        CStringA sopInstance = file.GetSOPInstanceUID();
        sopInstance.Trim();
        unsigned char* bytes = nullptr;
        uint64_t length = 0;
        if (sopInstance.IsEmpty() || !MCStoreSCU::SerializeFile(&file, bytes, length))
            continue;
        const bool sent = SendCStoreRequest(k, total, context->nID, bMoveOriginator ? m_nMessageID : 0,
                                            entry.m_strSOPClassUID, sopInstance, bytes, length);
        std::free(bytes);
        if (sent)
        {
            InsertLog("C-STORE-RQ was sent");
            InsertLog("Receiving C-STORE-RSP");
            if (!GetCStoreResponse())
            {
                InsertLog("C-STORE-RSP was NOT received");
                noResponse = true;
                break;
            }
            InsertLog("C-STORE-RSP was received");
        }
        else
        {
            InsertLog("C-STORE-RQ was NOT sent");
            ++failed;
        }
        InsertLog("Sending C-GET-RSP");
        MCNetFieldArray response;
        const auto remaining = static_cast<unsigned short>(total - k);
        std::unique_ptr<MCNetData> pending(MCNetCGetSCP(m_nMaximumLength)
                                               .CreateCGetRSP(request, m_nContextID, 0xFF00, remaining,
                                                              static_cast<unsigned short>(k), failed, 0, response));
        const bool pendingSent = pending && Send(pending->GetData(), static_cast<long>(pending->GetDataSize()), 0) ==
                                                static_cast<long>(pending->GetDataSize());
        InsertLog(pendingSent ? "C-GET-RSP was sent" : "C-GET-RSP was NOT sent");
        line.Format(pendingSent ? "    - C-GET-RSP was sent\r\n%s\r\n\r\n"
                                : "    - C-GET-RSP was NOT sent\r\n%s\r\n\r\n",
                    static_cast<const char*>(response.ToString()));
        AppendLogMessage(line);
        if (k == total)
            sendFinal();
    }
    // A list whose last file was skipped still ends with its final response, so that the
    // requester is not left waiting; only a missing C-STORE-RSP ends the loop without one.
    if (!finalSent && !noResponse)
        sendFinal();
    SetAction("");
    SetServiceResult(failed == 0 ? "Succeeded" : "Failed");
    return failed == 0;
}

bool MCServiceCP::SendCStoreRequest(unsigned long nIndex, unsigned long nTotal, unsigned char contextID,
                                    unsigned short nMoveOriginatorID, CStringA strSOPClassUID,
                                    CStringA strSOPInstanceUID, const unsigned char* data, uint64_t length)
{
    if (!IsConnected())
        return false;
    CStringA line;
    line.Format("# Sending C-STORE-RQ to AE Title \"%s\"...\r\n", static_cast<const char*>(m_strPeerAETitle));
    m_strLogMessage += line;
    if (length == 0)
        return true;
    // The data set in pieces of at most the peer's maximum length; the command goes with the
    // first.
    const uint64_t piece = m_nMaximumLength > 12 ? m_nMaximumLength - 12 : length;
    MCNetFieldArray command;
    MCNetCStoreSCU builder(m_nMaximumLength);
    for (uint64_t offset = 0; offset < length;)
    {
        const uint64_t part = length - offset < piece ? length - offset : piece;
        MCNetFieldArray listed;
        std::unique_ptr<MCNetData> message(builder.CreateCStoreRQ(
            contextID, strSOPClassUID, strSOPInstanceUID, data + offset, static_cast<unsigned long>(part), offset == 0,
            offset + part == length, m_nMessageID, nMoveOriginatorID, offset == 0 ? command : listed));
        if (!message)
            return false;
        offset += part;
        line.Format("Sending file %lu from %lu (%.2f%%)", nIndex, nTotal,
                    100.0 * static_cast<double>(offset) / static_cast<double>(length));
        SetAction(line);
        const long size = static_cast<long>(message->GetDataSize());
        if (Send(message->GetData(), size, 0) != size)
            return false;
    }
    m_strLogMessage += command.ToString() + "\r\n";
    return true;
}

bool MCServiceCP::GetCStoreResponse()
{
    std::vector<unsigned char> gathered;
    std::vector<unsigned char> chunk(16384);
    for (;;)
    {
        const uint64_t start = GetTickCount64();
        const long received = Receive(chunk.data(), static_cast<long>(chunk.size()), 0);
        if (received <= 0)
        {
            NothingReceived(GetTickCount64() - start >= static_cast<uint64_t>(g_nTimeOut) * 1000);
            if (m_bDebugMode)
                WriteCompleteDumpFile("CStoreResponse", gathered.empty() ? nullptr : gathered.data(), gathered.size());
            return false;
        }
        if (gathered.size() + static_cast<uint64_t>(received) > MAX_RECEIVED_PDU_LENGTH)
        {
            InsertLog("Memory allocation error");
            return false;
        }
        gathered.insert(gathered.end(), chunk.data(), chunk.data() + received);
        if (m_bDebugMode)
            WriteCompleteDumpFile("CStoreResponse", gathered.data(), gathered.size());
        if (gathered[0] == 0x07)
        {
            const CStringA rule(CStringA('=', 42));
            m_strLogMessage +=
                "\r\n" + rule + "\r\n### C-STORE request was aborted by the server\r\n" + rule + "\r\n\r\n";
            InsertLog("C-STORE request was aborted by the server");
            SetServiceResult("Failed");
            return false;
        }
        std::vector<MCNetFieldArray> responses;
        bool partial = false;
        ReadResponses(gathered.data(), gathered.size(), &m_bInterrupted, responses, partial, {0x0000});
        if (!responses.empty() && !partial)
        {
            MCNetFieldArray& response = responses.back();
            CStringA line;
            line.Format("    - C-STORE-RSP was received from AE Title \"%s\"\r\n",
                        static_cast<const char*>(m_strPeerAETitle));
            auto text = [&](unsigned short element)
            {
                const MCNetField* field = response.GetField(0x0000, element);
                CStringA value = field ? field->ToString() : CStringA("?");
                value.Trim();
                return value;
            };
            line += response.ToString() + "\r\n";
            if (response.GetFieldCount() > 0)
            {
                const int status = CommandValue(response, 0x0900);
                CStringA summary;
                summary.Format("# SOP-Class-UID:%s  SOP-Instance-UID:%s %s\r\n\r\n",
                               static_cast<const char*>(text(0x0002)), static_cast<const char*>(text(0x1000)),
                               status == 0 ? "was sent successfully" : "was NOT sent successfully");
                line += summary;
            }
            AppendLogMessage(line);
            return true;
        }
        if (!partial || m_bInterrupted)
            return false;
    }
}
