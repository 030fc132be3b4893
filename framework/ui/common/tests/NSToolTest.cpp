/*
 * Checks that setting a tool remembers the one before it, and that restoreTool goes back to it
 * when the movie tool, 19, is current. The state is the global pair g_nTool and g_nPreviousTool,
 * which the fixture puts back to 1 around each parameterized case. A separate test covers the
 * application identity strings and the locale text lookup.
 */
#include "ui/common/ApplicationIdentity.h"
#include "ui/common/NSTool.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

// Fontconfig keeps its configuration for the life of the process.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

namespace
{

struct ToolStep
{
    std::vector<int> set; // tools set in turn; 0 means restoreTool
    int current;
    int previous;
};

// GoogleTest calls this to print a parameter; without it the struct would appear as raw bytes.
void PrintTo(const ToolStep& step, std::ostream* out)
{
    *out << step.set.size() << " steps";
}

class NSToolTest : public testing::TestWithParam<ToolStep>
{
protected:
    void SetUp() override { g_nTool = g_nPreviousTool = 1; }
    void TearDown() override { g_nTool = g_nPreviousTool = 1; }
};

} // namespace

TEST_P(NSToolTest, MovieToolHandsBack)
{
    EXPECT_EQ(NSTool::getTool(), 1);
    for (int tool : GetParam().set)
    {
        if (tool == 0)
            NSTool::restoreTool();
        else
            NSTool::setTool(tool);
    }
    EXPECT_EQ(NSTool::getTool(), GetParam().current);
    EXPECT_EQ(g_nPreviousTool, GetParam().previous);
}

// In the third case 7 replaces 1, the first 19 remembers 7, the second 19 leaves that alone, and
// restoring gives 7 for both values.
INSTANTIATE_TEST_SUITE_P(Steps, NSToolTest,
                         testing::Values(ToolStep{{19, 5, 0}, 5, 1},     // 5 is no movie: restore does nothing
                                         ToolStep{{19, 0}, 1, 1},        // back to the start tool
                                         ToolStep{{7, 19, 19, 0}, 7, 7}, // 19 is never remembered
                                         ToolStep{{4, 13}, 13, 4}, ToolStep{{4, 0}, 4, 1}),
                         [](const testing::TestParamInfo<ToolStep>& info)
                         {
                             // GoogleTest needs unique names of letters, digits and underscores:
                             // {19, 0} becomes From1_Set19_Restore.
                             std::string name = "From1";
                             for (int tool : info.param.set)
                                 name += tool ? "_Set" + std::to_string(tool) : std::string("_Restore");
                             return name;
                         });

TEST(ApplicationIdentityTest, EmptyUntilSetAndLocaleTextFallsBackToTheKey)
{
    EXPECT_TRUE(g_nsApplication.empty());
    EXPECT_TRUE(g_strApplicationName.IsEmpty());
    EXPECT_TRUE(g_strApplicationVersion.IsEmpty());
    // With no entry found, the key itself comes back, stripped of its outer blanks.
    EXPECT_EQ(LoadLocaleText("  No Such Interface Text Here  "), "No Such Interface Text Here");
}
