#pragma once

// The print provider's answers to N-GET, N-SET, N-ACTION and N-DELETE. Nothing is printed:
// each answer is the request's command turned into a response, and N-GET reports a printer
// that is ready.
// Every MCNetData* a member returns is a new buffer that the caller deletes.

#include "network/MCNetData.h"
#include "network/MCNetFieldArray.h"
#include "network/MCNetUtilities.h"

#include <cstdint>

// Every PDU of a built message within the peer's maximum length (0: no limit).
bool NetPDUsFit(const unsigned char* bytes, uint64_t size, unsigned int nMaximumLength);

class MCNetNGetSCP : public MCNetUtilities
{
public:
    explicit MCNetNGetSCP(unsigned int nMaximumLength) : m_nMaximumLength(nMaximumLength) {}

    // Each returns null when a PDU would exceed the maximum length (0: no limit); the out
    // lists receive what was built, for the log. Only N-GET encodes a data set with syntax.
    MCNetData* CreateNGetRSP(unsigned char syntax, MCNetFieldArray request, unsigned char contextID,
                             MCNetFieldArray& command, MCNetFieldArray& data);
    MCNetData* CreateNSetRSP(unsigned char syntax, MCNetFieldArray request, unsigned char contextID,
                             MCNetFieldArray& command);
    // Status 0000H on success, C000H otherwise.
    MCNetData* CreateNActionRSP(unsigned char syntax, MCNetFieldArray request, unsigned char contextID, bool bSuccess,
                                MCNetFieldArray& command);
    MCNetData* CreateNDeleteRSP(unsigned char syntax, MCNetFieldArray request, unsigned char contextID,
                                MCNetFieldArray& command);
    // True when the bytes begin with a whole command whose Command Field is 0110H.
    bool GetNGetRQ(const unsigned char* buffer, unsigned int length, MCNetFieldArray& command,
                   unsigned char& contextID);
    bool IsPartialData() const { return m_bPartialData; }

    // The request's command as an N response: Requested SOP Class and Instance UIDs become the
    // Affected ones.
    static MCNetFieldArray NResponseCommand(const MCNetFieldArray& request, unsigned short commandField,
                                            unsigned short dataSetType, unsigned short status);

    unsigned int m_nMaximumLength;
    bool m_bPartialData = true;

private:
    // The command alone as a PDU; null when it would exceed the maximum length.
    MCNetData* CommandOnly(MCNetFieldArray& command, unsigned char contextID) const;
};
