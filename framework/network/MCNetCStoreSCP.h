#pragma once

// The C-STORE response of the provider, and a reader of the first command of a received
// C-STORE request.
// Every MCNetData* a member returns is a new buffer that the caller deletes.

#include "network/MCNetData.h"
#include "network/MCNetFieldArray.h"
#include "network/MCNetUtilities.h"

class MCNetCStoreSCP : public MCNetUtilities
{
public:
    explicit MCNetCStoreSCP(unsigned int nMaximumLength) : m_nMaximumLength(nMaximumLength) {}

    // The request's command with the status; response receives it for the log. The caller
    // deletes the result. Status 0000H for a stored data set; a failure status tells the peer
    // it was not kept, and comment (when not empty) says why. A request passed as an rvalue
    // becomes the response (nothing is copied).
    MCNetData* CreateCStoreRSP(MCNetFieldArray request, unsigned char contextID, MCNetFieldArray& response,
                               unsigned short status = 0x0000, const std::string& comment = std::string());
    // True when the bytes begin with a whole command whose Command Field is 0001H. The command
    // is always in implicit VR; syntax is not used.
    bool GetCStoreRQ(const unsigned char* buffer, unsigned int length, unsigned char syntax, MCNetFieldArray& command,
                     unsigned char& contextID);
    bool IsPartialData() const { return m_bPartialData; }
    bool IsCStoreRQ() const { return m_bCStoreRQ; }

    unsigned int m_nMaximumLength;
    bool m_bPartialData = true;
    bool m_bCStoreRQ = false;
};
