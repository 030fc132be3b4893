/*
 * Builds a C-STORE request piece by piece and reads the first command of the answer. The command
 * goes out through the shared message helpers, while a data fragment is framed here by hand as one
 * PDU with a single PDV. A caller sets bCommand on the call that opens the message and bLast on
 * the one that closes it.
 */
#include "network/MCNetCStoreSCU.h"

#include "network/MCNetMessage.h"

using namespace netmessage;

namespace
{
MCNetFieldArray StoreCommand(const CStringA& sopClass, const CStringA& sopInstance, unsigned short messageID,
                             unsigned short moveOriginatorID, unsigned short priority)
{
    MCNetFieldArray command = RequestCommand(sopClass, 0x0001, messageID, nullptr, priority, 0x0102);
    SetText(command, 0x0000, 0x1000, sopInstance);
    if (moveOriginatorID != 0)
        SetUS(command, 0x1031, moveOriginatorID);
    // The group length counts the bytes of the other elements, so it is set after the last of them
    // is added.
    SetGroupLength(command);
    return command;
}

uint32_t Get32(const unsigned char* p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}
} // namespace

MCNetData* MCNetCStoreSCU::CreateCStoreRQCommand(CStringA& strSOPClassUID, CStringA& strSOPInstanceUID,
                                                 unsigned short nMessageID, unsigned short nMoveOriginatorID,
                                                 MCNetFieldArray& command, unsigned short nPriority)
{
    command = StoreCommand(strSOPClassUID, strSOPInstanceUID, nMessageID, nMoveOriginatorID, nPriority);
    return EncodeCommand(command);
}

MCNetData* MCNetCStoreSCU::CreateCStoreRQ(unsigned char nContextID, CStringA& strSOPClassUID,
                                          CStringA& strSOPInstanceUID, const unsigned char* pData,
                                          unsigned long nLength, bool bCommand, bool bLast, unsigned short nMessageID,
                                          unsigned short nMoveOriginatorID, MCNetFieldArray& command)
{
    std::vector<unsigned char> out;
    if (bCommand)
    {
        command = StoreCommand(strSOPClassUID, strSOPInstanceUID, nMessageID, nMoveOriginatorID, 0x0002);
        AppendMessage(out, command, 0, nContextID, CONTROL_COMMAND, m_nMaximumLength);
    }
    if (nLength > 0 && pData)
    {
        // The caller cuts the data set to fit; a fragment too large for one PDU is refused.
        if (m_nMaximumLength != 0 && static_cast<uint64_t>(nLength) + 6 > m_nMaximumLength)
            return nullptr;
        out.push_back(0x04);
        out.push_back(0x00);
        // The two lengths are nested: a fragment of 100 bytes gives a PDU length of 106 and a PDV
        // length of 102, which covers the context ID, the control byte and the data.
        const uint64_t pduLength = static_cast<uint64_t>(nLength) + 6;
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(static_cast<unsigned char>(pduLength >> shift));
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(static_cast<unsigned char>((pduLength - 4) >> shift));
        out.push_back(nContextID);
        out.push_back(bLast ? CONTROL_DATA_SET : 0x00);
        out.insert(out.end(), pData, pData + nLength);
    }
    if (out.empty())
        return nullptr;
    return ToNetData(out);
}

bool MCNetCStoreSCU::GetCStoreRQResponse(const unsigned char* pBuffer, unsigned long nSize, MCNetFieldArray& command)
{
    m_bPartialData = true;
    command.Clear();
    if (!pBuffer || nSize <= 10)
        return false;
    if (pBuffer[0] != 0x04)
    {
        m_bPartialData = false;
        return true;
    }
    const uint64_t itemLength = Get32(pBuffer + 6);
    // A response command is small: a peer announcing more is not waited for.
    if (itemLength < 2 || itemLength > netmessage::MAX_RECEIVED_PDU_LENGTH)
    {
        m_bPartialData = false;
        return false;
    }
    // Ten bytes precede what the item length counts, so an item length of 100 needs 110 bytes in
    // the buffer. Until then m_bPartialData stays true and the caller reads on.
    if (itemLength + 10 > nSize)
        return false;
    m_bPartialData = false;
    // The command starts after the context ID and the control byte, which the item length
    // includes, hence 12 and minus 2.
    return command.FillFromBuffer(0, pBuffer + 12, static_cast<unsigned long>(itemLength - 2));
}
