/*
 * Builds what a C-GET requester sends: the request with its identifier, the answer to each C-STORE
 * that arrives on the same association, and a follow-up request. Each method also hands its
 * command back to the caller.
 */
#include "network/MCNetCGetSCU.h"

#include "network/MCNetMessage.h"

using namespace netmessage;

namespace
{
const char* const GET_SOP_CLASS = "1.2.840.10008.5.1.4.1.2.2.3";
}

MCNetData* MCNetCGetSCU::CreateCGetRQCommand(CStringA text, unsigned short messageID, MCNetFieldArray& command,
                                             unsigned short priority)
{
    (void)text;
    command = RequestCommand(GET_SOP_CLASS, 0x0010, messageID, nullptr, priority, 0x0102);
    return EncodeCommand(command);
}

MCNetData* MCNetCGetSCU::CreateCGetRQ(unsigned char syntax, CStringA text, MCNetFieldArray identifier,
                                      unsigned short messageID, MCNetFieldArray& command)
{
    (void)text;
    command = RequestCommand(GET_SOP_CLASS, 0x0010, messageID, nullptr, 0, 0x0102);
    return RetrieveRequest(command, identifier, syntax, m_nMaximumLength);
}

MCNetData* MCNetCGetSCU::CreateCGetRSPCStoreLike(MCNetFieldArray storeRequest, unsigned char contextID,
                                                 MCNetFieldArray& response, unsigned short status)
{
    // 0x8001 is the C-STORE response. It is derived from the store request, and contextID should
    // be the one that request came in on.
    response = ResponseCommand(storeRequest, 0x8001, 0x0101, status);
    std::vector<unsigned char> out;
    AppendMessage(out, response, 0, contextID, CONTROL_COMMAND, m_nMaximumLength);
    return ToNetData(out);
}

MCNetData* MCNetCGetSCU::CreateNextCGetRequest(MCNetFieldArray& previous, unsigned char contextID,
                                               MCNetFieldArray& command, unsigned short priority)
{
    command.Clear();
    if (MCNetField* sopClass = previous.GetField(0x0000, 0x0002))
        command.Add(*sopClass);
    const int answered = CommandValue(previous, 0x0120);
    SetUS(command, 0x0100, 0x0010);
    // The number is the one the previous response answered plus one: 7 gives 8, a missing field
    // gives 1, and 65535 wraps to 0.
    SetUS(command, 0x0110, static_cast<unsigned short>((answered < 0 ? 0 : answered) + 1));
    SetUS(command, 0x0700, priority);
    SetUS(command, 0x0800, 0x0101);
    // The group length counts the bytes of the other command fields, so it is set after them.
    SetGroupLength(command);
    std::vector<unsigned char> out;
    AppendMessage(out, command, 0, contextID, CONTROL_COMMAND, m_nMaximumLength);
    return ToNetData(out);
}
