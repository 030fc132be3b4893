#pragma once

// The print requester's two creation requests, a Basic Film Session and a Basic Film Box,
// built from the print settings, and the reading of their responses.
// Every MCNetData* a member returns is a new buffer that the caller deletes.

#include "network/MCNGetPrintData.h"
#include "network/MCNetNRequestSCU.h"

class MCNetNCreateSCU : public MCNetNRequestSCU
{
public:
    MCNetNCreateSCU(MCNGetPrintData settings, unsigned int nMaximumLength)
        : MCNetNRequestSCU(nMaximumLength), m_clPrintData(settings)
    {
    }

    // The command PDU and the data set PDU in one buffer, both on context 1; null when a PDU
    // would exceed the maximum length. The lists receive what was written, for the log.
    MCNetData* CreateNCreateBasicFilmSessionRQ(unsigned char syntax, unsigned short messageID, MCNetFieldArray& command,
                                               MCNetFieldArray& data);
    MCNetData* CreateNCreateBasicFilmBoxRQ(unsigned char syntax, unsigned short messageID, CStringA strFilmSessionUID,
                                           MCNetFieldArray& command, MCNetFieldArray& data);
    MCNetData* CreateNCreateBasicFilmSessionRQCommand(unsigned short messageID, MCNetFieldArray& command);
    MCNetData* CreateNCreateBasicFilmBoxRQCommand(unsigned short messageID, MCNetFieldArray& command);
    // The encoded data sets alone.
    MCNetData* CreateNCreateRQData2000(unsigned char syntax, MCNetFieldArray& data);
    MCNetData* CreateNCreateRQData2010(unsigned char syntax, CStringA strFilmSessionUID, MCNetFieldArray& data);

    // Walks the whole buffer: every command into command (with its status), every data set
    // that holds elements appended to data. True when the walk reached the end.
    bool GetNCreateRQResponse(const unsigned char* buffer, unsigned long length, const std::atomic<bool>& stop,
                              unsigned char syntax, MCNetFieldArray& command, std::vector<MCNetFieldArray>& data,
                              unsigned short& status)
    {
        return GetResponse(buffer, length, stop, syntax, command, data, status);
    }

    // The texts sent for the settings, with the fallback of an index outside the table.
    static CStringA PrintPriority(unsigned int index);
    static CStringA MediumType(unsigned int index);
    static CStringA FilmDestination(unsigned int index);
    static CStringA ImageDisplayFormat(unsigned int index);
    static CStringA FilmSize(unsigned int index);
    static CStringA MagnificationType(unsigned int index);

    MCNGetPrintData m_clPrintData;

private:
    // The command and the data set (taken and deleted) as PDUs; null when one is too long.
    MCNetData* Message(MCNetFieldArray& command, MCNetData* dataSet);
    MCNetFieldArray Command(const char* classUID, unsigned short messageID);
};
