#include "PlatformLauncher.h"
#include "core/tests/TestSupport.h"
#include "QtSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;

TEST(Launcher, TheFakeRecordsProgramAndArguments)
{
    FakeLauncher fake;
    EXPECT_TRUE(PlatformLauncher::Start("gnome-calculator", {"--mode", "basic"}, "/tmp"));
    EXPECT_TRUE(PlatformLauncher::OpenWithDefaultApplication("-rf.html"));
    EXPECT_FALSE(PlatformLauncher::Start(""));
    ASSERT_EQ(fake.Calls().size(), 2u);
    EXPECT_EQ(fake.Calls()[0].program, "gnome-calculator");
    EXPECT_EQ(fake.Calls()[0].arguments, (std::vector<std::string>{"--mode", "basic"}));
    EXPECT_EQ(fake.Calls()[0].workingFolder, "/tmp");
    // A name that looks like an option is passed as a path.
    EXPECT_EQ(fake.Calls()[1].arguments, std::vector<std::string>{"./-rf.html"});
}

TEST(Launcher, FindsProgramsInThePathOnly)
{
    EXPECT_EQ(PlatformLauncher::FindProgram({"no-such-calculator", "sh"}), "/usr/bin/sh");
    EXPECT_EQ(PlatformLauncher::FindProgram({"/bin/sh"}), "/bin/sh");
    EXPECT_EQ(PlatformLauncher::FindProgram({"no-such-calculator", "./sh", ""}), "");
    EXPECT_FALSE(PlatformLauncher::Start("no-such-calculator"));
}

// Arguments reach the program as they are: no shell splits or expands them.
TEST(Launcher, StartsWithoutAShell)
{
    ASSERT_TRUE(EnsureGuiApplication());
    const testsupport::TempFolder temp("lumora-launch");
    const std::string folder = temp.Path();
    ASSERT_FALSE(folder.empty());
    const std::string argument = "a b; touch injected $(id) > x";
    const std::string name = folder + "/" + argument;
    ASSERT_TRUE(PlatformLauncher::Start("touch", {argument}, folder));
    // The program runs detached; wait a bounded while for its file.
    for (int i = 0; i < 200 && !fs::exists(name); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(fs::exists(name));
    EXPECT_FALSE(fs::exists(folder + "/injected"));
}
