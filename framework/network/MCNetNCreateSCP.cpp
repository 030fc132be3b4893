/*
 * Answers N-CREATE requests of a print client. GetNCreateRQ recognises the request, and
 * CreateNCreateRSP builds the success response, adding a data set with image box references when a
 * film box is created.
 */
#include "network/MCNetNCreateSCP.h"

#include "network/MCNetMessage.h"

#include <cstring>

using namespace netmessage;

// No data set is asked for, so the command alone is enough for success. m_bPartialData tells a
// caller that got false whether more bytes are needed.
bool MCNetNCreateSCP::GetNCreateRQ(const unsigned char* buffer, unsigned int length, MCNetFieldArray& command,
                                   unsigned char& contextID)
{
    m_bNCreateRQ = ReadRequest(buffer, length, command, contextID, nullptr, 0, m_bPartialData) &&
                   CommandValue(command, 0x0100) == 0x0140;
    return m_bNCreateRQ;
}

MCNetData* MCNetNCreateSCP::CreateNCreateRSPData2010(unsigned char syntax, MCNetFieldArray& data, CStringA filmBoxUID)
{
    MCNetField sequence;
    sequence.AddField(0x2010, 0x0510, 0, nullptr, ' ');
    for (int box = 1; box <= 2; ++box)
    {
        MCNetField item(0xFFFE, 0xE000);
        MCNetField sopClass;
        const char* imageBox = "1.2.840.10008.5.1.1.4";
        sopClass.AddField(0x0008, 0x1150, static_cast<unsigned int>(std::strlen(imageBox)),
                          reinterpret_cast<const unsigned char*>(imageBox), ' ');
        CStringA uid;
        uid.Format("%s.%d", static_cast<const char*>(filmBoxUID), box);
        MCNetField instance;
        instance.AddField(0x0008, 0x1155, static_cast<unsigned int>(uid.GetLength()),
                          reinterpret_cast<const unsigned char*>(static_cast<const char*>(uid)), ' ');
        item.InsertSQField(syntax, &sopClass);
        item.InsertSQField(syntax, &instance);
        sequence.InsertSQField(syntax, &item);
    }
    data.AddReplace(sequence);
    return EncodeDataSet(data, syntax);
}

MCNetData* MCNetNCreateSCP::CreateNCreateRSP(unsigned char syntax, MCNetFieldArray request, unsigned char contextID,
                                             MCNetFieldArray& response, MCNetFieldArray& data)
{
    // The Referenced Film Session Sequence in the request's data marks a film box. It gets a new
    // UID and a response that announces a data set (0x0102); other objects take
    // m_strSOPInstanceUID and announce none (0x0101).
    const bool filmBox = data.GetField(0x2010, 0x0500) != nullptr;
    const CStringA uid = filmBox ? UIDGenerator() : m_strSOPInstanceUID;
    response = ResponseCommand(request, 0x8140, filmBox ? 0x0102 : 0x0101, 0x0000);
    SetText(response, 0x0000, 0x1000, uid);
    std::vector<unsigned char> out;
    AppendMessage(out, response, 0, contextID, CONTROL_COMMAND, m_nMaximumLength);
    if (!filmBox)
    {
        data.Clear();
        return ToNetData(out);
    }
    MCNetData* set = CreateNCreateRSPData2010(syntax, data, uid);
    AppendPDVs(out, contextID, CONTROL_DATA_SET, set->GetData(), set->GetDataSize(), m_nMaximumLength);
    // The caller's list is filled from the encoded bytes, so it reflects what is sent; this must
    // happen before set is deleted.
    data.FillFromBuffer(syntax, set->GetData(), static_cast<unsigned long>(set->GetDataSize()));
    delete set;
    return ToNetData(out);
}
