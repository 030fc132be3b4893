/*
 * Answers the requests a peer sends over an association: C-ECHO, C-FIND, C-STORE and the N
 * services, plus the status-only refusals. ServeCStore checks a received data set and passes it
 * through SendCStoreRSP to WriteFile, which hands its bytes to the store's queue. Later
 * UpdateDatabase collects the queue's results with TakeQueuedFiles, records them and reports the
 * studies; ForwardFiles can then send the same list, m_vcFileData, to another host. The methods
 * share the log text, the file counters and the flags m_bListFile, m_bFilesWritten and m_bResult,
 * which a failure at one step leaves for the later ones.
 */
#include "network/MCServiceCP.h"

#include "core/Portability.h"
#include "dicom/CDicom.h"
#include "dicom/CDicomTag.h"
#include "file/CDicomFile.h"
#include "network/MCNetCEchoSCP.h"
#include "network/MCNetCFindSCP.h"
#include "network/MCNetCStoreSCP.h"
#include "network/MCNetMessage.h"
#include "network/MCNetNCreateSCP.h"
#include "network/MCNetNGetSCP.h"
#include "network/MCServiceCPLinks.h"
#include "network/MCServicePool.h"
#include "network/NetAnalysis.h"
#include "network/NetJobQueue.h"

#include <memory>
#include <utility>

namespace
{
// Sends a whole message; false when it could not be built or not all of it went out.
bool SendWhole(MCService& service, MCNetData* message)
{
    // Takes ownership first, so the message is freed on each return and callers must not touch it
    // afterwards.
    std::unique_ptr<MCNetData> owned(message);
    if (!owned || owned->GetDataSize() == 0)
        return false;
    const long size = static_cast<long>(owned->GetDataSize());
    // A partial send counts as a failure, since the peer would be left with a truncated message.
    return service.Send(owned->GetData(), size, 0) == size;
}

// The first line of a stored file's entry in the log.
CStringA StoreRequestLine(const char* calling)
{
    CStringA line;
    line.Format("# C-STORE-RQ was received from AE Title \"%s\"\r\n", calling);
    return line;
}

// An empty list gives no text at all, not even the blank line that otherwise closes a listing.
CStringA Listing(MCNetFieldArray& list)
{
    return list.GetFieldCount() > 0 ? list.ToString() + "\r\n" : CStringA("");
}

// Fills list from the received bytes in the given encoding. The list is cleared first, so null or
// empty data leaves it empty rather than holding older fields; the callers here go on with
// whatever was decoded.
bool DecodeDataSet(MCNetData* data, unsigned char syntax, MCNetFieldArray& list)
{
    list.Clear();
    return data && data->GetDataSize() > 0 &&
           list.FillFromBuffer(syntax, data->GetData(), static_cast<unsigned long>(data->GetDataSize()));
}
} // namespace

// Answers a request with a status and no data set, built straight from the request's command
// fields. The return value tells whether the response went out, not whether the request was
// served.
bool MCServiceCP::SendStatusResponse(const MCNetFieldArray& request, unsigned short status)
{
    // The pairs below are tried in order and a target already filled is left alone. A request with
    // both 0002H and 0003H therefore keeps the value of 0002H, while one with only 0003H has it
    // copied to 0002H.
    MCNetFieldArray response;
    // N requests name their instance as "requested", the response as "affected".
    for (const auto& [from, to] : {std::pair<unsigned short, unsigned short>{0x0002, 0x0002},
                                   {0x0003, 0x0002},
                                   {0x1000, 0x1000},
                                   {0x1001, 0x1000}})
        if (const MCNetField* field = request.GetField(0x0000, from);
            field && field->GetDataSize() > 0 && !response.GetField(0x0000, to))
        {
            // Works on a copy, because the request is still the caller's. The element number
            // changes before the VR name and description are set, so that these belong to the new
            // tag.
            MCNetField copy(*field);
            copy.m_nElement = to;
            copy.SetVRName();
            copy.SetDescription();
            response.AddReplace(copy);
        }
    // The high bit turns a request's command into its response: C-STORE-RQ 0001H becomes 8001H,
    // N-GET-RQ 0110H becomes 8110H.
    netmessage::SetUS(response, 0x0100, static_cast<unsigned short>(m_nCommandField | 0x8000));
    // The peer pairs the response with its request by this number. It is copied only when the
    // field has the two bytes of a US value.
    if (const MCNetField* id = request.GetField(0x0000, 0x0110); id && id->GetDataSize() == 2)
        netmessage::SetUS(response, 0x0120, static_cast<unsigned short>(id->ToULong()));
    // 0101H declares that no data set follows; a peer told otherwise would wait for one.
    netmessage::SetUS(response, 0x0800, 0x0101);
    netmessage::SetUS(response, 0x0900, status);
    // Must come after the last field is set, because the group length counts the bytes of the
    // others.
    netmessage::SetGroupLength(response);
    std::vector<unsigned char> out;
    netmessage::AppendMessage(out, response, 0, m_nContextID, netmessage::CONTROL_COMMAND, m_nMaximumLength);
    CStringA line;
    line.Format("    - The request was refused (status %04XH)\r\n", status);
    m_strLogMessage += line;
    if (!SendWhole(*this, netmessage::ToNetData(out)))
    {
        AppendLogMessage("    - The response was NOT sent\r\n\r\n");
        return false;
    }
    AppendLogMessage("    - The response was sent\r\n" + Listing(response));
    return true;
}

// The builder fills response with the fields it sent, for the log. SendWhole takes the message
// over, so nothing is left to free here.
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

// Answers a query with one pending response per match and then one final response that carries the
// outcome. The final one also goes out for a refused or canceled query, since the peer waits for
// it; false means that the connection ended or a send failed.
bool MCServiceCP::SendCFindRSP(MCNetFieldArray request, MCNetData* data)
{
    MCNetFieldArray identifier;
    DecodeDataSet(data, m_nSyntax, identifier);
    m_strLogMessage += Listing(identifier);
    // Group lengths describe the encoding and are not search keys, so they go before the search,
    // but after the identifier was listed as received.
    identifier.RemoveGroupLength();
    std::vector<MCNetFieldArray> matches;
    // A caller that may not query gets the final response alone, refused (not authorized).
    unsigned short status = 0x0124;
    if (!RefusedCaller())
    {
        AppendLogMessage("    - Searching Database\r\n");
        status = SearchDatabase(identifier, matches, &m_nSocket);
    }
    // A search can take a while, so the connection is tested again before an answer is built.
    if (!IsConnected())
        return false;
    if (status != 0x0000)
    {
        CStringA line;
        line.Format("    - The query was refused (status %04XH)\r\n", status);
        m_strLogMessage += line;
    }
    m_strLogMessage += "    - Creating C-FIND-RSP message\r\n";
    // Each match goes out as soon as it is encoded, and what the peer sent meanwhile is read
    // between them, so that a C-CANCEL-RQ ends the answer with the cancel status.
    MCNetCFindSCP builder(m_nMaximumLength);
    CStringA text;
    // With status other than 0000H the loop ends before its first send. If the peer cancels after
    // the first of three matches, one pending response has gone out, status becomes FE00H and the
    // other two are dropped.
    for (MCNetFieldArray& match : matches)
    {
        if (status != 0x0000)
            break;
        if (CancelRequested())
        {
            status = 0xFE00;
            break;
        }
        MCNetFieldArray pending;
        if (!SendWhole(*this, builder.CreatePendingRSP(m_nSyntax, request, match, m_nContextID, pending)))
        {
            AppendLogMessage(text + "    - C-FIND-RSP was NOT sent\r\n\r\n");
            return false;
        }
        // The listing is gathered in text and reaches the log once at the end or at a failed send,
        // not once per match.
        text += pending.ToString() + match.ToString() + "\r\n";
    }
    // Looks once more after the loop, for a cancel that came while the last match was being sent
    // or when there were no matches.
    if (status == 0x0000 && CancelRequested())
        status = 0xFE00;
    if (status == 0xFE00)
        text += "    - The query was canceled by the peer (status FE00H)\r\n";
    MCNetFieldArray finalResponse;
    if (!SendWhole(*this, builder.CreateFinalRSP(request, m_nContextID, finalResponse, status)))
    {
        AppendLogMessage(text + "    - C-FIND-RSP was NOT sent\r\n\r\n");
        return false;
    }
    text += Listing(finalResponse);
    text += "    - C-FIND-RSP was sent\r\n\r\n";
    AppendLogMessage(text);
    return true;
}

// Logs an N request, builds the response that fits m_nRequestType and sends it. The caller's data
// is decoded, freed and set to null here; m_bResult tells whether the response was sent.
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
    // Stands for a request type that is not in the table, so name is valid for the Format calls
    // below.
    const char* name = "N-ACTION";
    for (const auto& entry : Names)
        if (entry.kind == m_nRequestType)
            name = entry.name;
    CStringA line;
    line.Format("# %s-RQ was received from AE Title \"%s\"\r\n", name,
                static_cast<const char*>(m_clAssociationData.m_strCallingAETitle));
    m_strLogMessage += line + Listing(request);

    // The data set is encoded in the syntax accepted for its own presentation context, which can
    // differ from one context to the next.
    const unsigned char syntax = SyntaxCode(ContextTransferSyntax(m_nContextID));
    MCNetFieldArray requestData;
    DecodeDataSet(data, syntax, requestData);
    m_strLogMessage += Listing(requestData);
    // requestData holds the decoded fields from here on. The pointer is a reference to the
    // caller's, so setting it to null prevents a second delete.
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
            // m_bFilesWritten goes into the answer: it is cleared when a file of a C-STORE was
            // refused or not stored. A failure in the queue clears it only once TakeQueuedFiles
            // has run.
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
            // The new instance's UID is kept in the member, so it outlives this call and the local
            // buffer.
            m_strCreatedUID = uid;
            // The builder starts from the attributes the peer sent, and responseData is what the
            // log lists afterwards.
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

// Serves one C-STORE request: logs it, refuses it or has it stored, and answers. It consumes both
// command and data. True means that a response was sent, which includes a refusal; whether the
// file was stored shows in m_bResult and the counters.
bool MCServiceCP::ServeCStore(MCNetFieldArray& command, MCNetData*& data, uint64_t nRoundStart)
{
    const char* calling = m_clAssociationData.m_strCallingAETitle;
    m_strService = "C-STORE";
    CStringA line;
    // InsertLog keeps its lines only in debug mode: the per-file ones are not formatted otherwise.
    if (m_bDebugMode)
    {
        line.Format("C-STORE-RQ was received from AE Title \"%s\"", calling);
        InsertLog(line);
    }
    // A file that is not listed comes into the log only when it is not stored.
    if (m_bListFile)
        m_strLogMessage += StoreRequestLine(calling) + Listing(command);
    // Element 1031H is the message ID of the C-MOVE that caused this C-STORE. If ConnectServices
    // finds a match for it, m_bFromCMove is set, and UpdateDatabase passes that on with the
    // received series.
    if (const MCNetField* originator = command.GetField(0x0000, 0x1031); originator && originator->GetDataSize() == 2)
    {
        m_nMoveOriginatorID = static_cast<unsigned short>(originator->ToULong());
        if (provlinks::ConnectServices(this, m_nMoveOriginatorID))
        {
            m_bFromCMove = true;
            line.Format("    - Response to C-MOVE-RQ (Message ID: \"%XH\")\r\n", m_nMoveOriginatorID);
            if (m_bListFile)
                m_strLogMessage += line;
        }
    }
    // A data set of another class than its context's abstract syntax is not stored: the
    // peer negotiated nothing for it.
    CStringA sopClass = command.GetField(0x0000, 0x0002) ? command.GetField(0x0000, 0x0002)->ToString() : CStringA();
    // Both UIDs are trimmed before they are compared, so surrounding blanks do not make equal
    // classes differ. If no context has this number, abstractSyntax stays empty and a data set
    // that names a class is refused.
    sopClass.Trim();
    CStringA abstractSyntax;
    for (const MCPresentationContext& context : m_clAssociationData.m_vPresentationContexts)
        if (context.nID == m_nContextID)
            abstractSyntax = context.strAbstractSyntax;
    abstractSyntax.Trim();
    // Starts from the status already noted for this data set; a class mismatch below replaces it
    // with 0122H.
    unsigned short refusal = m_nDataSetStatus;
    if (sopClass != abstractSyntax)
    {
        if (!m_bListFile)
        {
            // Listed now, as every file that is refused.
            m_strLogMessage += StoreRequestLine(calling) + Listing(command);
            m_bListFile = true;
        }
        line.Format("    - The SOP class %s is not that of presentation context %u (%s)\r\n",
                    static_cast<const char*>(sopClass), m_nContextID, static_cast<const char*>(abstractSyntax));
        m_strLogMessage += line;
        InsertLog("The data set's SOP class is not its presentation context's");
        refusal = 0x0122;
    }
    // Refused data sets are not stored: the peer hears why.
    if (refusal != 0)
    {
        if (!m_bListFile)
        {
            m_strLogMessage += StoreRequestLine(calling) + Listing(command);
            m_bListFile = true;
        }
        // The store is not reached on this path, so the data is freed here and the caller's
        // pointer cleared.
        delete data;
        data = nullptr;
        // A refused file counts as received and as failed, just as one that the store turns down.
        ++m_nTotalFiles;
        ++m_nFailedFilesWritten;
        m_bFilesWritten = false;
        m_bResult = false;
        SetServiceResult("Failed");
        return SendStatusResponse(command, refusal);
    }
    InsertLog("Sending C-STORE-RSP");
    // The command is not needed after this: it becomes the response.
    if (!SendCStoreRSP(std::move(command), data))
    {
        InsertLog("The C-STORE-RSP was NOT sent");
        SetServiceResult("Failed");
        return false;
    }
    // SendCStoreRSP switches m_bListFile on when it could not store a file, so such a file gets
    // here even if it was not listed at first. The response did go out, so the method still
    // returns true.
    if (!m_bFilesWritten && m_bListFile)
    {
        InsertLog("Some files were not received correctly");
        const CStringA rule(CStringA('=', 42));
        m_strLogMessage += "\r\n" + rule + "\r\n### Some files were not received correctly\r\n" + rule + "\r\n\r\n";
        SetServiceResult("Failed");
        m_bResult = false;
    }
    InsertLog("C-STORE-RSP was sent");
    const int elapsed = static_cast<int>(GetTickCount64() - nRoundStart);
    if (!m_bListFile)
    {
        // Counted for the single summary line that UpdateDatabase writes.
        ++m_nUnlistedFiles;
        return true;
    }
    line.Format("    - Total file time %d ms\r\n\r\n", elapsed);
    m_strLogMessage += line;
    if (m_bDebugMode)
    {
        line.Format("# Total file time %d ms\n\n", elapsed);
        InsertLog(line);
    }
    return true;
}

// Hands the received bytes to the store's queue. True means that the store accepted them; failures
// found later come back through TakeQueuedFiles.
bool MCServiceCP::WriteFile(MCNetData* data, CStringA strTransferSyntax, CDicomFile*& file)
{
    file = nullptr;
    // Preset to out of resources, so a data set that never reaches the store, such as a null one,
    // is still answered with a failure status.
    m_nStoreStatus = 0xA700;
    m_strStoreComment.clear();
    m_strUnlistedLog.Empty();
    // The cast gives both branches the same type, so log refers to the chosen member itself and
    // not to a temporary whose lines would be lost.
    CStringA& log = m_bListFile ? static_cast<CStringA&>(m_strLogMessage) : m_strUnlistedLog;
    // A file not listed leaves its lines in the log only when it is not stored. The store takes
    // the received block over: the data set is read where it was received.
    unsigned char* bytes = data ? data->m_pData : nullptr;
    const uint64_t size = data ? data->m_nDataSize : 0;
    // Detaches the block from its holder. The store owns the bytes now, and SendCStoreRSP still
    // passes the holder to Recycle, which must not find them there.
    if (data)
        data->m_pData = nullptr, data->m_nDataSize = 0;
    const bool stored =
        data && DBQueueFileToDatabase(m_bListFile ? &m_clStoreLog : nullptr, bytes, size, strTransferSyntax, m_pQueued,
                                      log, &m_nStoreStatus, &m_strStoreComment, m_bListFile, true);
    if (!stored)
        ++m_nFailedFilesWritten;
    return stored;
}

// Moves the queue's finished files into m_vcFileData and adds its failures to the totals. If
// WriteFile had counted one failure and the queue reports two more, m_nFailedFilesWritten ends at
// three.
void MCServiceCP::TakeQueuedFiles()
{
    if (m_pQueued->m_nLast == 0)
        return;
    CStringA log;
    unsigned int failed = 0;
    m_pQueued->Take(m_vcFileData, log, failed);
    if (failed == 0)
        return;
    m_nFailedFilesWritten += failed;
    m_bFilesWritten = false;
    m_bResult = false;
    AppendLogMessage(log);
    SetServiceResult("Failed");
}

// Stores the data set first and answers afterwards, so the response carries the real outcome. True
// means that the response was sent, not that the file was stored.
bool MCServiceCP::SendCStoreRSP(MCNetFieldArray request, MCNetData*& data)
{
    // Measured before WriteFile, which takes the bytes out of data and leaves its size at zero.
    const double megabytes = data ? static_cast<double>(data->GetDataSize()) / 1048576.0 : 0.0;
    // Made for a listed file, and for one not listed once it is not stored.
    auto sizeLine = [megabytes]
    {
        CStringA line;
        line.Format("    - File Size: %.2fMB\r\n", megabytes);
        return line;
    };
    if (m_bListFile)
        m_strLogMessage += sizeLine();
    CDicomFile* file = nullptr;
    const bool bStored = WriteFile(data, m_strTransferSyntax, file);
    if (!bStored)
    {
        m_bFilesWritten = false;
        // A file that was not stored is listed whatever the log's length.
        if (!m_bListFile)
        {
            // The request must be listed here, as it is moved into the response further down.
            // m_strUnlistedLog holds what the store wrote while the file was not listed.
            m_strLogMessage += StoreRequestLine(m_clAssociationData.m_strCallingAETitle) + Listing(request) +
                               sizeLine() + m_strUnlistedLog;
            m_strUnlistedLog.Empty();
            m_bListFile = true;
        }
    }
    else
        ++m_nAcceptedFiles;
    delete file;
    ++m_nTotalFiles;
    CStringA line;
    line.Format("File %u was received (file size: %.2f MBytes)", m_nAcceptedFiles, megabytes);
    m_strServiceResult = line;
    // The emptied holder goes back to the assembler for reuse, and the caller's pointer is cleared
    // so that it is not freed there as well.
    m_pAssembler->Recycle(data);
    data = nullptr;
    if (m_bListFile)
        m_strLogMessage += "\r\n    - Sending C-STORE-RSP...\r\n"; // the send refreshes
    MCNetFieldArray response;
    // A data set that was not stored is answered with the store's status: A900H for one the
    // archive cannot hold as it is, C000H for one it cannot read, A700H (out of resources) only
    // when storing itself failed, so the peer knows whether a retry can help.
    const unsigned short status = bStored ? 0x0000 : (m_nStoreStatus == 0x0000 ? 0xA700 : m_nStoreStatus);
    MCNetData* message = MCNetCStoreSCP(m_nMaximumLength)
                             .CreateCStoreRSP(std::move(request), m_nContextID, response, status,
                                              bStored ? std::string() : m_strStoreComment);
    if (!message)
        return false;
    if (SendWhole(*this, message))
    {
        if (m_bListFile)
            AppendLogMessage("    - C-STORE-RSP was sent\r\n" + Listing(response));
        return true;
    }
    if (!m_bListFile)
    {
        // Lists the response, because the request's fields were moved away when it was built.
        m_strLogMessage += StoreRequestLine(m_clAssociationData.m_strCallingAETitle) + Listing(response);
        m_bListFile = true;
    }
    AppendLogMessage("    - C-STORE-RSP was NOT sent\r\n\r\n");
    return false;
}

// Records the files received so far in the database. False means that nothing new was recorded,
// either because there were no files or because the update failed; only the second sets m_bResult
// to false.
bool MCServiceCP::UpdateDatabase()
{
    if (m_nUnlistedFiles > 0)
    {
        CStringA line;
        line.Format("# %u further files were stored: they are counted, not listed\r\n\r\n", m_nUnlistedFiles);
        AppendLogMessage(line);
        m_nUnlistedFiles = 0;
    }
    // Must run before the test for an empty list, since it is what brings the queued files into
    // m_vcFileData.
    TakeQueuedFiles();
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
        // One DICOMDIR is made per folder the update touched, and only after the database holds
        // the files.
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

// Sends the files to the configured forwarding host. It works on m_vcFileData, so TakeQueuedFiles
// must have run, as it does in UpdateDatabase.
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

// Builds one C-STORE job from the received files and queues it. True means that the job was
// accepted, not that the files have arrived.
bool MCServiceCP::ForwardFiles(CStringA strSourceAETitle, CStringA strDestinationAETitle, CStringA strHost,
                               unsigned int nPort, bool bTLS)
{
    // A destination equal to the source is turned down, as the files would go straight back to
    // their sender.
    if (m_vcFileData.empty() || strDestinationAETitle.IsEmpty() || strHost.IsEmpty() || nPort == 0 ||
        strDestinationAETitle == strSourceAETitle)
        return false;
    // The destination must answer a C-ECHO first, so no files are opened for a host that is not
    // there.
    if (!provlinks::RequestCEcho(strDestinationAETitle, strHost, nPort, bTLS))
        return false;
    auto job = std::make_unique<MCNetJob>();
    for (const NSDBStoredFile& stored : m_vcFileData)
    {
        // A C-STORE request must name both class and instance, so a file without them is skipped
        // and the rest still go.
        if (stored.sopClass.empty() || stored.sopInstance.empty())
            continue;
        // As stored: the job decodes a file only for another encoding.
        const CStringA path(stored.path.c_str());
        auto file = std::make_unique<CDicomFile>();
        if (!file->ReadFileForSerialization(path, false))
            continue;
        MCNetFile entry;
        entry.strSOPClassUID = stored.sopClass.c_str();
        entry.strSOPInstanceUID = stored.sopInstance.c_str();
        entry.strTransferSyntaxUID = file->GetTransferSyntax();
        entry.strFilePath = path;
        // Ownership passes to the job's entry. Until this point the unique_ptr frees the file, as
        // it does when reading fails.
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
    // Runs after all files are in the job, so that the contexts proposed cover each class and
    // encoding in it.
    for (const MCNetFile& file : job->m_vFiles)
        NetAddFileContext(*job, file);
    return provlinks::AddNetJob(job.release());
}
