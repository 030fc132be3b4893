#pragma once

// Queries a remote node with C-FIND (Study Root, or the worklist model at "WORKLIST"): one
// association, one request with the caller's keys, all responses gathered, the matching
// identifiers handed back. Runs blocking on the caller's thread or on a thread of its own
// that the caller can cancel.

#include "network/MCNetFieldArray.h"
#include "network/MCServiceCU.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

class MCFindSCU : public MCServiceCU
{
public:
    // Shared between the caller and CFindThread; it belongs to the caller and lives until
    // bDone is set. The results are read only after that.
    struct CFINDARG
    {
        std::thread hThread;
        uint32_t nThreadID = 0;
        std::atomic<int32_t> nSocket{-1}; // the query's socket once connected
        CStringA strAETitle;
        CStringA strHost; // dotted IPv4 address
        uint32_t nPort = 0;
        bool bTLS = false;
        CStringA strLevel; // "PATIENT", "STUDY", "SERIES", "IMAGE" or "WORKLIST"
        MCNetFieldArray clIdentifier;
        std::vector<MCNetFieldArray>* pResults = nullptr;
        std::atomic<bool> bResult{false};
        // The status of the final C-FIND-RSP once one came (-1: none came).
        std::atomic<int> nFinalStatus{-1};
        // Why the query failed, in words a person reads; set before bDone.
        CStringA strFailure;
        std::atomic<bool> bDone{false};
        std::mutex socketLock; // held while nSocket changes or is shut down
    };

    MCFindSCU(CStringA strAETitle, bool bTLS);
    ~MCFindSCU() override = default;

    // After a successful Connect: association, request, responses, release.
    bool RequestCFind(MCNetFieldArray identifier, CStringA strLevel, std::vector<MCPresentationContext> vContexts,
                      std::vector<MCNetFieldArray>& vResults);
    // False without an accepted context or when the request did not go out whole.
    bool SendCFindRequest(CStringA strLevel, MCNetFieldArray identifier);
    // True once the final response arrived with success (0000H), with the identifiers of the
    // pending ones in vResults; false for a final failure or cancel status (the identifiers
    // that came before it stay in vResults, see GetFinalStatus), an abort, an unusable
    // answer, silence or an interruption.
    bool GetCFindResponse(std::vector<MCNetFieldArray>& vResults);
    // The status of the final response of the last query; -1 when none came.
    int GetFinalStatus() const { return m_nFinalStatus; }

    // Connects with g_nTimeOut and queries.
    static bool RequestCFind(CStringA strAETitle, CStringA strHost, unsigned int nPort, bool bTLS, CStringA strLevel,
                             MCNetFieldArray identifier, std::vector<MCNetFieldArray>& vResults,
                             int* pFinalStatus = nullptr);
    // The query on a thread of its own; setting *pCancel ends it soon after.
    static bool RequestCFindCancel(bool* pCancel, CStringA strAETitle, CStringA strHost, unsigned int nPort, bool bTLS,
                                   CStringA strLevel, MCNetFieldArray identifier,
                                   std::vector<MCNetFieldArray>& vResults);

    // The one context every query proposes.
    static std::vector<MCPresentationContext> FindContexts();

    // The log lists pending responses while its listing of this query's responses is shorter
    // than this; later ones are counted in one line (the final response is always listed).
    static constexpr size_t MAX_LISTED_RESPONSES_BYTES = 64 * 1024;

private:
    int m_nFinalStatus = -1;
};

// Thread routine over a MCFindSCU::CFINDARG (the service time-out, g_nTimeOut); returns 0.
uint32_t CFindThread(void* lpArgument);
