#pragma once

// What the command that queued C-STORE jobs follows while they run on their threads: the files
// answered and stored so far, a cancel it can ask for, and why a job failed. The jobs of one
// command share one record with it (MCNetJob::m_pSendProgress). A store looks at the cancel
// before each file, so a file under way always gets its answer and the association is
// released as usual; a job that starts after the cancel does not connect at all. A job whose
// node has not yet accepted its association is cut off at once: nothing was sent on it.

#include "core/CStringA.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

class MCSendProgress
{
public:
    void Cancel()
    {
        m_bCancel = true;
        std::lock_guard<std::mutex> guard(m_lock);
        for (const int nSocket : m_vWaiting)
            shutdown(nSocket, SHUT_RDWR);
    }
    bool CancelRequested() const { return m_bCancel; }

    // While a job waits for its node to accept the association: a second handle of its socket,
    // which a cancel shuts down (waking the wait), closed when the wait is over.
    class WaitingForAccept
    {
    public:
        WaitingForAccept(MCSendProgress* pProgress, int nSocket)
            : m_pProgress(pProgress), m_nSocket(pProgress != nullptr && nSocket > 0 ? dup(nSocket) : -1)
        {
            if (m_nSocket < 0)
                return;
            std::lock_guard<std::mutex> guard(m_pProgress->m_lock);
            m_pProgress->m_vWaiting.push_back(m_nSocket);
            // A cancel that came before the socket was known.
            if (m_pProgress->m_bCancel)
                shutdown(m_nSocket, SHUT_RDWR);
        }
        ~WaitingForAccept()
        {
            if (m_nSocket < 0)
                return;
            std::lock_guard<std::mutex> guard(m_pProgress->m_lock);
            std::vector<int>& waiting = m_pProgress->m_vWaiting;
            waiting.erase(std::remove(waiting.begin(), waiting.end(), m_nSocket), waiting.end());
            close(m_nSocket);
        }
        WaitingForAccept(const WaitingForAccept&) = delete;
        WaitingForAccept& operator=(const WaitingForAccept&) = delete;

    private:
        MCSendProgress* m_pProgress;
        int m_nSocket;
    };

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
    mutable std::mutex m_lock; // also guards m_vWaiting
    std::vector<int> m_vWaiting;
    bool m_bFailed = false;
    CStringA m_strFailure;
};
