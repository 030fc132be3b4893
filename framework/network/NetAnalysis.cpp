/*
 * Puts DICOM messages together from P-DATA-TF PDUs and tells by the command field which service
 * each one asks for. AddPDU checks a PDU's framing and hands its PDVs to Take, which moves the
 * assembler through Idle, Command, Data and Done. After Step::Complete the order is Command and
 * TakeData, then Next, then Advance or another AddPDU, which first works off the PDVs that waited
 * behind the finished message. A data set that is too large or does not inflate is dropped while
 * its message still completes; broken framing or an undecodable command gives Step::Fault instead.
 * ParseMessage runs an assembler over a buffer for one message, and the DNL_ functions wrap it for
 * flat arguments and for a dump file.
 */
#include "network/NetAnalysis.h"

#include "database/NSSQLServer.h"
#include "file/CDicomFile.h"
#include "network/MCNetAAssociate.h"

#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace netanalysis
{
namespace
{
// A data set buffer starts at most this large on the last one's size alone.
constexpr uint64_t MAX_SIZE_HINT = 64ull << 20;
// The largest block an assembler keeps between data sets.
constexpr uint64_t MAX_SPARE = 4ull << 20;

// Big-endian, as PDU and PDV lengths are sent: 00 00 01 0A gives 266. The caller must have checked
// that four bytes are there.
uint64_t Get32(const unsigned char* p)
{
    return (uint64_t(p[0]) << 24) | (uint64_t(p[1]) << 16) | (uint64_t(p[2]) << 8) | p[3];
}

// Shared by all assemblers, whatever thread they run on. It is only a statistic and orders no
// other memory, so relaxed access is enough.
std::atomic<uint64_t> g_nDataSetBytesCopied{0};

struct CommandKind
{
    unsigned short field;
    unsigned int kind;
    const char* name;
};

// Request values only. A response has the same value with bit 8000H set (C-STORE-RSP is 8001H), so
// it is not found here unless the caller clears that bit first.
constexpr CommandKind Kinds[] = {
    {0x0030, MCServiceCP::SERVICE_C_ECHO, "C-ECHO"},
    {0x0020, MCServiceCP::SERVICE_C_FIND, "C-FIND"},
    {0x0021, MCServiceCP::SERVICE_C_MOVE, "C-MOVE"},
    {0x0001, MCServiceCP::SERVICE_C_STORE, "C-STORE"},
    {0x0010, MCServiceCP::SERVICE_C_GET, "C-GET"},
    {0x0FFF, MCServiceCP::SERVICE_C_CANCEL, "C-CANCEL"},
    {0x0130, MCServiceCP::SERVICE_N_ACTION, "N-ACTION"},
    {0x0140, MCServiceCP::SERVICE_N_CREATE, "N-CREATE"},
    {0x0150, MCServiceCP::SERVICE_N_DELETE, "N-DELETE"},
    {0x0120, MCServiceCP::SERVICE_N_SET, "N-SET"},
    {0x0110, MCServiceCP::SERVICE_N_GET, "N-GET"},
    {0x0100, MCServiceCP::SERVICE_N_EVENT_REPORT, "N-EVENT-REPORT"},
};

// Gives -1 for an element that is missing or not exactly two bytes long, which keeps it distinct
// from a real value of 0.
int TwoByteValue(const MCNetFieldArray& command, unsigned short element)
{
    const MCNetField* field = command.GetField(0x0000, element);
    if (!field || field->GetDataSize() != 2)
        return -1;
    return static_cast<int>(field->ToULong());
}

} // namespace

// An unknown command field gives SERVICE_NONE and a null name, so callers must test serviceName
// before using it. The names are literals and need no freeing.
unsigned int KindOfCommand(unsigned short commandField, const char*& serviceName)
{
    for (const CommandKind& entry : Kinds)
        if (entry.field == commandField)
        {
            serviceName = entry.name;
            return entry.kind;
        }
    serviceName = nullptr;
    return MCServiceCP::SERVICE_NONE;
}

const char* DumpName(unsigned int kind)
{
    // Indexed directly by kind, so the order must follow the numeric values of the kinds. A kind
    // of 14 or more falls back to "ServiceRQ".
    static const char* const Names[] = {"ServiceRQ", "AAbortRQ",  "AReleaseRQ", "CEchoRQ",   "CFindRQ",
                                        "CMoveRQ",   "CStoreRQ",  "CGetRQ",     "CCancelRQ", "NActionRQ",
                                        "NCreateRQ", "NDeleteRQ", "NSetRQ",     "NGetRQ"};
    return kind < sizeof Names / sizeof Names[0] ? Names[kind] : "ServiceRQ";
}

// Inflates a whole data set in one call, into a malloc'd buffer the caller must free. False, with
// inflated null and the size 0, when the stream is damaged, ends early, needs more than limit
// bytes or memory runs out.
bool InflateDataSet(const unsigned char* bytes, uint64_t size, uint64_t limit, unsigned char*& inflated,
                    uint64_t& inflatedSize)
{
    inflated = nullptr;
    inflatedSize = 0;
    z_stream stream = {};
    // Negative window bits select raw deflate, without the zlib header and checksum, which is how
    // DICOM stores a deflated data set.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        return false;
    // A first guess of about fourfold expansion: 1000 bytes in start with 5024 out. It doubles
    // from there, cut to limit.
    uint64_t capacity = size * 4 + 1024;
    unsigned char* out = nullptr;
    uint64_t produced = 0;
    uint64_t consumed = 0;
    int status = Z_OK;
    while (status == Z_OK)
    {
        if (produced == capacity || !out)
        {
            if (out)
                capacity *= 2;
            // Once the buffer already has the size of limit, the doubling is cut back to it, so
            // produced equals capacity below and the loop gives up.
            if (capacity > limit)
                capacity = limit;
            if (produced >= capacity)
                break; // beyond the limit
            // Assigned to out only after the check, since a failed realloc leaves the old block
            // allocated and it is freed further down.
            auto* grown = static_cast<unsigned char*>(std::realloc(out, capacity));
            if (!grown)
                break;
            out = grown;
        }
        // zlib counts in uInt, so input and output are offered in slices of at most 1 GiB and
        // larger data sets take several rounds.
        const uint64_t in = std::min<uint64_t>(size - consumed, 1u << 30);
        const uint64_t room = std::min<uint64_t>(capacity - produced, 1u << 30);
        stream.next_in = const_cast<unsigned char*>(bytes + consumed);
        stream.avail_in = static_cast<uInt>(in);
        stream.next_out = out + produced;
        stream.avail_out = static_cast<uInt>(room);
        status = inflate(&stream, Z_NO_FLUSH);
        consumed += in - stream.avail_in;
        produced += room - stream.avail_out;
        if (status == Z_BUF_ERROR && consumed == size)
            break; // the stream ends without its final block
        // No progress in this slice is not an error while input remains; the next round offers new
        // input or more room.
        if (status == Z_BUF_ERROR)
            status = Z_OK;
    }
    inflateEnd(&stream);
    // Each early break leaves a status other than Z_STREAM_END, so this one test covers the limit,
    // lack of memory and damaged or cut-off input.
    if (status != Z_STREAM_END)
    {
        std::free(out);
        return false;
    }
    inflated = out;
    inflatedSize = produced;
    return true;
}

uint64_t DataSetBytesCopied()
{
    return g_nDataSetBytesCopied.load(std::memory_order_relaxed);
}

void CountDataSetBytesCopied(uint64_t bytes)
{
    g_nDataSetBytesCopied.fetch_add(bytes, std::memory_order_relaxed);
}

MessageAssembler::MessageAssembler() = default;

MessageAssembler::~MessageAssembler()
{
    EndInflate();
    std::free(m_pData);
    std::free(m_pSpare);
}

void MessageAssembler::EndInflate()
{
    if (m_pStream)
        inflateEnd(m_pStream.get());
    m_pStream.reset();
}

// The waiting PDVs go too, as nothing behind a protocol error can be assigned to a message any
// more. The text is kept by pointer, so it must outlive the assembler; the callers here pass
// literals.
MessageAssembler::Step MessageAssembler::Fault(const char* text)
{
    m_szFault = text;
    m_waiting.clear();
    return Step::Fault;
}

// The bytes in body need to live only for this call: what is not consumed at once is copied into
// m_waiting. Complete can also come from PDVs of an earlier PDU, in which case all of this one
// waits.
MessageAssembler::Step MessageAssembler::AddPDU(const unsigned char* body, uint64_t length)
{
    if (length == 0)
        return Fault("a P-DATA-TF PDU without a PDV");
    // Every PDV header is checked before any PDV is taken: a malformed PDU takes nothing.
    for (uint64_t item = 0; item < length;)
    {
        // Six bytes are the item length (4), the context ID (1) and the control byte (1).
        if (length - item < 6)
            return Fault("a PDV header past the end of its PDU");
        const uint64_t itemLength = Get32(body + item);
        // The item length counts the context ID and control byte, hence at least 2. With 14 bytes
        // left it may be at most 10, which is 8 bytes of payload.
        if (itemLength < 2 || itemLength > length - item - 4)
            return Fault("a PDV whose length disagrees with its PDU");
        item += 4 + itemLength;
    }
    // The PDVs are taken from the PDU where it lies; only those behind a complete message wait,
    // as copies, for the next one.
    Step step = Advance();
    for (uint64_t item = 0; item < length && step != Step::Fault;)
    {
        const uint64_t itemLength = Get32(body + item);
        const unsigned char* bytes = body + item + 6;
        // After Complete the state is Done until Next is called, so the rest of the PDU must not
        // reach Take now.
        if (step == Step::More)
            step = Take(body[item + 4], body[item + 5], bytes, itemLength - 2);
        else
            m_waiting.push_back(
                {body[item + 4], body[item + 5], std::vector<unsigned char>(bytes, bytes + itemLength - 2)});
        item += 4 + itemLength;
    }
    return step;
}

// Never shrinks. On failure the old buffer and its contents stay valid and owned by the assembler.
bool MessageAssembler::Grow(uint64_t capacity)
{
    if (capacity <= m_nDataCapacity)
        return true;
    auto* grown = static_cast<unsigned char*>(std::realloc(m_pData, capacity));
    if (!grown)
        return false;
    m_pData = grown;
    m_nDataCapacity = capacity;
    return true;
}

void MessageAssembler::AppendData(const unsigned char* bytes, uint64_t size)
{
    // A data set already given up is still read to its last fragment, so that the association
    // stays in step and the message can complete.
    if (m_nDataSet != DataSet::Kept)
        return;
    // Compared by subtraction so that a huge size cannot wrap the sum. m_nReceived counts bytes as
    // they came in, before any inflating.
    if (size > maxDataSize - m_nReceived)
    {
        m_nDataSet = DataSet::TooLarge;
        return;
    }
    if (m_bInflating)
    {
        Inflate(bytes, size);
        return;
    }
    unsigned char* room = DataRoom(size);
    if (room == nullptr)
        return;
    m_nReceived += size;
    // An empty fragment may come with a null pointer, which memcpy must not be given.
    if (size != 0)
    {
        std::memcpy(room, bytes, size);
        CountDataSetBytesCopied(size);
    }
    m_nDataSize += size;
}

// Returns where the next size bytes go, growing the buffer as needed, but does not count them: the
// caller adds to m_nDataSize once they are written. Null when memory runs out, with the data set
// then marked TooLarge.
unsigned char* MessageAssembler::DataRoom(uint64_t size)
{
    // The spare is taken only at the start of a data set, while there is no buffer yet; later it
    // would lose what was already gathered.
    if (m_pData == nullptr && m_pSpare != nullptr)
    {
        m_pData = m_pSpare;
        m_nDataCapacity = m_nSpareCapacity;
        m_pSpare = nullptr;
        m_nSpareCapacity = 0;
    }
    // Starts from the last data set's size, as files of one series tend to be alike. Without a
    // hint, a 200000-byte fragment goes from 65536 over 131072 to 262144.
    uint64_t capacity = m_nDataCapacity ? m_nDataCapacity : std::max<uint64_t>(65536, m_nSizeHint);
    while (capacity < m_nDataSize + size)
        capacity *= 2;
    if (!Grow(capacity))
    {
        m_nDataSet = DataSet::TooLarge;
        return nullptr;
    }
    return m_pData + m_nDataSize;
}

// Lets the caller read a fragment from the socket directly into the data set buffer, without the
// copy in AppendData. Null means the fragment has to go through AddPDU, which also reports any
// fault. The pointer holds only until the buffer next grows or is handed over.
unsigned char* MessageAssembler::StraightTarget(unsigned char contextID, unsigned char control, uint64_t size)
{
    // The mask 0xFD lets only control 0 and 2 pass: a data set fragment, last or not. Waiting PDVs
    // come first in the stream, so nothing may overtake them.
    if (m_nState != State::Data || !m_waiting.empty() || contextID != m_nContextID || (control & 0xFD) != 0 ||
        m_bInflating || m_nDataSet != DataSet::Kept || size == 0 || size > maxDataSize - m_nReceived ||
        (accepted && !accepted(contextID)))
        return nullptr;
    return DataRoom(size);
}

// Counts the bytes written at StraightTarget's pointer, with the same control and size. It checks
// nothing again, so it may follow only a non-null result.
MessageAssembler::Step MessageAssembler::TakeStraight(unsigned char control, uint64_t size)
{
    m_nReceived += size;
    m_nDataSize += size;
    return (control & 0x02) != 0 ? EndData() : Step::More;
}

// Inflates fragment by fragment, the stream keeping its state in between. Output is bounded by
// maxInflatedSize and by a ratio to the bytes received so far, so a small input cannot claim a
// large amount of memory.
void MessageAssembler::Inflate(const unsigned char* bytes, uint64_t size)
{
    m_nReceived += size;
    if (m_bStreamEnded || size == 0)
        return; // what follows the end of the stream is padding
    z_stream& stream = *m_pStream;
    stream.next_in = const_cast<unsigned char*>(bytes);
    stream.avail_in = static_cast<uInt>(size);
    for (;;)
    {
        // Computed from all fragments so far, so the limit rises as more input arrives.
        const uint64_t limit = std::min(maxInflatedSize, MAX_INFLATE_RATIO * m_nReceived + INFLATE_ALLOWANCE);
        if (m_nDataSize >= limit)
        {
            m_nDataSet = DataSet::TooLarge;
            break;
        }
        // Since m_nDataSize is below limit here, the new capacity is always larger than the old
        // one, and the loop below has room to write.
        if (m_nDataSize == m_nDataCapacity && !Grow(std::min(limit, std::max<uint64_t>(65536, 2 * m_nDataCapacity))))
        {
            m_nDataSet = DataSet::TooLarge;
            break;
        }
        const uint64_t room = std::min<uint64_t>(std::min(m_nDataCapacity, limit) - m_nDataSize, 1u << 30);
        stream.next_out = m_pData + m_nDataSize;
        stream.avail_out = static_cast<uInt>(room);
        const int status = inflate(&stream, Z_NO_FLUSH);
        m_nDataSize += room - stream.avail_out;
        if (status == Z_STREAM_END)
        {
            m_bStreamEnded = true;
            break;
        }
        if (status != Z_OK && status != Z_BUF_ERROR)
        {
            m_nDataSet = DataSet::NotInflated;
            break;
        }
        // Input used up with output space left means zlib holds nothing back. With the output full
        // it may still have bytes pending, so the loop goes round again even without input.
        if (stream.avail_in == 0 && stream.avail_out > 0)
            break; // everything taken; the next fragment goes on
    }
    // Memory is given back at once instead of at the last fragment, as the remaining fragments are
    // ignored anyway.
    if (m_nDataSet != DataSet::Kept)
    {
        std::free(m_pData);
        m_pData = nullptr;
        m_nDataSize = m_nDataCapacity = 0;
    }
}

// To be called after Next, as a complete second message may already be waiting and no further PDU
// need arrive to finish it. Until Next is called it keeps answering Complete.
MessageAssembler::Step MessageAssembler::Advance()
{
    if (m_nState == State::Done)
        return Step::Complete;
    while (!m_waiting.empty())
    {
        // Moved out of the queue before Take, because a fault there clears m_waiting and would
        // free the bytes in use.
        const PDV pdv = std::move(m_waiting.front());
        m_waiting.pop_front();
        const Step step = Take(pdv.contextID, pdv.control, pdv.bytes.data(), pdv.bytes.size());
        if (step != Step::More)
            return step;
    }
    return Step::More;
}

// Handles one PDV according to the state. The command's first fragment fixes the presentation
// context, and each later fragment of the message must carry the same one.
MessageAssembler::Step MessageAssembler::Take(unsigned char contextID, unsigned char control,
                                              const unsigned char* bytes, uint64_t size)
{
    // Bit 0 marks a command fragment and bit 1 the last fragment; the other six must be 0.
    if (control & 0xFC)
        return Fault("a PDV with reserved control bits set");
    const bool command = (control & 0x01) != 0;
    const bool last = (control & 0x02) != 0;
    if (m_nState == State::Idle)
    {
        if (!command)
            return Fault("a data set fragment before its command");
        m_nContextID = contextID;
        m_nState = State::Command;
    }
    if (contextID != m_nContextID)
        return Fault("a PDV on another presentation context than its command");
    if (accepted && !accepted(contextID))
        return Fault("a PDV on a presentation context that was not accepted");
    if (m_nState == State::Command)
    {
        if (!command)
            return Fault("a data set fragment before the last command fragment");
        // The stored bytes never exceed MAX_COMMAND_SIZE, so the subtraction cannot wrap.
        if (size > MAX_COMMAND_SIZE - m_commandBytes.size())
            return Fault("a command longer than any");
        m_commandBytes.insert(m_commandBytes.end(), bytes, bytes + size);
        if (!last)
            return Step::More;
        // Decoded only when the last fragment is in, since an element may be split between two
        // fragments.
        m_command.Clear();
        if (m_commandBytes.empty() ||
            !m_command.FillFromBuffer(0, m_commandBytes.data(), static_cast<unsigned long>(m_commandBytes.size())))
            return Fault("a command that does not decode");
        // Command Data Set Type (0000,0800): 0101H means no data set follows, any other value that
        // one does. A missing element (-1) counts as no data set.
        const int dataSetType = TwoByteValue(m_command, 0x0800);
        m_bHasData = dataSetType >= 0 && dataSetType != 0x0101;
        if (!m_bHasData)
        {
            m_nState = State::Done;
            return Step::Complete;
        }
        m_nState = State::Data;
        if (deflated && deflated(m_nContextID))
        {
            m_pStream = std::make_unique<z_stream>();
            *m_pStream = {};
            if (inflateInit2(m_pStream.get(), -MAX_WBITS) == Z_OK)
                m_bInflating = true;
            else
            {
                // Without a stream the data set cannot be inflated, but the message goes on; its
                // fragments are skipped and it completes as NotInflated.
                m_pStream.reset();
                m_nDataSet = DataSet::NotInflated;
            }
        }
        return Step::More;
    }
    if (command)
        return Fault("a command fragment while a data set was due");
    AppendData(bytes, size);
    return last ? EndData() : Step::More;
}

// Completes the message whether or not its data set was kept; m_nDataSet tells which.
MessageAssembler::Step MessageAssembler::EndData()
{
    if (m_bInflating && m_nDataSet == DataSet::Kept && !m_bStreamEnded)
        m_nDataSet = DataSet::NotInflated; // the stream ends without its final block
    if (m_nDataSet != DataSet::Kept)
    {
        std::free(m_pData);
        m_pData = nullptr;
        m_nDataSize = m_nDataCapacity = 0;
    }
    EndInflate();
    m_nState = State::Done;
    return Step::Complete;
}

// Hands the buffer over to a new MCNetData that the caller owns. To be called once per message and
// before Next, which frees a buffer not yet taken.
MCNetData* MessageAssembler::TakeData()
{
    MCNetData* data = new MCNetData();
    if (m_bHasData)
    {
        // An empty or dropped data set still gets a non-null buffer of size 0, unlike a message
        // that has no data set.
        if (!m_pData)
            m_pData = static_cast<unsigned char*>(std::malloc(1));
        data->SetData(m_pData, m_nDataSize);
        // Capped, so that one huge data set does not make the next, perhaps tiny, one start with
        // as much.
        m_nSizeHint = std::min<uint64_t>(m_nDataSize, MAX_SIZE_HINT);
        m_pData = nullptr;
        m_nDataSize = m_nDataCapacity = 0;
    }
    return data;
}

// Takes a data object back and deletes it in every case, keeping its buffer for the next data set
// if it is no smaller than the present spare and at most 4 MiB. This saves an allocation per file
// when many small ones arrive.
void MessageAssembler::Recycle(MCNetData* data)
{
    if (data != nullptr && data->m_pData != nullptr && data->m_nDataSize >= m_nSpareCapacity &&
        data->m_nDataSize <= MAX_SPARE)
    {
        std::free(m_pSpare);
        m_pSpare = data->m_pData;
        // The data size stands for the capacity, as the real one is not known here. It can only be
        // too low: 3 MiB of data in a 4 MiB buffer count as 3 MiB.
        m_nSpareCapacity = data->m_nDataSize;
        data->m_pData = nullptr;
        data->m_nDataSize = 0;
    }
    delete data;
}

// Leaves m_waiting alone, since those PDVs belong to the next message. The size hint and the spare
// buffer also carry over.
void MessageAssembler::Next()
{
    EndInflate();
    m_nDataSet = DataSet::Kept;
    m_nReceived = 0;
    m_bInflating = false;
    m_bStreamEnded = false;
    m_nState = State::Idle;
    m_commandBytes.clear();
    m_command.Clear();
    std::free(m_pData);
    m_pData = nullptr;
    m_nDataSize = m_nDataCapacity = 0;
    m_bHasData = false;
}

// False with found.partial set means more bytes are needed, and the caller tries again from the
// start with a longer buffer; found.failed means no further bytes can help. The object data points
// to is deleted and replaced, so it must be null or owned by the caller.
bool ParseMessage(const unsigned char* bytes, uint64_t size, MCNetFieldArray& command, MCNetData*& data,
                  Recognised& found, const std::atomic<bool>* stop, bool bResponsesAsRequests)
{
    if (!bytes || size == 0)
        return false;
    found.partial = true;
    found.failed = false;
    delete data;
    data = new MCNetData();

    // A-RELEASE-RQ (05H) and A-ABORT (07H) are always 10 bytes: a 6-byte header and 4 more.
    if (bytes[0] == 0x05 || bytes[0] == 0x07)
    {
        found.kind = bytes[0] == 0x05 ? MCServiceCP::SERVICE_A_RELEASE : MCServiceCP::SERVICE_A_ABORT;
        found.partial = size < 10;
        found.end = 10;
        return !found.partial;
    }
    auto failed = [&found]()
    {
        found.partial = false;
        found.failed = true;
        return false;
    };
    // Only P-DATA-TF PDUs can carry a request; any other PDU type ends the association.
    if (bytes[0] != 0x04)
        return failed();
    found.commandField = 0;
    // Byte 10 follows the PDU header (6) and the first item length (4), so the context is known
    // even while the message is still partial.
    if (size >= 11)
        found.contextID = bytes[10];
    MessageAssembler assembler;
    for (uint64_t pos = 0; pos < size;)
    {
        if (stop && *stop)
            return false;
        if (bytes[pos] != 0x04)
            return failed();
        if (size - pos < 6)
            return false;
        const uint64_t length = Get32(bytes + pos + 2);
        // The PDU is not all here yet; partial is still true from above.
        if (length > size - pos - 6)
            return false;
        const MessageAssembler::Step step = assembler.AddPDU(bytes + pos + 6, length);
        pos += 6 + length;
        if (step == MessageAssembler::Step::Fault)
            return failed();
        if (step == MessageAssembler::Step::More)
            continue;
        command = assembler.Command();
        found.contextID = assembler.ContextID();
        const int field = TwoByteValue(command, 0x0100);
        if (field >= 0)
            found.commandField = static_cast<unsigned short>(field);
        unsigned short classified = found.commandField;
        // Clears the response bit for the lookup only: 8001H is classed as C-STORE, while
        // found.commandField keeps 8001H.
        if (bResponsesAsRequests && classified >= 0x8001)
            classified &= 0x7FFF;
        found.kind = KindOfCommand(classified, found.serviceName);
        delete data;
        data = assembler.TakeData();
        found.partial = false;
        found.end = pos;
        return true;
    }
    return false;
}
} // namespace netanalysis

// Responses are classed as the service they answer. Outputs are written selectively: serviceName
// changes only for a known command, and consumed only for P-DATA that was complete or failed, so
// callers should set both beforehand.
bool DNL_GetReceivedData(unsigned char* bytes, unsigned long size, MCServiceCP::service& kind, CStringA& serviceName,
                         unsigned& consumed, MCNetFieldArray& command, MCNetData*& data, unsigned char& contextID,
                         unsigned short& commandField, bool& partial)
{
    if (!bytes)
    {
        partial = true;
        return false;
    }
    netanalysis::Recognised found;
    // Passed in so that the caller's values survive where ParseMessage finds none, as for a
    // release or abort.
    found.contextID = contextID;
    found.commandField = commandField;
    const bool complete = netanalysis::ParseMessage(bytes, size, command, data, found, nullptr, true);
    kind = static_cast<MCServiceCP::service>(found.kind);
    if (found.serviceName)
        serviceName = found.serviceName;
    contextID = found.contextID;
    commandField = found.commandField;
    partial = found.partial;
    if (size > 0 && bytes[0] == 0x04 && (complete || !found.partial))
        consumed = static_cast<unsigned>(size);
    return complete;
}

void DNL_DumpFileAnalyzer(CStringA& path)
{
    MCNetData dump;
    if (!dump.ReadFile(path))
        return;
    const unsigned char* bytes = dump.GetData();
    const uint64_t size = dump.GetDataSize();
    MCNetAAssociate associate;
    _A_ASSOCIATE_RQ request = {};
    MCNetAssociationData proposed;
    uint64_t offset = 0;
    const std::atomic<bool> never{false};
    associate.GetAAssociateRQMessage(bytes, size, never, request, proposed, offset);
    // When the association request was not decoded, its PDU is skipped by its own length, cut to
    // the file's size: a length field of 200 moves the offset to 206.
    if (offset == 0 && size >= 6 && bytes[0] == 0x01)
        offset = 6 + netanalysis::Get32(bytes + 2) > size ? size : 6 + netanalysis::Get32(bytes + 2);
    while (offset < size)
    {
        MCServiceCP::service kind = MCServiceCP::SERVICE_NONE;
        CStringA name;
        unsigned consumed = 0;
        MCNetFieldArray command;
        MCNetData* data = nullptr;
        unsigned char contextID = 0;
        unsigned short commandField = 0;
        bool partial = false;
        const unsigned char first = bytes[offset];
        const bool complete =
            DNL_GetReceivedData(const_cast<unsigned char*>(bytes + offset), static_cast<unsigned long>(size - offset),
                                kind, name, consumed, command, data, contextID, commandField, partial);
        // Each round gets a new data object, which is freed here on every way out of the loop
        // body.
        std::unique_ptr<MCNetData> owned(data);
        if (!complete || first == 0x05 || first == 0x07)
            break;
        if (kind == MCServiceCP::SERVICE_C_STORE && owned && owned->GetDataSize() > 0)
        {
            CDicomFile* stored = nullptr;
            CStringA log;
            WriteFileToDatabase(nullptr, owned->GetData(), owned->GetDataSize(), CStringA(""), stored, log);
            delete stored;
            CDicomFile file(owned->GetData(), owned->GetDataSize(), false);
            CStringA name;
            for (int n = 1; n < 1000; ++n)
            {
                name.Format("C:\\Temp\\Test%03d.dcm", n);
                struct stat info = {};
                // The first number without a file is taken: with Test001 and Test002 present, this
                // becomes Test003.
                if (stat(name, &info) != 0)
                    break;
            }
            file.WriteFile(name);
        }
        if (consumed == 0)
            break;
        offset += consumed;
    }
}
