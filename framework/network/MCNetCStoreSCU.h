#pragma once

// The C-STORE request of the requester side, one fragment of its data set per call, and the
// reading of the C-STORE response. One builder serves one file and is made with the peer's
// maximum PDU length (0: no limit).
// Every MCNetData* a member returns is a new buffer that the caller deletes.

#include "network/MCNetData.h"
#include "network/MCNetFieldArray.h"
#include "network/MCNetUtilities.h"

class MCNetCStoreSCU : public MCNetUtilities
{
public:
    explicit MCNetCStoreSCU(unsigned int nMaximumLength) : m_nMaximumLength(nMaximumLength) {}

    // The command PDU when bCommand is set (command receives its elements), then the
    // fragment as one data PDU (last-fragment bit from bLast) when nLength is not 0; null when
    // the fragment's PDU would exceed the maximum length or there is nothing to send.
    MCNetData* CreateCStoreRQ(unsigned char nContextID, CStringA& strSOPClassUID, CStringA& strSOPInstanceUID,
                              const unsigned char* pData, unsigned long nLength, bool bCommand, bool bLast,
                              unsigned short nMessageID, unsigned short nMoveOriginatorID, MCNetFieldArray& command);
    // The encoded command alone; the Move Originator Message ID is left out when it is 0.
    MCNetData* CreateCStoreRQCommand(CStringA& strSOPClassUID, CStringA& strSOPInstanceUID, unsigned short nMessageID,
                                     unsigned short nMoveOriginatorID, MCNetFieldArray& command,
                                     unsigned short nPriority);
    // The first command of a response buffer. A buffer that does not start with a P-DATA-TF
    // PDU is a response without command (true, command empty); IsPartialData() while the
    // first PDV is incomplete.
    bool GetCStoreRQResponse(const unsigned char* pBuffer, unsigned long nSize, MCNetFieldArray& command);
    bool IsPartialData() const { return m_bPartialData; }

    unsigned int m_nMaximumLength;
    bool m_bPartialData = false;
};
