/*
 * Builds the responses to C-MOVE and C-GET and recognizes a C-MOVE request. CreateRetrieveRSP does
 * the work for both services, which differ in the command field they pass. It fills the response
 * command from the request and the four counters, then appends the list of failed instances if
 * there is one.
 */
#include "network/MCNetCMoveSCP.h"

#include "network/MCNetMessage.h"

using namespace netmessage;

MCNetData* CreateRetrieveRSP(unsigned short nCommandField, unsigned int nMaximumLength, MCNetFieldArray& request,
                             unsigned char contextID, unsigned short status, unsigned short remaining,
                             unsigned short completed, unsigned short failed, unsigned short warning,
                             MCNetFieldArray& response, const std::vector<CStringA>& failedUIDs, unsigned char syntax)
{
    response.Clear();
    if (const MCNetField* sopClass = request.GetField(0x0000, 0x0002))
    {
        MCNetField copy(*sopClass);
        response.AddReplace(copy);
    }
    SetUS(response, 0x0100, nCommandField);
    // A request without a message ID gives a response without (0000,0120).
    if (const MCNetField* id = request.GetField(0x0000, 0x0110))
        SetUS(response, 0x0120, static_cast<unsigned short>(id->ToULong()));
    // The data set type has to agree with the block below: 0x0102 when failed UIDs follow, 0x0101
    // when not.
    SetUS(response, 0x0800, failedUIDs.empty() ? 0x0101 : 0x0102);
    SetUS(response, 0x0900, status);
    SetUS(response, 0x1020, remaining);
    SetUS(response, 0x1021, completed);
    SetUS(response, 0x1022, failed);
    SetUS(response, 0x1023, warning);
    SetGroupLength(response);
    std::vector<unsigned char> out;
    // Written with limit 0, that is unlimited, so that the size tested next is that of the whole
    // command. If it exceeds the peer's maximum the result is null, though response is already
    // filled; callers must check for it.
    AppendMessage(out, response, 0, contextID, CONTROL_COMMAND, 0);
    if (nMaximumLength != 0 && out.size() > nMaximumLength)
        return nullptr;
    if (!failedUIDs.empty())
    {
        CStringA list;
        // Backslash separates the values of a DICOM element, so 1.2.3 and 1.2.4 become
        // 1.2.3\1.2.4, with none before the first.
        for (const CStringA& uid : failedUIDs)
            list += (list.IsEmpty() ? "" : "\\") + uid;
        MCNetField field;
        // UIDs are padded with a null byte, not a blank.
        field.AddField(0x0008, 0x0058, static_cast<unsigned int>(list.GetLength()),
                       reinterpret_cast<const unsigned char*>(static_cast<const char*>(list)), '\0');
        field.SetVR("UI");
        MCNetFieldArray identifier;
        identifier.AddReplace(field);
        AppendMessage(out, identifier, syntax, contextID, CONTROL_DATA_SET, nMaximumLength);
    }
    return ToNetData(out);
}

MCNetData* MCNetCMoveSCP::CreateCMoveRSP(MCNetFieldArray& request, unsigned char contextID, unsigned short status,
                                         unsigned short remaining, unsigned short completed, unsigned short failed,
                                         unsigned short warning, MCNetFieldArray& response,
                                         const std::vector<CStringA>& failedUIDs, unsigned char syntax)
{
    return CreateRetrieveRSP(0x8021, m_nMaximumLength, request, contextID, status, remaining, completed, failed,
                             warning, response, failedUIDs, syntax);
}

bool MCNetCMoveSCP::GetCMoveRQ(const unsigned char* buffer, unsigned int length, unsigned char syntax,
                               MCNetFieldArray& command, unsigned char& contextID)
{
    // As for C-GET, the command alone decides; 0x0021 is the C-MOVE request.
    m_bCMoveRQ = ReadRequest(buffer, length, command, contextID, nullptr, syntax, m_bPartialData) &&
                 CommandValue(command, 0x0100) == 0x0021;
    return m_bCMoveRQ;
}
