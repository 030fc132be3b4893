#pragma once

// Work queues: one global concurrent queue served by a pool of worker threads (one per core,
// at least two), task groups that can be awaited, a parallel loop, and the main queue of the
// user interface thread.
//
// A wait made inside a pool task does not block its worker while the group still has tasks
// queued: it runs them itself, so waits nested to any depth never deadlock the pool.
// Exceptions thrown by a task never leave it: a group keeps the first one's message for its
// waiter, a task without a group writes it to the standard error stream.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

using DispatchBlock = std::function<void()>;

class DispatchGroup
{
public:
    DispatchGroup();
    // Waits for the group's tasks: a task never outlives the group it belongs to.
    ~DispatchGroup();
    DispatchGroup(const DispatchGroup&) = delete;
    DispatchGroup& operator=(const DispatchGroup&) = delete;

    // Queues the block on the global concurrent queue as a task of this group.
    void Async(DispatchBlock block);
    // Returns when every task queued so far has finished. False when one of them threw;
    // Error() then says what.
    bool Wait();
    std::string Error() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

class Dispatch
{
public:
    // Queues the block on the global concurrent queue; nobody waits for it.
    static void Async(DispatchBlock block);
    // The same, ahead of every task queued so far but others queued first: work a person is
    // waiting for (the frame about to be shown) before background work such as a file set
    // still loading. What such a task queues itself (a parallel loop) goes first as well.
    static void AsyncFirst(DispatchBlock block);
    // Runs body(0) .. body(count - 1) on the pool and returns when all have run. False when a
    // call threw (the others still run).
    static bool Apply(size_t count, const std::function<void(size_t)>& body);

    // Queues the block for the main (user interface) thread. With a Qt application object the
    // block runs from its event loop; without one it waits for DrainMainQueue().
    static void AsyncMain(DispatchBlock block);
    // Runs, on the calling thread, every main-queue block queued so far (tools and tests
    // without an event loop). Answers how many ran.
    static size_t DrainMainQueue();
    // True on the thread that first used this layer's main queue or created the Qt application.
    static bool IsMainThread();

    // Number of worker threads of the pool.
    static size_t WorkerCount();
    // Sizes the pool (tests run it as a small machine would); 0 returns to one worker per core
    // the process may use (taskset), at least two. Finishes the queued tasks first, as Shutdown
    // does.
    static void SetWorkerCount(size_t count);
    // Finishes the queued tasks and stops the workers; the pool starts again on next use.
    // Called at program end so that no thread outlives the application.
    static void Shutdown();
};
