/*
 * Builds the N-GET request that asks for the printer's state, addressed to the Printer SOP Class
 * and its one well-known instance, with no data set and no attribute list.
 */
#include "network/MCNetNGetSCU.h"

#include "network/MCNetMessage.h"

using namespace netmessage;

MCNetData* MCNetNGetSCU::CreateNGetRQCommand(unsigned short messageID, MCNetFieldArray& command)
{
    command = NRequestCommand("1.2.840.10008.5.1.1.16", 0x0110, messageID, 0x0101, "1.2.840.10008.5.1.1.17");
    return EncodeCommand(command);
}

MCNetData* MCNetNGetSCU::CreateNGetRQ(unsigned short messageID, MCNetFieldArray& command)
{
    command = NRequestCommand("1.2.840.10008.5.1.1.16", 0x0110, messageID, 0x0101, "1.2.840.10008.5.1.1.17");
    return CommandPDU(command);
}
