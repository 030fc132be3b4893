#pragma once

// Retrieves studies or series from a remote node with C-MOVE: one request that names our own
// AE title as the destination, then the responses counted until the final one. The node
// sends the files over a second association to our listener; the registry links that
// provider association to this requester, which then also judges by the files it stored.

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
