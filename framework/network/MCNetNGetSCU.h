#pragma once

// The N-GET request for the printer and the reading of its response.
// Every MCNetData* a member returns is a new buffer that the caller deletes.

#include "network/MCNetNRequestSCU.h"

class MCNetNGetSCU : public MCNetNRequestSCU
{
public:
    using MCNetNRequestSCU::MCNetNRequestSCU;
    // N-GET of every attribute of the printer's well-known instance.
    MCNetData* CreateNGetRQ(unsigned short messageID, MCNetFieldArray& command);
    MCNetData* CreateNGetRQCommand(unsigned short messageID, MCNetFieldArray& command);
    bool GetNGetRQResponse(const unsigned char* buffer, unsigned long length, const std::atomic<bool>& stop,
                           unsigned char syntax, MCNetFieldArray& command, std::vector<MCNetFieldArray>& data,
                           unsigned short& status)
    {
        return GetResponse(buffer, length, stop, syntax, command, data, status);
    }
};
