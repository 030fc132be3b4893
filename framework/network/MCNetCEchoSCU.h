#pragma once

// The C-ECHO request and the reading of its response (requester side). One builder serves one
// exchange and is made with the peer's maximum PDU length (0: no limit).
// Every MCNetData* a member returns is a new buffer that the caller deletes.

#include "network/MCNetData.h"
#include "network/MCNetFieldArray.h"
#include "network/MCNetUtilities.h"

#include <atomic>

class MCNetCEchoSCU : public MCNetUtilities
{
public:
    explicit MCNetCEchoSCU(unsigned int nMaximumLength) : m_nMaximumLength(nMaximumLength) {}

    // The request's command PDU (context 1); command receives the command list.
    MCNetData* CreateCEchoRQ(unsigned short messageID, MCNetFieldArray& command);
    // The encoded command alone.
    MCNetData* CreateCEchoRQCommand(unsigned short messageID, MCNetFieldArray& command);
    // True once the response arrived with status 0000H; IsPartialData() says whether to
    // receive more and parse the whole buffer again.
    bool GetCEchoRQResponse(const unsigned char* buffer, unsigned long length, const std::atomic<bool>& stop,
                            MCNetFieldArray& command);
    bool IsPartialData() const { return m_bPartialData; }

    unsigned int m_nMaximumLength;
    bool m_bPartialData = true;
};
