/*
 * Builds the C-ECHO request, as bare command bytes or as PDUs for context 1, and looks for its
 * answer in the gathered receive buffer.
 */
#include "network/MCNetCEchoSCU.h"

#include "network/MCNetMessage.h"

#include <cstdlib>

using namespace netmessage;

MCNetData* MCNetCEchoSCU::CreateCEchoRQCommand(unsigned short messageID, MCNetFieldArray& command)
{
    // C-ECHO has no priority, hence the -1; 0x0101 says that no data set follows.
    command = RequestCommand("1.2.840.10008.1.1", 0x0030, messageID, nullptr, -1, 0x0101);
    return EncodeCommand(command);
}

MCNetData* MCNetCEchoSCU::CreateCEchoRQ(unsigned short messageID, MCNetFieldArray& command)
{
    command = RequestCommand("1.2.840.10008.1.1", 0x0030, messageID, nullptr, -1, 0x0101);
    std::vector<unsigned char> out;
    AppendMessage(out, command, 0, 1, CONTROL_COMMAND, m_nMaximumLength);
    return ToNetData(out);
}

bool MCNetCEchoSCU::GetCEchoRQResponse(const unsigned char* buffer, unsigned long length, const std::atomic<bool>& stop,
                                       MCNetFieldArray& command)
{
    std::vector<MCNetFieldArray> commands;
    const bool done = ReadResponses(buffer, length, &stop, commands, m_bPartialData, {0x0000});
    // Of several commands the last wins; with none, the caller's command stays untouched.
    if (!commands.empty())
        command = commands.back();
    return done;
}
