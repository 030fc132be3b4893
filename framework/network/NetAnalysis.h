#pragma once

// Recognising one received message (an A-RELEASE-RQ, an A-ABORT or a DIMSE message in
// P-DATA-TF PDUs) the way the provider does while it receives, and replaying a dump of a
// received association.

#include "network/MCNetData.h"
#include "network/MCNetFieldArray.h"
#include "network/MCServiceCP.h"

#include <atomic>
#include <cstdint>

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
