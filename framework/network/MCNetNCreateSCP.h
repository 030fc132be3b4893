#pragma once

// The print provider's answer to an N-CREATE of a film session or a film box.
// Every MCNetData* a member returns is a new buffer that the caller deletes.

#include "network/MCNetData.h"
#include "network/MCNetFieldArray.h"
#include "network/MCNetUtilities.h"

class MCNetNCreateSCP : public MCNetUtilities
{
public:
    MCNetNCreateSCP(CStringA strInstanceUID, unsigned int nMaximumLength)
        : m_nMaximumLength(nMaximumLength), m_strSOPInstanceUID(strInstanceUID)
    {
    }

    // True when the received bytes begin with a whole N-CREATE-RQ command.
    bool GetNCreateRQ(const unsigned char* buffer, unsigned int length, MCNetFieldArray& command,
                      unsigned char& contextID);
    // The N-CREATE-RSP. For a film box (data holds a Referenced Film Session Sequence) a new
    // film box UID answers and its data set with two image boxes follows; data then holds what
    // was sent. For a film session data is emptied.
    MCNetData* CreateNCreateRSP(unsigned char syntax, MCNetFieldArray request, unsigned char contextID,
                                MCNetFieldArray& response, MCNetFieldArray& data);
    // Adds the Referenced Image Box Sequence of two boxes to the film box and encodes it.
    MCNetData* CreateNCreateRSPData2010(unsigned char syntax, MCNetFieldArray& data, CStringA filmBoxUID);
    bool IsPartialData() const { return m_bPartialData; }
    bool IsNCreateRQ() const { return m_bNCreateRQ; }

    unsigned int m_nMaximumLength;
    bool m_bPartialData = true;
    bool m_bNCreateRQ = false;
    CStringA m_strSOPInstanceUID;
};
