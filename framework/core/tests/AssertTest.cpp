#include "core/Assert.h"

#include <gtest/gtest.h>

TEST(AssertDeathTest, NamesFileLineAndCondition)
{
    int* lpImage = nullptr;
    EXPECT_DEATH(ASSERT(lpImage), "Assertion failed: \\(lpImage\\), file AssertTest\\.cpp, line [0-9]+");
}

TEST(AssertTest, PassingConditionDoesNothing)
{
    int value = 1;
    ASSERT(value == 1);
    SUCCEED();
}
