/*
 * Runs blocks on a pool of worker threads that starts with the first task, and hands main-thread
 * work to Qt's event loop or, without an application object, to a list that DrainMainQueue
 * empties. A group shares a counter with its tasks: Enqueue raises it, Run lowers it, and Wait
 * helps with the group's queued tasks until it is zero. One mutex guards the queue, the worker
 * list and these counters, and it is released while a block runs. Exceptions from blocks are
 * caught; a group keeps the first, and a task without a group prints its own.
 */
#include "Dispatch.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <mutex>
#include <sched.h>
#include <thread>
#include <vector>

// Held by the group object and by its tasks through shared pointers, so a worker can still record
// a result while the group goes away.
struct DispatchGroup::State
{
    size_t outstanding = 0; // queued or running tasks, guarded by the pool's mutex
    bool failed = false;
    std::string error;
};

namespace
{

struct Task
{
    DispatchBlock block;
    std::shared_ptr<DispatchGroup::State> group; // null for a task nobody waits for
    bool bFirst = false;                         // queued ahead of the others
};

// Set while a thread runs a task queued first: what that task queues (a parallel loop's
// steps) goes first too, or its work would wait behind the queue it overtook.
thread_local bool t_bInFirstTask = false;

// An exception that left a worker's thread function would end the process, so it is turned into a
// flag and a text here. The flag is separate because the text of an exception may be empty.
std::string RunGuarded(const DispatchBlock& block, bool& failed)
{
    failed = false;
    try
    {
        block();
    }
    catch (const std::exception& e)
    {
        failed = true;
        return e.what();
    }
    catch (...)
    {
        failed = true;
        return "unknown exception";
    }
    return {};
}

class Pool
{
public:
    ~Pool() { Shutdown(); }

    void Enqueue(Task task)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            StartLocked();
            if (task.group)
                ++task.group->outstanding;
            // With F1 and F2 at the head and A behind them, m_nFirst is 2, so a new first task
            // goes to index 2: F1, F2, F3, A. The counter must match the number of such tasks at
            // the head, or the order breaks.
            task.bFirst = task.bFirst || t_bInFirstTask;
            // Tasks queued first keep their own order, ahead of every other.
            if (task.bFirst)
                m_tasks.insert(m_tasks.begin() + static_cast<std::ptrdiff_t>(m_nFirst++), std::move(task));
            else
                m_tasks.push_back(std::move(task));
        }
        m_work.notify_one();
    }

    // Runs the group's queued tasks on this thread, then sleeps until the others finish.
    void Wait(const std::shared_ptr<DispatchGroup::State>& group)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (group->outstanding > 0)
        {
            // Helping keeps nested waits alive: if all workers waited for groups whose tasks were
            // still queued, nobody would be left to run them. Only this group's tasks are taken,
            // so the waiter is not held up by unrelated work.
            auto it = std::find_if(m_tasks.begin(), m_tasks.end(), [&](const Task& t) { return t.group == group; });
            if (it != m_tasks.end())
            {
                Task task = TakeLocked(it);
                lock.unlock();
                Run(task);
                lock.lock();
                continue;
            }
            // All groups share this condition, so a wake-up may belong to another one. The loop
            // checks the counter again each time.
            m_done.wait(lock);
        }
    }

    size_t WorkerCount()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return DesiredWorkers();
    }

    void SetWorkerCount(size_t count)
    {
        // The old workers are joined first; the new count applies when the next task starts the
        // pool again. A count of 0 returns to the default.
        Shutdown();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_nWorkers = count;
    }

    void Shutdown()
    {
        std::vector<std::thread> workers;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_bStopping = true;
            // The threads are moved out so that they can be joined without the mutex, which they
            // need to finish the queue. A pool task must not call this, as its worker would join
            // itself.
            workers.swap(m_workers);
        }
        m_work.notify_all();
        for (std::thread& t : workers)
            if (t.joinable())
                t.join();
        std::lock_guard<std::mutex> lock(m_mutex);
        // Clearing the flag lets a later Enqueue start new workers.
        m_bStopping = false;
    }

private:
    size_t DesiredWorkers() const { return m_nWorkers ? m_nWorkers : std::max<size_t>(2, UsableCores()); }

    // The cores this process may run on (taskset, cgroups' cpusets), not all of the machine's.
    static size_t UsableCores()
    {
        cpu_set_t set;
        CPU_ZERO(&set);
        if (sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0)
            return static_cast<size_t>(CPU_COUNT(&set));
        // This may return 0 when the number is unknown; DesiredWorkers then still gives two.
        return std::thread::hardware_concurrency();
    }

    void StartLocked()
    {
        if (!m_workers.empty() || m_bStopping)
            return;
        const size_t n = DesiredWorkers();
        for (size_t i = 0; i < n; ++i)
            m_workers.emplace_back([this] { WorkerLoop(); });
    }

    void WorkerLoop()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;)
        {
            m_work.wait(lock, [this] { return m_bStopping || !m_tasks.empty(); });
            if (m_tasks.empty())
                return; // stopping, and nothing left to run
            Task task = TakeLocked(m_tasks.begin());
            lock.unlock();
            Run(task);
            lock.lock();
        }
    }

    Task TakeLocked(std::deque<Task>::iterator it)
    {
        Task task = std::move(*it);
        m_tasks.erase(it);
        if (task.bFirst)
            --m_nFirst;
        return task;
    }

    void Run(Task& task)
    {
        bool failed = false;
        // Wait can run a task inside another on the same thread, so the outer task's flag is saved
        // and put back.
        const bool bWasInFirst = t_bInFirstTask;
        t_bInFirstTask = task.bFirst;
        std::string error = RunGuarded(task.block, failed);
        t_bInFirstTask = bWasInFirst;
        task.block = nullptr; // release what the block captured before the waiter wakes
        if (!task.group)
        {
            if (failed)
                std::fprintf(stderr, "dispatch: task failed: %s\n", error.c_str());
            return;
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (failed && !task.group->failed)
            {
                task.group->failed = true;
                task.group->error = error;
            }
            // Lowered under the mutex, so a waiter cannot miss the change between its check and
            // its sleep.
            --task.group->outstanding;
        }
        m_done.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_work;
    std::condition_variable m_done;
    std::deque<Task> m_tasks;
    size_t m_nFirst = 0; // tasks queued first, at the head of m_tasks
    std::vector<std::thread> m_workers;
    bool m_bStopping = false;
    size_t m_nWorkers = 0; // 0: one per core
};

Pool& ThePool()
{
    static Pool pool;
    return pool;
}

// The main queue for processes without a Qt application object.
std::mutex g_mainMutex;
std::vector<DispatchBlock> g_mainBlocks;
const std::thread::id g_mainThreadId = std::this_thread::get_id();

} // namespace

DispatchGroup::DispatchGroup() : m_state(std::make_shared<State>()) {}

DispatchGroup::~DispatchGroup()
{
    // Blocks may refer to locals of the scope that owns the group, so it must not end before they
    // have finished.
    Wait();
}

void DispatchGroup::Async(DispatchBlock block)
{
    ThePool().Enqueue(Task{std::move(block), m_state, false});
}

bool DispatchGroup::Wait()
{
    ThePool().Wait(m_state);
    return !m_state->failed;
}

std::string DispatchGroup::Error() const
{
    return m_state->error;
}

void Dispatch::Async(DispatchBlock block)
{
    ThePool().Enqueue(Task{std::move(block), nullptr, false});
}

void Dispatch::AsyncFirst(DispatchBlock block)
{
    ThePool().Enqueue(Task{std::move(block), nullptr, true});
}

bool Dispatch::Apply(size_t count, const std::function<void(size_t)>& body)
{
    if (count == 0)
        return true;
    // One task per worker, each taking the next index, so a long loop costs a few tasks.
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    // Three steps on eight workers give three tasks; a thousand steps give eight.
    const size_t tasks = std::min(count, WorkerCount());
    DispatchGroup group;
    for (size_t t = 0; t < tasks; ++t)
    {
        group.Async(
            [&]
            {
                // The atomic increment gives each index to one task only. A failed step is noted
                // and the loop goes on, so the remaining steps still run.
                for (size_t i = next++; i < count; i = next++)
                {
                    bool bad = false;
                    std::string error = RunGuarded([&] { body(i); }, bad);
                    if (bad && !failed.exchange(true))
                        std::fprintf(stderr, "dispatch: loop step %zu failed: %s\n", i, error.c_str());
                }
            });
    }
    group.Wait();
    return !failed;
}

void Dispatch::AsyncMain(DispatchBlock block)
{
    if (QCoreApplication* app = QCoreApplication::instance())
    {
        // The queued connection defers the block to the event loop even when the caller is on the
        // main thread, so it does not run inside this call.
        QMetaObject::invokeMethod(
            app,
            [block = std::move(block)]
            {
                bool failed = false;
                std::string error = RunGuarded(block, failed);
                if (failed)
                    std::fprintf(stderr, "dispatch: main-queue block failed: %s\n", error.c_str());
            },
            Qt::QueuedConnection);
        return;
    }
    std::lock_guard<std::mutex> lock(g_mainMutex);
    g_mainBlocks.push_back(std::move(block));
}

size_t Dispatch::DrainMainQueue()
{
    size_t ran = 0;
    for (;;)
    {
        std::vector<DispatchBlock> blocks;
        {
            std::lock_guard<std::mutex> lock(g_mainMutex);
            // Taking the whole list lets the blocks run without the lock, so they can queue more.
            // The outer loop picks those up and ends when a pass finds none.
            blocks.swap(g_mainBlocks);
        }
        if (blocks.empty())
            return ran;
        for (DispatchBlock& block : blocks)
        {
            bool failed = false;
            std::string error = RunGuarded(block, failed);
            if (failed)
                std::fprintf(stderr, "dispatch: main-queue block failed: %s\n", error.c_str());
            ++ran;
        }
    }
}

bool Dispatch::IsMainThread()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        return QThread::currentThread() == app->thread();
    return std::this_thread::get_id() == g_mainThreadId;
}

size_t Dispatch::WorkerCount()
{
    return ThePool().WorkerCount();
}

void Dispatch::SetWorkerCount(size_t count)
{
    ThePool().SetWorkerCount(count);
}

void Dispatch::Shutdown()
{
    ThePool().Shutdown();
}
