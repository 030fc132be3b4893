#pragma once

// Tests a remote node with the Verification service: one association that proposes only the
// Verification SOP Class, one C-ECHO-RQ, its response, and the release.

#include "network/MCServiceCU.h"

#include <atomic>
#include <cstdint>
#include <mutex>

class MCEchoSCU : public MCServiceCU
{
public:
    // Shared between a caller and CEchoThread; the caller keeps it alive until bDone is set
    // and reads bResult and strFailure only then. Shutting nSocket down (under socketLock)
    // ends the echo's waits.
    struct CECHOARG
    {
        CStringA strAETitle;
        CStringA strHost; // dotted IPv4 address
        unsigned int nPort = 0;
        bool bTLS = false;
        std::atomic<int32_t> nSocket{-1}; // a second handle of the echo's socket once connected
        std::mutex socketLock;            // held while nSocket changes or is shut down
        std::atomic<bool> bResult{false};
        CStringA strFailure; // why the echo failed, in words a person reads
        std::atomic<bool> bDone{false};
    };

    MCEchoSCU(CStringA strAETitle, bool bTLS);
    ~MCEchoSCU() override = default;

    // Everything from connecting to closing, with 3-second send and receive time-outs. True
    // when the node answered with status 0000H and the association was released.
    static bool RequestCEcho(CStringA strAETitle, CStringA strHost, unsigned int nPort, bool bTLS);
    // Association, echo and release on a connected requester.
    bool RequestCEcho(std::vector<MCPresentationContext> vContexts);
    // False without a connection or when the request did not go out whole.
    bool SendCEchoRequest();
    // True once the C-ECHO-RSP arrived; false for an abort, another answer, silence or an
    // interruption.
    bool GetCEchoResponse();

    // The one context an echo proposes.
    static std::vector<MCPresentationContext> EchoContexts();
};

// Thread routine over a MCEchoSCU::CECHOARG; returns null.
void* CEchoThread(void* lpArgument);
