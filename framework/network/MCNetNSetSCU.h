#pragma once

// Print requester side: the N-SET that puts an image into an image box, and parsing its reply.
// Every MCNetData* a member returns is a new buffer that the caller deletes.

#include "network/MCNetNRequestSCU.h"

class CDicomFile;

class MCNetNSetSCU : public MCNetNRequestSCU
{
public:
    using MCNetNRequestSCU::MCNetNRequestSCU;

    // The command PDU, then the image box data set in pieces that fit the peer's maximum PDU
    // length (only the last one marked last), all on the given context.
    MCNetData* CreateNSetRQ(unsigned char syntax, unsigned short messageID, unsigned char contextID, CStringA classUID,
                            CStringA instanceUID, CDicomFile* file, int position, MCNetFieldArray& command,
                            MCNetFieldArray& data);
    MCNetData* CreateNSetRQCommand(unsigned short messageID, CStringA classUID, CStringA instanceUID,
                                   MCNetFieldArray& command);
    // The image box: its position and a grayscale image sequence with the file's image
    // module and the pixels of its first frame.
    MCNetData* CreateNSetRQData(unsigned char syntax, CDicomFile* file, int position, MCNetFieldArray& data);
    bool GetNSetRQResponse(const unsigned char* buffer, unsigned long length, const std::atomic<bool>& stop,
                           unsigned char syntax, MCNetFieldArray& command, std::vector<MCNetFieldArray>& data,
                           unsigned short& status)
    {
        return GetResponse(buffer, length, stop, syntax, command, data, status);
    }
};
