/*
 * Answers print management requests by turning the received command into a response with
 * NResponseCommand and framing it as PDUs on the request's context. N-GET adds a data set with
 * fixed printer values, while the other answers consist of the command alone and leave through
 * CommandOnly. Both paths check the finished bytes with NetPDUsFit, so an answer too long for the
 * peer becomes null instead of being split.
 */
#include "network/MCNetNGetSCP.h"

#include "network/MCNetMessage.h"

using namespace netmessage;

namespace
{
// Moves a command element to another number and keeps its value; an absent element changes
// nothing. The copy is made before Remove because field points into the list. Name and description
// depend on the element number, so they are set anew.
void Rename(MCNetFieldArray& list, unsigned short from, unsigned short to)
{
    const MCNetField* field = list.GetField(0x0000, from);
    if (!field)
        return;
    MCNetField renamed(*field);
    renamed.m_nElement = to;
    renamed.SetVRName();
    renamed.SetDescription();
    list.Remove(0x0000, from);
    list.AddReplace(renamed);
}

} // namespace

// Steps from PDU to PDU by the big-endian length in bytes 2 to 5 of each 6-byte header. The header
// counts towards the limit: a length of 00 00 40 00 is 16384, which makes 16390 and fails a
// maximum of 16384. The 64-bit sum cannot wrap even for a length of FFFFFFFFH.
bool NetPDUsFit(const unsigned char* bytes, uint64_t size, unsigned int nMaximumLength)
{
    if (nMaximumLength == 0)
        return true;
    for (uint64_t pos = 0; pos + 6 <= size;)
    {
        const uint64_t length = (uint64_t(bytes[pos + 2]) << 24) | (uint64_t(bytes[pos + 3]) << 16) |
                                (uint64_t(bytes[pos + 4]) << 8) | bytes[pos + 5];
        if (length + 6 > nMaximumLength)
            return false;
        pos += 6 + length;
    }
    return true;
}

MCNetFieldArray MCNetNGetSCP::NResponseCommand(const MCNetFieldArray& request, unsigned short commandField,
                                               unsigned short dataSetType, unsigned short status)
{
    MCNetFieldArray response = ResponseCommand(request, commandField, dataSetType, status);
    Rename(response, 0x1001, 0x1000);
    Rename(response, 0x0003, 0x0002);
    // The group length is recomputed after the renaming, but a response that carries none is not
    // given one.
    if (response.GetField(0x0000, 0x0000))
        SetGroupLength(response);
    return response;
}

MCNetData* MCNetNGetSCP::CommandOnly(MCNetFieldArray& command, unsigned char contextID) const
{
    std::vector<unsigned char> out;
    AppendMessage(out, command, 0, contextID, CONTROL_COMMAND, 0);
    return NetPDUsFit(out.data(), out.size(), m_nMaximumLength) ? ToNetData(out) : nullptr;
}

MCNetData* MCNetNGetSCP::CreateNGetRSP(unsigned char syntax, MCNetFieldArray request, unsigned char contextID,
                                       MCNetFieldArray& command, MCNetFieldArray& data)
{
    // 8110H is N-GET-RSP. The data set type 0000H announces the data set appended below, whereas
    // the other answers pass 0101H for none.
    command = NResponseCommand(request, 0x8110, 0x0000, 0x0000);
    data.Clear();
    SetText(data, 0x2110, 0x0010, "NORMAL");
    SetText(data, 0x2110, 0x0020, "NORMAL");
    SetText(data, 0x2110, 0x0030, "Merid PrintSCP");
    std::vector<unsigned char> out;
    AppendMessage(out, command, 0, contextID, CONTROL_COMMAND, 0);
    AppendMessage(out, data, syntax, contextID, CONTROL_DATA_SET, 0);
    return NetPDUsFit(out.data(), out.size(), m_nMaximumLength) ? ToNetData(out) : nullptr;
}

MCNetData* MCNetNGetSCP::CreateNSetRSP(unsigned char, MCNetFieldArray request, unsigned char contextID,
                                       MCNetFieldArray& command)
{
    command = NResponseCommand(request, 0x8120, 0x0101, 0x0000);
    return CommandOnly(command, contextID);
}

MCNetData* MCNetNGetSCP::CreateNActionRSP(unsigned char, MCNetFieldArray request, unsigned char contextID,
                                          bool bSuccess, MCNetFieldArray& command)
{
    command = NResponseCommand(request, 0x8130, 0x0101, bSuccess ? 0x0000 : 0xC000);
    return CommandOnly(command, contextID);
}

MCNetData* MCNetNGetSCP::CreateNDeleteRSP(unsigned char, MCNetFieldArray request, unsigned char contextID,
                                          MCNetFieldArray& command)
{
    command = NResponseCommand(request, 0x8150, 0x0101, 0x0000);
    return CommandOnly(command, contextID);
}

bool MCNetNGetSCP::GetNGetRQ(const unsigned char* buffer, unsigned int length, MCNetFieldArray& command,
                             unsigned char& contextID)
{
    // The Command Field is looked at only once a whole command was read. m_bPartialData is handed
    // over for update, so IsPartialData() refers to the latest call.
    return ReadRequest(buffer, length, command, contextID, nullptr, 0, m_bPartialData) &&
           CommandValue(command, 0x0100) == 0x0110;
}
