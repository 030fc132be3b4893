#pragma once

// The C-FIND request of the requester side, with a fixed identifier per query level into
// which the caller's keys are merged, and the reading of the stream of C-FIND responses.
// Made with the peer's maximum PDU length (0: no limit).
// Every MCNetData* a member returns is a new buffer that the caller deletes.

#include "network/MCNetData.h"
#include "network/MCNetFieldArray.h"
#include "network/MCNetUtilities.h"
#include "network/MCPresentationContext.h"

#include <atomic>
#include <vector>

class MCNetCFindSCU : public MCNetUtilities
{
public:
    explicit MCNetCFindSCU(unsigned int nMaximumLength) : m_nMaximumLength(nMaximumLength) {}

    // The command PDU and the identifier PDU (context 1), the identifier encoded in the
    // context's first transfer syntax; command and data receive what was built.
    MCNetData* CreateCFindRQ(MCNetFieldArray identifier, CStringA strLevel, MCPresentationContext context,
                             unsigned short nMessageID, MCNetFieldArray& command, MCNetFieldArray& data);
    // The same with the three worklist values (modality, station AE title, start date).
    MCNetData* CreateCFindRQ(MCNetFieldArray identifier, CStringA strModality, CStringA strStationAETitle,
                             CStringA strStartDate, CStringA strLevel, MCPresentationContext context,
                             unsigned short nMessageID, MCNetFieldArray& command, MCNetFieldArray& data);
    MCNetData* CreateCFindRQCommand(unsigned short nMessageID, CStringA strLevel, MCNetFieldArray& command,
                                    unsigned short nPriority);
    // The identifier of the level with the caller's keys, encoded with the syntax code.
    MCNetData* CreateCFindRQData(MCNetFieldArray identifier, unsigned char nSyntax, CStringA strLevel,
                                 MCNetFieldArray& data);
    MCNetData* CreateCFindRQData(MCNetFieldArray identifier, CStringA strModality, CStringA strStationAETitle,
                                 CStringA strStartDate, unsigned char nSyntax, CStringA strLevel,
                                 MCNetFieldArray& data);

    // Parses the whole gathered stream again: every response command and every identifier
    // with elements. True once the final response arrived and nothing is incomplete; the
    // status is that of the last response.
    bool GetCFindRQResponse(const unsigned char* pBuffer, unsigned long nSize, const std::atomic<bool>& interrupted,
                            unsigned char nSyntax, std::vector<MCNetFieldArray>& commands,
                            std::vector<MCNetFieldArray>& identifiers, unsigned short& nStatus);
    bool IsPartialData() const { return m_bPartialData; }
    bool IsPending() const { return m_bPending; }

    // The identifier template of a level (no elements for an unknown level).
    static MCNetFieldArray LevelTemplate(const CStringA& strLevel, const MCNetFieldArray& identifier,
                                         unsigned char nSyntax, const CStringA& strModality,
                                         const CStringA& strStationAETitle, const CStringA& strStartDate);

    unsigned int m_nMaximumLength;
    bool m_bPartialData = true;
    bool m_bPending = false;
};
