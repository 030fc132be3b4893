/*
 * Builds the N-DELETE request with Command Field 0150H and data set type 0101H, which says that no
 * data set follows. One method returns the encoded command, the other the same command as a PDU
 * ready to send.
 */
#include "network/MCNetNDeleteSCU.h"

#include "network/MCNetMessage.h"

using namespace netmessage;

MCNetData* MCNetNDeleteSCU::CreateNDeleteRQCommand(unsigned short messageID, CStringA classUID, CStringA instanceUID,
                                                   MCNetFieldArray& command)
{
    command = NRequestCommand(classUID, 0x0150, messageID, 0x0101, instanceUID);
    return EncodeCommand(command);
}

MCNetData* MCNetNDeleteSCU::CreateNDeleteRQ(unsigned short messageID, CStringA classUID, CStringA instanceUID,
                                            MCNetFieldArray& command)
{
    command = NRequestCommand(classUID, 0x0150, messageID, 0x0101, instanceUID);
    return CommandPDU(command);
}
