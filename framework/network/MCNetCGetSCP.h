#pragma once

// The C-GET response of the provider (shape of MCNetCMoveSCP).
// Every MCNetData* a member returns is a new buffer that the caller deletes.

#include "network/MCNetData.h"
#include "network/MCNetFieldArray.h"
#include "network/MCNetUtilities.h"

#include <vector>

class MCNetCGetSCP : public MCNetUtilities
{
public:
    explicit MCNetCGetSCP(unsigned int nMaximumLength) : m_nMaximumLength(nMaximumLength) {}

    // As CreateRetrieveRSP builds it, with the failed SOP instances of a final response.
    MCNetData* CreateCGetRSP(MCNetFieldArray& request, unsigned char contextID, unsigned short status,
                             unsigned short remaining, unsigned short completed, unsigned short failed,
                             unsigned short warning, MCNetFieldArray& response,
                             const std::vector<CStringA>& failedUIDs = {}, unsigned char syntax = 0);
    // True when the bytes begin with a whole command whose Command Field is 0010H.
    bool GetCGetRQ(const unsigned char* buffer, unsigned int length, unsigned char syntax, MCNetFieldArray& command,
                   unsigned char& contextID);
    bool IsPartialData() const { return m_bPartialData; }
    bool IsCGetRQ() const { return m_bCGetRQ; }

    unsigned int m_nMaximumLength;
    bool m_bPartialData = true;
    bool m_bCGetRQ = false;
};
