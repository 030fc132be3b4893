/*
 * Runs one DICOM association as the accepting side, from the connected socket to the final log
 * lines. The constructor does all the work on the calling thread: it reads and checks the request,
 * sends the acceptance, and stays in ServiceLoop until the peer releases, aborts or is lost. The
 * request structure and m_clAssociationData carry what the peer proposed from GetAAssociateRQ to
 * SendAAssociateAC, and the negotiated contexts then serve the request loop. A process-wide
 * counter limits the associations that run at once, and each object gives its slot back exactly
 * once. The destructor also covers the early exits, so it must cope with an association that was
 * never accepted.
 */
#include "network/MCServiceCP.h"

#include "core/Portability.h"
#include "database/NSSQLServer.h"
#include "file/CDicomFile.h"
#include "network/MCNetCEchoSCP.h"
#include "network/MCNetCFindSCP.h"
#include "network/MCServiceCPLinks.h"
#include "network/MCServicePool.h"
#include "network/NetAnalysis.h"
#include "network/NetGlobals.h"
#include "ui/common/ApplicationIdentity.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

namespace
{
// Shared by the associations of all threads, hence atomic. GetAAssociateRQ raises it and
// ReleaseSlot lowers it; m_bHoldsSlot records whether this object is counted.
std::atomic<unsigned int> g_nRunningAssociations{0};

// A-ASSOCIATE-RJ results, sources and reasons.
constexpr unsigned char RJ_PERMANENT = 1;
// Transient tells the peer that the same request may succeed later. It is used for the association
// limit alone; the other rejections would fail again unchanged.
constexpr unsigned char RJ_TRANSIENT = 2;
// A reason number means something only together with its source. Reason 2 is an unsupported
// application context from the service user, an unsupported protocol version from ACSE, and an
// exceeded local limit from the presentation source.
constexpr unsigned char RJ_SERVICE_USER = 1;
constexpr unsigned char RJ_ACSE = 2;
constexpr unsigned char RJ_PRESENTATION = 3;

// The format must hold exactly one %s and no other conversion, since one text is all that is
// passed.
CStringA Formatted(const char* format, const char* text)
{
    CStringA line;
    line.Format(format, text);
    return line;
}

// localtime_r fills a local structure, so associations on several threads do not overwrite each
// other's time. Years count from 1900 and months from 0: tm_year 124 and tm_mon 0 are printed as
// 2024/01.
CStringA LocalTimeLine(const char* prefix)
{
    const time_t now = time(nullptr);
    struct tm local = {};
    localtime_r(&now, &local);
    CStringA line;
    line.Format("%s: %04d/%02d/%02d %02d:%02d:%02d", prefix, local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                local.tm_hour, local.tm_min, local.tm_sec);
    return line;
}
} // namespace

void MCServiceCPStoreLog::InsertLog(CStringA strText)
{
    m_owner.InsertLog(strText);
}

void MCServiceCPStoreLog::AppendLogMessage(CStringA strText)
{
    // Shown with the response that follows the store at once: no refresh of its own.
    m_owner.m_strLogMessage += strText;
}

// The number includes an association that is just being turned away over the limit, until its
// object gives the slot back.
unsigned int MCServiceCP::RunningAssociations()
{
    return g_nRunningAssociations;
}

// Bytes already read from the socket come in through received and are parsed before anything new.
// m_nInputEnd is taken from m_vInput after the move, so m_vInput must be declared before it in the
// class. A failed negotiation does not throw: the object is then complete with the result
// "Failed", and its destructor does the clean-up. Of pSecurity only null or not null matters here.
MCServiceCP::MCServiceCP(int nSocket, sockaddr_in& peer, char* pSecurity, std::vector<unsigned char> received)
    : MCService(CStringA("")), m_vInput(std::move(received)), m_nInputEnd(m_vInput.size()),
      m_pAssembler(std::make_unique<netanalysis::MessageAssembler>())
{
    AdoptSocket(nSocket); // ours from now on: closed when the association ends
    m_strRole = "SCP";
    m_strServiceResult.Empty();

    // INET_ADDRSTRLEN has room for the longest dotted IPv4 address and its end mark. The zeroed
    // array leaves an empty text should the conversion fail.
    char address[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &peer.sin_addr, address, sizeof address);
    InsertLog(Formatted("Connected with peer %s", address));
    CStringA banner(CStringA('=', 65) + "\r\n");
    banner += g_strApplicationName + " (" + g_strApplicationVersion + ")";
    if (pSecurity != nullptr)
        banner += " TLS";
    banner += " - Message Contents\r\n";
    banner += "=================================================================\r\n\r\n";
    banner += Formatted("# Connected with peer %s\r\n", address);
    AppendLogMessage(banner);
    SetConnectionStatus("Connected");
    InsertLog("The socket was connected\n");

    InsertLog("Receiving A-ASSOCIATE-RQ");
    AppendLogMessage("# Receiving A-ASSOCIATE-RQ...\r\n");
    MCNetAAssociate associate;
    _A_ASSOCIATE_RQ request = {};
    if (!GetAAssociateRQ(associate, request))
    {
        InsertLog("A-ASSOCIATE-RQ was NOT received");
        SetServiceResult("Failed");
        return;
    }
    InsertLog("Sending A-ASSOCIATE-AC");
    if (!SendAAssociateAC(associate, request))
    {
        InsertLog("A-ASSOCIATE-AC was NOT sent");
        SetServiceResult("Failed");
        return;
    }
    InsertLog("A-ASSOCIATE-AC was sent");
    InsertLog("Waiting for service request");
    AppendLogMessage("# Waiting for service request...\r\n");
    // Returns only when the association is over, whatever ended it; the reason is in the service
    // result, not in a return value.
    ServiceLoop();
    // The peer is gone: what is left (the commit of its files) holds no slot of the limit.
    ReleaseSlot();
    TakeQueuedFiles();
}

// May be called repeatedly: the flag lets the count fall once, though both the constructor and the
// destructor call this. An association rejected before it was counted changes nothing.
void MCServiceCP::ReleaseSlot()
{
    if (m_bHoldsSlot)
        g_nRunningAssociations.fetch_sub(1);
    m_bHoldsSlot = false;
}

MCServiceCP::~MCServiceCP()
{
    // Needed for the constructor's early returns, which skip its own release. An association
    // turned away over the limit gives its slot back here.
    ReleaseSlot();
    if (m_nMoveOriginatorID != 0)
        provlinks::DisconnectServices(this, m_nMoveOriginatorID);
    const CStringA finished = LocalTimeLine("Finished at");
    InsertLog(finished);
    AppendLogMessage(finished + "\r\n");
    CStringA totals;
    // The failure count is loaded explicitly because an atomic object cannot go through a variable
    // argument list.
    totals.Format("Total files: %u, failed: %u", m_nTotalFiles, m_nFailedFilesWritten.load());
    InsertLog(totals);
    AppendLogMessage(totals + "\r\n");
    Close();
    DeleteFiles();
}

// Gives one line per context and an indented line per transfer syntax, numbered from 1 again in
// each context. A context with two syntaxes yields three lines. The caller's word tells whether
// the list is what the peer proposed or what was accepted.
CStringA MCServiceCP::ContextListing(const std::vector<MCPresentationContext>& contexts, const char* szWord)
{
    CStringA text;
    CStringA line;
    for (const MCPresentationContext& context : contexts)
    {
        line.Format("    - Presentation Context %d: %s\r\n", context.nID,
                    static_cast<const char*>(context.strAbstractSyntax));
        text += line;
        int n = 1;
        for (const CStringA& syntax : context.vTransferSyntaxes)
        {
            line.Format("        - %s transfer syntax %d: %s\r\n", szWord, n++, static_cast<const char*>(syntax));
            text += line;
        }
    }
    return text;
}

// An index past the end gives null. The pointer leads into the vector, so it is good only until
// files are added or DeleteFiles clears the list.
const NSDBStoredFile* MCServiceCP::GetFileData(unsigned long index) const
{
    return index < m_vcFileData.size() ? &m_vcFileData[index] : nullptr;
}

void MCServiceCP::DeleteFiles()
{
    // Those still with the store writer too: they are stored, but not this association's.
    TakeQueuedFiles();
    m_vcFileData.clear();
}

// True means that the request was parsed, passed the checks and holds a slot. On false the caller
// sends nothing more: a rejection or an abort was already tried here where one was due, and a peer
// that is gone, silent or has aborted gets no answer.
bool MCServiceCP::GetAAssociateRQ(MCNetAAssociate& associate, _A_ASSOCIATE_RQ& request)
{
    std::vector<unsigned char> pdu;
    // The type decides before the body comes: a first PDU that is no request is answered at
    // once, and its body (which may never come) holds no thread.
    const unsigned char* head = nullptr;
    uint64_t headSize = 0;
    // With a limit of 0 this step is after the header alone, so TooLong is as good as Whole for a
    // request that has a body. The result is tested before head[0], because head may still be null
    // when nothing came.
    PDURead read = TakePDU(head, headSize, 0);
    const bool requested = (read == PDURead::Whole || read == PDURead::TooLong) && head[0] == 0x01;
    if (!requested)
        pdu.assign(head, head + headSize);
    else
    {
        // Until the request is whole the time-out setting is the association's timer: a peer
        // that stays silent or stops half-way is cut off, without an answer.
        m_nInputPos -= static_cast<size_t>(headSize);
        read = ReadPDU(pdu, MCNetAAssociate::MAX_ASSOCIATE_PDU_LENGTH);
    }
    if (m_bDebugMode)
        WriteCompleteDumpFile("AAssociateRQ", pdu.empty() ? nullptr : pdu.data(), pdu.size());
    if (read == PDURead::Closed || read == PDURead::TimedOut || read == PDURead::Interrupted)
    {
        NothingReceived(read == PDURead::TimedOut);
        return false;
    }
    CStringA line;
    line.Format("Data was received (size:%d)", static_cast<int>(pdu.size()));
    InsertLog(line);
    // Reached only after the results without a PDU have left above, so there is a first byte to
    // read.
    const unsigned char type = pdu[0];
    if (type != 0x01)
    {
        AppendLogMessage("    - A-ASSOCIATE-RQ was expected, unknown response was received\r\n\r\n");
        if (type == 0x07)
            return false; // the peer gave up: nothing to answer
        // Types up to 0x07 belong to the protocol but are out of place here, others are unknown to
        // it: 0x04, a data PDU, is answered as unexpected, 0x09 as unrecognized. The 2 names the
        // service provider as the source of the abort.
        SendAAbort(2, type <= 0x07 ? ABORT_UNEXPECTED_PDU : ABORT_UNRECOGNIZED_PDU, "an association was not requested");
        return false;
    }
    line.Format("    - I cannot associate (error : %02XH)\r\n\r\n", type);
    if (read == PDURead::TooLong)
    {
        AppendLogMessage(line);
        SendAAbort(2, ABORT_INVALID_PARAMETER, "an A-ASSOCIATE-RQ longer than any");
        return false;
    }
    uint64_t consumed = 0;
    if (!associate.GetAAssociateRQMessage(pdu.data(), pdu.size(), m_bInterrupted, request, m_clAssociationData,
                                          consumed))
    {
        AppendLogMessage(line);
        if (m_bInterrupted)
            return false;
        // Bytes 6 and 7 are the protocol version, high byte first, and bit 0 stands for version 1.
        // With 00 02 the peer does not offer version 1 and gets a rejection; with 00 01 the
        // version is fine, so the fault lies elsewhere and the answer is an abort. The size test
        // keeps a shorter PDU from being read past its end.
        if (pdu.size() >= 8 && (pdu[7] & 0x01) == 0)
            SendAAssociateRJ(RJ_PERMANENT, RJ_ACSE, 2, "protocol version not supported");
        else
            SendAAbort(2, ABORT_INVALID_PARAMETER, "a malformed A-ASSOCIATE-RQ");
        return false;
    }
    // This is the peer's limit for what is sent to it; the limit for what it may send here is kept
    // apart in m_nOwnMaximumLength.
    m_nMaximumLength = m_clAssociationData.m_nMaximumLength;
    InsertLog("A-ASSOCIATE-RQ was parsed");
    // The base was constructed with an empty title, as the peer's name is known only from here on.
    m_strPeerAETitle = m_clAssociationData.m_strCallingAETitle;
    // The whole listing is collected first and appended in one call, which refreshes the activity
    // record once. It comes before the checks below, so a rejected association still shows who
    // asked and for what.
    CStringA text;
    text.Format("# A-ASSOCIATE-RQ was received from AE Title \"%s\" for AE Title \"%s\"\r\n",
                static_cast<const char*>(m_clAssociationData.m_strCallingAETitle),
                static_cast<const char*>(m_clAssociationData.m_strCalledAETitle));
    const CStringA started = LocalTimeLine("Started at");
    InsertLog(started);
    text += started + "\r\n";
    CStringA event;
    event.Format("A-ASSOCIATE-RQ was received from AE Title \"%s\" for AE Title \"%s\"",
                 static_cast<const char*>(m_clAssociationData.m_strCallingAETitle),
                 static_cast<const char*>(m_clAssociationData.m_strCalledAETitle));
    InsertLog(event);
    text += ContextListing(m_clAssociationData.m_vPresentationContexts, "Proposed");
    text += "\r\n";
    AppendLogMessage(text);

    if (m_clAssociationData.m_strApplicationContext != MCNetAAssociate::APPLICATION_CONTEXT)
    {
        SendAAssociateRJ(RJ_PERMANENT, RJ_SERVICE_USER, 2, "application context name not supported");
        return false;
    }
    // An AE title of spaces only names nobody.
    if (m_clAssociationData.m_strCallingAETitle.IsEmpty())
    {
        SendAAssociateRJ(RJ_PERMANENT, RJ_SERVICE_USER, 3, "calling AE title of spaces only");
        return false;
    }
    // Tested whether or not the title check is switched on: an empty called title is refused even
    // by a node that accepts every name.
    if (m_clAssociationData.m_strCalledAETitle.IsEmpty())
    {
        SendAAssociateRJ(RJ_PERMANENT, RJ_SERVICE_USER, 7, "called AE title of spaces only");
        return false;
    }
    if (DNL_GetCheckCalledAETitle())
    {
        // Spaces around a configured title do not count, so " NODE " matches a called title of
        // "NODE". The comparison is otherwise exact, upper and lower case included.
        CStringA own = DNL_GetAETitle();
        own.Trim();
        if (m_clAssociationData.m_strCalledAETitle != own)
        {
            SendAAssociateRJ(RJ_PERMANENT, RJ_SERVICE_USER, 7, "called AE title not recognised");
            return false;
        }
    }
    // A slot of the limit is taken once the request is whole, and held while the peer is
    // connected.
    g_nRunningAssociations.fetch_add(1);
    m_bHoldsSlot = true;
    // Counting before comparing keeps two associations that arrive together from both taking the
    // last slot. The count includes this one: with a limit of 10 the tenth passes and the eleventh
    // is rejected.
    if (g_nRunningAssociations > DNL_GetMaxAssociations())
    {
        SendAAssociateRJ(RJ_TRANSIENT, RJ_PRESENTATION, 2, "local limit exceeded");
        return false;
    }
    return true;
}

// The contexts in m_clAssociationData are the proposed ones before CreateAAssociateAC and the
// accepted ones after it, so the listing must follow that call. False means that no acceptance
// could be built or that it was not sent completely.
bool MCServiceCP::SendAAssociateAC(MCNetAAssociate& associate, _A_ASSOCIATE_RQ& request)
{
    associate.m_nMaximumLength = DNL_GetMaxPDULength();
    // What a C-GET may send back decides the syntaxes of its storage contexts. The stored images
    // are asked about only when compressed syntaxes may be accepted: only then can the answer
    // change a choice.
    for (const MCPresentationContext& context : m_clAssociationData.m_vPresentationContexts)
        if (DNL_GetAcceptCompressed() && (context.strAbstractSyntax == "1.2.840.10008.5.1.4.1.2.1.3" ||
                                          context.strAbstractSyntax == "1.2.840.10008.5.1.4.1.2.2.3"))
        {
            // The two identifiers are the Patient Root and Study Root retrieve classes of C-GET.
            // The list must be filled before CreateAAssociateAC, which receives it with the
            // association data.
            for (const std::string& sopClass : DBClassesWithoutEncapsulatedForm())
                m_clAssociationData.m_vNativeRetrieveClasses.emplace_back(sopClass.c_str());
            // One C-GET context is enough: a peer that proposes both classes must not have the
            // list added twice.
            break;
        }
    std::unique_ptr<MCNetData> ac(associate.CreateAAssociateAC(request, m_clAssociationData));
    if (!ac || ac->GetDataSize() == 0)
        return false;
    m_nOwnMaximumLength = associate.m_nMaximumLength;
    CStringA text("# Sending A-ASSOCIATE-AC...\r\n");
    text += ContextListing(m_clAssociationData.m_vPresentationContexts, "Accepted");
    text += "\r\n";
    m_strLogMessage += text;
    const long size = static_cast<long>(ac->GetDataSize());
    // Send reports either the full size or 0, so comparing with the size is the whole success
    // test.
    if (Send(ac->GetData(), size, 0) == size)
    {
        m_strLogMessage += "    - A-ASSOCIATE-AC was sent\r\n\r\n";
        InsertLog(Formatted("Associated with AE Title \"%s\"", m_clAssociationData.m_strCallingAETitle));
        // Adds no text, but refreshes the activity record, which the lines added directly to
        // m_strLogMessage above did not do.
        AppendLogMessage("");
        return true;
    }
    AppendLogMessage("    - A-ASSOCIATE-AC was NOT sent\r\n\r\n");
    return false;
}

// False also when the socket is already closed, in which case nothing is logged. The PDU has a
// fixed size of 10 bytes: a 6-byte header and 4 reserved bytes.
bool MCServiceCP::SendAReleaseAC()
{
    if (GetSocket() <= 0)
        return false;
    m_strLogMessage += "# Sending A-RELEASE-AC...\r\n";
    unsigned char pdu[10];
    CreateAReleasePDU(0x06, pdu);
    const bool sent = Send(pdu, sizeof pdu, 0) == static_cast<long>(sizeof pdu);
    AppendLogMessage(sent ? "    - A-RELEASE-AC was sent\r\n\r\n" : "    - A-RELEASE-AC was NOT sent\r\n\r\n");
    return sent;
}

// Only logs and marks the association; the caller must still send the status response or the
// abort. Clearing m_bResult lasts, so a later orderly release reports "Failed" instead of
// "Succeeded". A data set that cannot be decoded is left out of the listing.
void MCServiceCP::Unsupported(MCNetFieldArray& command, MCNetData* data, bool bWithListings)
{
    const char* calling = m_clAssociationData.m_strCallingAETitle;
    CStringA event;
    event.Format("Unsupported service request (%XH) was received from AE Title \"%s\"", m_nCommandField, calling);
    InsertLog(event);
    if (bWithListings)
    {
        if (command.GetFieldCount() > 0)
            m_strLogMessage += command.ToString() + "\r\n";
        MCNetFieldArray dataSet;
        if (data && data->GetDataSize() > 0 &&
            dataSet.FillFromBuffer(m_nSyntax, data->GetData(), static_cast<unsigned long>(data->GetDataSize())) &&
            dataSet.GetFieldCount() > 0)
            m_strLogMessage += dataSet.ToString() + "\r\n";
    }
    CStringA line;
    line.Format("    - Unsupported service request (%XH) was received from AE Title \"%s\"\r\n\r\n", m_nCommandField,
                calling);
    m_strLogMessage += line;
    m_bResult = false;
    SetServiceResult("Unsupported");
}

// Handles one request per round, in the order of arrival. A failed C-ECHO, C-FIND, C-MOVE, C-GET,
// C-STORE or status response ends the loop through next, since the peer would wait in vain for the
// answer; a service that is merely unsupported is answered and the association goes on.
void MCServiceCP::ServiceLoop()
{
    // Points into the string of m_clAssociationData, which must therefore stay unchanged while the
    // loop runs.
    const char* calling = m_clAssociationData.m_strCallingAETitle;
    MCNetFieldArray command;
    for (;;)
    {
        if (m_bInterrupted)
            return;
        // Taken before the request is read, so the time given to ServeCStore includes waiting for
        // the message and receiving it.
        const uint64_t roundStart = GetTickCount64();
        MCNetData* data = nullptr;
        if (!GetServiceRQ(command, data))
        {
            // Nothing owns the data set yet on this path; deleting null does no harm.
            delete data;
            return;
        }
        std::unique_ptr<MCNetData> owned(data);
        // This is the Message ID, a two-byte number. A C-CANCEL carries the ID of the message it
        // refers to in another element, so it leaves m_nMessageID as it was.
        if (const MCNetField* id = command.GetField(0x0000, 0x0110); id && id->GetDataSize() == 2)
            m_nMessageID = static_cast<unsigned short>(id->ToULong());

        // Logs the request for the services that share this form. The header differs by caller
        // because the line is a detail of the step "Waiting for service request".
        auto received = [&](const char* name, const char* header)
        {
            CStringA line;
            line.Format("%s-RQ was received from AE Title \"%s\"", name, calling);
            InsertLog(line);
            line.Format("%s%s-RQ was received from AE Title \"%s\"\r\n", header, name, calling);
            m_strLogMessage += line;
            if (command.GetFieldCount() > 0)
                m_strLogMessage += command.ToString() + "\r\n";
            InsertLog(Formatted("Sending %s-RSP", name));
        };
        auto failed = [&](const char* name)
        {
            InsertLog(Formatted("%s-RSP was NOT sent", name));
            // A time-out already said why the service failed.
            if (m_strServiceResult != "Failed (time out)")
                SetServiceResult("Failed");
        };

        bool next = true;
        switch (m_nRequestType)
        {
            case SERVICE_A_ABORT:
                InsertLog(Formatted("A-ABORT-RQ was received from AE Title \"%s\"", calling));
                m_strLogMessage += Formatted("# A-ABORT-RQ was received from AE Title \"%s\"\r\n\r\n", calling);
                SetServiceResult("Aborted");
                return;
            case SERVICE_A_RELEASE:
                InsertLog(Formatted("A-RELEASE-RQ was received from AE Title \"%s\"", calling));
                m_strLogMessage += Formatted("# A-RELEASE-RQ was received from AE Title \"%s\"\r\n\r\n", calling);
                InsertLog("Sending A-RELEASE-AC");
                if (SendAReleaseAC())
                {
                    InsertLog("A-RELEASE-AC was sent");
                    // An orderly release alone is not success: one unsupported request earlier in
                    // the association has cleared m_bResult and makes this "Failed".
                    SetServiceResult(m_bResult ? "Succeeded" : "Failed");
                }
                else
                {
                    InsertLog("A-RELEASE-AC was NOT sent");
                    SetServiceResult("Failed");
                }
                return;
            case SERVICE_C_ECHO:
                received("C-ECHO", "    - ");
                m_strLogMessage += "# Sending C-ECHO-RSP...\r\n";
                next = SendCEchoRSP(command);
                next ? InsertLog("C-ECHO-RSP was sent") : failed("C-ECHO");
                break;
            case SERVICE_C_FIND:
                received("C-FIND", "    - ");
                next = SendCFindRSP(command, owned.get());
                next ? InsertLog("C-FIND-RSP was sent") : failed("C-FIND");
                break;
            case SERVICE_C_MOVE:
            {
                received("C-MOVE", "    - ");
                // The data set leaves the unique_ptr before the call, and the delete afterwards
                // frees whatever the pointer then holds, null included. Keeping it in owned as
                // well would free it twice.
                MCNetData* moved = owned.release();
                next = SendCMoveRSP(command, moved);
                delete moved;
                next ? InsertLog("C-MOVE-RSP was sent") : failed("C-MOVE");
                break;
            }
            case SERVICE_C_GET:
            {
                received("C-GET", "    - ");
                MCNetData* got = owned.release();
                // The negotiated contexts go along because C-GET returns its images over this same
                // association, so each must fit a context accepted at the start.
                next = SendCGetRSP(command, m_clAssociationData.m_vPresentationContexts, got);
                delete got;
                next ? InsertLog("C-GET-RSP was sent") : failed("C-GET");
                break;
            }
            case SERVICE_C_STORE:
            {
                MCNetData* stored = owned.release();
                next = ServeCStore(command, stored, roundStart);
                delete stored;
                break;
            }
            case SERVICE_C_CANCEL:
                // Nothing of this peer runs now (a cancel that comes after the final response,
                // or for another message): there is nothing to answer and the association goes on.
                InsertLog(Formatted("C-CANCEL-RQ was received from AE Title \"%s\"", calling));
                m_strLogMessage += Formatted(
                    "# C-CANCEL-RQ was received from AE Title \"%s\" while nothing ran: ignored\r\n\r\n", calling);
                break;
            case SERVICE_N_ACTION:
            {
                // A commitment answers for the files stored so far: their rows first.
                TakeQueuedFiles();
                MCNetData* nData = owned.release();
                SendNResponse(command, nData);
                delete nData;
                break;
            }
            case SERVICE_N_CREATE:
            case SERVICE_N_DELETE:
            case SERVICE_N_SET:
            case SERVICE_N_GET:
                if (!provlinks::EnablePrintSCP())
                {
                    // The print services are off: their SOP classes are not supported here.
                    Unsupported(command, owned.get(), false);
                    // The refusal is a normal response, so the peer may go on with other services;
                    // only a failure to send it ends the loop.
                    next = SendStatusResponse(command, 0x0122);
                    break;
                }
                {
                    MCNetData* nData = owned.release();
                    SendNResponse(command, nData);
                    delete nData;
                }
                break;
            case SERVICE_N_EVENT_REPORT:
                // This node receives no event reports: the operation is not recognised.
                Unsupported(command, owned.get(), true);
                next = SendStatusResponse(command, 0x0211);
                break;
            default:
                // No response can be built for a command we do not know: the association ends
                // with an A-ABORT, never a bare close.
                Unsupported(command, owned.get(), true);
                // Source 2 with reason 0 is an abort by the service provider without a stated
                // reason.
                SendAAbort(2, 0, "an unknown command");
                return;
        }
        if (!next)
            return;
        // The field array is reused, so elements of this request must not survive into the next:
        // an old Message ID could otherwise be taken for the new one.
        command.Clear();
    }
}
