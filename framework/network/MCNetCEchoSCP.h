#pragma once

// The reading of a C-ECHO request and the C-ECHO response (provider side).
// Every MCNetData* a member returns is a new buffer that the caller deletes.

#include "network/MCNetData.h"
#include "network/MCNetFieldArray.h"
#include "network/MCNetUtilities.h"

class MCNetCEchoSCP : public MCNetUtilities
{
public:
    explicit MCNetCEchoSCP(unsigned int nMaximumLength) : m_nMaximumLength(nMaximumLength) {}

    // True when the received bytes begin with a whole C-ECHO-RQ; its command and context ID
    // are handed back.
    bool GetCEchoRQ(const unsigned char* buffer, unsigned int length, MCNetFieldArray& command,
                    unsigned char& contextID);
    // The C-ECHO-RSP (status 0000H) to a request, in the request's context.
    MCNetData* CreateCEchoRSP(MCNetFieldArray request, unsigned char contextID, MCNetFieldArray& response);
    bool IsPartialData() const { return m_bPartialData; }
    bool IsCEchoRQ() const { return m_bCEchoRQ; }

    unsigned int m_nMaximumLength;
    bool m_bPartialData = true;
    bool m_bCEchoRQ = false;
};
