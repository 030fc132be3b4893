#pragma once

// The N-DELETE request for a film box or film session and the reading of its response.
// Every MCNetData* a member returns is a new buffer that the caller deletes.

#include "network/MCNetNRequestSCU.h"

class MCNetNDeleteSCU : public MCNetNRequestSCU
{
public:
    using MCNetNRequestSCU::MCNetNRequestSCU;
    MCNetData* CreateNDeleteRQ(unsigned short messageID, CStringA classUID, CStringA instanceUID,
                               MCNetFieldArray& command);
    MCNetData* CreateNDeleteRQCommand(unsigned short messageID, CStringA classUID, CStringA instanceUID,
                                      MCNetFieldArray& command);
    bool GetNDeleteRQResponse(const unsigned char* buffer, unsigned long length, const std::atomic<bool>& stop,
                              unsigned char syntax, MCNetFieldArray& command, std::vector<MCNetFieldArray>& data,
                              unsigned short& status)
    {
        return GetResponse(buffer, length, stop, syntax, command, data, status);
    }
};
