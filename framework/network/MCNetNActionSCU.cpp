/*
 * Builds the print request from the common N-service command plus an action type, either as the
 * bare encoded command or through CommandPDU.
 */
#include "network/MCNetNActionSCU.h"

#include "network/MCNetMessage.h"

using namespace netmessage;

namespace
{
// 0x0130 is N-ACTION-RQ and 0x0101 announces no data set.
MCNetFieldArray ActionCommand(unsigned short messageID, const char* classUID, const char* instanceUID)
{
    MCNetFieldArray command = NRequestCommand(classUID, 0x0130, messageID, 0x0101, instanceUID);
    SetUS(command, 0x1008, 1);
    // NRequestCommand set the length before the Action Type ID was added, so it is computed again.
    SetGroupLength(command);
    return command;
}
} // namespace

MCNetData* MCNetNActionSCU::CreateNActionRQCommand(unsigned short messageID, CStringA classUID, CStringA instanceUID,
                                                   MCNetFieldArray& command)
{
    command = ActionCommand(messageID, classUID, instanceUID);
    return EncodeCommand(command);
}

MCNetData* MCNetNActionSCU::CreateNActionRQ(unsigned short messageID, CStringA classUID, CStringA instanceUID,
                                            MCNetFieldArray& command)
{
    command = ActionCommand(messageID, classUID, instanceUID);
    return CommandPDU(command);
}
