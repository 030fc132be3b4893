#pragma once

// Messages our C-GET requester sends: the request and its identifier, the C-STORE-RSP that
// answers each incoming sub-operation, and a repeated request.
// Every MCNetData* a member returns is a new buffer that the caller deletes.

#include "network/MCNetData.h"
#include "network/MCNetFieldArray.h"
#include "network/MCNetUtilities.h"

class MCNetCGetSCU : public MCNetUtilities
{
public:
    explicit MCNetCGetSCU(unsigned int nMaximumLength) : m_nMaximumLength(nMaximumLength) {}

    // The command PDU followed by the identifier PDU; the text has no effect.
    MCNetData* CreateCGetRQ(unsigned char syntax, CStringA text, MCNetFieldArray identifier, unsigned short messageID,
                            MCNetFieldArray& command);
    MCNetData* CreateCGetRQCommand(CStringA text, unsigned short messageID, MCNetFieldArray& command,
                                   unsigned short priority);
    // The C-STORE-RSP for a received C-STORE-RQ command, with the status given (0000H stored).
    MCNetData* CreateCGetRSPCStoreLike(MCNetFieldArray storeRequest, unsigned char contextID, MCNetFieldArray& response,
                                       unsigned short status = 0x0000);
    // A C-GET-RQ command without identifier, numbered after the previous response.
    MCNetData* CreateNextCGetRequest(MCNetFieldArray& previous, unsigned char contextID, MCNetFieldArray& command,
                                     unsigned short priority);
    bool IsPartialData() const { return m_bPartialData; }

    unsigned int m_nMaximumLength;
    bool m_bPartialData = false;
};
