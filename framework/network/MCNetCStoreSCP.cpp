/*
 * Answers a C-STORE request by turning the request's own command into the response, and recognises
 * such a request in received bytes.
 */
#include "network/MCNetCStoreSCP.h"

#include "network/MCNetMessage.h"

#include <algorithm>
#include <utility>

using namespace netmessage;

MCNetData* MCNetCStoreSCP::CreateCStoreRSP(MCNetFieldArray request, unsigned char contextID, MCNetFieldArray& response,
                                           unsigned short status, const std::string& comment)
{
    response = ResponseCommand(std::move(request), 0x8001, 0x0101, status);
    // The two Move Originator elements describe the request and have no place in its response.
    response.Remove(0x0000, 0x1030);
    response.Remove(0x0000, 0x1031);
    if (!comment.empty())
    {
        // An LO value: 64 characters at most, no backslash.
        std::string text = comment.substr(0, 64);
        // A backslash separates values in DICOM text, so one left in would split the comment in
        // two.
        std::replace(text.begin(), text.end(), '\\', '/');
        MCNetField field;
        field.AddTextField(0x0000, 0x0902, text);
        response.AddReplace(field);
    }
    if (response.GetField(0x0000, 0x0000))
        SetGroupLength(response);
    std::vector<unsigned char> out;
    AppendMessage(out, response, 0, contextID, CONTROL_COMMAND, m_nMaximumLength);
    return ToNetData(out);
}

bool MCNetCStoreSCP::GetCStoreRQ(const unsigned char* buffer, unsigned int length, unsigned char,
                                 MCNetFieldArray& command, unsigned char& contextID)
{
    // The Command Field is looked at only after ReadRequest has succeeded.
    m_bCStoreRQ = ReadRequest(buffer, length, command, contextID, nullptr, 0, m_bPartialData) &&
                  CommandValue(command, 0x0100) == 0x0001;
    return m_bCStoreRQ;
}
