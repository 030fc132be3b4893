/*
 * Checks one CAnnotation at a time: first the static distance and angle helpers, then what the
 * object derives from its points. Several tests walk a table of inputs and print the failing
 * input. Coordinates are pixels with y growing downwards. Setting points refreshes an angle's
 * label text, while the band around an arrow is built by a separate call, which has to follow the
 * points and precede the hit tests.
 */
#include "series/CAnnotation.h"

#include <gtest/gtest.h>

#include <cmath>

// Fontconfig keeps its configuration for the life of the process. Weak, so that another test
// file of this program may say the same.
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

namespace
{

struct DistanceCase
{
    CPoint a, b;
    double expected;
};

struct LineAngleCase
{
    CPoint a, b;
    double expected;
};

struct RayAngleCase
{
    CPoint a, b, c;
    double expected;
};

} // namespace

TEST(CAnnotation, PixelDistanceCountsBothEnds)
{
    // Without a pixel spacing the result is the straight distance plus one, so (0,0) to (3,4)
    // gives 5 + 1 = 6 and a single point gives 1.
    const DistanceCase cases[] = {
        {{10, 10}, {10, 10}, 1.0}, {{0, 0}, {3, 4}, 6.0},   {{3, 4}, {0, 0}, 6.0},
        {{0, 0}, {9, 0}, 10.0},    {{0, 0}, {0, -9}, 10.0},
    };
    for (const DistanceCase& c : cases)
        EXPECT_EQ(CAnnotation::CalculateDistance(c.a, c.b), c.expected) << c.a.x << "," << c.a.y;
    // With a spacing no extra pixel is added: x gives 3 * 0.5 = 1.5 and y gives 4 * 2.0 = 8, hence
    // the 64.
    EXPECT_DOUBLE_EQ(CAnnotation::CalculateDistance(CPoint(0, 0), CPoint(3, 4), 0.5, 2.0), std::sqrt(1.5 * 1.5 + 64.0));
    EXPECT_EQ(CAnnotation::CalculateDistance(CPoint(2, 2), CPoint(2, 2), 0.5, 0.5), 0.0);
}

TEST(CAnnotation, LineAngleCountsUpwards)
{
    // (0,-5) lies above the start on screen and must measure +90. Coinciding points have no
    // direction and give 0.
    const LineAngleCase cases[] = {
        {{0, 0}, {0, -5}, 90.0},  {{0, 0}, {0, 5}, -90.0}, {{0, 0}, {5, 0}, 0.0},
        {{0, 0}, {-5, 0}, 180.0}, {{0, 0}, {0, 0}, 0.0},   {{0, 0}, {5, -5}, 45.0},
    };
    for (const LineAngleCase& c : cases)
        EXPECT_NEAR(CAnnotation::CalculateAngle(c.a, c.b), c.expected, 1e-9) << c.b.x << "," << c.b.y;
}

TEST(CAnnotation, AngleBetweenRaysIsUnsigned)
{
    // The first point is the vertex. (0,10) and (0,-10) both measure 90 against (10,0), and a ray
    // of zero length gives 0.
    const RayAngleCase cases[] = {
        {{0, 0}, {10, 0}, {0, 10}, 90.0}, {{0, 0}, {10, 0}, {-10, 0}, 180.0}, {{0, 0}, {10, 0}, {0, -10}, 90.0},
        {{0, 0}, {0, 0}, {5, 5}, 0.0},    {{0, 0}, {10, 0}, {0, 0}, 0.0},     {{0, 0}, {0, 10}, {10, 10}, 45.0},
        {{5, 5}, {5, 0}, {5, 10}, 180.0},
    };
    for (const RayAngleCase& c : cases)
        EXPECT_NEAR(CAnnotation::CalculateAngle(c.a, c.b, c.c), c.expected, 1e-9)
            << c.c.x << "," << c.c.y << " from " << c.b.x << "," << c.b.y;
}

TEST(CAnnotation, ConstructionNumbersAndDefaults)
{
    CAnnotation first(_MANNOTATION::ARROW);
    CAnnotation second(_MANNOTATION::DISTANCE);
    // Compared relative to the first, because other tests in the process may already have used up
    // IDs. No annotation may be constructed between the two.
    EXPECT_EQ(second.GetID(), first.GetID() + 1);
    EXPECT_EQ(first.GetPointCount(), 2);
    EXPECT_EQ(first.GetFont(), nullptr);
    EXPECT_EQ(first.GetLineWidth(), 3);
    ASSERT_NE(second.GetFont(), nullptr);
    EXPECT_EQ(second.GetFontSize(), 12);
    EXPECT_FALSE(second.GetBold());

    CAnnotation angle(_MANNOTATION::ANGLE);
    EXPECT_EQ(angle.GetPointCount(), 3);

    CAnnotation text(_MANNOTATION::TEXT);
    text.CreateText("hello", nullptr);
    EXPECT_EQ(text.GetID(), 0u);
    EXPECT_STREQ(text.GetText(), "hello");
    EXPECT_EQ(text.GetColor().ToUInt(), 0x00FF00u);
    EXPECT_EQ(text.GetPointCount(), 0);
    EXPECT_EQ(text.GetPoint(0), CPoint(0, 0));

    // A link with an element needs both the flag and the element.
    CAnnotation linked(static_cast<CDicomTag*>(nullptr));
    // The cast above picks the constructor, since a bare nullptr would fit the CAnnotation pointer
    // overload as well.
    EXPECT_FALSE(linked.SetConnectedWithTag(true));
}

TEST(CAnnotation, OptionColoursSwapRedAndBlue)
{
    const _MRGBQUAD colour = _MRGBQUAD::FromOptionColor(0x123456); // B 0x12, G 0x34, R 0x56
    EXPECT_EQ(colour.rgbRed, 0x56);
    EXPECT_EQ(colour.rgbGreen, 0x34);
    EXPECT_EQ(colour.rgbBlue, 0x12);
    EXPECT_EQ(colour.ToUInt(), 0x563412u);
}

TEST(CAnnotation, DistanceLabelNeverUpsideDown)
{
    CAnnotation distance(_MANNOTATION::DISTANCE);
    // The line runs 40 left and 20 down, about -153.4 degrees by the line angle rule, so the
    // label's angle has to be folded back into -90 to 90.
    distance.SetPoint(0, _POINT{50, 10});
    distance.SetPoint(1, _POINT{10, 30}); // right to left
    EXPECT_GE(distance.GetFontAngle(), -90.0);
    EXPECT_LE(distance.GetFontAngle(), 90.0);

    CAnnotation angle(_MANNOTATION::ANGLE);
    angle.SetPoint(0, _POINT{0, 0});
    angle.SetPoint(1, _POINT{10, 0});
    angle.SetPoint(2, _POINT{0, 10});
    EXPECT_STREQ(angle.GetText(), "90.0");
    angle.SetPoint(2, _POINT{-10, 0});
    EXPECT_STREQ(angle.GetText(), "180.0");
}

TEST(CAnnotation, MovesStayInsideTheParent)
{
    CAnnotation text(_MANNOTATION::TEXT);
    text.SetParentRect(CRect(0, 0, 100, 100));
    text.SetBoundaryRect(CRect(0, 0, 20, 10));
    // Rows build on each other: an accepted move adds to the offset, a refused one leaves it
    // alone. The right edge goes to 20 + 79 = 99, so one more pixel reaches 100 and is refused,
    // and -80 would put the left edge at -1. A zero move reports false.
    struct
    {
        int dx, dy;
        bool moved;
    } cases[] = {{0, 0, false}, {79, 0, true}, {1, 0, false}, {-80, 0, false}, {0, 89, true}, {0, 1, false}};
    for (const auto& c : cases)
        EXPECT_EQ(text.OffsetAnnotation(c.dx, c.dy), c.moved) << c.dx << "," << c.dy;
    EXPECT_EQ(text.GetOffsetX(), 79);
    EXPECT_EQ(text.GetOffsetY(), 89);

    CAnnotation arrow(_MANNOTATION::ARROW);
    arrow.SetParentRect(CRect(0, 0, 100, 100));
    arrow.SetPoint(0, 10, 10);
    arrow.SetPoint(1, 90, 10);
    EXPECT_TRUE(arrow.OffsetAnnotation(9, 0));
    EXPECT_FALSE(arrow.OffsetAnnotation(1, 0)); // 90 + 10 reaches the right edge
    EXPECT_FALSE(arrow.OffsetAnnotation(-20, 0));
}

TEST(CAnnotation, HitTests)
{
    CAnnotation arrow(_MANNOTATION::ARROW);
    arrow.SetPoint(0, 10, 50);
    arrow.SetPoint(1, 90, 50);
    ASSERT_TRUE(arrow.CalculateBoundaryPolygon(4)); // band from y 48 to 52
    CAnnotation angle(_MANNOTATION::ANGLE);
    angle.SetPoint(0, _POINT{20, 20});
    angle.SetPoint(1, _POINT{40, 20});
    angle.SetPoint(2, _POINT{20, 40});
    // The label covers 0..10 by 0..5 and the offset carries it to (300,300), while the angle's own
    // points are still hit where they were set.
    angle.SetBoundaryRect(CRect(0, 0, 10, 5));
    angle.SetOffsetX(300);
    angle.SetOffsetY(300);
    // The reach around a point is 3 pixels per axis, not a radius: (23,43) is about 4.2 from
    // (20,40) and hits, yet (24,20) is 4 from the vertex and misses.
    struct
    {
        const CAnnotation* annotation;
        CPoint p;
        bool hit;
    } cases[] = {
        {&arrow, {7, 50}, true},     // 3 beside the end point
        {&arrow, {6, 50}, false},    // 4 beside, outside the band
        {&arrow, {10, 46}, false},   // 4 above the start, outside the band
        {&arrow, {50, 52}, true},    // on the band's edge
        {&arrow, {50, 53}, false},   // just outside
        {&arrow, {50, 50}, true},    // inside
        {&angle, {20, 20}, true},    // vertex, label far away
        {&angle, {23, 43}, true},    // 3 beside the third point
        {&angle, {24, 20}, false},   // 4 beside the vertex
        {&angle, {305, 302}, true},  // on the moved label
        {&angle, {310, 305}, true},  // label's corner, bounds inclusive
        {&angle, {311, 305}, false}, // beyond it
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.annotation->IsInternalPoint(c.p), c.hit) << c.p.x << "," << c.p.y;

    CPoint out[4];
    EXPECT_FALSE(CAnnotation::CalculateBoundaryPolygon(CPoint(5, 5), CPoint(5, 5), 10, out));
    // A vertical band: the guards of a zero x difference hold.
    ASSERT_TRUE(CAnnotation::CalculateBoundaryPolygon(CPoint(5, 0), CPoint(5, 10), 4, out));
    EXPECT_TRUE(CAnnotation::PointInsidePolygon(CPoint(6, 5), out));
    EXPECT_FALSE(CAnnotation::PointInsidePolygon(CPoint(8, 5), out));
}

TEST(CAnnotation, CopiesAreDeep)
{
    CAnnotation source(_MANNOTATION::DISTANCE);
    source.SetPoint(0, _POINT{1, 2});
    source.SetPoint(1, _POINT{30, 40});
    source.SetText("12.00");
    source.SetUSRegion(3);
    {
        // The inner scope destroys the copy before the source is read again, so a shared text or
        // font would show up below.
        CAnnotation copy(source);
        EXPECT_EQ(copy.GetID(), source.GetID());
        EXPECT_EQ(copy.GetUSRegion(), 3u);
        EXPECT_NE(copy.GetText(), source.GetText());
        copy.EraseAnnotation();
        EXPECT_EQ(copy.GetID(), 0u);
        EXPECT_EQ(copy.GetText(), nullptr);
    }
    EXPECT_STREQ(source.GetText(), "12.00");
    EXPECT_EQ(source.GetPoint(1), CPoint(30, 40));
    ASSERT_NE(source.GetFont(), nullptr);

    CAnnotation plain(_MANNOTATION::TEXT);
    // The cast selects assignment from the base type, which brings the points over but leaves the
    // ID and the region at 0.
    plain = static_cast<const _MANNOTATION&>(source);
    EXPECT_EQ(plain.GetID(), 0u);
    EXPECT_EQ(plain.GetUSRegion(), 0u);
    EXPECT_EQ(plain.GetPoint(0), CPoint(1, 2));
    plain = source;
    EXPECT_EQ(plain.GetID(), source.GetID());
    EXPECT_EQ(plain.GetUSRegion(), 3u);
    // Self-assignment must not release the text before it has been copied.
    plain = plain;
    EXPECT_STREQ(plain.GetText(), "12.00");

    CAnnotation empty(static_cast<CAnnotation*>(nullptr));
    EXPECT_EQ(empty.GetID(), 0u);
    EXPECT_EQ(empty.GetFont(), nullptr);
}
