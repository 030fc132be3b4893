/*
 * Gives the print requesters their common ends: GetResponse passes received bytes to ReadNResponse
 * and keeps its partial flag for IsPartialData(), and CommandPDU frames a finished command within
 * the peer's maximum length.
 */
#include "network/MCNetNRequestSCU.h"

#include "network/MCNetMessage.h"

using namespace netmessage;

bool MCNetNRequestSCU::GetResponse(const unsigned char* buffer, unsigned long length, const std::atomic<bool>& stop,
                                   unsigned char syntax, MCNetFieldArray& command, std::vector<MCNetFieldArray>& data,
                                   unsigned short& status)
{
    return ReadNResponse(buffer, length, &stop, syntax, command, data, status, m_bPartialData);
}

MCNetData* MCNetNRequestSCU::CommandPDU(MCNetFieldArray& command)
{
    std::vector<unsigned char> out;
    AppendMessage(out, command, 0, 1, CONTROL_COMMAND, m_nMaximumLength);
    return ToNetData(out);
}
