#pragma once

// A waiting C-MOVE, C-STORE or C-GET that a job thread will run as requester. Once added, the
// queue owns it. Copying duplicates the strings and lists but not the associations, whose
// pointers both copies share.

#include "network/MCNetFieldArray.h"
#include "network/MCNetFile.h"
#include "network/MCPresentationContext.h"
#include "network/MCSendProgress.h"

#include <memory>
#include <vector>

class MCService;

class MCNetJob
{
public:
    enum
    {
        JOB_CMOVE = 1,
        JOB_CSTORE = 2,
        JOB_CGET = 3,
    };

    MCNetJob() = default;
    MCNetJob(const MCNetJob& other) = default;
    MCNetJob& operator=(const MCNetJob& other) = default;
    ~MCNetJob() = default;

    MCService* m_pService = nullptr;   // the association running the job, while it runs
    MCService* m_pServiceCP = nullptr; // the C-MOVE provider whose sub-operations this job sends
    bool m_bFinished = false;
    CStringA m_strAETitle;
    CStringA m_strHost; // dotted IPv4 address, never resolved
    unsigned int m_nPort = 0;
    bool m_bTLS = false;
    unsigned int m_nJobType = 0;
    MCNetFieldArray m_Identifier;
    std::vector<MCNetFile> m_vFiles;
    std::vector<MCPresentationContext> m_vPresentationContexts;
    // A C-STORE job of a command that follows it (null for the others); copies share it.
    std::shared_ptr<MCSendProgress> m_pSendProgress;
};
