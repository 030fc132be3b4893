#pragma once

// The reading of a C-FIND request and the C-FIND responses: one pending response with its
// match per match, then the final response (provider side).
// Every MCNetData* a member returns is a new buffer that the caller deletes.

#include "network/MCNetData.h"
#include "network/MCNetFieldArray.h"
#include "network/MCNetUtilities.h"

#include <vector>

class MCNetCFindSCP : public MCNetUtilities
{
public:
    explicit MCNetCFindSCP(unsigned int nMaximumLength) : m_nMaximumLength(nMaximumLength) {}

    // True when the received bytes begin with a whole C-FIND-RQ command.
    bool GetCFindRQ(const unsigned char* buffer, unsigned int length, MCNetFieldArray& command,
                    unsigned char& contextID);
    // The same, and true only once the identifier that follows the command is whole too; it
    // is decoded with the transfer syntax code of the request's context.
    bool GetCFindRQ(const unsigned char* buffer, unsigned int length, MCNetFieldArray& command,
                    unsigned char& contextID, unsigned char syntax, MCNetFieldArray& identifier);
    // All response PDUs in one buffer: command and match for every match, then the final
    // response with its status. The matches are encoded with the syntax code as they are.
    MCNetData* CreateCFindRSP(unsigned char syntax, MCNetFieldArray request, std::vector<MCNetFieldArray> matches,
                              unsigned char contextID, MCNetFieldArray& finalResponse,
                              std::vector<MCNetFieldArray>& pendingResponses, unsigned short finalStatus = 0x0000);
    // One pending response with its match, and the final response, each on its own, for a
    // provider that sends them as it goes.
    MCNetData* CreatePendingRSP(unsigned char syntax, const MCNetFieldArray& request, MCNetFieldArray& match,
                                unsigned char contextID, MCNetFieldArray& pendingResponse);
    MCNetData* CreateFinalRSP(const MCNetFieldArray& request, unsigned char contextID, MCNetFieldArray& finalResponse,
                              unsigned short finalStatus);
    bool IsPartialData() const { return m_bPartialData; }
    bool IsCFindRQ() const { return m_bCFindRQ; }

    unsigned int m_nMaximumLength;
    bool m_bPartialData = true;
    bool m_bCFindRQ = false;
};
