#pragma once

// What the command that queued C-STORE jobs follows while they run on their threads: the files
// answered and stored so far, a cancel it can ask for, and why a job failed. The jobs of one
// command share one record with it (MCNetJob::m_pSendProgress). A store looks at the cancel
// before each file, so a file under way always gets its answer and the association is
// released as usual; a job that starts after the cancel does not connect at all.

#include "core/CStringA.h"

#include <atomic>
#include <cstdint>
#include <mutex>

class MCSendProgress
{
public:
    void Cancel() { m_bCancel = true; }
    bool CancelRequested() const { return m_bCancel; }

    // One file of a job is done with: bStored when the node answered Success or a warning.
    void FileAnswered(bool bStored)
    {
        if (bStored)
            ++m_nStored;
        ++m_nAnswered;
    }
    uint64_t Answered() const { return m_nAnswered; }
    uint64_t Stored() const { return m_nStored; }

    // Why a job did not send all its files; the first reason stays, as the rest followed it.
    void Failed(const CStringA& strReason)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_bFailed)
            m_strFailure = strReason;
        m_bFailed = true;
    }
    bool HasFailed() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_bFailed;
    }
    CStringA Failure() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_strFailure;
    }

private:
    std::atomic<bool> m_bCancel{false};
    std::atomic<uint64_t> m_nAnswered{0};
    std::atomic<uint64_t> m_nStored{0};
    mutable std::mutex m_lock;
    bool m_bFailed = false;
    CStringA m_strFailure;
};
