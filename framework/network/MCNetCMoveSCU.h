#pragma once

// The C-MOVE request with its identifier and the reading of the C-MOVE responses (requester
// side; Study Root, presentation context 1).
// Every MCNetData* a member returns is a new buffer that the caller deletes.

#include "network/MCNetData.h"
#include "network/MCNetFieldArray.h"
#include "network/MCNetUtilities.h"

#include <atomic>
#include <vector>

class MCNetCMoveSCU : public MCNetUtilities
{
public:
    explicit MCNetCMoveSCU(unsigned int nMaximumLength) : m_nMaximumLength(nMaximumLength) {}

    // The command PDU followed by the identifier PDU (encoded with the syntax code).
    MCNetData* CreateCMoveRQ(unsigned char syntax, CStringA destination, MCNetFieldArray identifier,
                             unsigned short messageID, MCNetFieldArray& command);
    MCNetData* CreateCMoveRQCommand(CStringA destination, unsigned short messageID, MCNetFieldArray& command,
                                    unsigned short priority);
    // Every response command received so far goes to responses; true once the final one
    // arrived with status 0000H.
    bool GetCMoveRQResponse(const unsigned char* buffer, unsigned long length, const std::atomic<bool>& stop,
                            std::vector<MCNetFieldArray>& responses);
    bool IsPartialData() const { return m_bPartialData; }

    unsigned int m_nMaximumLength;
    bool m_bPartialData = false;
};
