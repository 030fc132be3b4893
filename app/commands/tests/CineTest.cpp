// Cine playback: intervals, the order of frames in every mode, the end of playback and its
// tool, and the timer driven by the event loop (no timing is asserted).

#include "CommandsFixture.h"
#include "shell/tests/ServeEvents.h"

#include "commands/Cine.h"
#include "shell/MainToolbar.h"

#include <algorithm>

using namespace commands_test;

class CineTest : public CommandsTest
{
protected:
    Cine& cine() { return *Cine::of(*m_delegate); }
    // One tick of the timer.
    void Tick() { cine().playMovieTimer(); }
    std::vector<int> Ticks(int n)
    {
        std::vector<int> frames;
        for (int i = 0; i < n; ++i)
        {
            Tick();
            frames.push_back(series()->GetActiveFrame());
        }
        return frames;
    }
    // Serves the event loop until the condition holds (bounded).
    bool PumpUntil(const std::function<bool()>& done)
    {
        ServeEventsUntil([&] { return done(); });
        return done();
    }
    // What the toolbar shows, item by item.
    std::vector<bool> ToolbarEnabled()
    {
        std::vector<bool> enabled;
        for (QAction* item : m_delegate->mainToolbar()->items())
            enabled.push_back(item->isEnabled());
        return enabled;
    }
};

TEST_F(CineTest, IntervalsComeFromTheFrameTime)
{
    const struct
    {
        const char* lines;
        double play, sweep;
    } cases[] = {{"(0018,1063) DS [40]\n", 0.04, 0.02}, {"", 0.0667, 0.0333}, {"(0018,1063) DS [0]\n", 0.0667, 0.0333}};
    int n = 0;
    for (const auto& c : cases)
    {
        ASSERT_NE(Open(MakeFrames(m_dir, "ft" + std::to_string(n++), 2, c.lines)), nullptr);
        EXPECT_DOUBLE_EQ(Cine::intervalOf(series(), false), c.play) << c.lines;
        EXPECT_DOUBLE_EQ(Cine::intervalOf(series(), true), c.sweep) << c.lines;
    }
    EXPECT_DOUBLE_EQ(Cine::intervalOf(nullptr, false), 0.0667);
    ASSERT_TRUE(Perform("onMenuMoviePlaySweep:"));
    EXPECT_DOUBLE_EQ(cine().interval(), 0.0333);
    cine().stop();
}

TEST_F(CineTest, ModesStepInTheirOrder)
{
    ASSERT_NE(Open(MakeFrames(m_dir, "three", 3)), nullptr);
    ASSERT_TRUE(Perform("onMenuMoviePlaySweep:"));
    EXPECT_EQ(NSTool::getTool(), NSTool::kMoviePlayback);
    EXPECT_EQ(series()->GetActiveFrame(), 0);
    EXPECT_EQ(Ticks(6), (std::vector<int>{1, 2, 1, 0, 1, 2}));

    // Loop wraps to the first frame and goes on.
    ASSERT_TRUE(Perform("onMenuMoviePlayLoop:"));
    EXPECT_EQ(Ticks(4), (std::vector<int>{1, 2, 0, 1}));
    EXPECT_TRUE(cine().isPlaying());

    // Play ends at the last frame and gives the tool back.
    ASSERT_TRUE(Perform("onMenuMoviePlay:"));
    EXPECT_EQ(Ticks(3), (std::vector<int>{1, 2, 2}));
    EXPECT_FALSE(cine().isPlaying());
    EXPECT_EQ(NSTool::getTool(), 1);

    // Reverse from frame 0 jumps to the last first, then ends at frame 0.
    ASSERT_EQ(series()->GetActiveFrame(), 2);
    ASSERT_TRUE(Perform("onMenuImageViewFirstImage:"));
    ASSERT_TRUE(Perform("onMenuMoviePlayReverse:"));
    EXPECT_EQ(series()->GetActiveFrame(), 2);
    EXPECT_EQ(Ticks(3), (std::vector<int>{1, 0, 0}));
    EXPECT_FALSE(cine().isPlaying());
}

// Ticks that come late, each after several frame times: every frame shows, in order.
TEST_F(CineTest, LateTicksShowEveryFrameInOrder)
{
    ASSERT_NE(Open(MakeFrames(m_dir, "many", 10, "(0018,1063) DS [10]\n")), nullptr);
    ASSERT_TRUE(Perform("onMenuMoviePlay:"));
    std::vector<int> frames;
    for (int i = 0; i < 4; ++i)
    {
        QThread::msleep(40);
        Tick();
        frames.push_back(series()->GetActiveFrame());
    }
    EXPECT_EQ(frames, (std::vector<int>{1, 2, 3, 4}));
    cine().stop();
}

// The toolbar waits while a movie plays and is itself again when playback ends, by its last
// frame or by Stop, without another command.
TEST_F(CineTest, TheToolbarIsValidatedAgainWhenPlaybackEnds)
{
    ASSERT_NE(Open(MakeFrames(m_dir, "toolbar", 3, "(0018,1063) DS [5]\n")), nullptr);
    m_delegate->validateToolbar();
    const std::vector<bool> idle = ToolbarEnabled();
    ASSERT_NE(std::count(idle.begin(), idle.end(), true), 0);
    for (const char* how : {"last frame", "stop"})
    {
        SCOPED_TRACE(how);
        ASSERT_TRUE(Perform("onMenuMoviePlay:"));
        const std::vector<bool> playing = ToolbarEnabled();
        EXPECT_EQ(std::count(playing.begin(), playing.end(), true), 0);
        if (std::string(how) == "stop")
            cine().stop();
        else
            ASSERT_TRUE(PumpUntil([this]() { return !cine().isPlaying(); }));
        EXPECT_EQ(ToolbarEnabled(), idle);
    }
}

TEST_F(CineTest, PlaybackEndsRestoringTheToolFromBefore)
{
    ASSERT_NE(Open(MakeFrames(m_dir, "single", 1)), nullptr);
    ASSERT_TRUE(Perform("onMenuToolsMeasureDistance:"));
    // Play on one frame is disabled; started directly, it ends at the first tick.
    EXPECT_FALSE(Perform("onMenuMoviePlay:"));
    cine().start(Cine::Play);
    Tick();
    EXPECT_FALSE(cine().isPlaying());
    EXPECT_EQ(NSTool::getTool(), 13);

    // A loop interrupted by Play: one timer, and the tool from before the loop comes back.
    ASSERT_NE(Open(MakeFrames(m_dir, "four", 4)), nullptr);
    ASSERT_TRUE(Perform("onMenuMoviePlayLoop:"));
    Tick();
    ASSERT_TRUE(Perform("onMenuMoviePlay:"));
    EXPECT_EQ(series()->GetActiveFrame(), 0);
    EXPECT_EQ(Ticks(4), (std::vector<int>{1, 2, 3, 3}));
    EXPECT_EQ(NSTool::getTool(), 13);

    // Choosing a tool stops playback at the next tick; the chosen tool stays.
    ASSERT_TRUE(Perform("onMenuMoviePlayLoop:"));
    ASSERT_TRUE(Perform("onMenuToolsPanHand:"));
    Tick();
    EXPECT_FALSE(cine().isPlaying());
    EXPECT_EQ(NSTool::getTool(), 1);
}

TEST_F(CineTest, TheTimerAdvancesFramesAndStopsWhenItsSeriesCloses)
{
    ASSERT_NE(Open(MakeFrames(m_dir, "first", 6, "(0018,1063) DS [5]\n")), nullptr);
    ASSERT_TRUE(Perform("onMenuMoviePlay:"));
    ASSERT_TRUE(PumpUntil([this]() { return !cine().isPlaying(); }));
    EXPECT_EQ(series()->GetActiveFrame(), 5);
    EXPECT_EQ(NSTool::getTool(), 1);

    ASSERT_NE(Open(MakeFrames(m_dir, "second", 6, "(0018,1063) DS [5]\n")), nullptr);
    ASSERT_TRUE(Perform("onMenuMoviePlayLoop:"));
    ASSERT_TRUE(PumpUntil([this]() { return series()->GetActiveFrame() >= 2; }));
    ASSERT_TRUE(cine().isPlaying());
    ASSERT_TRUE(Perform("onMenuFileClose:"));
    ASSERT_NE(series(), nullptr); // the first series is active again
    const int nFrame = series()->GetActiveFrame();
    ASSERT_TRUE(PumpUntil([this]() { return !cine().isPlaying(); }));
    EXPECT_EQ(series()->GetActiveFrame(), nFrame);
    EXPECT_EQ(NSTool::getTool(), 1);
}
