/*
 * Builds C-MOVE requests, either the command alone or the command followed by its identifier, and
 * reads the answers to them. Both builders leave the command's elements in the caller's command
 * object, and the reader hands the received bytes on to ReadResponses.
 */
#include "network/MCNetCMoveSCU.h"

#include "network/MCNetMessage.h"

using namespace netmessage;

namespace
{
const char* const MOVE_SOP_CLASS = "1.2.840.10008.5.1.4.1.2.2.2";
}

MCNetData* MCNetCMoveSCU::CreateCMoveRQCommand(CStringA destination, unsigned short messageID, MCNetFieldArray& command,
                                               unsigned short priority)
{
    command = RequestCommand(MOVE_SOP_CLASS, 0x0021, messageID, destination, priority, 0x0102);
    return EncodeCommand(command);
}

MCNetData* MCNetCMoveSCU::CreateCMoveRQ(unsigned char syntax, CStringA destination, MCNetFieldArray identifier,
                                        unsigned short messageID, MCNetFieldArray& command)
{
    // The priority is fixed at 2 here; a caller that needs another one uses CreateCMoveRQCommand.
    command = RequestCommand(MOVE_SOP_CLASS, 0x0021, messageID, destination, 2, 0x0102);
    return RetrieveRequest(command, identifier, syntax, m_nMaximumLength);
}

bool MCNetCMoveSCU::GetCMoveRQResponse(const unsigned char* buffer, unsigned long length, const std::atomic<bool>& stop,
                                       std::vector<MCNetFieldArray>& responses)
{
    return ReadResponses(buffer, length, &stop, responses, m_bPartialData, {0x0000});
}
