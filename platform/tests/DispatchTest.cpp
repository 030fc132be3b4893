#include "Dispatch.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <sched.h>
#include <vector>

// The pool of a two-core machine, whatever this one has.
class SmallPool : public testing::Test
{
protected:
    void SetUp() override { Dispatch::SetWorkerCount(2); }
    void TearDown() override { Dispatch::SetWorkerCount(0); }
};

// Waits nested three deep, with more tasks than workers at every level: a pool that blocked a
// worker per wait would run out of workers and hang.
TEST_F(SmallPool, NestedWaitsRunEveryTaskOnce)
{
    ASSERT_EQ(Dispatch::WorkerCount(), 2u);
    const size_t fan = 6;
    std::vector<std::atomic<int>> counts(fan * fan * fan);
    DispatchGroup outer;
    for (size_t a = 0; a < fan; ++a)
        outer.Async(
            [&, a]
            {
                DispatchGroup middle;
                for (size_t b = 0; b < fan; ++b)
                    middle.Async(
                        [&, a, b]
                        {
                            DispatchGroup inner;
                            for (size_t c = 0; c < fan; ++c)
                                inner.Async([&, a, b, c] { ++counts[(a * fan + b) * fan + c]; });
                            EXPECT_TRUE(inner.Wait());
                        });
                EXPECT_TRUE(middle.Wait());
            });
    ASSERT_TRUE(outer.Wait());
    for (auto& n : counts)
        EXPECT_EQ(n.load(), 1);
}

// A failure three levels down reaches each waiter above it as a failed wait; the other tasks
// still run once, and parallel loops nest inside tasks the same way.
TEST_F(SmallPool, DeepFailuresAreReportedAndLoopsNest)
{
    const size_t fan = 5;
    std::atomic<int> ran{0};
    std::atomic<int> failedMiddles{0};
    DispatchGroup outer;
    for (size_t a = 0; a < fan; ++a)
        outer.Async(
            [&, a]
            {
                DispatchGroup middle;
                for (size_t b = 0; b < fan; ++b)
                    middle.Async(
                        [&, a, b]
                        {
                            const bool ok = Dispatch::Apply(fan,
                                                            [&, a, b](size_t c)
                                                            {
                                                                ++ran;
                                                                if (a == 2 && b == 3 && c == 4)
                                                                    throw std::runtime_error("deep");
                                                            });
                            if (!ok)
                                throw std::runtime_error("inner loop failed");
                        });
                if (!middle.Wait())
                {
                    ++failedMiddles;
                    throw std::runtime_error(middle.Error());
                }
            });
    EXPECT_FALSE(outer.Wait());
    EXPECT_EQ(outer.Error(), "inner loop failed");
    EXPECT_EQ(failedMiddles.load(), 1);
    EXPECT_EQ(ran.load(), int(fan * fan * fan));
}

TEST(Dispatch, ExceptionsAreReportedToTheWaiter)
{
    DispatchGroup group;
    std::atomic<int> ran{0};
    for (int i = 0; i < 8; ++i)
        group.Async(
            [&, i]
            {
                ++ran;
                if (i == 3)
                    throw std::runtime_error("frame 3 failed");
            });
    EXPECT_FALSE(group.Wait());
    EXPECT_EQ(group.Error(), "frame 3 failed");
    EXPECT_EQ(ran.load(), 8);

    std::vector<int> out(1000, 0);
    EXPECT_TRUE(Dispatch::Apply(out.size(), [&](size_t i) { out[i] = static_cast<int>(i) * 2; }));
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ(out[i], static_cast<int>(i) * 2);
    EXPECT_FALSE(Dispatch::Apply(10,
                                 [](size_t i)
                                 {
                                     if (i == 7)
                                         throw std::runtime_error("x");
                                 }));
}

// Tasks queued first run before the background tasks queued ahead of them, in their own
// order, and what they queue goes first too: with the only worker held, a file set's reads
// (1-4) are queued, then two frames a person waits for (0, 6); the first of them queues 5.
TEST(Dispatch, ATaskQueuedFirstOvertakesTheQueue)
{
    Dispatch::SetWorkerCount(1);
    std::mutex mutex;
    std::condition_variable changed;
    bool bRelease = false;
    std::vector<int> order;
    auto record = [&](int n)
    {
        std::lock_guard<std::mutex> lock(mutex);
        order.push_back(n);
        changed.notify_all();
    };
    Dispatch::Async(
        [&]
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait_for(lock, std::chrono::seconds(20), [&] { return bRelease; });
        });
    for (int n = 1; n <= 4; ++n)
        Dispatch::Async([&, n] { record(n); });
    Dispatch::AsyncFirst(
        [&]
        {
            record(0);
            Dispatch::Async([&] { record(5); });
        });
    Dispatch::AsyncFirst([&] { record(6); });
    {
        std::unique_lock<std::mutex> lock(mutex);
        bRelease = true;
        changed.notify_all();
        changed.wait_for(lock, std::chrono::seconds(20), [&] { return order.size() == 7; });
    }
    Dispatch::SetWorkerCount(0);
    EXPECT_EQ(order, (std::vector<int>{0, 6, 5, 1, 2, 3, 4}));
}

TEST(Dispatch, MainQueueWithoutEventLoopRunsOnDrain)
{
    EXPECT_TRUE(Dispatch::IsMainThread());
    std::atomic<int> ran{0};
    DispatchGroup group;
    group.Async([&] { Dispatch::AsyncMain([&] { ++ran; }); });
    group.Wait();
    EXPECT_EQ(ran.load(), 0);
    // A window test of this program may have made the application object already: the
    // block then waits in its event queue instead of ours.
    if (QCoreApplication::instance() != nullptr)
    {
        EXPECT_EQ(Dispatch::DrainMainQueue(), 0u);
        QCoreApplication::processEvents();
    }
    else
        EXPECT_EQ(Dispatch::DrainMainQueue(), 1u);
    EXPECT_EQ(ran.load(), 1);
    Dispatch::Shutdown();
    // The pool starts again on the next use.
    EXPECT_TRUE(Dispatch::Apply(4, [](size_t) {}));
}

// A process pinned to some cores (taskset) gets a worker per core it may use, at least two.
TEST(DispatchCores, PoolFollowsTheCoresThisProcessMayUse)
{
    cpu_set_t all;
    CPU_ZERO(&all);
    ASSERT_EQ(sched_getaffinity(0, sizeof(all), &all), 0);
    std::vector<int> cores;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &all))
            cores.push_back(c);
    Dispatch::SetWorkerCount(0);
    EXPECT_EQ(Dispatch::WorkerCount(), std::max<size_t>(2, cores.size()));
    for (size_t n : {size_t(1), size_t(3)})
    {
        if (n > cores.size())
            continue;
        cpu_set_t some;
        CPU_ZERO(&some);
        for (size_t i = 0; i < n; ++i)
            CPU_SET(cores[i], &some);
        ASSERT_EQ(sched_setaffinity(0, sizeof(some), &some), 0);
        EXPECT_EQ(Dispatch::WorkerCount(), std::max<size_t>(2, n));
        ASSERT_EQ(sched_setaffinity(0, sizeof(all), &all), 0);
    }
}
