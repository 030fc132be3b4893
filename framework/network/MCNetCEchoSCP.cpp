/*
 * Checks received bytes for a C-ECHO request and builds the response to it, leaving the message
 * layout to the netmessage helpers.
 */
#include "network/MCNetCEchoSCP.h"

#include "network/MCNetMessage.h"

using namespace netmessage;

bool MCNetCEchoSCP::GetCEchoRQ(const unsigned char* buffer, unsigned int length, MCNetFieldArray& command,
                               unsigned char& contextID)
{
    // CommandValue runs only after ReadRequest has succeeded, so the command is not examined after
    // a failed read.
    m_bCEchoRQ = ReadRequest(buffer, length, command, contextID, nullptr, 0, m_bPartialData) &&
                 CommandValue(command, 0x0100) == 0x0030;
    return m_bCEchoRQ;
}

MCNetData* MCNetCEchoSCP::CreateCEchoRSP(MCNetFieldArray request, unsigned char contextID, MCNetFieldArray& response)
{
    response = ResponseCommand(request, 0x8030, 0x0101, 0x0000);
    std::vector<unsigned char> out;
    AppendMessage(out, response, 0, contextID, CONTROL_COMMAND, m_nMaximumLength);
    return ToNetData(out);
}
