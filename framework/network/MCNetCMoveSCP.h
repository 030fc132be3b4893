#pragma once

// The C-MOVE response of the provider, built from scratch: the request's SOP class and
// Message ID, a status and the four sub-operation counts.
// Every MCNetData* a member returns is a new buffer that the caller deletes.

#include "network/MCNetData.h"
#include "network/MCNetFieldArray.h"
#include "network/MCNetUtilities.h"

// A C-MOVE-RSP (8021H) or C-GET-RSP (8010H) command in one PDU; null when the PDU would
// exceed the maximum length (0: no limit).
MCNetData* CreateRetrieveRSP(unsigned short nCommandField, unsigned int nMaximumLength, MCNetFieldArray& request,
                             unsigned char contextID, unsigned short status, unsigned short remaining,
                             unsigned short completed, unsigned short failed, unsigned short warning,
                             MCNetFieldArray& response);

class MCNetCMoveSCP : public MCNetUtilities
{
public:
    explicit MCNetCMoveSCP(unsigned int nMaximumLength) : m_nMaximumLength(nMaximumLength) {}

    // The C-MOVE-RSP as CreateRetrieveRSP builds it; null when it would exceed the maximum.
    MCNetData* CreateCMoveRSP(MCNetFieldArray& request, unsigned char contextID, unsigned short status,
                              unsigned short remaining, unsigned short completed, unsigned short failed,
                              unsigned short warning, MCNetFieldArray& response);
    // True when the bytes begin with a whole command whose Command Field is 0021H.
    bool GetCMoveRQ(const unsigned char* buffer, unsigned int length, unsigned char syntax, MCNetFieldArray& command,
                    unsigned char& contextID);
    bool IsPartialData() const { return m_bPartialData; }
    bool IsCMoveRQ() const { return m_bCMoveRQ; }

    unsigned int m_nMaximumLength;
    bool m_bPartialData = true;
    bool m_bCMoveRQ = false;
};
