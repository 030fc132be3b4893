/*
 * Receives the association's byte stream, cuts it into PDUs and joins their fragments into whole
 * DICOM messages. The readers share one input buffer, whose unread part lies between m_nInputPos
 * and m_nInputEnd. FillInput tops it up in short waits, TakePDU hands out a PDU in place, and
 * TakeDataStraight receives a data set fragment directly into its data set. GetServiceRQ drives
 * them through the message assembler until a request is complete; CancelRequested uses the same
 * buffer and assembler while a request is being answered. An unreadable stream ends with an
 * A-ABORT and a bounded close.
 */
#include "network/MCServiceCP.h"

#include "core/Portability.h"
#include "network/MCNetMessage.h"
#include "network/MCServiceCPLinks.h"
#include "network/MCServicePool.h"
#include "network/NetAnalysis.h"
#include "network/NetGlobals.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace
{
// The input buffer's size at least.
constexpr size_t READ_AHEAD = 262144;
// What a receive asks for beyond the PDU it completes: the next PDU's header and the start of
// its value, so that a data set fragment can be received straight into its data set
// (TakeDataStraight) rather than copied out of the input, and a small PDU comes with the one
// before it.
constexpr size_t HEADER_AHEAD = 256;
// The slice of a wait after which an interruption is seen.
constexpr int WAIT_SLICE_MS = 200;
// How long a peer is given to read our last PDU and close before we do.
constexpr uint64_t LINGER_MS = 1000;
const char* const DEFLATED_LE = "1.2.840.10008.1.2.1.99";
const char* const EXPLICIT_LE = "1.2.840.10008.1.2.1";

// Big-endian, as PDU and PDV lengths are: 00 01 00 00 gives 65536. The result has 64 bits so that
// adding header sizes to a length near 4 GB does not wrap.
uint64_t Get32(const unsigned char* p)
{
    return (uint64_t(p[0]) << 24) | (uint64_t(p[1]) << 16) | (uint64_t(p[2]) << 8) | p[3];
}
} // namespace

// Whole UIDs are compared, so a longer UID never matches by its beginning. Whatever is not in the
// table gets 1, explicit VR little endian and the deflated syntax included.
unsigned char MCServiceCP::SyntaxCode(const CStringA& strTransferSyntax)
{
    static const struct
    {
        const char* uid;
        unsigned char code;
    } Codes[] = {{"1.2.840.10008.1.2", 0},      {"1.2.840.10008.1.2.2", 2},    {"1.2.840.10008.1.2.4.50", 3},
                 {"1.2.840.10008.1.2.4.70", 4}, {"1.2.840.10008.1.2.4.90", 5}, {"1.2.840.10008.1.2.4.91", 6}};
    for (const auto& entry : Codes)
        if (strTransferSyntax == entry.uid)
            return entry.code;
    return 1;
}

CStringA MCServiceCP::ContextTransferSyntax(unsigned char contextID) const
{
    for (const MCPresentationContext& context : m_clAssociationData.m_vPresentationContexts)
        if (context.nID == contextID)
        {
            // The first syntax of the context's list is the one used. An empty list or text ends
            // in the same implicit VR little endian fallback as an unknown context ID.
            if (!context.vTransferSyntaxes.empty() && !context.vTransferSyntaxes.front().IsEmpty())
                return context.vTransferSyntaxes.front();
            break;
        }
    return "1.2.840.10008.1.2";
}

long MCServiceCP::ReceiveInput()
{
    if (m_vInput.size() < READ_AHEAD)
        m_vInput.resize(READ_AHEAD);
    // Resetting both marks drops whatever is still unread, so this may only be called with an
    // empty input, as CancelRequested does.
    m_nInputPos = m_nInputEnd = 0;
    const long got = Receive(m_vInput.data(), static_cast<long>(m_vInput.size()), 0);
    if (got > 0)
        m_nInputEnd = static_cast<size_t>(got);
    return got;
}

// Expects want to be more than the unread bytes, as FillInput ensures. Both the move and a resize
// make earlier pointers into m_vInput invalid, which is why a PDU from TakePDU lasts only until
// the next read.
long MCServiceCP::ReceiveMore(uint64_t want, int waitMs)
{
    if (m_nInputPos == m_nInputEnd)
        m_nInputPos = m_nInputEnd = 0;
    else if (m_nInputPos + want + HEADER_AHEAD > m_vInput.size())
    {
        // Only the beginning of one PDU moves; the rest comes in behind it.
        std::memmove(m_vInput.data(), m_vInput.data() + m_nInputPos, m_nInputEnd - m_nInputPos);
        m_nInputEnd -= m_nInputPos;
        m_nInputPos = 0;
    }
    const uint64_t size = std::max<uint64_t>(READ_AHEAD, m_nInputPos + want + HEADER_AHEAD);
    if (m_vInput.size() < size)
        m_vInput.resize(static_cast<size_t>(size));
    // The unread bytes are already there and are not asked for again. With an empty input and want
    // 6, 262 bytes are asked for; if they all come and the PDU is 16390 bytes in total, the next
    // call asks for 16390 + 256 - 262 = 16384.
    const uint64_t asked = m_nInputPos + want + HEADER_AHEAD - m_nInputEnd;
    const long got = ReceiveWithin(m_vInput.data() + m_nInputEnd, static_cast<long>(asked), waitMs);
    if (got > 0)
        m_nInputEnd += static_cast<size_t>(got);
    return got;
}

MCServiceCP::PDUWait MCServiceCP::StartPDUWait(bool bBoundHalfPDU) const
{
    PDUWait wait;
    wait.lastProgress = GetTickCount64();
    // The setting is in seconds, the ticks in milliseconds: 30 puts the deadline 30000 ticks
    // ahead. A setting of zero or less gives 0, which NextWait takes as no deadline.
    wait.deadline = g_nTimeOut > 0 ? wait.lastProgress + static_cast<uint64_t>(g_nTimeOut) * 1000 : 0;
    // Once a PDU has begun its bytes must keep coming: a peer that sends a header and stops
    // holds its slot for the short half-PDU wait, not for the whole time-out.
    wait.halfWait = bBoundHalfPDU ? DNL_GetHalfPDUWait() : 0;
    return wait;
}

MCServiceCP::PDURead MCServiceCP::NextWait(PDUWait& wait, bool bBegun, int& waitMs)
{
    if (m_bInterrupted)
        return PDURead::Interrupted;
    if (GetSocket() <= 0)
        return PDURead::Closed;
    waitMs = WAIT_SLICE_MS;
    const uint64_t now = GetTickCount64();
    uint64_t until = wait.deadline;
    // The earlier limit counts. With 20000 ms left to the deadline and a half-PDU wait of 5000 ms,
    // a begun PDU may stay silent for 5000 ms, while one not yet begun has the full 20000 ms.
    if (wait.halfWait != 0 && bBegun && (until == 0 || wait.lastProgress + wait.halfWait < until))
        until = wait.lastProgress + wait.halfWait;
    if (until)
    {
        // The limit that ran out decides the result: GetServiceRQ treats TimedOut as an idle peer
        // and Stalled as an unreadable message. If both fall on the same tick, it is TimedOut.
        if (now >= until)
            return until == wait.deadline ? PDURead::TimedOut : PDURead::Stalled;
        // Never sleeps past the limit: with 150 ms left the wait is 150 ms, not the full slice of
        // 200.
        waitMs = static_cast<int>(std::min<uint64_t>(WAIT_SLICE_MS, until - now));
    }
    return PDURead::Whole;
}

MCServiceCP::PDURead MCServiceCP::FillInput(uint64_t want, PDUWait& wait)
{
    while (m_nInputEnd - m_nInputPos < want)
    {
        int waitMs = 0;
        const PDURead next = NextWait(wait, m_nInputEnd > m_nInputPos, waitMs);
        if (next != PDURead::Whole)
            return next;
        // Received at once when the bytes are there, else waited for a slice.
        PDURead read = PDURead::Whole;
        // When a slice passes without bytes, read stays Whole and the loop returns to NextWait,
        // which alone decides whether there is time left.
        if (!NoteReceived(ReceiveMore(want, waitMs), wait, read) && read != PDURead::Whole)
            return read;
    }
    return PDURead::Whole;
}

bool MCServiceCP::NoteReceived(long got, PDUWait& wait, PDURead& read)
{
    read = PDURead::Whole;
    if (got == RECEIVE_TIMED_OUT)
        return false;
    if (got <= 0)
    {
        // A receive that fails while the interruption flag is set is reported as the interruption,
        // not as the peer closing.
        read = m_bInterrupted ? PDURead::Interrupted : PDURead::Closed;
        return false;
    }
    // New bytes restart the half-PDU wait but leave the deadline alone, so a slow sender is still
    // held to the time-out for one PDU read.
    wait.lastProgress = GetTickCount64();
    if (static_cast<uint64_t>(got) > m_nRoundLargestChunk)
        m_nRoundLargestChunk = static_cast<uint64_t>(got);
    return true;
}

// Looks at the header in stages and consumes nothing until the assembler has given a target. Each
// earlier return with Whole therefore leaves the PDU untouched at m_nInputPos, where TakePDU can
// read it from its first byte.
MCServiceCP::PDURead MCServiceCP::TakeDataStraight(netanalysis::MessageAssembler& assembler, uint64_t maxLength,
                                                   unsigned char& control, uint64_t& size)
{
    size = 0;
    PDUWait wait = StartPDUWait(true);
    PDURead read = FillInput(6, wait);
    if (read != PDURead::Whole || m_vInput[m_nInputPos] != 0x04)
        return read;
    // The PDU's length counts what follows its first 6 bytes. Below 6 there is no room for a PDV's
    // length, context ID and control byte; TakePDU deals with that case and with a length over the
    // maximum.
    const uint64_t length = Get32(m_vInput.data() + m_nInputPos + 2);
    if (length < 6 || length > maxLength)
        return read;
    read = FillInput(12, wait);
    if (read != PDURead::Whole)
        return read;
    const unsigned char* head = m_vInput.data() + m_nInputPos;
    // The PDV's own length leaves out its 4 length bytes. A PDU length of 16384 with a PDV length
    // of 16380 is a single PDV, whose value is 16384 - 6 = 16378 bytes.
    if (Get32(head + 6) + 4 != length)
        return read; // more than one PDV: taken as any other
    const uint64_t value = length - 6;
    // Bytes 10 and 11 are the context ID and the control byte. Once a target is given, the PDU has
    // to be finished here, because its header is about to be consumed.
    unsigned char* target = assembler.StraightTarget(head[10], head[11], value);
    if (target == nullptr)
        return read;
    control = head[11];
    // Capped at the value's size, since the buffer may already hold the start of the next PDU,
    // which must stay there unread.
    uint64_t have = std::min<uint64_t>(value, m_nInputEnd - m_nInputPos - 12);
    if (have != 0)
    {
        std::memcpy(target, head + 12, have);
        netanalysis::CountDataSetBytesCopied(have);
    }
    m_nInputPos += static_cast<size_t>(12 + have);
    if (m_nInputPos == m_nInputEnd)
        m_nInputPos = m_nInputEnd = 0;
    if (m_vInput.size() < READ_AHEAD)
        m_vInput.resize(READ_AHEAD);
    // The input is empty while value bytes are missing: what comes behind them goes there.
    while (have < value)
    {
        int waitMs = 0;
        read = NextWait(wait, true, waitMs);
        // The fragment is then half received and its header is gone. size is still 0, but read is
        // not Whole, so GetServiceRQ ends the association and does not try TakePDU on the rest.
        if (read != PDURead::Whole)
            return read;
        const long got = ReceiveWithin(target + have, static_cast<long>(value - have), m_vInput.data() + m_nInputEnd,
                                       static_cast<long>(HEADER_AHEAD), waitMs);
        if (!NoteReceived(got, wait, read))
        {
            if (read != PDURead::Whole)
                return read;
            continue;
        }
        // One receive fills two places. If 1000 value bytes are missing and 1100 come, 1000
        // complete the data set and the other 100 become unread input for the next PDU.
        const uint64_t into = std::min<uint64_t>(static_cast<uint64_t>(got), value - have);
        have += into;
        m_nInputEnd += static_cast<size_t>(static_cast<uint64_t>(got) - into);
    }
    size = value;
    return PDURead::Whole;
}

MCServiceCP::PDURead MCServiceCP::TakePDU(const unsigned char*& pdu, uint64_t& size, uint64_t maxLength,
                                          bool bBoundHalfPDU)
{
    PDUWait wait = StartPDUWait(bBoundHalfPDU);
    auto fill = [&](uint64_t want) { return FillInput(want, wait); };
    // Hands out bytes and consumes them in one step. Moving m_nInputPos does not touch the bytes,
    // so pdu stays readable although the input already counts them as taken.
    auto take = [&](uint64_t count, PDURead read)
    {
        pdu = m_vInput.empty() ? nullptr : m_vInput.data() + m_nInputPos;
        size = count;
        m_nInputPos += static_cast<size_t>(count);
        return read;
    };
    PDURead read = fill(6);
    if (read != PDURead::Whole)
        return take(m_nInputEnd - m_nInputPos, read);
    const uint64_t length = Get32(m_vInput.data() + m_nInputPos + 2);
    // Tested before any of the body is waited for, so an excessive announced length never makes
    // the buffer grow.
    if (length > maxLength)
        return take(6, PDURead::TooLong);
    // The header is still in the input, so the whole PDU is asked for: an announced length of 100
    // means 106 bytes. If they do not all come, the part that did is handed out and consumed.
    read = fill(6 + length);
    return take(read == PDURead::Whole ? 6 + length : m_nInputEnd - m_nInputPos, read);
}

MCServiceCP::PDURead MCServiceCP::ReadPDU(std::vector<unsigned char>& pdu, uint64_t maxLength)
{
    const unsigned char* bytes = nullptr;
    uint64_t size = 0;
    // No half-PDU bound is passed, so only the time-out setting limits this read. The copy lets
    // pdu outlive later reads.
    const PDURead read = TakePDU(bytes, size, maxLength);
    pdu.assign(bytes, bytes + size);
    return read;
}

void MCServiceCP::EndConnection()
{
    const int s = GetSocket();
    if (s <= 0)
        return;
    // Our side is done; what the peer still sends is read and dropped until it closes, so that
    // our last PDU is not lost to a reset.
    shutdown(s, SHUT_WR);
    const uint64_t deadline = GetTickCount64() + LINGER_MS;
    unsigned char sink[4096];
    for (uint64_t now = GetTickCount64(); now < deadline; now = GetTickCount64())
    {
        pollfd fd = {s, POLLIN, 0};
        // Waits only for what is left of the deadline, so a peer that keeps sending cannot stretch
        // the close beyond LINGER_MS. An interrupted poll goes round again with the time
        // recomputed.
        const int ready = poll(&fd, 1, static_cast<int>(deadline - now));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0 || Receive(sink, sizeof sink, 0) <= 0)
            break;
    }
    Close();
}

void MCServiceCP::SendAAbort(unsigned char source, unsigned char reason, const char* why)
{
    CStringA line;
    line.Format("# Sending A-ABORT (source %u, reason %u): %s\r\n\r\n", source, reason, why);
    m_strLogMessage += line;
    InsertLog(line);
    unsigned char pdu[10];
    CreateRejectPDU(0x07, 0, source, reason, pdu);
    // The result of Send is not looked at, because the connection ends either way. EndConnection
    // may then hold this thread for up to about LINGER_MS.
    Send(pdu, sizeof pdu, 0);
    EndConnection();
    MCServicePool::UpdateServiceData(this);
}

void MCServiceCP::SendAAssociateRJ(unsigned char result, unsigned char source, unsigned char reason, const char* why)
{
    CStringA line;
    line.Format("# Sending A-ASSOCIATE-RJ (result %u, source %u, reason %u): %s\r\n\r\n", result, source, reason, why);
    m_strLogMessage += line;
    InsertLog(line);
    unsigned char pdu[10];
    // Unlike the A-ABORT, this PDU carries a result as well as a source and a reason; the rest of
    // the ending is the same.
    CreateRejectPDU(0x03, result, source, reason, pdu);
    Send(pdu, sizeof pdu, 0);
    EndConnection();
    MCServicePool::UpdateServiceData(this);
}

void MCServiceCP::Recognise(const MCNetFieldArray& command)
{
    m_nCommandField = 0;
    // A command field that is missing or not two bytes long leaves the value 0, and the kind is
    // then looked up for 0.
    if (const MCNetField* field = command.GetField(0x0000, 0x0100); field && field->GetDataSize() == 2)
        m_nCommandField = static_cast<unsigned short>(field->ToULong());
    const char* name = nullptr;
    m_nRequestType = netanalysis::KindOfCommand(m_nCommandField, name);
    // Only a change of service is passed on: a run of a hundred C-STOREs reports once. A command
    // without a name leaves the previous service showing.
    if (name && m_strLastService != name)
    {
        m_strLastService = name;
        m_strService = name;
        provlinks::ServiceChanged(this);
    }
}

bool MCServiceCP::CancelRequested()
{
    // A cancel noted while a C-STORE-RSP was awaited is reported once and then forgotten, so it
    // cannot stop a later request too.
    if (m_bCancelPending)
    {
        m_bCancelPending = false;
        return true;
    }
    netanalysis::MessageAssembler& assembler = *m_pAssembler;
    assembler.accepted = [this](unsigned char contextID) { return m_clAssociationData.IsAccepted(contextID); };
    // If a complete message already waits in the assembler, nothing is read: it has to reach
    // GetServiceRQ before anything behind it.
    while (!assembler.IsComplete() && !m_bInterrupted)
    {
        const int s = GetSocket();
        if (s <= 0)
            return false;
        if (m_nInputPos >= m_nInputEnd)
        {
            pollfd fd = {s, POLLIN, 0};
            // A poll of 0 ms only asks whether bytes are there, so an answer in progress is not
            // held up by a silent peer.
            if (poll(&fd, 1, 0) != 1 || ReceiveInput() <= 0)
                return false;
        }
        // Only P-DATA is taken here; a release or an abort waits for the service loop.
        if (m_vInput[m_nInputPos] != 0x04)
            return false;
        const unsigned char* pdu = nullptr;
        uint64_t size = 0;
        const PDURead read = TakePDU(pdu, size, m_nOwnMaximumLength, true);
        if (read != PDURead::Whole)
        {
            SendAAbort(2, read == PDURead::TooLong ? ABORT_INVALID_PARAMETER : 0, "a PDU that did not come whole");
            return false;
        }
        const netanalysis::MessageAssembler::Step step = assembler.AddPDU(pdu + 6, size - 6);
        if (step == netanalysis::MessageAssembler::Step::Fault)
        {
            SendAAbort(2, ABORT_INVALID_PARAMETER, assembler.FaultText());
            return false;
        }
        if (step != netanalysis::MessageAssembler::Step::Complete)
            continue;
        const MCNetFieldArray& command = assembler.Command();
        // Any other command stays complete in the assembler, neither taken nor cleared, and
        // GetServiceRQ finds it there on its next call.
        if (netmessage::CommandValue(command, 0x0100) != 0x0FFF)
            return false;
        // 0000,0120 names the message to be cancelled, which has to be the request now being
        // answered.
        const bool ours = netmessage::CommandValue(command, 0x0120) == m_nMessageID;
        CStringA line;
        line.Format("# C-CANCEL-RQ was received from AE Title \"%s\"%s\r\n",
                    static_cast<const char*>(m_clAssociationData.m_strCallingAETitle),
                    ours ? "" : " for another message: ignored");
        AppendLogMessage(line);
        // TakeData passes ownership, so the data set is deleted here. Next then clears the way for
        // the following message, and after a cancel for another request the loop goes on looking.
        delete assembler.TakeData();
        assembler.Next();
        if (ours)
            return true;
    }
    return false;
}

// data must be null or a heap object: it is deleted and replaced when a message, a release or an
// abort has come. For a release or an abort, command is left as it was, and the caller goes by
// m_nRequestType.
bool MCServiceCP::GetServiceRQ(MCNetFieldArray& command, MCNetData*& data)
{
    std::vector<unsigned char> raw; // the message's PDUs, kept for the dump in debug mode
    auto failureEnd = [&]()
    {
        if (m_bDebugMode && !raw.empty())
            WriteCompleteDumpFile("ServiceRQ", raw.data(), raw.size());
        DeleteFiles();
        return false;
    };
    auto refuse = [&](unsigned char reason, const char* why)
    {
        // Not a message this side can read: the association ends as failed, with an A-ABORT.
        CStringA line;
        line.Format("    - An unreadable message was received: %s\r\n\r\n", why);
        AppendLogMessage(line);
        SetServiceResult("Failed");
        SendAAbort(2, reason, why);
        return failureEnd();
    };
    netanalysis::MessageAssembler& assembler = *m_pAssembler;
    assembler.accepted = [this](unsigned char contextID) { return m_clAssociationData.IsAccepted(contextID); };
    assembler.deflated = [this](unsigned char contextID) { return ContextTransferSyntax(contextID) == DEFLATED_LE; };
    // Both size limits are read again for each message, so a changed setting applies from the next
    // request on.
    assembler.maxDataSize = DNL_GetMaxMessageSize();
    assembler.maxInflatedSize = DNL_GetMaxInflatedSize();

    m_nRoundStart = GetTickCount64();
    m_nRoundLargestChunk = 0;
    // Earlier reads may have left a whole message or further PDVs in the assembler. They are used
    // up first; otherwise this would wait on the socket for a request that is already here.
    netanalysis::MessageAssembler::Step step = assembler.HasWaitingPDVs() || assembler.IsComplete()
                                                   ? assembler.Advance()
                                                   : netanalysis::MessageAssembler::Step::More;
    for (;;)
    {
        if (step == netanalysis::MessageAssembler::Step::Fault)
            return refuse(ABORT_INVALID_PARAMETER, assembler.FaultText());
        if (step == netanalysis::MessageAssembler::Step::Complete)
            break;
        if (m_bInterrupted)
            return failureEnd();
        // A data set fragment is received straight into the data set (but in debug mode, whose
        // dump keeps the PDUs as they came); any other PDU is taken where it was received, the
        // assembler copying only what it keeps.
        const unsigned char* pdu = nullptr;
        uint64_t size = 0;
        unsigned char control = 0;
        uint64_t straight = 0;
        PDURead read = PDURead::Whole;
        if (!m_bDebugMode && assembler.AwaitsData())
            read = TakeDataStraight(assembler, m_nOwnMaximumLength, control, straight);
        // Whole with straight still 0 means the PDU was not taken, and it falls through to TakePDU
        // below. A fragment that was taken has already consumed its PDU, so the loop starts over.
        if (read == PDURead::Whole && straight != 0)
        {
            step = assembler.TakeStraight(control, straight);
            continue;
        }
        if (read == PDURead::Whole)
            read = TakePDU(pdu, size, m_nOwnMaximumLength, true);
        if (read == PDURead::Stalled)
            return refuse(0, "a PDU whose rest did not come");
        if (read == PDURead::Closed || read == PDURead::TimedOut || read == PDURead::Interrupted)
        {
            NothingReceived(read == PDURead::TimedOut);
            // Only a silent peer is sent an A-ABORT here; after a close or an interruption the
            // association just ends.
            if (read == PDURead::TimedOut)
                SendAAbort(2, 0, "no request within the time-out");
            return failureEnd();
        }
        if (read == PDURead::TooLong)
            return refuse(ABORT_INVALID_PARAMETER, "a PDU longer than the maximum we announced");
        if (m_bDebugMode)
            raw.insert(raw.end(), pdu, pdu + size);
        const unsigned char type = pdu[0];
        if (type == 0x04)
        {
            step = assembler.AddPDU(pdu + 6, size - 6);
            continue;
        }
        // An abort is accepted at any point, a release only between messages. A release in the
        // middle of one falls through and is refused as an unexpected PDU.
        if ((type == 0x05 || type == 0x07) && !(type == 0x05 && assembler.InMessage()))
        {
            m_nRequestType = type == 0x05 ? SERVICE_A_RELEASE : SERVICE_A_ABORT;
            delete data;
            data = new MCNetData();
            if (m_bDebugMode)
                WriteCompleteDumpFile(netanalysis::DumpName(m_nRequestType), raw.data(), raw.size());
            MCServicePool::UpdateServiceData(this);
            return true;
        }
        if (type >= 0x01 && type <= 0x07)
            return refuse(ABORT_UNEXPECTED_PDU, "a PDU that does not belong here");
        return refuse(ABORT_UNRECOGNIZED_PDU, "a PDU of unknown type");
    }

    const uint64_t parsed = GetTickCount64();
    // Command, context ID, data set and its state are all collected before Next moves the
    // assembler on to the following message.
    command = assembler.TakeCommand();
    m_nContextID = assembler.ContextID();
    delete data;
    data = assembler.TakeData();
    const netanalysis::MessageAssembler::DataSet dataSet = assembler.DataSetState();
    assembler.Next();
    Recognise(command);
    m_bPartialData = false;
    // A data set that could not be kept does not end the association. The method still returns
    // true, and the status set below goes with the request, so the peer gets an answer and may go
    // on.
    m_nDataSetStatus = 0;
    if (dataSet == netanalysis::MessageAssembler::DataSet::TooLarge)
    {
        // Not kept: the request is answered with a status that says why.
        AppendLogMessage("    - The data set is larger than this node takes: it was not kept\r\n");
        m_nDataSetStatus = 0xA700;
    }
    m_strTransferSyntax = ContextTransferSyntax(m_nContextID);
    if (m_strTransferSyntax == DEFLATED_LE)
    {
        // Inflated on its way in, and served as the explicit VR little endian data set it
        // holds (and stored so).
        if (dataSet == netanalysis::MessageAssembler::DataSet::NotInflated)
        {
            AppendLogMessage("    - The deflated data set does not inflate\r\n");
            m_nDataSetStatus = 0xC000;
        }
        // Must come before SyntaxCode, so that text and code both describe the inflated data.
        // Without it, later users would take the data set for a deflated one.
        m_strTransferSyntax = EXPLICIT_LE;
    }
    m_nSyntax = SyntaxCode(m_strTransferSyntax);
    if (m_bDebugMode)
        WriteCompleteDumpFile(netanalysis::DumpName(m_nRequestType), raw.data(), raw.size());
    CStringA action;
    if (m_nRequestType == SERVICE_C_STORE)
    {
        // Decided once per file, before its own lines are added. The file that takes the log past
        // 64 KB is therefore still listed in full, and listing stops with the next one.
        m_bListFile = m_bDebugMode || m_strLogMessage.Text().GetLength() < MAX_LISTED_STORE_LOG;
        CStringA line;
        if (m_bListFile)
        {
            // The time runs from the start of this call, so it includes any wait for the peer to
            // begin sending. A largest receive of 262144 bytes shows as 256.00 KBytes.
            line.Format("    - The file was received in %d ms, max chunk %.2f KBytes\r\n\r\n",
                        static_cast<int>(parsed - m_nRoundStart), static_cast<double>(m_nRoundLargestChunk) / 1024.0);
            m_strLogMessage += line;
        }
        // The debug lines are only made when they are kept.
        if (m_bDebugMode)
        {
            line.Format("# The file was received in %d ms, max chunk %.2f KBytes\n\n",
                        static_cast<int>(parsed - m_nRoundStart), static_cast<double>(m_nRoundLargestChunk) / 1024.0);
            InsertLog(line);
        }
        // m_nTotalFiles does not yet count the file just received, hence the 1 added: with 4
        // counted, the text is "5 files received".
        if (m_nTotalFiles == 0)
            action = "1 file received";
        else
            action.Format("%u files received", m_nTotalFiles + 1);
    }
    else
        action.Format("Data received (%d Bytes)", static_cast<int>(data->GetDataSize()));
    SetAction(action); // refreshes the live record
    return true;
}
