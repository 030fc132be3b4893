#include "Dispatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

// Waits nested three deep, with more tasks than workers at every level: a pool that blocked a
// worker per wait would run out of workers and hang.
TEST(Dispatch, NestedWaitsRunEveryTaskOnce)
{
    const size_t fan = Dispatch::WorkerCount() * 2;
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

TEST(Dispatch, MainQueueWithoutEventLoopRunsOnDrain)
{
    EXPECT_TRUE(Dispatch::IsMainThread());
    std::atomic<int> ran{0};
    DispatchGroup group;
    group.Async([&] { Dispatch::AsyncMain([&] { ++ran; }); });
    group.Wait();
    EXPECT_EQ(ran.load(), 0);
    EXPECT_EQ(Dispatch::DrainMainQueue(), 1u);
    EXPECT_EQ(ran.load(), 1);
    Dispatch::Shutdown();
    // The pool starts again on the next use.
    EXPECT_TRUE(Dispatch::Apply(4, [](size_t) {}));
}
