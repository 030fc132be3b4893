#include "PlatformNotice.h"
#include "PlatformRunLoop.h"
#include "QtSupport.h"

#include "Dispatch.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace
{

// Records what the notice asks of its look.
class RecordingPresenter : public NoticePresenter
{
public:
    void Present(const std::string& message, double opacity) override
    {
        shown.push_back(message);
        lastOpacity = opacity;
    }
    void Dismiss() override { ++dismissed; }

    std::vector<std::string> shown;
    double lastOpacity = -1;
    int dismissed = 0;
};

} // namespace

class NoticeTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(EnsureGuiApplication());
        m_previous = PlatformNotice::Presenter();
        PlatformNotice::SetPresenter(&presenter);
        // The hide steps wait for the test, not for the clock.
        PlatformNotice::SetDelayScheduler(
            [this](double seconds, std::function<void()> step) {
                steps.push_back({seconds, std::move(step)});
            });
    }
    void TearDown() override
    {
        PlatformNotice::Hide();
        PlatformNotice::SetDelayScheduler(nullptr);
        PlatformNotice::SetPresenter(m_previous);
    }

    RecordingPresenter presenter;
    std::vector<std::pair<double, std::function<void()>>> steps;

private:
    NoticePresenter* m_previous = nullptr;
};

// Show never blocks, from any thread: the notice appears when the main queue runs.
TEST_F(NoticeTest, ShowsFromAnyThreadWithoutBlocking)
{
    const size_t before = PlatformNotice::ShownCount();
    DispatchGroup group;
    group.Async([] { PlatformNotice::Show("The file has been saved successfully", 2, 0.75); });
    ASSERT_TRUE(group.Wait());
    EXPECT_FALSE(PlatformNotice::IsShowing());
    PlatformRunLoop::PumpEvents();
    EXPECT_TRUE(PlatformNotice::IsShowing());
    EXPECT_EQ(PlatformNotice::CurrentMessage(), "The file has been saved successfully");
    EXPECT_EQ(PlatformNotice::ShownCount(), before + 1);
    EXPECT_EQ(presenter.lastOpacity, 0.75);
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].first, 2.0);
    steps[0].second();
    EXPECT_FALSE(PlatformNotice::IsShowing());
    EXPECT_EQ(presenter.dismissed, 1);
}

// A new notice replaces the one showing; the replaced one's hide step does nothing.
TEST_F(NoticeTest, ANewNoticeReplacesTheOneShowing)
{
    PlatformNotice::Show("first", 2, 1.0);
    PlatformNotice::Show("second", 2, 1.5);
    PlatformRunLoop::PumpEvents();
    EXPECT_EQ(presenter.shown, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(presenter.lastOpacity, 1.0); // clamped
    ASSERT_EQ(steps.size(), 2u);
    steps[0].second();
    EXPECT_EQ(PlatformNotice::CurrentMessage(), "second");
    steps[1].second();
    EXPECT_FALSE(PlatformNotice::IsShowing());
}

// Zero seconds: shown and gone within one pass of the main queue, with no hide step.
TEST_F(NoticeTest, ZeroSecondsComesAndGoesInOnePass)
{
    PlatformNotice::Show("brief", 0, 1.0);
    PlatformRunLoop::PumpEvents();
    EXPECT_EQ(presenter.shown, std::vector<std::string>{"brief"});
    EXPECT_EQ(presenter.dismissed, 1);
    EXPECT_FALSE(PlatformNotice::IsShowing());
    EXPECT_TRUE(steps.empty());
}
