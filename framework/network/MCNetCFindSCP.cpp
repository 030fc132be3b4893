/*
 * Answers a C-FIND for the provider. GetCFindRQ reads the request command and keeps its verdict in
 * m_bCFindRQ and m_bPartialData; the responses are then derived from that command. They come
 * either in one buffer from CreateCFindRSP, or singly, with CreatePendingRSP for each match and
 * one CreateFinalRSP to close. Both ways put the messages in the same order.
 */
#include "network/MCNetCFindSCP.h"

#include "network/MCNetMessage.h"

using namespace netmessage;

bool MCNetCFindSCP::GetCFindRQ(const unsigned char* buffer, unsigned int length, MCNetFieldArray& command,
                               unsigned char& contextID)
{
    // The command field is looked at only after ReadRequest succeeded. A whole command of another
    // kind, such as 0x0021 for C-MOVE, gives false as well.
    m_bCFindRQ = ReadRequest(buffer, length, command, contextID, nullptr, 0, m_bPartialData) &&
                 CommandValue(command, 0x0100) == 0x0020;
    return m_bCFindRQ;
}

bool MCNetCFindSCP::GetCFindRQ(const unsigned char* buffer, unsigned int length, MCNetFieldArray& command,
                               unsigned char& contextID, unsigned char syntax, MCNetFieldArray& identifier)
{
    m_bCFindRQ = ReadRequest(buffer, length, command, contextID, &identifier, syntax, m_bPartialData) &&
                 CommandValue(command, 0x0100) == 0x0020;
    return m_bCFindRQ;
}

MCNetData* MCNetCFindSCP::CreateCFindRSP(unsigned char syntax, MCNetFieldArray request,
                                         std::vector<MCNetFieldArray> matches, unsigned char contextID,
                                         MCNetFieldArray& finalResponse, std::vector<MCNetFieldArray>& pendingResponses,
                                         unsigned short finalStatus)
{
    std::vector<unsigned char> out;
    for (MCNetFieldArray& match : matches)
    {
        // 0xFF00 is the pending status and 0x0102 announces the match that must follow directly.
        // The vector is appended to, not cleared, so earlier entries stay.
        pendingResponses.push_back(ResponseCommand(request, 0x8020, 0x0102, 0xFF00));
        AppendMessage(out, pendingResponses.back(), 0, contextID, CONTROL_COMMAND, m_nMaximumLength);
        AppendMessage(out, match, syntax, contextID, CONTROL_DATA_SET, m_nMaximumLength);
    }
    // 0x0101 says that no data set follows. Two matches give five messages, and no matches give
    // this one alone.
    finalResponse = ResponseCommand(request, 0x8020, 0x0101, finalStatus);
    AppendMessage(out, finalResponse, 0, contextID, CONTROL_COMMAND, m_nMaximumLength);
    return ToNetData(out);
}

MCNetData* MCNetCFindSCP::CreatePendingRSP(unsigned char syntax, const MCNetFieldArray& request, MCNetFieldArray& match,
                                           unsigned char contextID, MCNetFieldArray& pendingResponse)
{
    std::vector<unsigned char> out;
    pendingResponse = ResponseCommand(request, 0x8020, 0x0102, 0xFF00);
    AppendMessage(out, pendingResponse, 0, contextID, CONTROL_COMMAND, m_nMaximumLength);
    AppendMessage(out, match, syntax, contextID, CONTROL_DATA_SET, m_nMaximumLength);
    return ToNetData(out);
}

MCNetData* MCNetCFindSCP::CreateFinalRSP(const MCNetFieldArray& request, unsigned char contextID,
                                         MCNetFieldArray& finalResponse, unsigned short finalStatus)
{
    std::vector<unsigned char> out;
    finalResponse = ResponseCommand(request, 0x8020, 0x0101, finalStatus);
    AppendMessage(out, finalResponse, 0, contextID, CONTROL_COMMAND, m_nMaximumLength);
    return ToNetData(out);
}
