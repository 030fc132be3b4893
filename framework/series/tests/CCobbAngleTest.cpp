/*
 * Checks the angle between two lines, from adding them to storing the result in a list. Finalize
 * needs both lines, orients them around the centre and makes the angle readable; changing a point
 * afterwards withdraws that state. Lists and assignments hold separate copies.
 */
#include "series/CCobbAngles.h"

#include <gtest/gtest.h>

TEST(CCobbAngle, LinesOrientAndFinalize)
{
    CCobbAngle cobb;
    cobb.CreateCobbAngle(_POINT{40, 20}, _POINT{10, 20});
    EXPECT_EQ(cobb.GetLine(0)->GetFirstPoint(), CPoint(10, 20)); // nearer the origin first
    EXPECT_FALSE(cobb.Finalize(100, 100));
    // Starts at -1 to show that a failed GetAngle still writes 0.
    double angle = -1;
    EXPECT_FALSE(cobb.GetAngle(angle));
    EXPECT_EQ(angle, 0.0);

    cobb.AddLine(_POINT{60, 80}, _POINT{90, 80});
    EXPECT_TRUE(cobb.Finalize(100, 100));
    EXPECT_EQ(cobb.GetLine(0)->GetFirstPoint(), CPoint(40, 20)); // turned towards the centre
    EXPECT_EQ(cobb.GetLine(1)->GetFirstPoint(), CPoint(60, 80));
    EXPECT_TRUE(cobb.GetAngle(angle));
    // The lines now start at (40,20) and (60,80) and run in opposite directions, hence 180 and not
    // 0.
    EXPECT_NEAR(angle, 180.0, 1e-9);

    struct
    {
        _POINT a1, b1, a2, b2;
        double expected;
    } cases[] = {
        {{10, 50}, {90, 50}, {10, 10}, {90, 90}, 45.0},
        {{50, 10}, {50, 90}, {10, 50}, {90, 50}, 90.0},
        {{10, 10}, {90, 10}, {10, 90}, {90, 90}, 0.0},
    };
    for (const auto& c : cases)
    {
        CCobbAngle measured;
        measured.CreateCobbAngle(c.a1, c.b1);
        measured.AddLine(c.a2, c.b2);
        // With the centre at (500,500) both parallel lines start at x = 90 and run left, which
        // gives 0.
        ASSERT_TRUE(measured.Finalize(1000, 1000));
        measured.GetAngle(angle);
        EXPECT_NEAR(angle, c.expected, 1e-9);
    }

    cobb.SetOffsets(3, 4);
    CCobbAngles list;
    EXPECT_TRUE(list.AddCobbAngle(&cobb));
    EXPECT_TRUE(list.GetCobbAngle(0)->IsFinalized());
    EXPECT_EQ(list.GetCobbAngle(0)->GetOffsetX(), 3);
    cobb.ModifyPoint(cobb.GetLine(1), 1, CPoint(95, 70));
    EXPECT_FALSE(cobb.IsFinalized());
    EXPECT_TRUE(list.GetCobbAngle(0)->IsFinalized()); // the list holds its own copy

    CCobbAngle assigned;
    assigned = *list.GetCobbAngle(0);
    EXPECT_TRUE(assigned.GetAngle(angle));
    EXPECT_NEAR(angle, 180.0, 1e-9);
    cobb.DeleteLastLine();
    cobb.DeleteLastLine();
    EXPECT_EQ(cobb.GetLineCount(), 0u);
    EXPECT_EQ(cobb.GetOffsetX(), 0);
}
