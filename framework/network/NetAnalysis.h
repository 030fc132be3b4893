#pragma once

// Recognising one received message (an A-RELEASE-RQ, an A-ABORT or a DIMSE message in
// P-DATA-TF PDUs) the way the provider does while it receives, and replaying a dump of a
// received association.

#include "network/MCNetData.h"
#include "network/MCNetFieldArray.h"
#include "network/MCServiceCP.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

struct z_stream_s;

namespace netanalysis
{
// What one parse found out about the message at the start of a buffer.
struct Recognised
{
    unsigned int kind = MCServiceCP::SERVICE_NONE;
    const char* serviceName = nullptr; // null: not a command the table names
    unsigned char contextID = 0;
    unsigned short commandField = 0;
    bool partial = true;
    bool failed = false; // not a message this side can ever read: the association ends
    uint64_t end = 0;    // where a complete message ends in the buffer
};

// Joins the PDVs of P-DATA-TF PDUs into one DIMSE message by their control bytes: command
// fragments (bit 0 set) up to the one with the last-fragment bit, then, when the command says
// a data set follows, data fragments up to theirs, every PDV on the command's context. PDVs
// of one PDU beyond the end of a message wait for the next one. Anything else is a fault that
// ends the association with an A-ABORT.
class MessageAssembler
{
public:
    enum class Step
    {
        More,     // the message is not complete yet
        Complete, // command (and data set) are here
        Fault,    // malformed or out of order: see FaultText
    };

    // Whether a context may carry messages (all may when not set).
    std::function<bool(unsigned char contextID)> accepted;
    // Whether the data sets of a context come deflated: they are inflated as they arrive.
    std::function<bool(unsigned char contextID)> deflated;
    // The largest data set taken as received, and the largest an inflated one may become:
    // never beyond maxInflatedSize, nor beyond MAX_INFLATE_RATIO times the bytes received
    // (after a first INFLATE_ALLOWANCE), so that a small stream cannot fill the memory.
    uint64_t maxDataSize = 0xFFFFFFFFull;
    uint64_t maxInflatedSize = 0xFFFFFFFFull;
    static constexpr uint64_t MAX_INFLATE_RATIO = 256;
    static constexpr uint64_t INFLATE_ALLOWANCE = 1024 * 1024;
    static constexpr uint64_t MAX_COMMAND_SIZE = 1024 * 1024;

    // What became of the data set of the complete message. A refused one is read to its
    // last fragment and dropped, so that the request can still be answered.
    enum class DataSet
    {
        Kept,
        TooLarge,    // beyond maxDataSize, or it inflates beyond the bounds above
        NotInflated, // a deflated data set that does not inflate
    };
    DataSet DataSetState() const { return m_nDataSet; }
    // Whether the data set was inflated on its way in.
    bool Inflated() const { return m_bInflating; }

    MessageAssembler();
    MessageAssembler(const MessageAssembler&) = delete;
    MessageAssembler& operator=(const MessageAssembler&) = delete;
    ~MessageAssembler();

    // Takes the PDVs of one P-DATA-TF PDU (the bytes after its 6-byte header) and goes on.
    Step AddPDU(const unsigned char* body, uint64_t length);
    // Goes on with the PDVs still waiting.
    Step Advance();
    // Where the size value bytes of a data set fragment (the one PDV of a PDU) go when they are
    // received straight into the data set; null when they cannot (no data set due, another
    // context, a command fragment or reserved control bits, a deflated or refused data set,
    // one growing beyond its bound): the PDU then goes through AddPDU. Once the bytes are
    // there, TakeStraight takes the fragment as AddPDU would have.
    unsigned char* StraightTarget(unsigned char contextID, unsigned char control, uint64_t size);
    Step TakeStraight(unsigned char control, uint64_t size);
    bool HasWaitingPDVs() const { return !m_waiting.empty(); }
    // Whether a message has begun and is not complete yet.
    bool InMessage() const { return m_nState != State::Idle && m_nState != State::Done; }
    // Whether a complete message waits to be taken.
    bool IsComplete() const { return m_nState == State::Done; }
    // Whether the message's data set is due.
    bool AwaitsData() const { return m_nState == State::Data; }

    // The complete message; TakeData hands the data set over (null when it has none).
    const MCNetFieldArray& Command() const { return m_command; }
    // Hands the command over (the assembler's is empty until the next message).
    MCNetFieldArray TakeCommand() { return std::move(m_command); }
    unsigned char ContextID() const { return m_nContextID; }
    MCNetData* TakeData();
    // Deletes a data set TakeData handed over and keeps its block (when small) for the next
    // data set, so that a long association of small files does not map and fault in a fresh
    // block for each.
    void Recycle(MCNetData* data);
    // Starts the next message (waiting PDVs stay).
    void Next();
    const char* FaultText() const { return m_szFault; }

private:
    enum class State
    {
        Idle,
        Command,
        Data,
        Done,
    };
    struct PDV
    {
        unsigned char contextID;
        unsigned char control;
        std::vector<unsigned char> bytes;
    };
    Step Fault(const char* text);
    // Takes one PDV: More when the next may follow, Complete or Fault.
    Step Take(unsigned char contextID, unsigned char control, const unsigned char* bytes, uint64_t size);
    // Keeps the fragment's bytes (inflated when the context is deflated) until the data set is
    // refused; from then on they are dropped.
    void AppendData(const unsigned char* bytes, uint64_t size);
    // Room for size more bytes of a data set as received; null (the data set refused as too
    // large) when there is none.
    unsigned char* DataRoom(uint64_t size);
    // The data set's last fragment has been taken.
    Step EndData();
    bool Grow(uint64_t capacity);
    void Inflate(const unsigned char* bytes, uint64_t size);
    void EndInflate();

    std::deque<PDV> m_waiting;
    State m_nState = State::Idle;
    unsigned char m_nContextID = 0;
    std::vector<unsigned char> m_commandBytes;
    MCNetFieldArray m_command;
    unsigned char* m_pData = nullptr;
    uint64_t m_nDataSize = 0;
    uint64_t m_nDataCapacity = 0;
    // The size of the last data set handed over: the next one of a series is usually as
    // large, so its buffer starts that large rather than growing (and being copied) on the way.
    uint64_t m_nSizeHint = 0;
    unsigned char* m_pSpare = nullptr; // a recycled block and its size
    uint64_t m_nSpareCapacity = 0;
    bool m_bHasData = false;
    const char* m_szFault = "";
    DataSet m_nDataSet = DataSet::Kept;
    uint64_t m_nReceived = 0; // data set bytes as received
    bool m_bInflating = false;
    bool m_bStreamEnded = false;
    std::unique_ptr<z_stream_s> m_pStream;
};

// The data set bytes that assemblers copied out of the buffers they were received in since the
// process started (fragments received straight into their data set are not), for tests that
// count them.
uint64_t DataSetBytesCopied();
// Counts bytes copied so.
void CountDataSetBytesCopied(uint64_t bytes);

// Inflates a data set received in the deflated transfer syntax (raw deflate) into a new
// malloc'd buffer; false for a stream that does not inflate or grows beyond limit.
bool InflateDataSet(const unsigned char* bytes, uint64_t size, uint64_t limit, unsigned char*& inflated,
                    uint64_t& inflatedSize);

// The kind and service name of a command field; the name is null for kind 0.
unsigned int KindOfCommand(unsigned short commandField, const char*& serviceName);
// The dump name of a kind ("ServiceRQ" for any other).
const char* DumpName(unsigned int kind);

// Parses the message at the start of bytes. data is replaced by a new (possibly empty)
// buffer whenever there are bytes; command receives the command set. onCommand runs once the
// command is known (the provider refreshes its activity there); stop ends the data scan.
bool ParseMessage(const unsigned char* bytes, uint64_t size, MCNetFieldArray& command, MCNetData*& data,
                  Recognised& found, const std::atomic<bool>* stop, bool bResponsesAsRequests);
} // namespace netanalysis

// One received message outside an association: true when bytes hold one complete message.
// A response is classified as the request it answers.
bool DNL_GetReceivedData(unsigned char* bytes, unsigned long size, MCServiceCP::service& kind, CStringA& serviceName,
                         unsigned& consumed, MCNetFieldArray& command, MCNetData*& data, unsigned char& contextID,
                         unsigned short& commandField, bool& partial);
// Replays a dump of a received association and stores the C-STORE data set it finds in the
// study database and as a numbered file in the current folder.
void DNL_DumpFileAnalyzer(CStringA& path);
