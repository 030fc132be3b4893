/*
 * Answers C-MOVE and C-GET requests: the caller is checked, the identifier is turned into a list
 * of files by a database search, and the files are sent. A C-MOVE hands its list to
 * provlinks::MoveFiles for another node, while a C-GET sends each file as a C-STORE-RQ over the
 * requester's own association and waits for its answer before the next one. The calls depend on
 * shared member state: the request's context and message ID, the peer's maximum length, the cancel
 * flag and the log text. The identifier buffer belongs to the called method, which frees it and
 * nulls the caller's pointer on every path.
 */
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
#include "network/MCStoreSCU.h"
#include "network/NetGlobals.h"
#include "network/NetSettings.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

using namespace netmessage;

namespace
{
// The two native syntaxes, Explicit and Implicit VR Little Endian. They are offered together for
// every class, so a file stored in one of them needs no extra context.
constexpr const char* EXPLICIT_LE = "1.2.840.10008.1.2.1";
constexpr const char* IMPLICIT_LE = "1.2.840.10008.1.2";
} // namespace

// Sends a response whose four sub-operation counts are all zero, so it suits a retrieve that ends
// before any file is sent: a refused caller, an unknown destination, a failed search or one
// without matches. Returns true only if the whole message went out.
bool MCServiceCP::SendRetrieveRSP(bool bMove, MCNetFieldArray& request, unsigned short status)
{
    MCNetFieldArray response;
    MCNetData* message =
        bMove ? MCNetCMoveSCP(m_nMaximumLength).CreateCMoveRSP(request, m_nContextID, status, 0, 0, 0, 0, response)
              : MCNetCGetSCP(m_nMaximumLength).CreateCGetRSP(request, m_nContextID, status, 0, 0, 0, 0, response);
    // Takes ownership of the created message, so it is freed on both the sent and the unsent path.
    std::unique_ptr<MCNetData> owned(message);
    const char* name = bMove ? "C-MOVE" : "C-GET";
    CStringA line;
    const long size = owned ? static_cast<long>(owned->GetDataSize()) : 0;
    // A missing message, an empty one and a send of fewer bytes than asked all count as not sent.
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

// Consumes the identifier in data and appends the matches to files. The returned status is the
// search's own, and callers must test it before they use the list, because entries are copied
// whatever the status is. A null or empty data leaves the identifier without fields, and the
// search still runs and decides the status.
unsigned short MCServiceCP::FindRetrieveFiles(MCNetData*& data, std::vector<CCStoreData>& files)
{
    MCNetFieldArray identifier;
    if (data && data->GetDataSize() > 0)
        identifier.FillFromBuffer(m_nSyntax, data->GetData(), static_cast<unsigned long>(data->GetDataSize()));
    // The fields have been read into identifier by now, so the buffer can go. Nulling the
    // reference keeps the caller from freeing it a second time.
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

// True means refused. This only checks and logs; the caller must still free its identifier and
// send the 0124H response.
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

// Order matters here: permission, then destination, then search. The two early exits free data
// themselves, and after them FindRetrieveFiles does it.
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
    // A search that succeeds without matches is answered at once with its status 0000H and zero
    // counts, so no association to the destination is tried for nothing.
    if (status != 0x0000 || files.empty())
        return SendRetrieveRSP(true, request, status);
    m_nTotalFiles += static_cast<unsigned int>(files.size());
    // Each class is offered in the native syntaxes, and in a context of its own for each
    // syntax its files are stored in, so that every file can go as stored or decoded.
    std::vector<MCPresentationContext> contexts;
    std::vector<std::pair<CStringA, CStringA>> offered;
    // Adds one presentation context unless the pair of class and first syntax was offered before.
    // The first syntax is enough as a key because a list is either the native pair or a single
    // stored syntax.
    auto offer = [&](const CStringA& sopClass, const std::vector<CStringA>& syntaxes)
    {
        // Context IDs must be odd and fit in one byte, which allows 128 of them: the last, at
        // index 127, gets 2 * 127 + 1 = 255. Further pairs are left out without an error.
        if (std::find(offered.begin(), offered.end(), std::make_pair(sopClass, syntaxes.front())) != offered.end() ||
            contexts.size() >= 128)
            return;
        offered.emplace_back(sopClass, syntaxes.front());
        MCPresentationContext context;
        context.nID = static_cast<unsigned char>(2 * contexts.size() + 1);
        context.strAbstractSyntax = sopClass;
        context.vTransferSyntaxes = syntaxes;
        contexts.push_back(context);
    };
    for (const CCStoreData& file : files)
    {
        CDicomFile header;
        CStringA stored;
        // A header that cannot be read leaves stored empty. The file's class is then offered in
        // the native syntaxes only, and the file stays in the list.
        if (header.ReadHeader(file.m_strFilePath, true))
            stored = header.GetTransferSyntax();
        offer(file.m_strSOPClassUID, {CStringA(EXPLICIT_LE), CStringA(IMPLICIT_LE)});
        // For example, two files of one class in the same compressed syntax give two contexts in
        // all: ID 1 with the native pair and ID 3 with the compressed syntax. The second file adds
        // nothing.
        if (!stored.IsEmpty() && stored != EXPLICIT_LE && stored != IMPLICIT_LE)
            offer(file.m_strSOPClassUID, {stored});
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
    // The files travel over this association, so they can only use the contexts already accepted
    // on it. The false makes the move originator ID 0, as no C-MOVE stands behind these requests.
    const bool result = RequestCStore(request, files, contexts, false);
    MCServicePool::UpdateServiceData(this);
    return result;
}

// Runs the sub-operations of a C-GET strictly one after another. The return value tells whether
// the closing response was sent, not whether all files arrived; m_bResult and the service result
// carry the outcome.
bool MCServiceCP::RequestCStore(MCNetFieldArray request, std::vector<CCStoreData>& files,
                                std::vector<MCPresentationContext> contexts, bool bMoveOriginator)
{
    // Emptied so that the failure path below can tell whether GetCStoreResponse has already set a
    // result.
    m_strServiceResult.Empty();
    // The counts of the C-GET responses: completed are the sub-operations the requester
    // stored, warning those it stored with a warning, failed those it refused and the files
    // that could not be offered or sent at all.
    unsigned short completed = 0;
    unsigned short failed = 0;
    unsigned short warning = 0;
    // The SOP instances of the failed sub-operations whose UID is known, for the final response.
    std::vector<CStringA> failedUIDs;
    const unsigned long total = static_cast<unsigned long>(files.size());
    // Captures the counts by reference, so each response reports them as they stand at the moment
    // of the call. The failed UIDs are left out of pending responses (FF00H) and given in the
    // closing ones. It uses m_nContextID, the context of the C-GET itself, not the storage context
    // of a file.
    auto sendResponse = [&](unsigned short status, unsigned short remaining)
    {
        MCNetFieldArray response;
        const std::vector<CStringA> none;
        std::unique_ptr<MCNetData> message(MCNetCGetSCP(m_nMaximumLength)
                                               .CreateCGetRSP(request, m_nContextID, status, remaining, completed,
                                                              failed, warning, response,
                                                              status == 0xFF00 ? none : failedUIDs, m_nSyntax));
        const bool sent = message && Send(message->GetData(), static_cast<long>(message->GetDataSize()), 0) ==
                                         static_cast<long>(message->GetDataSize());
        CStringA line;
        line.Format(sent ? "    - C-GET-RSP was sent\r\n%s\r\n\r\n" : "    - C-GET-RSP was NOT sent\r\n%s\r\n\r\n",
                    static_cast<const char*>(response.ToString()));
        AppendLogMessage(line);
        return sent;
    };
    for (unsigned long k = 1; k <= total; ++k)
    {
        // A C-CANCEL-RQ ends the retrieve before the next sub-operation, with the counts so far.
        if (CancelRequested())
        {
            AppendLogMessage("    - The retrieve was canceled by the peer (status FE00H)\r\n\r\n");
            // File k has not been tried yet, so it counts as remaining. With 5 files and a cancel
            // seen at k = 3, two are done and 5 - 3 + 1 = 3 remain.
            const bool sent = sendResponse(0xFE00, static_cast<unsigned short>(total - k + 1));
            MCServicePool::UpdateServiceData(this);
            SetAction("");
            SetServiceResult(sent ? "Canceled" : "Failed");
            m_bResult = sent;
            return sent;
        }
        const CCStoreData& entry = files[k - 1];
        InsertLog("Sending C-CSTORE-RQ");
        CStringA line;
        line.Format("Sending file %lu from %lu file(s)", k, total);
        InsertLog(line);
        MCServicePool::UpdateServiceData(this);

        CDicomFile file;
        CStringA sopInstance;
        unsigned char* bytes = nullptr;
        uint64_t length = 0;
        CStringA target;
        unsigned char contextID = 0;
        // Read first, so that a file without an accepted context is listed among the failed
        // by its UID; the context is the one that suits its stored syntax best.
        if (file.ReadFileForSerialization(entry.m_strFilePath, false))
        {
            sopInstance = file.GetSOPInstanceUID();
            sopInstance.Trim();
        }
        const bool context = MCStoreSCU::ChooseRetrieveContext(contexts, entry.m_strSOPClassUID,
                                                               file.GetTransferSyntax(), target, contextID);
        // The tests run left to right and stop at the first failure: the file must be readable and
        // have a UID, then a context must exist, then the file is prepared for the target syntax,
        // and only then serialized.
        if (sopInstance.IsEmpty() || !context || !MCStoreSCU::PrepareStoredFile(&file, entry.m_strFilePath, target) ||
            !MCStoreSCU::SerializeFile(&file, bytes, length))
        {
            // No context was accepted for its class, or the file cannot be read: a failed
            // sub-operation.
            line.Format("    - %s cannot be sent\r\n\r\n", static_cast<const char*>(entry.m_strFilePath));
            AppendLogMessage(line);
            ++failed;
            if (!sopInstance.IsEmpty())
                failedUIDs.push_back(sopInstance);
        }
        else
        {
            const bool sent = SendCStoreRequest(k, total, contextID, bMoveOriginator ? m_nMessageID : 0,
                                                entry.m_strSOPClassUID, sopInstance, bytes, length);
            // The buffer from SerializeFile is released with free, not delete, and right after
            // sending, so at most one serialized file is held at a time.
            std::free(bytes);
            // No answer can be expected for a request that did not go out, so the wait is skipped,
            // the file is counted as failed and the loop goes on.
            if (!sent)
            {
                InsertLog("C-STORE-RQ was NOT sent");
                ++failed;
                failedUIDs.push_back(sopInstance);
            }
            else
            {
                InsertLog("C-STORE-RQ was sent");
                InsertLog("Receiving C-STORE-RSP");
                unsigned short status = 0;
                if (!GetCStoreResponse(status))
                {
                    // The requester did not answer in time or went away: the association is
                    // over (aborted on a time-out) and no final response can follow.
                    InsertLog("C-STORE-RSP was NOT received");
                    // The current file is not in the counts yet, hence the added 1. With 5 files,
                    // two completed and no answer to the third, the line reads 2 completed, 1
                    // failed, 0 warning, 2 remaining.
                    line.Format("    - C-GET ended without its final response: %u completed, %u failed, %u "
                                "warning, %lu remaining\r\n\r\n",
                                completed, failed + 1u, warning, total - k);
                    AppendLogMessage(line);
                    SetAction("");
                    if (m_strServiceResult.IsEmpty())
                        SetServiceResult("Failed");
                    m_bResult = false;
                    return false;
                }
                InsertLog("C-STORE-RSP was received");
                // The top four bits select the warning class: B007H & F000H gives B000H and counts
                // as a warning, while A700H gives A000H and counts as failed. Only failures add
                // their UID to the list.
                if (status == 0x0000)
                    ++completed;
                else if ((status & 0xF000) == 0xB000)
                    ++warning;
                else
                {
                    ++failed;
                    failedUIDs.push_back(sopInstance);
                }
            }
        }
        // The last file is followed by the final response below, not by a pending one with nothing
        // remaining.
        if (k == total)
            break;
        InsertLog("Sending C-GET-RSP");
        // A pending response that fails to go out is only logged. It changes no count and does not
        // end the loop.
        const bool pendingSent = sendResponse(0xFF00, static_cast<unsigned short>(total - k));
        InsertLog(pendingSent ? "C-GET-RSP was sent" : "C-GET-RSP was NOT sent");
    }
    // The association's log counts the files the final response calls failed.
    m_nFailedFilesWritten += failed;
    // The final response: a success only when every sub-operation was; otherwise "complete,
    // one or more failures or warnings" with the counts.
    const bool finalSent = sendResponse(failed == 0 && warning == 0 ? 0x0000 : 0xB000, 0);
    MCServicePool::UpdateServiceData(this);
    SetAction("");
    // Warnings do not spoil the service result: 3 completed and 1 warning send B000H to the
    // requester but are recorded here as "Succeeded".
    SetServiceResult(finalSent && failed == 0 ? "Succeeded" : "Failed");
    m_bResult = finalSent && failed == 0;
    return finalSent;
}

// Sends one data set as a series of messages under a single message ID. False means the connection
// is down, a message could not be built or a send fell short; earlier pieces may already have gone
// out by then.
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
    // The next number, past the retrieve's own, so that no two messages of the association share one.
    do
        m_nSubOperationID = static_cast<unsigned short>(m_nSubOperationID == 0xFFFF ? 1 : m_nSubOperationID + 1);
    while (m_nSubOperationID == m_nMessageID);
    for (uint64_t offset = 0; offset < length;)
    {
        const uint64_t part = length - offset < piece ? length - offset : piece;
        MCNetFieldArray listed;
        // The two flags mark the first and the last piece; a data set that fits in one piece sets
        // both. The fields of the first call are kept in command for the log, those of later calls
        // are dropped with listed.
        std::unique_ptr<MCNetData> message(builder.CreateCStoreRQ(
            contextID, strSOPClassUID, strSOPInstanceUID, data + offset, static_cast<unsigned long>(part), offset == 0,
            offset + part == length, m_nSubOperationID, nMoveOriginatorID, offset == 0 ? command : listed));
        if (!message)
            return false;
        // Advanced before the progress text, so the percentage includes the piece about to be
        // sent: 16372 of 40000 bytes shows 40.93%.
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

// Waits for the answer to the C-STORE-RQ just sent. True means that an answer was decoded, even
// one that reports a failure, so the caller must look at status. After false the association
// cannot be used further.
bool MCServiceCP::GetCStoreResponse(unsigned short& status)
{
    // Collects the PDUs of the answer, because one response may be split over several. The whole
    // buffer is decoded again after each PDU until it is complete.
    std::vector<unsigned char> gathered;
    std::vector<unsigned char> pdu;
    auto dump = [&]()
    {
        if (m_bDebugMode)
            WriteCompleteDumpFile("CStoreResponse", gathered.empty() ? nullptr : gathered.data(), gathered.size());
    };
    for (;;)
    {
        // Each PDU of the response must come within the service time-out, so that a requester
        // that never answers does not hold the association's thread.
        const PDURead read = ReadPDU(pdu, m_nOwnMaximumLength);
        if (read == PDURead::Closed || read == PDURead::TimedOut || read == PDURead::Interrupted)
        {
            NothingReceived(read == PDURead::TimedOut);
            // An abort is sent only on a time-out, where the peer may still be connected; a closed
            // or interrupted read just ends the wait.
            if (read == PDURead::TimedOut)
                SendAAbort(2, 0, "no C-STORE-RSP within the time-out");
            dump();
            return false;
        }
        if (read == PDURead::TooLong)
        {
            SetServiceResult("Failed");
            SendAAbort(2, ABORT_INVALID_PARAMETER, "a PDU longer than the maximum we announced");
            return false;
        }
        // The first byte is the PDU type: 07H is an A-ABORT. The peer has ended the association,
        // so the socket is closed without an abort in return.
        if (pdu[0] == 0x07)
        {
            const CStringA rule(CStringA('=', 42));
            m_strLogMessage +=
                "\r\n" + rule + "\r\n### C-STORE request was aborted by the server\r\n" + rule + "\r\n\r\n";
            InsertLog("C-STORE request was aborted by the server");
            SetServiceResult("Failed");
            Close();
            return false;
        }
        // Only P-DATA (04H) can carry the response. A known type such as the release request 05H
        // is reported as unexpected, a type above 07H as unrecognized.
        if (pdu[0] != 0x04)
        {
            SetServiceResult("Failed");
            SendAAbort(2, pdu[0] <= 0x07 ? ABORT_UNEXPECTED_PDU : ABORT_UNRECOGNIZED_PDU,
                       "a PDU that is no C-STORE-RSP");
            return false;
        }
        // Tested before the insert, so that a peer sending fragments without end cannot make the
        // buffer grow past the limit.
        if (gathered.size() + pdu.size() > MAX_RECEIVED_PDU_LENGTH)
        {
            InsertLog("Memory allocation error");
            SetServiceResult("Failed");
            SendAAbort(2, 0, "a C-STORE-RSP too large to hold");
            return false;
        }
        gathered.insert(gathered.end(), pdu.begin(), pdu.end());
        dump();
        // The requester may cancel the retrieve before it answers the sub-operation.
        MCNetFieldArray request;
        unsigned char requestContext = 0;
        bool requestPartial = false;
        // The buffer is tried as a request first, since a C-CANCEL-RQ (0FFFH) arrives on the same
        // stream as the response.
        if (ReadRequest(gathered.data(), gathered.size(), request, requestContext, nullptr, 0, requestPartial) &&
            CommandValue(request, 0x0100) == 0x0FFF)
        {
            // The cancel names the message it is meant for, and one for another message is logged
            // and dropped. A matching one is only noted here, because the answer to the current
            // C-STORE-RQ is still due and has to be counted.
            if (CommandValue(request, 0x0120) == m_nMessageID)
                m_bCancelPending = true;
            AppendLogMessage("# C-CANCEL-RQ was received while a C-STORE-RSP was awaited\r\n");
            // Without this, the bytes of the cancel would stand in front of the C-STORE-RSP when
            // the buffer is next decoded.
            gathered.clear();
            continue;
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
            // Gives a group 0000H element of the response as trimmed text, or "?" if it is absent,
            // so the summary can be written for an incomplete response too.
            auto text = [&](unsigned short element)
            {
                const MCNetField* field = response.GetField(0x0000, element);
                CStringA value = field ? field->ToString() : CStringA("?");
                value.Trim();
                return value;
            };
            line += response.ToString() + "\r\n";
            // A response without a status is no success.
            const MCNetField* statusField = response.GetField(0x0000, 0x0900);
            // A status of any size other than two bytes counts as missing. C000H is neither 0000H
            // nor in the B000H range, so RequestCStore counts the file as failed.
            status = statusField && statusField->GetDataSize() == 2
                         ? static_cast<unsigned short>(statusField->ToULong())
                         : 0xC000;
            if (response.GetFieldCount() > 0)
            {
                CStringA summary;
                summary.Format("# SOP-Class-UID:%s  SOP-Instance-UID:%s %s\r\n\r\n",
                               static_cast<const char*>(text(0x0002)), static_cast<const char*>(text(0x1000)),
                               status == 0 ? "was sent successfully" : "was NOT sent successfully");
                line += summary;
            }
            AppendLogMessage(line);
            return true;
        }
        // An incomplete response goes round the loop for its next PDU. Data that is complete but
        // holds no response, or an interrupted decode, ends the association, since more PDUs would
        // not help.
        if (!partial || m_bInterrupted)
        {
            SetServiceResult("Failed");
            SendAAbort(2, ABORT_INVALID_PARAMETER, "a C-STORE-RSP that does not decode");
            return false;
        }
    }
}
