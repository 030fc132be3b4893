// Shape tools: rectangles, circles, ellipses and polygons in replace, union,
// intersection and difference, and the outline editing of a drawn polygon.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "MCRegionRules.h"
#include "image/MCRegion.h"

using region_test::ArtText;
using region_test::DrawOutline;
using region_test::MaskRulesHold;
using region_test::SelectionText;

namespace
{

// The expected rows in the table are drawn for this size: seven strings of ten characters.
constexpr int kWidth = 10, kHeight = 7;

// The selection the table's operations start from: columns 1 to 6, rows 1 to 4.
void Base(MCRegion& r)
{
    // Right and bottom are inclusive, so this selects 6 x 4 = 24 pixels.
    CRect rect(1, 1, 6, 4);
    r.NewRegion(rect);
}

// Leaves the region empty, for cases that show what a shape does without an earlier selection.
void NoBase(MCRegion&) {}

// One row of the table: start prepares the selection, apply runs the single operation under test,
// and expected draws the result in '#' and '.'.
struct ShapeCase
{
    const char* name;
    std::function<void(MCRegion&)> start;
    std::function<void(MCRegion&)> apply;
    std::vector<const char*> expected;
};

// Does for a vector what ArtText does for an initializer list, which cannot be stored in the
// table.
std::string Text(const std::vector<const char*>& rows)
{
    std::string text;
    for (const char* row : rows)
        text += std::string(row) + "\n";
    return text;
}

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const ShapeCase& c, std::ostream* os)
{
    *os << c.name;
}

class ShapeOperation : public ::testing::TestWithParam<ShapeCase>
{
};

TEST_P(ShapeOperation, LeavesTheExpectedMaskAndRecordsIt)
{
    const ShapeCase& c = GetParam();
    MCRegion r(kWidth, kHeight);
    c.start(r);
    // Read after start, because Base records a state of its own; the test then demands exactly one
    // more from apply.
    const int levels = r.m_nUndoLevels;
    c.apply(r);
    EXPECT_TRUE(MaskRulesHold(r));
    EXPECT_EQ(SelectionText(r), Text(c.expected));
    EXPECT_EQ(r.m_nUndoLevels, levels + 1);
    EXPECT_EQ(r.m_nUndoIndex, r.m_nUndoLevels - 1);
}

// The returned pointer refers to a static region, so its outline lasts until the next call. A case
// can therefore use one polygon at a time.
MCRegion* Polygon(std::initializer_list<_POINT> corners)
{
    static MCRegion outline; // the view's own region; each use redraws it
    DrawOutline(outline, corners);
    return &outline;
}

// Expected masks show how far a shape reaches. A circle of radius 3 at column 5 covers columns 3
// to 7, one less than the radius on either side. An ellipse of radius 4 covers columns 1 to 9 with
// NewRegion but 2 to 8 with AddRegion, so replacing and adding are not interchangeable.
// Intersecting and subtracting an ellipse use the smaller reach as well.
const ShapeCase kShapeCases[] = {
    {"RectangleNew",
     Base,
     [](MCRegion& r)
     {
         // The new rectangle replaces the base instead of joining it: columns 1 and 2 and row 1
         // are gone afterwards.
         CRect a(3, 2, 8, 5);
         r.NewRegion(a);
     },
     {"..........", "..........", "...######.", "...######.", "...######.", "...######.", ".........."}},
    {"RectangleAdd",
     Base,
     [](MCRegion& r)
     {
         CRect a(4, 3, 8, 5);
         r.AddRegion(a);
     },
     {"..........", ".######...", ".######...", ".########.", ".########.", "....#####.", ".........."}},
    {"RectangleIntersect",
     Base,
     [](MCRegion& r)
     {
         // The overlap of columns 1 to 6 with 4 to 8 and rows 1 to 4 with 3 to 5 is columns 4 to
         // 6, rows 3 and 4.
         CRect a(4, 3, 8, 5);
         EXPECT_TRUE(r.IntersectRegion(a));
     },
     {"..........", "..........", "..........", "....###...", "....###...", "..........", ".........."}},
    {"RectangleSubtract",
     Base,
     [](MCRegion& r)
     {
         // The hole lies wholly inside the base, so the result needs an inner border as well,
         // which MaskRulesHold checks.
         CRect a(3, 2, 4, 3);
         EXPECT_TRUE(r.SubRegion(a));
     },
     {"..........", ".######...", ".##..##...", ".##..##...", ".######...", "..........", ".........."}},
    {"CircleNew",
     NoBase,
     [](MCRegion& r) { r.NewRegion(5, 3, 3); },
     {"..........", "....###...", "...#####..", "...#####..", "...#####..", "....###...", ".........."}},
    {"CircleAdd",
     Base,
     [](MCRegion& r) { r.AddRegion(8, 3, 2); },
     {"..........", ".######...", ".######.#.", ".#########", ".######.#.", "..........", ".........."}},
    {"CircleIntersect",
     Base,
     [](MCRegion& r) { EXPECT_TRUE(r.IntersectRegion(3, 2, 3)); },
     {"..........", ".#####....", ".#####....", ".#####....", "..###.....", "..........", ".........."}},
    {"CircleSubtract",
     Base,
     [](MCRegion& r) { EXPECT_TRUE(r.SubRegion(6, 4, 2)); },
     {"..........", ".######...", ".######...", ".#####....", ".####.....", "..........", ".........."}},
    {"EllipseNew",
     Base,
     [](MCRegion& r) { r.NewRegion(5, 3, 4, 2); },
     {"..........", ".....#....", "..#######.", ".#########", "..#######.", ".....#....", ".........."}},
    {"EllipseAddToNothing",
     NoBase,
     [](MCRegion& r) { r.AddRegion(5, 3, 4, 2); },
     {"..........", "..........", ".....#....", "..#######.", ".....#....", "..........", ".........."}},
    {"EllipseIntersect",
     Base,
     [](MCRegion& r) { EXPECT_TRUE(r.IntersectRegion(2, 2, 3, 3)); },
     {"..........", ".###......", ".####.....", ".###......", "..#.......", "..........", ".........."}},
    {"EllipseSubtract",
     Base,
     [](MCRegion& r) { EXPECT_TRUE(r.SubRegion(6, 2, 2, 2)); },
     {"..........", ".#####....", ".####.....", ".#####....", ".######...", "..........", ".........."}},
    {"PolygonNew",
     Base,
     [](MCRegion& r) {
         // The slanted side decides the row lengths: 7, 6, 4, 3 and 1 pixels from top to bottom.
         r.NewRegion(Polygon({{1, 1}, {7, 1}, {1, 5}}));
     },
     {"..........", ".#######..", ".######...", ".####.....", ".###......", ".#........", ".........."}},
    // The notch opens downwards: the outside reaches it only by further rays from inside it.
    {"PolygonConcaveNew",
     NoBase,
     [](MCRegion& r) {
         // The outline's own pixels count as selected, so the notch between columns 3 and 6 leaves
         // just columns 4 and 5 open in rows 4 and 5.
         r.NewRegion(Polygon({{1, 1}, {8, 1}, {8, 5}, {6, 5}, {6, 3}, {3, 3}, {3, 5}, {1, 5}}));
     },
     {"..........", ".########.", ".########.", ".########.", ".###..###.", ".###..###.", ".........."}},
    {"PolygonAdd",
     NoBase,
     [](MCRegion& r) {
         r.AddRegion(Polygon({{2, 1}, {5, 1}, {5, 4}, {2, 4}}));
     },
     {"..........", "..####....", "..####....", "..####....", "..####....", "..........", ".........."}},
    {"PolygonIntersect",
     Base,
     [](MCRegion& r) {
         // The polygon reaches beyond the base on three sides; columns 4 to 6 of rows 1 to 4 are
         // common to both.
         EXPECT_TRUE(r.IntersectRegion(Polygon({{4, 0}, {9, 0}, {9, 6}, {4, 6}})));
     },
     {"..........", "....###...", "....###...", "....###...", "....###...", "..........", ".........."}},
    {"PolygonSubtract",
     Base,
     [](MCRegion& r) {
         // Subtracting takes away the outline pixels too, here the full block of columns 3 to 5 in
         // rows 2 and 3.
         EXPECT_TRUE(r.SubRegion(Polygon({{3, 2}, {5, 2}, {5, 3}, {3, 3}})));
     },
     {"..........", ".######...", ".##...#...", ".##...#...", ".######...", "..........", ".........."}},
};

// The case name becomes part of the test name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Table, ShapeOperation, ::testing::ValuesIn(kShapeCases),
                         [](const ::testing::TestParamInfo<ShapeCase>& info) { return std::string(info.param.name); });

TEST(MCRegionRectangle, NormalisedOutlineCountsAndClickPoint)
{
    MCRegion r(100, 100);
    // Left and right are given in reverse order, and top lies below bottom, to force the
    // normalisation.
    CRect rect(20, 15, 10, 10);
    r.NewRegion(rect);
    EXPECT_TRUE(rect == CRect(10, 10, 20, 15)); // the caller's rectangle is normalised
    ASSERT_TRUE(MaskRulesHold(r));
    EXPECT_EQ(r.m_nPointsNum, 34); // each corner twice
    int inside = 0, border = 0;
    for (int i = 0; i < 100 * 100; ++i)
        inside += r.m_lpImage[i] == 255, border += r.m_lpImage[i] == 128;
    // The area is 11 x 6 = 66 pixels. Taking one pixel off every side leaves 9 x 4 = 36 inside and
    // 30 on the border; the four corners listed twice make the 34 points.
    EXPECT_EQ(inside, 36);
    EXPECT_EQ(border, 30);
    EXPECT_EQ(r.GetPixels(), 66);
    // The centre of 10..20 and 10..15 is (15, 12.5), with the half dropped.
    EXPECT_TRUE(r.GetClickPoint() == CPoint(15, 12));
    EXPECT_EQ(r.GetColor(), 0);

    // Two overlapping rectangles: one area, one outline, the click at the combined centre.
    CRect more(15, 12, 30, 40);
    r.AddRegion(more);
    EXPECT_TRUE(MaskRulesHold(r));
    EXPECT_TRUE(r.GetRegionRect() == CRect(10, 10, 30, 40));
    EXPECT_TRUE(r.GetClickPoint() == CPoint(20, 25));
}

TEST(MCRegionRectangle, DegenerateAndWholeImageCases)
{
    MCRegion r(100, 100);
    // Both sides clamp to column 0, which leaves a width of 0, and the clamped values are written
    // back to the caller's rectangle.
    CRect offImage(-5, 3, -1, 9); // clamped to a single column: nothing
    r.NewRegion(offImage);
    EXPECT_EQ(r.m_lpImage, nullptr);
    EXPECT_TRUE(offImage == CRect(0, 3, 0, 9));

    CRect a(10, 10, 20, 20), flat(5, 5, 5, 30);
    r.NewRegion(a);
    r.AddRegion(flat); // a union with a rectangle of width 0 removes the selection
    EXPECT_EQ(r.m_lpImage, nullptr);
    // Three calls, two levels: the off-image rectangle on an empty region recorded nothing, while
    // the union that removed the selection did.
    EXPECT_EQ(r.m_nUndoLevels, 2);
    EXPECT_TRUE(MaskRulesHold(r));

    CRect whole(0, 0, 99, 99), part(10, 10, 20, 20);
    r.NewRegion(whole);
    const int levels = r.m_nUndoLevels;
    // With the whole image selected as a region, intersection and difference are refused: they
    // return false and record no state.
    EXPECT_FALSE(r.IntersectRegion(part));
    EXPECT_FALSE(r.SubRegion(part));
    EXPECT_FALSE(r.IntersectRegion(5, 5, 3));
    EXPECT_EQ(r.m_nUndoLevels, levels);

    // A difference that removes everything leaves the whole image and records it.
    r.NewRegion(part);
    EXPECT_TRUE(r.SubRegion(whole));
    EXPECT_EQ(r.m_lpImage, nullptr);
    EXPECT_TRUE(r.IsAllSelected());
    // One level for the new region and one for the difference.
    EXPECT_EQ(r.m_nUndoLevels, levels + 2);

    // An outline being drawn (points, no mask) ends empty after an intersection.
    MCRegion drawing(100, 100);
    DrawOutline(drawing, {{1, 1}, {10, 1}, {10, 10}});
    CRect box(0, 0, 5, 5);
    EXPECT_TRUE(drawing.IntersectRegion(box));
    EXPECT_EQ(drawing.m_nPointsNum, 0);
    EXPECT_TRUE(MaskRulesHold(drawing));
}

TEST(MCRegionCircle, RadiusAndClipping)
{
    MCRegion r(100, 100);
    r.NewRegion(50, 50, 1);
    EXPECT_EQ(r.m_lpImage, nullptr);
    // Radius 1 gives nothing with NewRegion but a single pixel with AddRegion.
    r.AddRegion(50, 50, 1);
    ASSERT_TRUE(MaskRulesHold(r));
    EXPECT_EQ(r.GetPixels(), 1);
    // A lone pixel has unselected neighbours on all sides, so it is border and not inside.
    EXPECT_EQ(r.m_lpImage[50 * 100 + 50], 128);
    EXPECT_TRUE(r.GetClickPoint() == CPoint(50, 50));

    r.NewRegion(50, 50, 5);
    ASSERT_TRUE(MaskRulesHold(r));
    EXPECT_TRUE(r.GetRegionRect() == CRect(46, 46, 54, 54));
    for (int y = 40; y <= 60; ++y)
    {
        for (int x = 40; x <= 60; ++x)
        {
            const unsigned char v = r.m_lpImage[y * 100 + x];
            // Distance rounded to the nearest whole number. Below 4 a pixel must be inside and
            // above 4 unselected; at exactly 4 either is accepted, since the rim depends on the
            // scan, and border marks may appear there alone.
            const int d = static_cast<int>(std::trunc(std::hypot(x - 50.0, y - 50.0) + 0.5));
            if (d < 4)
            {
                EXPECT_EQ(v, 255) << x << "," << y;
            }
            else if (d > 4)
            {
                EXPECT_EQ(v, 0) << x << "," << y;
            }
            EXPECT_TRUE(v != 128 || d == 4) << x << "," << y;
        }
    }

    // The outline is the scans' own: a pixel reached by several passes is listed each time.
    int border = 0;
    for (int i = 0; i < 100 * 100; ++i)
        border += r.m_lpImage[i] == 128;
    EXPECT_GT(r.m_nPointsNum, border);

    // Sweeps the radii up to sizes that overrun the 60 x 50 image, so whole, clipped and merged
    // circles must all keep the mask rules.
    for (int radius = 2; radius < 40; ++radius)
    {
        MCRegion round(60, 50);
        round.NewRegion(30, 25, radius);
        EXPECT_TRUE(MaskRulesHold(round)) << "radius " << radius;
        round.AddRegion(57, 3, radius); // clipped by two edges
        EXPECT_TRUE(MaskRulesHold(round)) << "radius " << radius;
    }

    // The reach is 5, from -3 to 7, so the cut runs along columns 0 to 7 of row 0 and the same
    // rows of column 0. Pixels on the image edge must be marked as border there.
    r.NewRegion(2, 2, 6); // clipped at the top-left corner
    ASSERT_TRUE(MaskRulesHold(r));
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ(r.m_lpImage[i], 128) << "row 0, column " << i;
        EXPECT_EQ(r.m_lpImage[i * 100], 128) << "column 0, row " << i;
    }

    // Replacing with a shape that misses the image drops the earlier selection.
    r.NewRegion(-50, 500, 20); // wholly off the image
    EXPECT_EQ(r.m_lpImage, nullptr);
    r.AddRegion(50, 50, 0);
    EXPECT_EQ(r.m_lpImage, nullptr);
}

TEST(MCRegionEllipse, SpanAndSteepRim)
{
    MCRegion r(100, 100);
    r.NewRegion(50, 50, 10, 5);
    ASSERT_TRUE(MaskRulesHold(r));
    EXPECT_EQ(r.GetRegionRect().left, 40);
    EXPECT_EQ(r.GetRegionRect().right, 60);
    // Without this the union would keep the wider ellipse from NewRegion and hide the narrower
    // reach of AddRegion.
    r.Delete();
    r.AddRegion(50, 50, 10, 5);
    ASSERT_TRUE(MaskRulesHold(r));
    EXPECT_EQ(r.GetRegionRect().left, 41);
    EXPECT_EQ(r.GetRegionRect().right, 59);

    // Where the rim is steep a scan steps over it; the border still closes around the
    // ellipse, so rebuilding the region from its outline keeps every pixel.
    MCRegion steep(11, 9);
    steep.NewRegion(5, 4, 4, 3);
    ASSERT_TRUE(MaskRulesHold(steep));
    const std::string before = SelectionText(steep);
    EXPECT_EQ(before, ArtText({"...........", ".....#.....", "..#######..", "..#######..", ".#########.", "..#######..",
                               "..#######..", ".....#.....", "..........."}));
    // Refills the mask from the outline. A gap in the border would change the selection, so equal
    // text before and after shows that it is closed.
    steep.AddInterior();
    EXPECT_TRUE(MaskRulesHold(steep));
    EXPECT_EQ(SelectionText(steep), before);

    r.NewRegion(50, 50, 0, 5);
    EXPECT_EQ(r.m_lpImage, nullptr);
    r.AddRegion(50, 50, 1, 5); // radius 1 tests against 0: nothing
    EXPECT_EQ(r.m_lpImage, nullptr);
}

TEST(MCRegionPolygon, OutlinesFillWithTheirHoles)
{
    MCRegion r(30, 30);
    MCRegion source;
    source.m_lpPoint = static_cast<_POINT*>(std::malloc(4 * sizeof(_POINT)));
    for (_POINT p : {_POINT{1, 1}, _POINT{8, 1}, _POINT{8, 8}, _POINT{1, 8}})
        source.m_lpPoint[source.m_nPointsNum++] = p;
    // These are bare corners that never went through ConnectRegionPoints, so the list holds four
    // points and no closed outline.
    r.NewRegion(&source); // four points are too few
    EXPECT_EQ(r.m_lpImage, nullptr);

    DrawOutline(source, {{2, 2}, {12, 2}, {12, 12}, {2, 12}});
    EXPECT_EQ(source.m_nPointsNum, 44); // 40 pixels and each corner twice
    // A polygon passes its click point on to the new region, where a rectangle would compute its
    // centre.
    source.m_ptClick = CPoint(7, 7);
    r.NewRegion(&source);
    ASSERT_TRUE(MaskRulesHold(r));
    // The outline belongs to the area: columns and rows 2 to 12 make 11 x 11 = 121 pixels.
    EXPECT_EQ(r.GetPixels(), 121);
    EXPECT_TRUE(r.GetClickPoint() == CPoint(7, 7));

    // An outer and an inner contour in one list: the hole is filled.
    MCRegion inner;
    DrawOutline(inner, {{5, 5}, {9, 5}, {9, 9}, {5, 9}});
    // The points are copied out before ClearRegionPoints, which leaves the source's array null.
    std::vector<_POINT> both(source.m_lpPoint, source.m_lpPoint + source.m_nPointsNum);
    both.insert(both.end(), inner.m_lpPoint, inner.m_lpPoint + inner.m_nPointsNum);
    source.ClearRegionPoints();
    source.m_lpPoint = static_cast<_POINT*>(std::malloc(both.size() * sizeof(_POINT)));
    for (_POINT p : both)
        source.m_lpPoint[source.m_nPointsNum++] = p;
    r.NewRegion(&source);
    ASSERT_TRUE(MaskRulesHold(r));
    EXPECT_EQ(r.GetPixels(), 121);

    // Points outside the image are clamped into it, in the caller's region too.
    DrawOutline(source, {{-5, -5}, {40, -5}, {40, 40}, {-5, 40}});
    // Corner coordinates -5 and 40 are pulled to 0 and 29, so the outline runs along the image
    // edge and the fill covers all 30 x 30 pixels.
    r.NewRegion(&source);
    EXPECT_TRUE(MaskRulesHold(r));
    EXPECT_TRUE(r.IsAllSelected());
    for (int i = 0; i < source.m_nPointsNum; ++i)
    {
        EXPECT_GE(source.m_lpPoint[i].x, 0);
        EXPECT_LE(source.m_lpPoint[i].y, 29);
    }

    // A null source changes nothing: no state is recorded and the intersection returns false.
    const int levels = r.m_nUndoLevels;
    r.NewRegion(static_cast<MCRegion*>(nullptr));
    EXPECT_FALSE(r.IntersectRegion(static_cast<MCRegion*>(nullptr)));
    EXPECT_EQ(r.m_nUndoLevels, levels);
}

// Neighbouring points may differ by at most 1 in x and in y, so diagonal steps and repeated points
// pass. An empty list is no chain. Closure is not tested here; callers compare the first and last
// point themselves.
bool IsChain(const MCRegion& r)
{
    for (int i = 1; i < r.m_nPointsNum; ++i)
        if (std::abs(r.m_lpPoint[i].x - r.m_lpPoint[i - 1].x) > 1 ||
            std::abs(r.m_lpPoint[i].y - r.m_lpPoint[i - 1].y) > 1)
            return false;
    return r.m_nPointsNum > 0;
}

TEST(MCRegionOutline, ConnectRegionPointsClosesAChain)
{
    MCRegion r(20, 20);
    CRect rect(1, 1, 3, 3);
    // Starts from a region with a mask, so that the test can see ConnectRegionPoints end without
    // one.
    r.NewRegion(rect);
    r.ClearRegionPoints();
    r.m_lpPoint = static_cast<_POINT*>(std::malloc(3 * sizeof(_POINT)));
    for (_POINT p : {_POINT{0, 0}, _POINT{4, 0}, _POINT{4, 4}})
        r.m_lpPoint[r.m_nPointsNum++] = p;
    r.ConnectRegionPoints();
    EXPECT_EQ(r.m_lpImage, nullptr); // an outline without a mask
    EXPECT_TRUE(IsChain(r));
    EXPECT_EQ(r.m_lpPoint[0].x, 0);
    EXPECT_EQ(r.m_lpPoint[r.m_nPointsNum - 1].x, 0);
    EXPECT_EQ(r.m_lpPoint[r.m_nPointsNum - 1].y, 0);

    // A freehand drawing that doubles back over its own path still gives a chain.
    DrawOutline(r, {{0, 0}, {6, 0}, {2, 0}, {2, 5}, {9, 9}});
    EXPECT_TRUE(IsChain(r));
    // The second argument permits points without a mask, which is the state of a drawing in
    // progress.
    EXPECT_TRUE(MaskRulesHold(r, true));
}

TEST(MCRegionOutline, PointEditing)
{
    MCRegion r;
    r.m_lpPoint = static_cast<_POINT*>(std::malloc(3 * sizeof(_POINT)));
    for (_POINT p : {_POINT{0, 0}, _POINT{5, 1}, _POINT{9, 9}})
        r.m_lpPoint[r.m_nPointsNum++] = p;
    r.RemoveRegionPoint(3); // out of range: nothing
    r.RemoveRegionPoint(-1);
    EXPECT_EQ(r.m_nPointsNum, 3);
    // Removing the first point moves the later ones down by one index.
    r.RemoveRegionPoint(0);
    ASSERT_EQ(r.m_nPointsNum, 2);
    EXPECT_EQ(r.m_lpPoint[0].x, 5);
    EXPECT_EQ(r.m_lpPoint[1].x, 9);

    r.ConnectLastPoints(); // (5, 1) to (9, 9): seven points between them, stepping along y
    ASSERT_EQ(r.m_nPointsNum, 9);
    EXPECT_TRUE(IsChain(r));
    EXPECT_EQ(r.m_lpPoint[8].y, 9);

    // Both ends are placed on row 3, so the path between them is a straight line with easy
    // coordinates.
    r.m_lpPoint[8] = _POINT{9, 3};
    r.m_lpPoint[0] = _POINT{0, 3};
    r.ConnectStartEndPoints(); // the path from the first point goes before the last one
    // From x = 0 to x = 9 there are 8 points between the ends, so 9 + 8 = 17. They take indices 8
    // to 15, and the old last point moves to 16.
    EXPECT_EQ(r.m_nPointsNum, 17);
    EXPECT_EQ(r.m_lpPoint[8].x, 1);
    EXPECT_EQ(r.m_lpPoint[15].x, 8);
    EXPECT_EQ(r.m_lpPoint[16].x, 9);

    // A single point has no partner to connect to, so both calls must leave the list as it is.
    MCRegion one;
    one.m_lpPoint = static_cast<_POINT*>(std::malloc(sizeof(_POINT)));
    one.m_lpPoint[one.m_nPointsNum++] = _POINT{3, 3};
    one.ConnectLastPoints();
    one.ConnectStartEndPoints();
    EXPECT_EQ(one.m_nPointsNum, 1);
    r.ClearRegionPoints();
    EXPECT_EQ(r.m_lpPoint, nullptr);
}

} // namespace
