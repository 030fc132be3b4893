#pragma once

// Our C-MOVE requester: asks a node to send studies or series to our own AE title and counts
// responses until the last one. The files come in on a separate association accepted by our
// listener; the registry ties that association to this one so the result can take the files
// actually stored into account.

#include "network/MCNetFieldArray.h"
#include "network/MCNetJob.h"
#include "network/MCServiceCU.h"

#include <atomic>
#include <cstdint>

class MCServiceCP;

class MCMoveSCU : public MCServiceCU
{
public:
    MCMoveSCU(CStringA strAETitle, bool bTLS);
    ~MCMoveSCU() override = default;

    // Set and cleared by the registry from the provider association's thread.
    void SetServiceCP(MCServiceCP* lpServiceCP) { m_pServiceCP = lpServiceCP; }

    // After a successful Connect: association, request, responses, release. True when the
    // move succeeded.
    bool RequestCMove(std::vector<MCPresentationContext> vContexts, MCNetFieldArray identifier);
    // False without a connection or when the request did not go out whole.
    bool SendCMoveRequest(MCNetFieldArray identifier, MCPresentationContext context);
    // Reads the responses until one is no longer pending. False for a failure status, an
    // unusable answer, an abort or silence; an interruption ends the wait with true.
    bool GetCMoveResponse();

    // One job outside the queue: connects to the job's node and moves its identifier.
    static bool RequestCMove(MCNetJob& job);

    std::atomic<MCServiceCP*> m_pServiceCP{nullptr};
    int32_t m_nRemaining = 0;
    uint32_t m_nCompleted = 0;
    int32_t m_nResponses = 0;
    uint32_t m_nFailed = 0;

private:
    // Files the linked provider association could not store (0 when none is linked).
    unsigned int LinkedProviderFailures() const;
    // Reads one response; false for a failure status.
    bool ProcessResponse(MCNetFieldArray& response, bool& pending);
};
