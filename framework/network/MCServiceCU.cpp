/*
 * Opens a connection to a peer, negotiates an association, waits for responses and releases it
 * again, as the requesting side. The order is Connect, OpenAssociation, the service's own
 * messages, then ReleaseWithOutcome or RequestARelease. Both the association and the release wait
 * in WaitForResponse, which collects bytes, watches for aborts and stalled PDUs, and lets a parser
 * passed by the caller decide when the answer is complete. Failures leave a readable reason in
 * m_strFailureReason, and the destructor keeps the final text per thread for LastFailure.
 */
#include "network/MCServiceCU.h"

#include "core/Portability.h"
#include "network/MCNetAAssociate.h"
#include "network/MCServicePool.h"
#include "network/NetGlobals.h"
#include "network/NetSettings.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>

namespace
{
constexpr long RECEIVE_CHUNK = 16384;
// Bounds only the TCP connect. The time-out passed to Connect applies to sending and receiving
// afterwards.
constexpr int CONNECT_WAIT_MS = 5000;

CStringA Rule(int count)
{
    return CStringA('=', count);
}

// Writes the low 16 bits with the high byte first, as PDUs need: 300 becomes 01H 2CH. Larger
// values are cut, so a length that may not fit has to be checked by the caller.
void Put16(std::vector<unsigned char>& out, size_t at, uint64_t value)
{
    out[at] = static_cast<unsigned char>(value >> 8);
    out[at + 1] = static_cast<unsigned char>(value);
}

// Appends one role selection sub-item per class to the user information item (the last item
// of the request) and corrects the lengths. False when the request does not end with one.
bool AddProviderRoles(std::vector<unsigned char>& pdu, const std::vector<CStringA>& classes)
{
    // The items of an A-ASSOCIATE-RQ start after the 6-byte PDU header and 68 bytes of fixed
    // fields: 2 version, 2 reserved, 16 and 16 for the AE titles, 32 reserved.
    size_t item = 74;
    size_t user = 0;
    while (item + 4 <= pdu.size())
    {
        // Remembers the start of the current item, so after the loop user points to the last one.
        // Each item has a 4-byte header with its length in bytes 2 and 3: an item at 74 with
        // length 21 puts the next one at 99.
        user = item;
        item += 4 + ((static_cast<size_t>(pdu[item + 2]) << 8) | pdu[item + 3]);
    }
    // The items must end exactly at the end of the PDU and the last must be user information
    // (50H); otherwise the sub-items would be appended to something else.
    if (item != pdu.size() || user == 0 || pdu[user] != 0x50)
        return false;
    for (const CStringA& uid : classes)
    {
        const size_t length = static_cast<size_t>(uid.GetLength());
        const size_t at = pdu.size();
        // A sub-item takes 4 header bytes, 2 for the UID length, the UID and 2 role bytes. A UID
        // of 25 characters gives 33 bytes, with 29 as the item length and 25 as the UID length.
        pdu.resize(at + 8 + length);
        pdu[at] = 0x54;
        pdu[at + 1] = 0;
        Put16(pdu, at + 2, length + 4);
        Put16(pdu, at + 4, length);
        std::memcpy(pdu.data() + at + 6, static_cast<const char*>(uid), length);
        pdu[at + 6 + length] = 0; // not the requester of the storage
        pdu[at + 7 + length] = 1; // its provider
    }
    // The length leaves out the item's own 4-byte header and must fit 16 bits. By now pdu has been
    // extended, so after false the caller has to discard it, as SendAAssociateRQ does.
    const uint64_t userLength = pdu.size() - user - 4;
    if (userLength > 0xFFFF)
        return false;
    Put16(pdu, user + 2, userLength);
    // The PDU length leaves out the 6-byte header and is stored in bytes 2 to 5, highest byte
    // first.
    const uint64_t pduLength = pdu.size() - 6;
    for (int i = 0; i < 4; ++i)
        pdu[2 + static_cast<size_t>(i)] = static_cast<unsigned char>(pduLength >> (24 - 8 * i));
    return true;
}

// The words of a connect that failed, as a person reads them.
CStringA ConnectFailure(int error)
{
    switch (error)
    {
        case ECONNREFUSED: return "Connection refused (nothing listens on that port)";
        case EHOSTUNREACH: return "Host unreachable";
        case ENETUNREACH: return "Network unreachable";
        case ETIMEDOUT: return "Connection timed out";
        default: return CStringA("Connection failed: ") + std::strerror(error);
    }
}

// The last requester that ended on each thread leaves its reason here.
thread_local CStringA t_strLastFailure;

// Changes only O_NONBLOCK and keeps the socket's other flags.
bool SetBlocking(int socket, bool blocking)
{
    const int flags = fcntl(socket, F_GETFL, 0);
    if (flags < 0)
        return false;
    return fcntl(socket, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK) == 0;
}
} // namespace

MCServiceCU::MCServiceCU(CStringA strPeerAETitle, bool bTLS) : MCService(strPeerAETitle)
{
    m_strRole = "SCU";
    CStringA banner = Rule(65) + "\r\n";
    banner += DNL_GetApplication() + " (" + DNL_GetApplicationVersion() + (bTLS ? ") TLS" : ")");
    banner += " - Message Contents\r\n";
    banner += Rule(65) + "\r\n\r\n";
    CStringA folder;
    folder.Format("# Image Folder: %s\r\n\r\n", static_cast<const char*>(DNL_GetImageFolder()));
    m_strLogMessage = banner + folder;
}

MCServiceCU::~MCServiceCU()
{
    // Stored for success too, as an empty text, so LastFailure does not return the reason of an
    // earlier requester.
    t_strLastFailure = FailureText();
    // A socket handed over by the caller stays the caller's to close.
    if (!m_bOwnSocket)
        ReleaseSocket();
    Close();
}

bool MCServiceCU::Connect(const char* szHost, unsigned int nPort)
{
    return Connect(szHost, nPort, g_nTimeOut);
}

// Connects within CONNECT_WAIT_MS and then sets nTimeOut, in seconds, as the limit for each send
// and receive. On failure the socket is closed and the reason kept in m_strFailureReason.
bool MCServiceCU::Connect(const char* szHost, unsigned int nPort, unsigned int nTimeOut)
{
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return false;
    // Adopted before the first step that can fail, so the Close below also covers a bad address or
    // a refused connection.
    AdoptSocket(s);
    bool connected = false;
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(nPort));
    // Only a dotted address is taken: no name is ever looked up.
    if (nPort <= 0xFFFF && szHost && inet_pton(AF_INET, szHost, &address.sin_addr) == 1 && SetBlocking(s, false))
    {
        // The socket is non-blocking here, so connect returns at once and the poll limits the
        // wait. EINPROGRESS is the normal case and not an error.
        const int started = connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
        int error = started != 0 && errno != EINPROGRESS ? errno : 0;
        pollfd fd = {s, POLLOUT, 0};
        int ready = -1;
        // A signal that interrupts the poll is not a failed connection, so the wait is repeated.
        do
            ready = poll(&fd, 1, CONNECT_WAIT_MS);
        while (ready < 0 && errno == EINTR);
        // Set aside because getsockopt writes into error. The failure text prefers this immediate
        // error, then the socket's own, then errno.
        const int immediate = error;
        error = 0;
        socklen_t size = sizeof error;
        // A writable socket only means that the attempt has ended; SO_ERROR tells how, for example
        // with ECONNREFUSED. Blocking mode is restored as the last condition, because the send and
        // receive limits set below work on blocking calls.
        connected = immediate == 0 && ready == 1 && (fd.revents & POLLOUT) &&
                    getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0 && SetBlocking(s, true);
        if (!connected)
            SetFailureReason(ready == 0 ? CStringA("Connection timed out")
                                        : ConnectFailure(immediate != 0 ? immediate
                                                         : error != 0   ? error
                                                                        : errno));
    }
    else
        SetFailureReason("Not a dotted IPv4 address: " + CStringA(szHost ? szHost : ""));
    if (!connected)
    {
        SetServiceResult("Failed");
        Close();
        MCServicePool::UpdateServiceData(this);
        return false;
    }
    SetConnectionStatus("Connected");
    // Set only once connected. A value of 0 means no limit for these socket options.
    timeval limit = {static_cast<time_t>(nTimeOut), 0};
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    return true;
}

bool MCServiceCU::RequestAAssociate(CStringA strService, std::vector<MCPresentationContext> vContexts)
{
    (void)strService;
    return SendAAssociateRQ(std::move(vContexts));
}

// Builds the association request from the proposed contexts, adds the provider roles if there are
// such classes, and sends it. Each way of having no usable PDU ends with an empty pdu, so the
// single size test below covers them all.
bool MCServiceCU::SendAAssociateRQ(std::vector<MCPresentationContext> vContexts)
{
    if (!IsConnected())
        return false;
    // A request without our own AE title is one a peer does not answer: it is not sent.
    CStringA own = DNL_GetAETitle();
    own.Trim();
    if (own.IsEmpty())
    {
        SetFailureReason("Our own AE title is not set: enter it in the network settings");
        AppendLogMessage("    - A-ASSOCIATE-RQ was NOT sent: " + m_strFailureReason + "\r\n\r\n");
        return false;
    }
    CStringA line;
    line.Format("# Sending A-ASSOCIATE-RQ to AE Title \"%s\"...\r\n", static_cast<const char*>(m_strPeerAETitle));
    m_strLogMessage += line;
    MCNetAAssociate builder;
    // A builder that returns nothing leaves pdu empty, which is then reported as not sent.
    std::unique_ptr<MCNetData> built(builder.CreateAAssociateRQ(DNL_GetAETitle(), m_strPeerAETitle, vContexts));
    std::vector<unsigned char> pdu;
    if (built && built->GetData())
        pdu.assign(built->GetData(), built->GetData() + built->GetDataSize());
    // If the roles cannot be added, nothing is sent: a request without them would negotiate
    // something other than what the caller asked for.
    if (!m_vProviderRoleClasses.empty() && !AddProviderRoles(pdu, m_vProviderRoleClasses))
        pdu.clear();
    const long size = static_cast<long>(pdu.size());
    if (size > 0 && Send(pdu.data(), size, 0) == size)
    {
        for (const MCPresentationContext& context : vContexts)
        {
            line.Format("    - Presentation Context %d: %s\r\n", context.nID,
                        static_cast<const char*>(context.strAbstractSyntax));
            m_strLogMessage += line;
            int n = 1;
            for (const CStringA& syntax : context.vTransferSyntaxes)
            {
                line.Format("        - Proposed transfer syntax %d: %s\r\n", n++, static_cast<const char*>(syntax));
                m_strLogMessage += line;
            }
        }
        AppendLogMessage("\r\n    - A-ASSOCIATE-RQ was sent\r\n\r\n# Waiting for A-ASSOCIATE-AC...\r\n");
        return true;
    }
    AppendLogMessage("    - A-ASSOCIATE-RQ was NOT sent\r\n\r\n");
    return false;
}

// Takes ownership of the message and frees it whatever the outcome. A null or empty message
// returns false without a send.
bool MCServiceCU::SendMessage(MCNetData* lpMessage)
{
    std::unique_ptr<MCNetData> message(lpMessage);
    const long size = message ? static_cast<long>(message->GetDataSize()) : 0;
    return size > 0 && Send(message->GetData(), size, 0) == size;
}

// The format must hold exactly one %s, which is filled with the peer's AE title.
CStringA MCServiceCU::PeerLine(const char* szFormat) const
{
    CStringA line;
    line.Format(szFormat, static_cast<const char*>(m_strPeerAETitle));
    return line;
}

// The notice must bring its own line end, since the closing rule follows it directly.
void MCServiceCU::AppendFramedNotice(const char* szNotice)
{
    m_strLogMessage += CStringA("\r\n") + Rule(42) + "\r\n" + szNotice + Rule(42) + "\r\n\r\n";
}

CStringA MCServiceCU::ListText(MCNetFieldArray& list)
{
    if (list.GetFieldCount() == 0)
        return CStringA();
    return list.ToString() + "\r\n";
}

// Receives into buffer and calls parse after each read until it reports Done or Failed. parse may
// take whole PDUs off the front of buffer and leaves an incomplete one for the next round. Only
// Done returns true; an abort, a closed connection, a time-out, a full buffer or an interruption
// returns false.
bool MCServiceCU::WaitForResponse(const char* szDumpName, const char* szAbortNotice, std::vector<unsigned char>& buffer,
                                  const WaitParser& parse, bool bCheckInterruptFirst)
{
    // The nothrow form returns null when memory runs out, which the test below turns into an
    // ordinary failure instead of an exception.
    std::unique_ptr<unsigned char[]> chunk(new (std::nothrow) unsigned char[RECEIVE_CHUNK]);
    if (!chunk)
    {
        InsertLog("Memory allocation error");
        return false;
    }
    // The front of buffer up to here holds whole PDUs; bytes after it are a PDU that has begun.
    uint64_t whole = 0;
    for (;;)
    {
        const uint64_t start = GetTickCount64();
        if (m_strAction.IsEmpty())
            SetAction("Waiting for data...");
        // Only asked for by callers that must not start another receive once interrupted; the
        // others notice the interruption after a parse that wants more.
        if (bCheckInterruptFirst && m_bInterrupted)
            return false;
        whole = WholePDUs(buffer, whole);
        // Bytes beyond whole belong to a PDU that has begun. Its rest gets its own shorter wait,
        // so a peer that stalls inside a PDU does not hold the caller for the full time-out.
        if (whole < buffer.size() && !RestOfPDUComes())
        {
            AbortHalfPDU();
            if (m_bDebugMode)
                WriteCompleteDumpFile(szDumpName, buffer.data(), buffer.size());
            return false;
        }
        const long received = Receive(chunk.get(), RECEIVE_CHUNK, 0);
        if (received <= 0)
        {
            NoAnswer(received, GetTickCount64() - start);
            if (m_bDebugMode)
                WriteCompleteDumpFile(szDumpName, buffer.data(), buffer.size());
            return false;
        }
        // Tested before the bytes are added, so the buffer does not grow past its limit.
        if (buffer.size() + static_cast<uint64_t>(received) > MAX_RESPONSE_BUFFER)
        {
            InsertLog("Memory allocation error");
            return false;
        }
        buffer.insert(buffer.end(), chunk.get(), chunk.get() + received);
        if (m_bDebugMode)
            WriteCompleteDumpFile(szDumpName, buffer.data(), buffer.size());
        // The buffer begins on a PDU boundary, so its first byte is a PDU type, and 07H is
        // A-ABORT. It is handled here so that the parsers need not know about it.
        if (buffer[0] == 0x07)
        {
            // Must come before the clear, which removes the bytes the reason is read from.
            SetFailureReason(RefusalText(buffer.data(), buffer.size()));
            buffer.clear();
            // An aborted association is over: no release is asked of a peer that has left it.
            ReleaseSocket();
            m_strServiceResult = "Failed";
            if (szAbortNotice)
            {
                AppendFramedNotice(szAbortNotice);
                // The event log gets the same notice without its marker and line end.
                CStringA event(szAbortNotice);
                event.Replace("### ", "");
                event.Replace("\r\n", "");
                InsertLog(event);
            }
            MCServicePool::UpdateServiceData(this);
            return false;
        }
        const uint64_t before = buffer.size();
        switch (parse(buffer))
        {
            // A complete answer counts even if an interruption came in meanwhile; the flag is
            // looked at only when more data is needed.
            case WaitStep::Done: return true;
            case WaitStep::Failed: return false;
            case WaitStep::More:
                if (m_bInterrupted)
                    return false;
                break;
        }
        // The parser takes only whole PDUs off the front.
        const uint64_t taken = before - std::min<uint64_t>(before, buffer.size());
        whole = taken <= whole ? whole - taken : 0;
    }
}

// Turns a receive that brought nothing into a failure reason. waited is in milliseconds and
// g_nTimeOut in seconds, hence the factor 1000.
void MCServiceCU::NoAnswer(long received, uint64_t waited)
{
    const bool timedOut = waited >= static_cast<uint64_t>(g_nTimeOut) * 1000;
    NothingReceived(timedOut);
    CStringA reason;
    // A receive that fails after a second or more ran into the socket's own time-out.
    if (timedOut || (received < 0 && waited >= 1000))
        reason.Format("No answer within %llu s", static_cast<unsigned long long>((waited + 500) / 1000));
    else
        reason = received == 0 ? "The peer closed the connection" : "The connection was broken";
    // After an interruption the silence is not the peer's doing, so no reason is recorded against
    // it.
    if (!m_bInterrupted)
        SetFailureReason(reason);
}

// Returns the offset just behind the last complete PDU, starting at from, which must itself be a
// PDU boundary. In a buffer of 30 bytes, a PDU of length 4 at 0 moves it to 10; if the next header
// announces 50 bytes where only 14 remain, the result is 10.
uint64_t MCServiceCU::WholePDUs(const std::vector<unsigned char>& buffer, uint64_t from)
{
    while (from + 6 <= buffer.size())
    {
        const unsigned char* header = buffer.data() + from;
        const uint64_t length =
            (uint64_t{header[2]} << 24) | (uint64_t{header[3]} << 16) | (uint64_t{header[4]} << 8) | header[5];
        // The loop condition ensures that at least 6 bytes follow from, so this subtraction cannot
        // wrap.
        if (length > buffer.size() - from - 6)
            break;
        from += 6 + length;
    }
    return from;
}

// Waits until the socket has something to report. True means that the caller should go on to its
// receive, which may still find an error; false means that the peer has gone quiet inside a PDU.
bool MCServiceCU::RestOfPDUComes()
{
    const int s = GetSocket();
    if (s <= 0)
        return true; // the receive reports the closed connection
    // The wait runs from the last bytes received: a PDU that keeps coming, however slowly, is
    // never cut. It is never longer than the time-out.
    uint64_t wait = DNL_GetHalfPDUWait();
    // The shorter of the two waits applies: a half-PDU wait of 60000 ms with g_nTimeOut at 10
    // becomes 10000 ms. A time-out of 0 sets no bound.
    if (g_nTimeOut > 0)
        wait = std::min<uint64_t>(wait, static_cast<uint64_t>(g_nTimeOut) * 1000);
    // A fixed end time, so that signals interrupting the poll do not prolong the wait.
    const uint64_t until = GetTickCount64() + wait;
    for (;;)
    {
        pollfd fd = {s, POLLIN, 0};
        const uint64_t now = GetTickCount64();
        // Once the end time has passed, a poll of 0 ms still picks up bytes that have just come
        // in.
        const int ready = poll(&fd, 1, static_cast<int>(until > now ? until - now : 0));
        if (ready < 0 && errno == EINTR)
            continue;
        // Bytes, the end of the connection, an error or a terminate: the receive tells which.
        return ready != 0 || m_bInterrupted;
    }
}

void MCServiceCU::AbortHalfPDU()
{
    // An A-ABORT PDU: type 07H, a length of 4 and four zero bytes, whose source 0 names the
    // service user.
    static const unsigned char kAbort[10] = {0x07, 0, 0, 0, 0, 4, 0, 0, 0, 0};
    const CStringA reason = "The peer stopped sending half-way through a PDU";
    SetFailureReason(reason);
    SetAction("");
    // Has to go out before ReleaseSocket, after which there is no connection to send on.
    Send(kAbort, sizeof kAbort, 0);
    AppendLogMessage("    - " + reason + ": the association was aborted\r\n\r\n");
    InsertLog("A-ABORT was sent: " + reason);
    // An aborted association is over: no release is asked of it.
    ReleaseSocket();
    SetServiceResult("Failed");
}

// Waits for the answer to the association request. On success m_vPresentationContexts holds what
// the peer accepted and m_nMaximumLength the value from its answer; both are needed before the
// first message is built.
bool MCServiceCU::GetAAssociateAC()
{
    std::vector<unsigned char> buffer;
    MCNetAAssociate parser;
    return WaitForResponse(
        "AAssociateAC", "### Association request was aborted by the server\r\n", buffer,
        [&](std::vector<unsigned char>& bytes)
        {
            CStringA line;
            if (parser.GetAAssociateACMessage(bytes.data(), bytes.size(), m_bInterrupted, m_vPresentationContexts))
            {
                line.Format("    - A-ASSOCIATE-AC was received from AE Title \"%s\"\r\n",
                            static_cast<const char*>(m_strPeerAETitle));
                m_strLogMessage += line;
                for (const MCPresentationContext& context : m_vPresentationContexts)
                {
                    line.Format("    - Presentation Context %d\r\n", context.nID);
                    m_strLogMessage += line;
                    int n = 1;
                    for (const CStringA& syntax : context.vTransferSyntaxes)
                    {
                        line.Format("        - Accepted transfer syntax %d: %s\r\n", n++,
                                    static_cast<const char*>(syntax));
                        m_strLogMessage += line;
                    }
                }
                // The peer's limit for the PDUs it takes; messages built later have to respect it.
                m_nMaximumLength = parser.GetMaximumLength();
                AppendLogMessage("\r\n");
                return WaitStep::Done;
            }
            if (parser.IsRejected())
            {
                // The reason is the tenth byte of a rejection, so RefusalText needs all ten. If
                // interrupted, the shorter text without a reason has to do.
                if (bytes.size() < 10 && !m_bInterrupted)
                    return WaitStep::More;
                SetFailureReason(RefusalText(bytes.data(), bytes.size()));
                AppendLogMessage("    - Association is rejected by the server\r\n    - " + m_strFailureReason +
                                 "\r\n\r\n");
                return WaitStep::Failed;
            }
            // The right kind of PDU but not yet complete: ask for more, unless the user has
            // stopped the wait.
            if (parser.IsAssociateMsg() && parser.IsPartialData())
                return m_bInterrupted ? WaitStep::Failed : WaitStep::More;
            if (parser.IsAssociateMsg())
                AppendLogMessage("    - I cannot associate (unknown error)\r\n\r\n");
            else
                AppendLogMessage("    - A-ASSOCIATE-AC was expected, unknown response was received\r\n\r\n");
            return WaitStep::Failed;
        });
}

// Sends the association request and waits for the answer, noting each step in the event log.
// Connect must have succeeded before; on false no release is sent from here.
bool MCServiceCU::OpenAssociation(CStringA strService, std::vector<MCPresentationContext> vContexts)
{
    InsertLog("Sending A-ASSOCIATE-RQ");
    if (!RequestAAssociate(strService, std::move(vContexts)))
    {
        InsertLog("A-ASSOCIATE-RQ was NOT sent");
        return false;
    }
    InsertLog("A-ASSOCIATE-RQ was sent");
    InsertLog("Receiving A-ASSOCIATE-AC");
    if (!GetAAssociateAC())
    {
        InsertLog("A-ASSOCIATE-AC was NOT received");
        return false;
    }
    InsertLog("A-ASSOCIATE-AC was received");
    return true;
}

// Asks the peer to end the association and waits for its answer. The socket is let go on each
// path, so nothing more can be sent afterwards, whatever the result.
bool MCServiceCU::RequestARelease(CStringA strService)
{
    (void)strService;
    bool released = false;
    InsertLog("Sending A-RELEASE-RQ");
    if (!SendAReleaseRQ())
        InsertLog("A-RELEASE-RQ was NOT sent");
    else
    {
        InsertLog("A-RELEASE-RQ was sent");
        InsertLog("Receiving A-RELEASE-RSP");
        if (!GetAReleaseAC())
            InsertLog("A-RELEASE-RSP was NOT received");
        else
        {
            InsertLog("A-RELEASE-RSP was received");
            released = true;
        }
    }
    // A socket handed over by the caller is never closed here.
    ReleaseSocket();
    return released;
}

bool MCServiceCU::SendAReleaseRQ()
{
    // Also stops a release after an abort, where ReleaseSocket has already ended the connection.
    if (!IsConnected())
        return false;
    CStringA line;
    line.Format("# Sending A-RELEASE-RQ to AE Title \"%s\"...\r\n", static_cast<const char*>(m_strPeerAETitle));
    m_strLogMessage += line;
    unsigned char pdu[10];
    CreateAReleasePDU(0x05, pdu);
    if (Send(pdu, sizeof pdu, 0) == static_cast<long>(sizeof pdu))
    {
        AppendLogMessage("    - A-RELEASE-RQ was sent\r\n\r\n# Waiting for A-RELEASE-AC...\r\n");
        return true;
    }
    AppendLogMessage("    - A-RELEASE-RQ was NOT sent\r\n\r\n");
    return false;
}

// Waits for the release answer. There is no abort notice to show, and the interruption flag is
// tested before each receive, so a user who has stopped the service does not wait for this last
// reply.
bool MCServiceCU::GetAReleaseAC()
{
    std::vector<unsigned char> buffer;
    return WaitForResponse(
        "AReleaseAC", nullptr, buffer,
        [&](std::vector<unsigned char>& bytes)
        {
            if (bytes[0] == 0x06)
            {
                // A release answer has ten bytes; its type alone does not yet mean that it has
                // fully arrived.
                if (bytes.size() < 10)
                    return WaitStep::More;
                CStringA line;
                line.Format("    - A-RELEASE-AC was received from AE Title \"%s\"\r\n\r\n",
                            static_cast<const char*>(m_strPeerAETitle));
                AppendLogMessage(line);
                return WaitStep::Done;
            }
            AppendLogMessage("    - A-RELEASE-AC was expected, unknown response was received\r\n\r\n");
            return WaitStep::Failed;
        },
        true);
}

// Reads the status and the sub-operation counts from a retrieve response. False means a failure
// status of the A or C family. A count that the response lacks keeps the caller's value, so the
// caller must set all of them beforehand.
bool MCServiceCU::ReadRetrieveResponse(MCNetFieldArray& response, uint32_t& nRemaining, uint32_t& nCompleted,
                                       uint32_t& nFailed, bool& bPending)
{
    for (const MCNetField* field : response.m_vFields)
    {
        if (field->m_nGroup != 0x0000 || !field->m_pData || field->GetDataSize() == 0)
            continue;
        const unsigned int value = field->ToULong();
        if (field->m_nElement == 0x1020)
            nRemaining = value;
        else if (field->m_nElement == 0x0900)
        {
            // A702H masks to A000H and returns at once, so counts listed after the status are not
            // read. B000H passes, with bPending false, and so does a cancel, FE00H.
            if ((value & 0xF000) == 0xA000 || (value & 0xF000) == 0xC000)
                return false;
            // Only FF00H and FF01H promise more responses; a warning such as B000H is final.
            bPending = value == 0xFF00 || value == 0xFF01;
        }
        else if (field->m_nElement == 0x1021)
            nCompleted = value;
        else if (field->m_nElement == 0x1022)
            nFailed = value;
    }
    return true;
}

// The event log gets both counts, while the message log is given the completed count alone.
void MCServiceCU::LogRetrieveProgress(uint32_t nCompleted, uint32_t nRemaining)
{
    CStringA line;
    line.Format("%u completed file(s)", nCompleted);
    InsertLog(line);
    line.Format("%u remaining File(s)", nRemaining);
    InsertLog(line);
    line.Format("#  %u completed file(s)\r\n\r\n", nCompleted);
    m_strLogMessage += line;
}

void MCServiceCU::AppendNotReceived(uint32_t nFailed)
{
    CStringA block = CStringA("\r\n") + Rule(42) + "\r\n### Files were NOT received\r\n";
    // With no known count the line is left out, rather than claiming zero failures under a failure
    // heading.
    if (nFailed != 0)
    {
        CStringA line;
        line.Format("    - Failed operations: %u\r\n", nFailed);
        block += line;
    }
    AppendLogMessage(block + Rule(42) + "\r\n\r\n");
}

// Ends the association and sets the service's final result. A release that fails makes the whole
// service fail, even after a successful transfer.
bool MCServiceCU::ReleaseWithOutcome(CStringA strService, bool bSucceeded)
{
    if (!RequestARelease(strService))
    {
        SetServiceResult("Failed");
        return false;
    }
    // Set after the release, because waiting for the release answer can itself change the service
    // result.
    SetServiceResult(bSucceeded ? "Succeeded" : "Failed");
    return bSucceeded;
}

// Puts an A-ABORT or A-ASSOCIATE-RJ PDU into words. Both have ten bytes, with source and reason in
// the last two; a shorter or null one gets a general text, so no byte past the end is read.
CStringA MCServiceCU::RefusalText(const unsigned char* pPDU, uint64_t nLength)
{
    const bool abort = pPDU && nLength > 0 && pPDU[0] == 0x07;
    if (!pPDU || nLength < 10)
        return abort ? "Association aborted by the peer" : "Association rejected";
    const unsigned result = pPDU[7];
    const unsigned source = pPDU[8];
    const unsigned reason = pPDU[9];
    CStringA text;
    if (abort)
    {
        // Indexed by the reason byte. Entry 3 has no meaning assigned and is null, so it is shown
        // as a number, as are values past the end of the table.
        static const char* const kReasons[] = {"Reason Not Specified",
                                               "Unrecognized PDU",
                                               "Unexpected PDU",
                                               nullptr,
                                               "Unrecognized PDU Parameter",
                                               "Unexpected PDU Parameter",
                                               "Invalid PDU Parameter Value"};
        // Reasons are defined only for aborts by the service provider, source 2; for others the
        // byte says nothing.
        if (source != 2)
            return "Association aborted by the peer (Service User)";
        if (reason < std::size(kReasons) && kReasons[reason])
            text.Format("Association aborted by the peer (Service Provider): %s", kReasons[reason]);
        else
            text.Format("Association aborted by the peer (Service Provider): reason %u", reason);
        return text;
    }
    const char* resultText = result == 1 ? "Rejected Permanent" : result == 2 ? "Rejected Transient" : "Rejected";
    const char* sourceText = "Unknown Source";
    const char* reasonText = nullptr;
    // The same reason number means different things for each source: 2 is an unsupported
    // application context, an unsupported protocol version or an exceeded local limit. Result 1,
    // source 1 and reason 7 read as Rejected Permanent, Service User, Called AE Title Not
    // Recognized.
    switch (source)
    {
        case 1:
            sourceText = "Service User";
            reasonText = reason == 1   ? "No Reason Given"
                         : reason == 2 ? "Application Context Name Not Supported"
                         : reason == 3 ? "Calling AE Title Not Recognized"
                         : reason == 7 ? "Called AE Title Not Recognized"
                                       : nullptr;
            break;
        case 2:
            sourceText = "Service Provider (ACSE Related Function)";
            reasonText = reason == 1 ? "No Reason Given" : reason == 2 ? "Protocol Version Not Supported" : nullptr;
            break;
        case 3:
            sourceText = "Service Provider (Presentation Related Function)";
            reasonText = reason == 1 ? "Temporary Congestion" : reason == 2 ? "Local Limit Exceeded" : nullptr;
            break;
        default: break;
    }
    if (reasonText)
        text.Format("Association rejected (%s, %s): %s", resultText, sourceText, reasonText);
    else
        text.Format("Association rejected (%s, %s): reason %u", resultText, sourceText, reason);
    return text;
}

// Describes the status of a response. An empty text means success or pending, so callers can use
// it as a test for trouble; a response without a valid status is reported as such.
CStringA MCServiceCU::StatusText(const MCNetFieldArray& command)
{
    const MCNetField* field = command.GetField(0x0000, 0x0900);
    if (!field || !field->m_pData || field->GetDataSize() != 2)
        return "No status in the response";
    const unsigned status = field->ToULong();
    if (status == 0x0000 || status == 0xFF00 || status == 0xFF01)
        return CStringA();
    struct Meaning
    {
        unsigned status;
        unsigned mask;
        const char* text;
    };
    // The first row that matches names the status; the masks cover the families.
    static const Meaning kMeanings[] = {
        {0xA700, 0xFFFF, "Refused: Out of Resources"},
        {0xA701, 0xFFFF, "Refused: Out of Resources - Unable to calculate number of matches"},
        {0xA702, 0xFFFF, "Refused: Out of Resources - Unable to perform sub-operations"},
        {0xA801, 0xFFFF, "Refused: Move Destination unknown"},
        {0x0122, 0xFFFF, "Refused: SOP Class not supported"},
        {0x0124, 0xFFFF, "Refused: Not authorized"},
        {0xA700, 0xFF00, "Refused: Out of Resources"},
        {0xA900, 0xFF00, "Error: Data Set does not match SOP Class"},
        {0xC000, 0xF000, "Error: Unable to process"},
        {0xFE00, 0xFFFF, "Cancelled"},
        {0xB000, 0xF000, "Warning"},
    };
    const char* meaning = "Failure";
    // Order matters, as exact codes stand before their families: A702H finds its own row, while
    // A7FFH falls through to the A700H row with mask FF00H. C001H matches the C000H family, and
    // 0110H matches nothing and stays Failure.
    for (const Meaning& row : kMeanings)
        if ((status & row.mask) == row.status)
        {
            meaning = row.text;
            break;
        }
    CStringA text;
    text.Format("Status %04XH (%s)", status, meaning);
    // Element 0902H is the peer's own error comment, often the only hint at the real cause, so it
    // is added when it holds more than blanks.
    if (const MCNetField* comment = command.GetField(0x0000, 0x0902); comment && comment->m_pData)
    {
        CStringA words = comment->ToString();
        words.Trim();
        if (!words.IsEmpty())
            text += ": " + words;
    }
    return text;
}

// Joins the count with the status if there is one to report. Three failures with status B000H read
// as 3 sub-operation(s) failed: Status B000H (Warning).
CStringA MCServiceCU::SubOperationsFailed(uint32_t nFailed, const MCNetFieldArray& response)
{
    CStringA text;
    text.Format("%u sub-operation(s) failed", nFailed);
    const CStringA status = StatusText(response);
    return status.IsEmpty() ? text : text + ": " + status;
}

// Gives the reason after the requester object is gone. It must be called on the thread that
// destroyed the object, and before another requester ends there.
CStringA MCServiceCU::LastFailure()
{
    return t_strLastFailure;
}

// Picks the most specific text there is. Success comes first, so a reason left from an earlier
// step is not shown for a service that succeeded in the end; a recorded reason comes before the
// general result texts.
CStringA MCServiceCU::FailureText() const
{
    if (m_strServiceResult == "Succeeded")
        return CStringA();
    if (!m_strFailureReason.IsEmpty())
        return m_strFailureReason;
    if (m_strServiceResult == "Failed (time out)")
        return "No answer within the time-out";
    // Covers other results that begin with Failed. A service that has not ended in failure falls
    // through to the empty text.
    if (m_strServiceResult.Left(6) == "Failed")
        return "Failed";
    return CStringA();
}
