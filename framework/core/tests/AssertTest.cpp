#include "core/Assert.h"

#include <gtest/gtest.h>

#include <string>

TEST(AssertDeathTest, NamesFileLineAndCondition)
{
    int* lpImage = nullptr;
    EXPECT_DEATH(ASSERT(lpImage), "Assertion failed: \\(lpImage\\), file AssertTest\\.cpp, line [0-9]+");
}

// A passing check evaluates its condition once, as written (a condition with a side effect keeps
// it; a check compiled away would lose it), prints nothing and lets the caller go on.
TEST(AssertTest, PassingConditionDoesNothing)
{
    int evaluations = 0;
    auto condition = [&evaluations]
    {
        ++evaluations;
        return true;
    };
    testing::internal::CaptureStderr();
    ASSERT(condition());
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(evaluations, 1);
    EXPECT_EQ(printed, "");
}
