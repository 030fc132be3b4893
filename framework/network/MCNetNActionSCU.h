#pragma once

// The N-ACTION request that prints a film box and the reading of its response.
// Every MCNetData* a member returns is a new buffer that the caller deletes.

#include "network/MCNetNRequestSCU.h"

class MCNetNActionSCU : public MCNetNRequestSCU
{
public:
    using MCNetNRequestSCU::MCNetNRequestSCU;
    // N-ACTION 1 (print) of a film box.
    MCNetData* CreateNActionRQ(unsigned short messageID, CStringA classUID, CStringA instanceUID,
                               MCNetFieldArray& command);
    MCNetData* CreateNActionRQCommand(unsigned short messageID, CStringA classUID, CStringA instanceUID,
                                      MCNetFieldArray& command);
    bool GetNActionRQResponse(const unsigned char* buffer, unsigned long length, const std::atomic<bool>& stop,
                              unsigned char syntax, MCNetFieldArray& command, std::vector<MCNetFieldArray>& data,
                              unsigned short& status)
    {
        return GetResponse(buffer, length, stop, syntax, command, data, status);
    }
};
