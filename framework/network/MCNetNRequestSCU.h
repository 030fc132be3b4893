#pragma once

// The base of the print management requesters: the peer's maximum PDU length and the reading
// of a response, its command and its data sets.
// Every MCNetData* a member returns is a new buffer that the caller deletes.

#include "network/MCNetData.h"
#include "network/MCNetFieldArray.h"
#include "network/MCNetUtilities.h"

#include <atomic>
#include <vector>

class MCNetNRequestSCU : public MCNetUtilities
{
public:
    explicit MCNetNRequestSCU(unsigned int nMaximumLength) : m_nMaximumLength(nMaximumLength) {}
    bool IsPartialData() const { return m_bPartialData; }

    unsigned int m_nMaximumLength;
    bool m_bPartialData = false;

protected:
    // Reads the response as netmessage::ReadNResponse does: the command with its status and
    // every data set with elements; true once the whole buffer was read, IsPartialData() while
    // a message in it is incomplete.
    bool GetResponse(const unsigned char* buffer, unsigned long length, const std::atomic<bool>& stop,
                     unsigned char syntax, MCNetFieldArray& command, std::vector<MCNetFieldArray>& data,
                     unsigned short& status);
    // The command PDU on context 1.
    MCNetData* CommandPDU(MCNetFieldArray& command);
};
