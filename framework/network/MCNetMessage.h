#pragma once

// What the DIMSE message builders share: P-DATA-TF framing of commands and data sets, the
// commands of requests and responses, and reading the commands out of received P-DATA-TF
// bytes.

#include "network/MCNetData.h"
#include "network/MCNetFieldArray.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

namespace netmessage
{
constexpr unsigned char CONTROL_COMMAND = 0x03;  // command, last fragment
constexpr unsigned char CONTROL_DATA_SET = 0x02; // data set, last fragment
// Received PDUs longer than this are refused, so that a peer cannot make us buffer without
// bound (we announce 65534).
constexpr uint64_t MAX_RECEIVED_PDU_LENGTH = 1024 * 1024;

// The value bytes one P-DATA-TF PDU may carry for the peer's maximum PDU length. A maximum of
// 0 means the peer has no limit; our PDUs stay at 64 KiB then.
uint64_t FragmentSize(unsigned int maximumLength);

// Appends a command or data set as P-DATA-TF PDUs of one PDV each: one PDU when it fits the
// peer's maximum length, otherwise fragments of which only the last has the last-fragment bit.
void AppendPDVs(std::vector<unsigned char>& out, unsigned char contextID, unsigned char control,
                const unsigned char* message, uint64_t size, unsigned int maximumLength);
// Encodes the list (command sets always in implicit VR) and appends it as above.
void AppendMessage(std::vector<unsigned char>& out, MCNetFieldArray& list, unsigned char syntax,
                   unsigned char contextID, unsigned char control, unsigned int maximumLength);
// A new buffer with a copy of the bytes (empty when memory runs out); the caller deletes it.
MCNetData* ToNetData(const std::vector<unsigned char>& bytes);

void SetUS(MCNetFieldArray& list, unsigned short element, unsigned short value);
void SetText(MCNetFieldArray& list, unsigned short group, unsigned short element, const char* text);
// (0000,0000): the encoded size of the other command elements.
void SetGroupLength(MCNetFieldArray& command);
// A response command from the request it answers: Priority dropped, Message ID turned into
// Message ID Being Responded To, then Command Field, Data Set Type and Status set.
MCNetFieldArray ResponseCommand(const MCNetFieldArray& request, unsigned short commandField, unsigned short dataSetType,
                                unsigned short status);
// The same, made of the request itself when the caller needs it no more (nothing is copied).
MCNetFieldArray ResponseCommand(MCNetFieldArray&& request, unsigned short commandField, unsigned short dataSetType,
                                unsigned short status);
// A 2-byte value of the command, or -1 when the element is missing or not 2 bytes.
int CommandValue(const MCNetFieldArray& command, unsigned short element);

// A request command: Affected SOP Class UID, Command Field, Message ID, the Move Destination
// when one is given, Priority when it is not negative, Data Set Type, and the group length.
MCNetFieldArray RequestCommand(const char* sopClass, unsigned short commandField, unsigned short messageID,
                               const char* moveDestination, int priority, unsigned short dataSetType);
// The identifier a retrieve sends: the Patient ID, Study and Series Instance UIDs that have a
// value, and the level ("SERIES" when a Series Instance UID is given, "STUDY" otherwise).
MCNetFieldArray RetrieveIdentifier(const MCNetFieldArray& identifier);

// The encoded command alone, as a new buffer.
MCNetData* EncodeCommand(MCNetFieldArray& command);
// The encoded data set alone, as a new buffer (empty when it cannot be encoded).
MCNetData* EncodeDataSet(MCNetFieldArray& data, unsigned char syntax);
// A retrieve request's command PDU followed by the PDU of its identifier (context 1).
MCNetData* RetrieveRequest(MCNetFieldArray& command, const MCNetFieldArray& identifier, unsigned char syntax,
                           unsigned int maximumLength);

enum class ReadResult
{
    Complete, // every PDU in the buffer was whole and read
    Partial,  // the buffer ends inside a PDU
    Failed,   // not a P-DATA-TF stream, or a malformed one
};

// Walks the P-DATA-TF PDUs of a buffer and joins the fragments of each message; every
// complete command or data set is handed to the callback (false from it ends the walk as
// failed) with its context ID and whether it is a command.
ReadResult ReadMessages(const unsigned char* buffer, uint64_t length, const std::atomic<bool>* stop,
                        const std::function<bool(unsigned char contextID, bool command,
                                                 const std::vector<unsigned char>& message)>& onMessage);
// Reads a stream of P-DATA-TF PDUs as it arrives, without reading any byte twice: whole PDUs
// are taken off the front of the buffer (an incomplete one stays there, so the buffer always
// begins at a PDU), their fragments joined into messages, and every complete command or data
// set handed out in order.
class MessageReader
{
public:
    struct Message
    {
        unsigned char contextID = 0;
        bool command = false;
        std::vector<unsigned char> bytes;
    };
    // Messages larger than this are refused (a data set of one file at most).
    static constexpr uint64_t MAX_MESSAGE_SIZE = 0xFFFFFFFFull;

    // Complete while nothing is incomplete, Partial while a PDU or a message is, Failed for
    // a stream that is not P-DATA-TF or is malformed.
    ReadResult Take(std::vector<unsigned char>& buffer, std::vector<Message>& messages);

private:
    std::vector<unsigned char> m_message[2]; // open data set [0] and command [1]
    bool m_open[2] = {false, false};
};

// Decodes the commands of a received buffer into commands (data sets are skipped). Every
// command must carry a Status and a Data Set Type. Sets partial while more bytes are needed:
// the buffer ends inside a message, or the last command is a pending response. True when the
// last command is a final response whose status is one of acceptable.
bool ReadResponses(const unsigned char* buffer, uint64_t length, const std::atomic<bool>* stop,
                   std::vector<MCNetFieldArray>& commands, bool& partial,
                   std::initializer_list<unsigned short> acceptable);

// The answer of an N-service request: the command (which must carry a Status, handed back,
// and a Data Set Type) and every data set that holds elements. True once the whole buffer
// was read; partial while a message in it is incomplete.
bool ReadNResponse(const unsigned char* buffer, uint64_t length, const std::atomic<bool>* stop, unsigned char syntax,
                   MCNetFieldArray& command, std::vector<MCNetFieldArray>& data, unsigned short& status, bool& partial);
// An N-service request command: Requested SOP Class UID, Command Field, Message ID, Data Set
// Type, Requested SOP Instance UID, and the group length.
MCNetFieldArray NRequestCommand(const char* classUID, unsigned short commandField, unsigned short messageID,
                                unsigned short dataSetType, const char* instanceUID);

// The first command of a received request, with its context ID; a data set that follows it
// goes to dataSet (decoded with syntax) when one is asked for. Partial while the command or
// the asked-for data set is incomplete.
bool ReadRequest(const unsigned char* buffer, uint64_t length, MCNetFieldArray& command, unsigned char& contextID,
                 MCNetFieldArray* dataSet, unsigned char syntax, bool& partial);
} // namespace netmessage
