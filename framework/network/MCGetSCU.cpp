/*
 * Carries out the requesting side of a C-GET, where the node's responses and the C-STORE requests
 * with the images arrive mixed on one association. RequestCGet opens the association, sends the
 * request and waits in GetCGetResponse, whose callback sorts the messages: responses go to
 * ProcessGetResponse, while a store command is held until its data set is there and then goes to
 * ProcessStore. The counters those two keep decide the outcome. Stored files gather in
 * m_vFileData, which this object owns. UpdateDatabase is a separate, later step that reads them,
 * so it has to run before DeleteFiles or the destructor.
 */
#include "network/MCGetSCU.h"

#include "core/Portability.h"
#include "file/CDicomFile.h"
#include "network/MCNetAAssociate.h"
#include "network/MCNetCGetSCU.h"
#include "network/MCNetMessage.h"
#include "network/MCServicePool.h"
#include "network/NetGlobals.h"
#include "network/NetRequests.h"

#include <memory>

namespace
{
// Study Root Query/Retrieve Information Model - GET. A context with this abstract syntax is for
// the request itself; RequestCGet takes any other one for a storage class.
const char* const GET_MODEL = "1.2.840.10008.5.1.4.1.2.2.3";
} // namespace

MCGetSCU::MCGetSCU(CStringA strAETitle, bool bTLS) : MCServiceCU(strAETitle, bTLS)
{
    m_strService = "C-GET";
}

// Pointers obtained through GetFileData or GetFileDataArray end with this object.
MCGetSCU::~MCGetSCU()
{
    DeleteFiles();
}

void MCGetSCU::DeleteFiles()
{
    for (CDicomFile* file : m_vFileData)
        delete file;
    // Emptied so that a later call, at the latest the one from the destructor, does not delete the
    // same files twice.
    m_vFileData.clear();
}

// The counters restart with each call because the outcome is computed from them. m_vFileData is
// not emptied, so files from an earlier request on the same object remain in it.
bool MCGetSCU::RequestCGet(std::vector<MCPresentationContext> vContexts, MCNetFieldArray identifier)
{
    m_nRemaining = 0;
    m_nCompleted = 0;
    m_nResponses = 0;
    m_nFailed = 0;
    m_nNotStored = 0;
    SetServiceResult("");
    // The request goes on a context of the retrieve model, and the node needs our consent to
    // send images back on this association.
    bool model = false;
    // Ends as the highest context ID in use. Offers 1, 3 and 5 leave it at 5, so an added retrieve
    // context gets 7; an empty list leaves 1 and gives 3.
    unsigned char lastID = 1;
    m_vProviderRoleClasses.clear();
    for (const MCPresentationContext& context : vContexts)
    {
        model = model || context.strAbstractSyntax == GET_MODEL;
        if (context.strAbstractSyntax != GET_MODEL)
            m_vProviderRoleClasses.push_back(context.strAbstractSyntax);
        lastID = context.nID > lastID ? context.nID : lastID;
    }
    // Context IDs are odd and fit one byte: adding 2 keeps them odd, and the limit keeps the sum
    // from wrapping round to an ID already taken. From 253 on nothing is added, and the request
    // depends on the first accepted context chosen further down.
    if (!model && lastID < 253)
    {
        MCPresentationContext context;
        context.nID = static_cast<unsigned char>(lastID + 2);
        context.strAbstractSyntax = GET_MODEL;
        // Explicit VR Little Endian, then Implicit VR Little Endian.
        context.vTransferSyntaxes = {"1.2.840.10008.1.2.1", "1.2.840.10008.1.2"};
        vContexts.push_back(context);
    }
    // The list is moved into OpenAssociation, but the offers are needed afterwards: an association
    // answer names a context only by its ID, so its abstract syntax has to be looked up here.
    std::vector<MCPresentationContext> proposed = vContexts;
    if (!OpenAssociation("C-GET", std::move(vContexts)))
    {
        SetServiceResult("Failed");
        return false;
    }
    InsertLog("Sending C-GET-RQ");
    const MCPresentationContext* context = nullptr;
    for (const MCPresentationContext& accepted : m_vPresentationContexts)
        for (const MCPresentationContext& offer : proposed)
            if (offer.nID == accepted.nID && offer.strAbstractSyntax == GET_MODEL && !context)
                context = &accepted;
    // If the node accepted no context of the retrieve model, the request is tried on the first one
    // it did accept. With none accepted the pointer stays null and the retrieve fails below.
    if (!context && !m_vPresentationContexts.empty())
        context = &m_vPresentationContexts.front();
    if (!context || !SendCGetRequest(identifier, *context))
    {
        InsertLog("C-GET-RQ was NOT sent");
        SetServiceResult("Failed");
        return false;
    }
    InsertLog("C-GET-RQ was sent");
    if (!GetCGetResponse())
    {
        // A time-out keeps its own wording; every other cause is reduced to plain "Failed".
        SetServiceResult(m_strServiceResult == "Failed (time out)" ? "Failed (time out)" : "Failed");
        return false;
    }
    // Sub-operations the node reports as failed, or files it sent that could not be stored
    // here, fail the retrieve.
    const bool received = m_nFailed == 0 && m_nNotStored == 0 && m_nResponses != 0;
    if (!received)
        AppendNotReceived(m_nFailed + m_nNotStored);
    if (m_nNotStored != 0)
    {
        CStringA reason;
        reason.Format("%u received file(s) could not be stored here", static_cast<unsigned>(m_nNotStored));
        SetFailureReason(reason);
    }
    // Missing files only change the outcome passed on here, whereas the failure returns above skip
    // this call. An interrupted wait gets here too; if no response had come by then, m_nResponses
    // is 0 and the retrieve counts as not received.
    return ReleaseWithOutcome("C-GET", received);
}

bool MCGetSCU::SendCGetRequest(MCNetFieldArray identifier, MCPresentationContext context)
{
    if (!IsConnected())
        return false;
    m_strLogMessage += PeerLine("# Sending C-GET-RQ to AE Title \"%s\"...\r\n");
    // An accepted context lists the one syntax the node chose, so the front entry is the one the
    // identifier must be encoded in. Explicit VR Little Endian is used if the list is empty.
    m_strTransferSyntax =
        context.vTransferSyntaxes.empty() ? CStringA("1.2.840.10008.1.2.1") : context.vTransferSyntaxes.front();
    m_nSyntaxCode = MCNetAAssociate::GetTransferSyntaxCode(m_strTransferSyntax);
    MCNetCGetSCU builder(m_nMaximumLength);
    MCNetFieldArray command;
    std::unique_ptr<MCNetData> message(
        builder.CreateCGetRQ(m_nSyntaxCode, DNL_GetAETitle(), identifier, GetMessageID(), command));
    // The first context ID sits at offset 10, behind the PDU header (6 bytes) and the PDV length
    // (4), and is followed by the control byte. Fewer than 12 bytes cannot hold a request.
    if (!message || message->GetDataSize() < 12)
        return false;
    // The builder puts the request on context 1: it goes on the retrieve model's context.
    std::vector<unsigned char> bytes(message->GetData(), message->GetData() + message->GetDataSize());
    // Walks from PDU to PDU: bytes 2 to 5 hold the length, high byte first, not counting the 6
    // header bytes. A length field of 00 00 01 00 is 256, so the next PDU starts 262 bytes on.
    // Only the first context ID of each PDU is rewritten, which relies on the builder putting one
    // PDV in each.
    for (size_t at = 0; at + 12 <= bytes.size();)
    {
        bytes[at + 10] = context.nID;
        at += 6 + ((static_cast<size_t>(bytes[at + 2]) << 24) | (static_cast<size_t>(bytes[at + 3]) << 16) |
                   (static_cast<size_t>(bytes[at + 4]) << 8) | bytes[at + 5]);
    }
    if (Send(bytes.data(), static_cast<long>(bytes.size()), 0) != static_cast<long>(bytes.size()))
    {
        AppendLogMessage("   - C-GET-RQ was NOT sent\r\n\r\n");
        return false;
    }
    AppendLogMessage("    - C-GET-RQ was sent\r\n" + ListText(command) + ListText(identifier) +
                     "# Waiting for C-GET-RSP...\r\n");
    return true;
}

bool MCGetSCU::ProcessGetResponse(MCNetFieldArray& response, bool& done)
{
    m_strLogMessage += PeerLine("    - C-GET-RSP was received from AE Title \"%s\"\r\n") + response.ToString() + "\r\n";
    // Cleared so that a response without a remaining count does not leave the previous number
    // standing.
    m_nRemaining = 0;
    bool pending = true;
    if (!ReadRetrieveResponse(response, m_nRemaining, m_nCompleted, m_nFailed, pending))
    {
        SetFailureReason(StatusText(response));
        InsertLog("The files were not received correctly");
        return false;
    }
    done = !pending;
    // Failed sub-operations do not make this method return false. It only notes the reason, and
    // RequestCGet fails the retrieve later because m_nFailed is not 0.
    if (done && m_nFailed != 0)
        SetFailureReason(SubOperationsFailed(m_nFailed, response));
    CStringA line;
    if (pending)
        LogRetrieveProgress(m_nCompleted, m_nRemaining);
    else
    {
        InsertLog("All files were received");
        m_strLogMessage += "#  All files were received\r\n\r\n";
    }
    ++m_nResponses;
    if (m_nResponses == 1)
        SetAction("1 file received");
    else
    {
        line.Format("%u files received", m_nResponses);
        SetAction(line);
    }
    return true;
}

// Handles one sub-operation once its data set is complete. A file that cannot be stored still
// returns true, so the remaining images can follow; false, which ends the whole retrieve, is kept
// for a command without an Affected SOP Class UID, an unknown context or an answer that could not
// be sent.
bool MCGetSCU::ProcessStore(MCNetFieldArray& command, unsigned char nContextID, const std::vector<unsigned char>& data,
                            uint64_t nStart)
{
    CStringA line;
    line.Format("    - C-STORE-RQ was received from AE Title \"%s\" (message size: %llu Bytes)\r\n",
                static_cast<const char*>(m_strPeerAETitle), static_cast<unsigned long long>(data.size()));
    m_strLogMessage += line + command.ToString() + "\r\n";
    if (!command.GetField(0x0000, 0x0002))
    {
        InsertLog("C-STORE-RSP was NOT received correctly");
        return false;
    }
    // The data set is in the syntax accepted for the context it came on.
    const MCPresentationContext* context = nullptr;
    for (const MCPresentationContext& accepted : m_vPresentationContexts)
        if (accepted.nID == nContextID && !accepted.vTransferSyntaxes.empty())
            context = &accepted;
    // The transmitted data set does not say which transfer syntax it is in, so without its context
    // the bytes could not be read.
    if (!context)
    {
        AppendLogMessage("# The C-STORE-RSP was NOT sent\r\n");
        InsertLog("The C-STORE-RSP was NOT sent");
        return false;
    }
    line.Format("    - The file was received in %d ms\r\n\r\n", static_cast<int>(GetTickCount64() - nStart));
    AppendLogMessage(line);
    // Stored first, so that the answer says what happened to the file.
    CDicomFile* file = nullptr;
    // Counts as stored only if there were bytes, the write succeeded and a file object came back,
    // so no null pointer enters m_vFileData from here.
    const bool stored =
        !data.empty() && WriteFile(data.data(), data.size(), context->vTransferSyntaxes.front(), file) && file;
    if (stored)
    {
        // From here the list owns the object.
        m_vFileData.push_back(file);
        line.Format("File %lu was received (file size: %.2f MBytes)", static_cast<unsigned long>(m_vFileData.size()),
                    static_cast<double>(data.size()) / 1048576.0);
        SetServiceResult(line);
    }
    else
    {
        // An object may have been handed back although storing failed. It does not enter
        // m_vFileData, so it is released here; deleting null does nothing.
        delete file;
        ++m_nNotStored;
        AppendLogMessage("    - The file could not be stored\r\n");
    }
    AppendLogMessage("    - Sending C-STORE-RSP...\r\n");
    // A700H is the C-STORE status for a refusal for lack of resources. It tells the node that this
    // instance did not arrive.
    if (!SendCStoreRSP(command, nContextID, stored ? 0x0000 : 0xA700))
    {
        AppendLogMessage("# The C-STORE-RSP was NOT sent\r\n");
        InsertLog("The C-STORE-RSP was NOT sent");
        return false;
    }
    line.Format("    - Total file time %d ms\r\n\r\n", static_cast<int>(GetTickCount64() - nStart));
    AppendLogMessage(line);
    return true;
}

bool MCGetSCU::GetCGetResponse()
{
    InsertLog("Receiving C-GET-RSP");
    // The reader and the store variables live outside the callback, which runs again as more bytes
    // come in: a store command and its data set may arrive in different calls.
    netmessage::MessageReader reader;
    std::vector<unsigned char> buffer;
    bool done = false;
    // Set when a handler rejects a message. It keeps an interruption at the same moment from
    // turning that failure into the true returned at the end.
    bool failed = false;
    MCNetFieldArray store; // a C-STORE-RQ whose data set is still to come
    unsigned char storeContext = 0;
    bool storeOpen = false;
    uint64_t start = GetTickCount64();
    const bool received = WaitForResponse(
        "CGetResponse", "### C-GET request was aborted by the server\r\n", buffer,
        [&](std::vector<unsigned char>& bytes)
        {
            std::vector<netmessage::MessageReader::Message> messages;
            const netmessage::ReadResult result = reader.Take(bytes, messages);
            for (netmessage::MessageReader::Message& message : messages)
            {
                if (!message.command)
                {
                    if (storeOpen)
                    {
                        storeOpen = false;
                        if (!ProcessStore(store, storeContext, message.bytes, start))
                        {
                            failed = true;
                            return WaitStep::Failed;
                        }
                        // Restarted after each answer, so the time logged for the next file
                        // includes the wait for it.
                        start = GetTickCount64();
                    }
                    // A data set without an open store command, such as the list of failed
                    // instances after a C-GET-RSP, is passed over.
                    continue;
                }
                MCNetFieldArray command;
                if (!command.FillFromBuffer(0, message.bytes.data(), static_cast<unsigned long>(message.bytes.size())))
                    return WaitStep::Failed;
                // The command field: 8010H is a C-GET-RSP, 0001H a C-STORE-RQ. A data set type
                // (0000,0800) of 0101H means that no data set follows; such a store has nothing to
                // keep and ends in the error branch.
                const int field = netmessage::CommandValue(command, 0x0100);
                if (field == 0x8010)
                {
                    if (!ProcessGetResponse(command, done))
                    {
                        failed = true;
                        return WaitStep::Failed;
                    }
                }
                else if (field == 0x0001 && netmessage::CommandValue(command, 0x0800) != 0x0101)
                {
                    store = command;
                    storeContext = message.contextID;
                    storeOpen = true;
                }
                else
                {
                    InsertLog(field < 0 ? "C-STORE-RSP was NOT received correctly"
                                        : "C-Get-RSP was NOT received correctly");
                    failed = true;
                    return WaitStep::Failed;
                }
            }
            m_bMoreData = result != netmessage::ReadResult::Complete || storeOpen;
            MCServicePool::UpdateServiceData(this);
            // Tested after the loop, so messages completed before the stream became unreadable are
            // still handled and answered.
            if (result == netmessage::ReadResult::Failed)
                return WaitStep::Failed;
            // Even after the final response the wait goes on while a store command still lacks its
            // data set.
            return done && !storeOpen ? WaitStep::Done : WaitStep::More;
        });
    if (failed)
        SetServiceResult("Failed");
    return received || (!failed && m_bInterrupted);
}

bool MCGetSCU::SendCStoreRSP(MCNetFieldArray command, unsigned char nContextID, unsigned short nStatus)
{
    MCNetCGetSCU builder(m_nMaximumLength);
    MCNetFieldArray response;
    const bool sent = SendMessage(builder.CreateCGetRSPCStoreLike(command, nContextID, response, nStatus));
    if (sent)
        AppendLogMessage("    - C-STORE-RSP was sent\r\n" + ListText(response));
    else
        AppendLogMessage("    - C-STORE-RSP was NOT sent\r\n\r\n");
    return sent;
}

bool MCGetSCU::WriteFile(const unsigned char* pData, uint64_t nSize, CStringA strSyntax, CDicomFile*& lpFile)
{
    CStringA log;
    const bool stored = WriteFileToDatabase(this, pData, nSize, strSyntax, lpFile, log);
    // Appended whether or not the write succeeded, so the store's own messages reach the log in
    // both cases.
    AppendLogMessage(log);
    return stored;
}

bool MCGetSCU::UpdateDatabase()
{
    std::vector<CDicomFile*> files;
    // GetFileDataArray gives callers the list itself, so entries may have been set to null since.
    for (CDicomFile* file : m_vFileData)
        if (file)
            files.push_back(file);
    // Leaves before m_vReceivedSeries is cleared: with no files, the series of an earlier update
    // stay in place.
    if (files.empty())
        return false;
    std::vector<CStringA> folders;
    CStringA error;
    m_vReceivedSeries.clear();
    if (!UpdateTransferredSeries(this, files, m_vReceivedSeries, folders, error))
    {
        AppendLogMessage("    - The database entry was NOT updated\r\n\r\n");
        InsertLog("The database entry was NOT updated");
        InsertLog(error);
        SetServiceResult("Failed");
        return false;
    }
    AppendLogMessage("    - The database entry was updated\r\n\r\n");
    InsertLog("The database entry was updated");
    // Keeps the grouping by study: two studies with 3 and 1 series give a batch of two lists, 3
    // and 1 long.
    MCTransferredBatch batch;
    for (const std::vector<NSDBReceivedSeries>& study : m_vReceivedSeries)
    {
        std::vector<MCTransferredSeries> series;
        for (const NSDBReceivedSeries& received : study)
        {
            MCTransferredSeries entry;
            entry.m_nSeriesKey = received.m_nSeriesKey;
            entry.m_strStudyInstanceUID = received.m_strStudyInstanceUID;
            entry.m_strSeriesPath = received.m_strSeriesPath;
            entry.m_bFromCMove = true; // a retrieve of this system
            series.push_back(entry);
        }
        batch.push_back(series);
    }
    if (DNL_GetCreateDICOMDIR())
        for (const CStringA& folder : folders)
        {
            InsertLog("Creating DICOMDIR");
            DNL_CreateDICOMDIR(folder, false, false);
            InsertLog("The DICOMDIR was created");
        }
    MCServicePool::AddTransferredSeries(batch);
    InsertLog("");
    return true;
}

// The received file objects go away with the local requester, so the caller learns only whether
// the retrieve succeeded.
bool MCGetSCU::RequestCGet(MCNetJob& job)
{
    MCGetSCU get(job.m_strAETitle, job.m_bTLS);
    bool result = false;
    if (get.Connect(job.m_strHost, job.m_nPort))
    {
        get.SetConnectionStatus("Connected");
        result = get.RequestCGet(job.m_vPresentationContexts, job.m_Identifier);
    }
    MCServicePool::UpdateServiceData(&get);
    // The requester lives on this stack frame, so the pool has to let go of it before the return.
    MCServicePool::RemoveService(&get);
    return result;
}
