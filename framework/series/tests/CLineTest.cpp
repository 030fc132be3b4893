/*
 * Checks the sample points that lines and circle outlines are rasterised into, together with the
 * angle, distance and scaling arithmetic. The Points helper copies the samples into a vector, so
 * lines, circles and copies can be compared by vector equality. Expected points are exact
 * integers, which makes rounding and sampling order part of what is checked.
 */
#include "series/CLine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace
{

std::vector<CPoint> Points(const CLine& line)
{
    std::vector<CPoint> out;
    for (unsigned i = 0; i < line.GetPointCount(); ++i)
        out.push_back(CPoint(*line.GetPoint(i)));
    return out;
}

} // namespace

TEST(CLine, SampledPoints)
{
    // In the x major row the middle sample has y = 0.5, which is expected as 1.
    struct
    {
        _POINT a, b;
        std::vector<CPoint> expected;
    } cases[] = {
        {{5, 5}, {5, 5}, {{5, 5}}},
        {{5, 5}, {6, 6}, {{5, 5}}},                         // 8-adjacent: the first point only
        {{0, 0}, {2, 1}, {{0, 0}, {1, 1}, {2, 1}}},         // x major
        {{0, 0}, {2, 2}, {{0, 0}, {1, 1}, {2, 2}}},         // a tie takes y as the major axis
        {{0, 3}, {0, 0}, {{0, 3}, {0, 2}, {0, 1}, {0, 0}}}, // vertical, upwards
        {{3, 0}, {0, 0}, {{3, 0}, {2, 0}, {1, 0}, {0, 0}}}, // horizontal, leftwards
        {{-1, 4}, {3, 4}, {}},                              // an unset end point
    };
    for (const auto& c : cases)
    {
        const CLine line(c.a, c.b, 1.0, 1.0);
        EXPECT_EQ(Points(line), c.expected) << c.a.x << "," << c.a.y << " to " << c.b.x << "," << c.b.y;
    }
    // Each axis has its own factor and halves round up: for y, 3 * 0.5 = 1.5 gives 2 and 5 * 0.5 =
    // 2.5 gives 3.
    const CLine scaled(_POINT{2, 3}, _POINT{4, 5}, 1.5, 0.5);
    EXPECT_EQ(scaled.GetFirstPoint(), CPoint(3, 2));
    EXPECT_EQ(scaled.GetLastPoint(), CPoint(6, 3));
}

TEST(CLine, CircleOutlineIsEightConnectedAndClamped)
{
    const CLine circle(_POINT{10, 10}, 6, 100, 100);
    EXPECT_TRUE(circle.IsCircular());
    EXPECT_EQ(circle.GetLastPoint(), CPoint(10, 4));
    const std::vector<CPoint> points = Points(circle);
    ASSERT_GT(points.size(), 8u);
    for (size_t i = 1; i < points.size(); ++i)
    {
        EXPECT_LE(std::abs(points[i].x - points[i - 1].x), 1) << i;
        EXPECT_LE(std::abs(points[i].y - points[i - 1].y), 1) << i;
        EXPECT_FALSE(points[i] == points[i - 1]) << i;
    }
    // Radius 5 around 1,1 would span -4 to 6 on both axes, so the outline has to be clamped on all
    // four sides.
    const CLine edge(_POINT{1, 1}, 5, 4, 4);
    for (const CPoint& p : Points(edge))
        EXPECT_TRUE(p.x >= 0 && p.x <= 4 && p.y >= 0 && p.y <= 4) << p.x << "," << p.y;

    const CLine copy(&circle);
    EXPECT_EQ(Points(copy), points);
    EXPECT_TRUE(copy.IsCircular());
}

TEST(CLine, AnglesAndDistances)
{
    // a is the apex and the angle runs from ray a-b to ray a-c; a ray of zero length gives 0.
    struct
    {
        CPoint a, b, c;
        double expected;
    } cases[] = {
        {{0, 0}, {10, 0}, {0, -10}, 90.0}, // counter-clockwise on screen
        {{0, 0}, {10, 0}, {0, 10}, 270.0}, // clockwise comes out above 180
        {{0, 0}, {10, 0}, {-10, 0}, 180.0}, {{0, 0}, {0, 0}, {3, 3}, 0.0}, {{0, 0}, {10, 0}, {0, 0}, 0.0},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(CLine::CalculateAngle(c.a, c.b, c.c), c.expected, 1e-9) << c.c.x << "," << c.c.y;
    EXPECT_EQ(CLine::CalculateDistance(CPoint(0, 0), CPoint(3, 4)), 5.0);
    // Distances come out whole: a diagonal of about 1.41 gives 1.0.
    EXPECT_EQ(CLine::CalculateDistance(CPoint(0, 0), CPoint(1, 1)), 1.0);
    EXPECT_EQ(CLine::CalculateAngle(CPoint(1, 1), CPoint(1, 0)), 90.0);

    CLine scaled;
    scaled.SetCountScale(2.5);
    EXPECT_EQ(scaled.GetActualPointNum(3), 8u);
    EXPECT_EQ(scaled.Delete(), 0);
    EXPECT_EQ(scaled.GetParentLine(), -1);
}
