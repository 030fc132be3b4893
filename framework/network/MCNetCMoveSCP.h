#pragma once

// The C-MOVE response of the provider, built from scratch: the request's SOP class and
// Message ID, a status and the four sub-operation counts.
// Every MCNetData* a member returns is a new buffer that the caller deletes.

#include "network/MCNetData.h"
#include "network/MCNetFieldArray.h"
#include "network/MCNetUtilities.h"

#include <vector>

// A C-MOVE-RSP (8021H) or C-GET-RSP (8010H) command in one PDU; null when the PDU would
// exceed the maximum length (0: no limit). With failed SOP instances the command says a data
// set follows, and it does: the Failed SOP Instance UID List (0008,0058) in the context's
// transfer syntax (syntax), in PDUs of at most the maximum length.
MCNetData* CreateRetrieveRSP(unsigned short nCommandField, unsigned int nMaximumLength, MCNetFieldArray& request,
                             unsigned char contextID, unsigned short status, unsigned short remaining,
                             unsigned short completed, unsigned short failed, unsigned short warning,
                             MCNetFieldArray& response, const std::vector<CStringA>& failedUIDs = {},
                             unsigned char syntax = 0);

class MCNetCMoveSCP : public MCNetUtilities
{
public:
    explicit MCNetCMoveSCP(unsigned int nMaximumLength) : m_nMaximumLength(nMaximumLength) {}

    // The C-MOVE-RSP as CreateRetrieveRSP builds it; null when it would exceed the maximum.
    MCNetData* CreateCMoveRSP(MCNetFieldArray& request, unsigned char contextID, unsigned short status,
                              unsigned short remaining, unsigned short completed, unsigned short failed,
                              unsigned short warning, MCNetFieldArray& response,
                              const std::vector<CStringA>& failedUIDs = {}, unsigned char syntax = 0);
    // True when the bytes begin with a whole command whose Command Field is 0021H.
    bool GetCMoveRQ(const unsigned char* buffer, unsigned int length, unsigned char syntax, MCNetFieldArray& command,
                    unsigned char& contextID);
    bool IsPartialData() const { return m_bPartialData; }
    bool IsCMoveRQ() const { return m_bCMoveRQ; }

    unsigned int m_nMaximumLength;
    bool m_bPartialData = true;
    bool m_bCMoveRQ = false;
};
