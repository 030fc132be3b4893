/*
 * Turns DIMSE commands and data sets into P-DATA-TF bytes and back. On the way out a field list is
 * built, encoded to a flat buffer and cut by AppendPDVs into PDUs that fit the peer's maximum. On
 * the way in, ReadMessages walks a whole buffer afresh on each call and feeds the Read functions
 * through callbacks, while MessageReader keeps open fragments between calls and consumes its
 * buffer. Both readers hold data sets at index 0 and commands at index 1, so fragments of the two
 * kinds never mix.
 */
#include "network/MCNetMessage.h"

#include <cstdlib>
#include <cstring>
#include <utility>

namespace netmessage
{
namespace
{
// Most significant byte first, as PDU and PDV lengths require; the command values built by SetUS
// and SetGroupLength are little-endian instead.
void Put32(std::vector<unsigned char>& out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<unsigned char>(value >> shift));
}

// The caller must have checked that four bytes are there. The casts come before the shifts so that
// a high byte of 0x80 or more does not shift into the sign bit of an int.
uint32_t Get32(const unsigned char* p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

// Below this a peer's maximum would make PDUs of a few bytes each.
constexpr uint64_t MIN_PDU_LENGTH = 64;
constexpr uint64_t UNLIMITED_PDU_LENGTH = 65536;
} // namespace

// The result is never below 58, so the loop in AppendPDVs always advances. A maximum of 16384
// gives 16378, 0 gives 65530 and 10 is first raised to 64.
uint64_t FragmentSize(unsigned int maximumLength)
{
    uint64_t limit = maximumLength == 0 ? UNLIMITED_PDU_LENGTH : maximumLength;
    if (limit < MIN_PDU_LENGTH)
        limit = MIN_PDU_LENGTH;
    return limit - 6; // PDV item length, context ID and control header
}

// For example, 100 bytes of a data set (control 0x02) with a maximum of 64 become two PDUs: 58
// bytes with control 0x00, then 42 bytes with control 0x02.
void AppendPDVs(std::vector<unsigned char>& out, unsigned char contextID, unsigned char control,
                const unsigned char* message, uint64_t size, unsigned int maximumLength)
{
    const uint64_t fragment = FragmentSize(maximumLength);
    uint64_t at = 0;
    // The test is at the end so that an empty message still yields one PDU, with no value bytes
    // and the last-fragment bit set.
    do
    {
        const uint64_t part = size - at < fragment ? size - at : fragment;
        const bool last = at + part == size;
        out.push_back(0x04);
        out.push_back(0x00);
        // The PDU length counts the item length field, context ID and control header; the item
        // length below leaves out its own four bytes. A 58-byte part gives 64 and 60.
        Put32(out, static_cast<uint32_t>(part + 6));
        Put32(out, static_cast<uint32_t>(part + 2));
        out.push_back(contextID);
        // The mask drops the last-fragment bit 0x02 but keeps bit 0x01, which tells the receiver
        // whether the fragment belongs to a command.
        out.push_back(last ? control : static_cast<unsigned char>(control & 0x01));
        // An empty message may come with a null pointer, which must not reach the insert.
        if (part > 0)
            out.insert(out.end(), message + at, message + at + part);
        at += part;
    } while (at < size);
}

// The list is encoded into a temporary buffer that is freed after its bytes have been copied to
// out. A list that cannot be encoded is framed as an empty message.
void AppendMessage(std::vector<unsigned char>& out, MCNetFieldArray& list, unsigned char syntax,
                   unsigned char contextID, unsigned char control, unsigned int maximumLength)
{
    unsigned char* bytes = nullptr;
    unsigned long size = 0;
    if (!list.ToBuffer(control & 0x01 ? 0 : syntax, bytes, size))
        size = 0;
    AppendPDVs(out, contextID, control, bytes, size, maximumLength);
    std::free(bytes);
}

MCNetData* ToNetData(const std::vector<unsigned char>& bytes)
{
    // At least one byte is requested because malloc(0) may return null, which would look like
    // running out of memory.
    unsigned char* data = static_cast<unsigned char*>(std::malloc(bytes.empty() ? 1 : bytes.size()));
    if (!data)
        return new MCNetData();
    if (!bytes.empty())
        std::memcpy(data, bytes.data(), bytes.size());
    return new MCNetData(data, bytes.size());
}

// Writes to group 0000 only, low byte first: 0x8140 is stored as 40 81.
void SetUS(MCNetFieldArray& list, unsigned short element, unsigned short value)
{
    const unsigned char bytes[2] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8)};
    MCNetField field;
    field.AddField(0x0000, element, 2, bytes, ' ');
    list.AddReplace(field);
}

// The text must be non-null and zero-terminated; the terminator is not counted in the field's
// length.
void SetText(MCNetFieldArray& list, unsigned short group, unsigned short element, const char* text)
{
    MCNetField field;
    field.AddField(group, element, static_cast<unsigned int>(std::strlen(text)),
                   reinterpret_cast<const unsigned char*>(text), ' ');
    list.AddReplace(field);
}

// Sums the sizes under syntax 0, the one commands are encoded with. It counts just the elements
// present at the call, so ActionCommand runs it again after adding one.
void SetGroupLength(MCNetFieldArray& command)
{
    uint64_t total = 0;
    // The length element must not count itself, which also lets the function run again on a
    // command that already has one.
    for (const MCNetField* field : command.m_vFields)
        if (field->m_nGroup != 0 || field->m_nElement != 0)
            total += field->GetSize(0);
    const unsigned int value = static_cast<unsigned int>(total);
    const unsigned char bytes[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                                    static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
    MCNetField length;
    length.AddField(0x0000, 0x0000, 4, bytes, ' ');
    command.AddReplace(length);
}

MCNetFieldArray ResponseCommand(const MCNetFieldArray& request, unsigned short commandField, unsigned short dataSetType,
                                unsigned short status)
{
    // The temporary selects the rvalue overload; passing request itself would call this same
    // function without end.
    return ResponseCommand(MCNetFieldArray(request), commandField, dataSetType, status);
}

MCNetFieldArray ResponseCommand(MCNetFieldArray&& request, unsigned short commandField, unsigned short dataSetType,
                                unsigned short status)
{
    MCNetFieldArray response(std::move(request));
    response.Remove(0x0000, 0x0700);
    // The id points into response, so the field is copied before the Remove that would take it
    // away. A request without a Message ID gets no answered ID.
    if (const MCNetField* id = response.GetField(0x0000, 0x0110))
    {
        MCNetField answered(*id);
        // The VR name and description belong to the old tag and are set again once the element
        // number has changed.
        answered.m_nElement = 0x0120;
        answered.SetVRName();
        answered.SetDescription();
        response.Remove(0x0000, 0x0110);
        response.AddReplace(answered);
    }
    SetUS(response, 0x0100, commandField);
    SetUS(response, 0x0800, dataSetType);
    SetUS(response, 0x0900, status);
    return response;
}

// Returning int keeps -1 apart from every real value, 0 to 65535, so callers can test for a
// negative result.
int CommandValue(const MCNetFieldArray& command, unsigned short element)
{
    const MCNetField* field = command.GetField(0x0000, element);
    if (!field || !field->m_pData || field->GetDataSize() != 2)
        return -1;
    return static_cast<int>(field->ToULong());
}

// Messages are handed out as they complete, before the end of the buffer is known to be whole. A
// caller that gets Partial and retries with a longer buffer therefore sees the earlier ones again.
ReadResult ReadMessages(const unsigned char* buffer, uint64_t length, const std::atomic<bool>* stop,
                        const std::function<bool(unsigned char, bool, const std::vector<unsigned char>&)>& onMessage)
{
    if (!buffer || length == 0)
        return ReadResult::Partial;
    std::vector<unsigned char> pending[2]; // fragments of a data set [0] and of a command [1]
    bool open[2] = {false, false};         // a message whose last fragment is still to come
    uint64_t pos = 0;
    while (pos < length)
    {
        // Tested once per PDU; a stop request ends the walk with the same result as a malformed
        // stream.
        if (stop && *stop)
            return ReadResult::Failed;
        if (buffer[pos] != 0x04)
            return ReadResult::Failed;
        // The header is six bytes: type, reserved byte and a four-byte length. This test also
        // keeps the subtraction further down from wrapping.
        if (length - pos < 6)
            return ReadResult::Partial;
        const uint64_t pduLength = Get32(buffer + pos + 2);
        // Tested before the check for missing bytes, so an oversized PDU is refused from its
        // header rather than waited for.
        if (pduLength > MAX_RECEIVED_PDU_LENGTH)
            return ReadResult::Failed;
        if (pduLength > length - pos - 6)
            return ReadResult::Partial;
        const uint64_t pduEnd = pos + 6 + pduLength;
        uint64_t item = pos + 6;
        if (item == pduEnd)
            return ReadResult::Failed; // a P-DATA-TF PDU carries at least one PDV
        while (item < pduEnd)
        {
            if (pduEnd - item < 6)
                return ReadResult::Failed;
            const uint64_t itemLength = Get32(buffer + item);
            // The item length covers context ID and control header, hence at least 2, and must end
            // within the PDU. The six-byte test above keeps the subtraction from going below zero.
            if (itemLength < 2 || itemLength > pduEnd - item - 4)
                return ReadResult::Failed;
            const unsigned char contextID = buffer[item + 4];
            const unsigned char control = buffer[item + 5];
            const bool command = (control & 0x01) != 0;
            std::vector<unsigned char>& message = pending[command ? 1 : 0];
            // The value is itemLength - 2 bytes long: an item length of 12 gives 10 bytes, and the
            // next item starts 16 bytes further on.
            message.insert(message.end(), buffer + item + 6, buffer + item + 4 + itemLength);
            open[command ? 1 : 0] = (control & 0x02) == 0;
            if (control & 0x02)
            {
                if (!onMessage(contextID, command, message))
                    return ReadResult::Failed;
                message.clear();
            }
            item += 4 + itemLength;
        }
        pos = pduEnd;
    }
    // A message whose last fragment has not arrived yet.
    return open[0] || open[1] ? ReadResult::Partial : ReadResult::Complete;
}
// Completed messages are appended to the caller's list, which is not cleared here. Open fragments
// stay in m_message, so one reader must serve one stream and be called with its bytes in order.
ReadResult MessageReader::Take(std::vector<unsigned char>& buffer, std::vector<Message>& messages)
{
    uint64_t pos = 0;
    ReadResult result = ReadResult::Complete;
    while (pos < buffer.size())
    {
        const unsigned char* pdu = buffer.data() + pos;
        const uint64_t left = buffer.size() - pos;
        if (pdu[0] != 0x04)
        {
            result = ReadResult::Failed;
            break;
        }
        if (left < 6)
        {
            result = ReadResult::Partial;
            break;
        }
        const uint64_t pduLength = Get32(pdu + 2);
        // Six is the smallest length that holds one PDV: its length field, context ID and control
        // header.
        if (pduLength > MAX_RECEIVED_PDU_LENGTH || pduLength < 6)
        {
            result = ReadResult::Failed;
            break;
        }
        if (pduLength > left - 6)
        {
            result = ReadResult::Partial;
            break;
        }
        for (uint64_t item = 6; item < pduLength + 6 && result != ReadResult::Failed;)
        {
            // Fewer than six bytes left for an item gives a length of 0, which the next test
            // rejects without reading past the PDU.
            const uint64_t itemLength = pduLength + 6 - item >= 6 ? Get32(pdu + item) : 0;
            if (itemLength < 2 || itemLength > pduLength + 6 - item - 4)
            {
                result = ReadResult::Failed;
                break;
            }
            const unsigned char control = pdu[item + 5];
            const int kind = (control & 0x01) ? 1 : 0;
            // Checked before the insert, so a message spread over many fragments cannot grow past
            // the limit.
            if (m_message[kind].size() + itemLength - 2 > MAX_MESSAGE_SIZE)
            {
                result = ReadResult::Failed;
                break;
            }
            m_message[kind].insert(m_message[kind].end(), pdu + item + 6, pdu + item + 4 + itemLength);
            m_open[kind] = (control & 0x02) == 0;
            if (!m_open[kind])
            {
                messages.push_back({pdu[item + 4], kind == 1, std::move(m_message[kind])});
                // A moved-from vector has no guaranteed content, so it is cleared before the next
                // message of its kind is gathered.
                m_message[kind].clear();
            }
            item += 4 + itemLength;
        }
        if (result == ReadResult::Failed)
            break;
        pos += 6 + pduLength;
    }
    // Removed in one step after the loop, so the remaining bytes move once, not once per PDU. pos
    // stands before an incomplete or failed PDU, which therefore stays in the buffer.
    buffer.erase(buffer.begin(), buffer.begin() + static_cast<long>(pos));
    // The buffer may be used up while a message still waits for its last fragment; that counts as
    // Partial too.
    if (result == ReadResult::Complete && (m_open[0] || m_open[1]))
        result = ReadResult::Partial;
    return result;
}

// Priority 0 is a real value (medium), so a negative number marks its absence. The group length is
// set last, when the other elements are in place.
MCNetFieldArray RequestCommand(const char* sopClass, unsigned short commandField, unsigned short messageID,
                               const char* moveDestination, int priority, unsigned short dataSetType)
{
    MCNetFieldArray command;
    SetText(command, 0x0000, 0x0002, sopClass);
    SetUS(command, 0x0100, commandField);
    SetUS(command, 0x0110, messageID);
    if (moveDestination)
        SetText(command, 0x0000, 0x0600, moveDestination);
    if (priority >= 0)
        SetUS(command, 0x0700, static_cast<unsigned short>(priority));
    SetUS(command, 0x0800, dataSetType);
    SetGroupLength(command);
    return command;
}

MCNetFieldArray RetrieveIdentifier(const MCNetFieldArray& identifier)
{
    MCNetFieldArray sent;
    for (MCNetField* field : identifier.m_vFields)
    {
        // Only Patient ID from group 0010 and the Study and Series Instance UIDs from group 0020
        // pass. With a Patient ID, a study UID and an empty series UID, the first two are sent
        // with the level "STUDY".
        const bool key = field->m_nGroup == 0x0010 ? field->m_nElement == 0x0020
                                                   : field->m_nGroup == 0x0020 &&
                                                         (field->m_nElement == 0x000D || field->m_nElement == 0x000E);
        if (key && field->m_pData && field->GetDataSize() > 0)
            sent.Add(*field);
    }
    // A series retrieve needs the series: an empty Series Instance UID asks for the study.
    const MCNetField* series = identifier.GetField(0x0020, 0x000E);
    SetText(sent, 0x0008, 0x0052, series && series->m_pData && series->GetDataSize() > 0 ? "SERIES" : "STUDY");
    return sent;
}

MCNetData* EncodeCommand(MCNetFieldArray& command)
{
    return EncodeDataSet(command, 0);
}

// The encoded buffer goes straight into the result and is not freed here, unlike in AppendMessage,
// which copies it.
MCNetData* EncodeDataSet(MCNetFieldArray& data, unsigned char syntax)
{
    unsigned char* bytes = nullptr;
    unsigned long size = 0;
    if (!data.ToBuffer(syntax, bytes, size))
        return new MCNetData();
    return new MCNetData(bytes, size);
}

// The command is encoded as it stands, so its group length must already be set; the identifier is
// first reduced by RetrieveIdentifier.
MCNetData* RetrieveRequest(MCNetFieldArray& command, const MCNetFieldArray& identifier, unsigned char syntax,
                           unsigned int maximumLength)
{
    MCNetFieldArray sent = RetrieveIdentifier(identifier);
    std::vector<unsigned char> out;
    AppendMessage(out, command, 0, 1, CONTROL_COMMAND, maximumLength);
    AppendMessage(out, sent, syntax, 1, CONTROL_DATA_SET, maximumLength);
    return ToNetData(out);
}

// When it returns false, partial tells whether to read on (true) or give up (false). The list is
// refilled on each call, so the buffer must still hold the responses from the first one on.
bool ReadResponses(const unsigned char* buffer, uint64_t length, const std::atomic<bool>* stop,
                   std::vector<MCNetFieldArray>& commands, bool& partial,
                   std::initializer_list<unsigned short> acceptable)
{
    partial = true;
    commands.clear();
    const ReadResult result =
        ReadMessages(buffer, length, stop,
                     [&](unsigned char, bool command, const std::vector<unsigned char>& message)
                     {
                         if (!command)
                             return true; // identifiers of responses are not read here
                         MCNetFieldArray decoded;
                         if (!decoded.FillFromBuffer(0, message.data(), message.size()) ||
                             CommandValue(decoded, 0x0900) < 0 || CommandValue(decoded, 0x0800) < 0)
                             return false;
                         commands.push_back(decoded);
                         return true;
                     });
    if (result == ReadResult::Failed)
    {
        partial = false;
        return false;
    }
    if (result == ReadResult::Partial || commands.empty())
        return false;
    const int status = CommandValue(commands.back(), 0x0900);
    // 0xFF00 and 0xFF01 are the pending statuses. Here partial stays true although the buffer
    // itself was whole.
    if (status == 0xFF00 || status == 0xFF01)
        return false; // more responses follow
    partial = false;
    for (unsigned short accepted : acceptable)
        if (status == accepted)
            return true;
    return false;
}

// A Data Set Type of 0x0101 means that no data set follows; any other value makes the function
// wait for one, provided the caller passed dataSet.
bool ReadRequest(const unsigned char* buffer, uint64_t length, MCNetFieldArray& command, unsigned char& contextID,
                 MCNetFieldArray* dataSet, unsigned char syntax, bool& partial)
{
    partial = true;
    bool haveCommand = false;
    bool haveDataSet = false;
    const ReadResult result =
        ReadMessages(buffer, length, nullptr,
                     [&](unsigned char id, bool isCommand, const std::vector<unsigned char>& message)
                     {
                         if (isCommand && !haveCommand)
                         {
                             haveCommand = true;
                             contextID = id;
                             return command.FillFromBuffer(0, message.data(), message.size());
                         }
                         // Just the first data set after the command is decoded; later messages
                         // are skipped. A decoding failure ends the walk as Failed.
                         if (!isCommand && haveCommand && !haveDataSet && dataSet)
                         {
                             haveDataSet = true;
                             return dataSet->FillFromBuffer(syntax, message.data(), message.size());
                         }
                         return true;
                     });
    // A Partial walk is not rejected here: what counts is whether the needed messages were
    // decoded, so an unfinished PDU after them does not hold the request back.
    if (result == ReadResult::Failed)
    {
        partial = false;
        return false;
    }
    if (!haveCommand)
        return false;
    // A request that announces a data set is whole only with it.
    if (dataSet && CommandValue(command, 0x0800) != 0x0101 && !haveDataSet)
        return false;
    partial = false;
    return true;
}
bool ReadNResponse(const unsigned char* buffer, uint64_t length, const std::atomic<bool>* stop, unsigned char syntax,
                   MCNetFieldArray& command, std::vector<MCNetFieldArray>& data, unsigned short& status, bool& partial)
{
    partial = true;
    if (!buffer || length == 0)
        return false;
    const ReadResult result =
        ReadMessages(buffer, length, stop,
                     [&](unsigned char, bool isCommand, const std::vector<unsigned char>& message)
                     {
                         if (!isCommand)
                         {
                             MCNetFieldArray set;
                             if (!set.FillFromBuffer(syntax, message.data(), message.size()))
                                 return false;
                             // A data set without elements is dropped, so the caller's list gains
                             // no empty entries.
                             if (set.GetFieldCount() > 0)
                                 data.push_back(set);
                             return true;
                         }
                         if (!command.FillFromBuffer(0, message.data(), message.size()) ||
                             CommandValue(command, 0x0900) < 0 || CommandValue(command, 0x0800) < 0)
                             return false;
                         status = static_cast<unsigned short>(CommandValue(command, 0x0900));
                         return true;
                     });
    if (result == ReadResult::Partial)
        return false;
    partial = false;
    return result == ReadResult::Complete;
}

// Uses the Requested UIDs (0000,0003) and (0000,1001), where RequestCommand uses the Affected
// class UID (0000,0002).
MCNetFieldArray NRequestCommand(const char* classUID, unsigned short commandField, unsigned short messageID,
                                unsigned short dataSetType, const char* instanceUID)
{
    MCNetFieldArray command;
    SetText(command, 0x0000, 0x0003, classUID);
    SetUS(command, 0x0100, commandField);
    SetUS(command, 0x0110, messageID);
    SetUS(command, 0x0800, dataSetType);
    SetText(command, 0x0000, 0x1001, instanceUID);
    SetGroupLength(command);
    return command;
}
} // namespace netmessage
