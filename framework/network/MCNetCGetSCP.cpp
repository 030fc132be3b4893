/*
 * Recognizes a C-GET request and builds its responses, leaving the layout to the CreateRetrieveRSP
 * it shares with C-MOVE.
 */
#include "network/MCNetCGetSCP.h"

#include "network/MCNetCMoveSCP.h"
#include "network/MCNetMessage.h"

using namespace netmessage;

MCNetData* MCNetCGetSCP::CreateCGetRSP(MCNetFieldArray& request, unsigned char contextID, unsigned short status,
                                       unsigned short remaining, unsigned short completed, unsigned short failed,
                                       unsigned short warning, MCNetFieldArray& response,
                                       const std::vector<CStringA>& failedUIDs, unsigned char syntax)
{
    // 0x8010 marks a C-GET response. The result is null when the command exceeds the maximum
    // length.
    return CreateRetrieveRSP(0x8010, m_nMaximumLength, request, contextID, status, remaining, completed, failed,
                             warning, response, failedUIDs, syntax);
}

bool MCNetCGetSCP::GetCGetRQ(const unsigned char* buffer, unsigned int length, unsigned char syntax,
                             MCNetFieldArray& command, unsigned char& contextID)
{
    // No identifier is asked for (nullptr), so the verdict concerns the command alone.
    m_bCGetRQ = ReadRequest(buffer, length, command, contextID, nullptr, syntax, m_bPartialData) &&
                CommandValue(command, 0x0100) == 0x0010;
    return m_bCGetRQ;
}
