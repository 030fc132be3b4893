/*
 * Checks with GoogleTest the pixel arithmetic that splits a view into tiles, places an image in a
 * tile and converts between view and image coordinates. The grid tests drive a CMode: a layout is
 * chosen, then a rectangle is set, and the resulting tiles are read back by index. Most image
 * tests bypass the mode, build a lone CTile with MakeTile, give it a scale, and then read its
 * rectangles or pass it to the TileGeometry functions. With an image shown, source rectangles
 * include their right and bottom pixels while destination rectangles exclude them, so their
 * expected edges follow different conventions.
 */
#include "views/CWinLayout.h"
#include "views/TileGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// One layout with the rectangles it must produce. The order of tiles matters, because entry i is
// compared with the tile of index i.
struct GridCase
{
    unsigned int rows, columns, first;
    CRect area;
    std::vector<CRect> tiles;
};

class GridLayout : public testing::TestWithParam<GridCase>
{
};

TEST_P(GridLayout, PlacesEveryTile)
{
    const GridCase& c = GetParam();
    CMode mode;
    mode.SetLayout(c.rows, c.columns, c.first);
    mode.SetModeRect(c.area);
    // This has to be fatal: the loop below asks the mode for as many tiles as are expected, and a
    // smaller layout would have no tile at the last indices.
    ASSERT_EQ(mode.GetTileCount(), c.tiles.size());
    for (unsigned int i = 0; i < c.tiles.size(); ++i)
    {
        const CRect& r = mode.GetTile(i)->GetTileRect();
        EXPECT_EQ(CRect(r), c.tiles[i]) << "tile " << i;
    }
}

// In the 3 x 3 case the margin leaves 300 pixels, so a cell is 100 wide. The first tile covers two
// cells, 2 to 202, and its own inset of 2 makes that 4 to 200; the tile beside it covers 202 to
// 302 and becomes 204 to 300.
INSTANTIATE_TEST_SUITE_P(
    Grids, GridLayout,
    testing::Values(
        // One tile: the area less 2 for the shared margin and 2 for the tile.
        GridCase{1, 1, 1, CRect(0, 22, 800, 622), {CRect(4, 26, 796, 618)}},
        // 3 x 3 with a first tile of 2: the first spans two rows and columns.
        GridCase{3,
                 3,
                 2,
                 CRect(0, 0, 304, 304),
                 {CRect(4, 4, 200, 200), CRect(204, 4, 300, 100), CRect(204, 104, 300, 200), CRect(4, 204, 100, 300),
                  CRect(104, 204, 200, 300), CRect(204, 204, 300, 300)}},
        // 2 x 3 with a first size of 2: a left half and two stacked right tiles.
        GridCase{2,
                 3,
                 2,
                 CRect(0, 0, 304, 204),
                 {CRect(4, 4, 150, 200), CRect(154, 4, 300, 100), CRect(154, 104, 300, 200)}},
        // 996 pixels after the margin, three columns of 332.
        GridCase{
            1, 3, 1, CRect(0, 0, 1000, 100), {CRect(4, 4, 332, 96), CRect(336, 4, 664, 96), CRect(668, 4, 996, 96)}},
        // Seven columns: the last one takes the remainder (996 = 7 * 142 + 2).
        GridCase{1,
                 7,
                 1,
                 CRect(0, 0, 1000, 100),
                 {CRect(4, 4, 142, 96), CRect(146, 4, 284, 96), CRect(288, 4, 426, 96), CRect(430, 4, 568, 96),
                  CRect(572, 4, 710, 96), CRect(714, 4, 852, 96), CRect(856, 4, 996, 96)}}));

TEST(CWinLayout, TileCountFollowsTheFirstTileSize)
{
    const struct
    {
        // The count is rows * columns - first * first + 1, since the first tile replaces a square
        // of cells: 4 x 4 with a first size of 3 gives 16 - 9 + 1 = 8.
        unsigned int rows, columns, first, count;
    } cases[] = {{1, 1, 1, 1}, {2, 2, 1, 4}, {3, 3, 2, 6}, {4, 4, 3, 8}, {2, 3, 2, 3}, {3, 2, 2, 3}};
    for (const auto& c : cases)
    {
        CMode mode;
        mode.SetLayout(c.rows, c.columns, c.first);
        EXPECT_EQ(mode.GetTileCount(), c.count) << c.rows << "x" << c.columns << "/" << c.first;
    }
}

TEST(CWinLayout, SpecialLayoutsHaveTheirTileCounts)
{
    CMode mode;
    mode.SetSpecialLayout(1);
    EXPECT_EQ(mode.GetTileCount(), 3u);
    // Choosing another layout on the same mode replaces the tiles instead of adding to them, so
    // the count becomes 4, not 7.
    mode.SetSpecialLayout(2);
    EXPECT_EQ(mode.GetTileCount(), 4u);
    // The margin leaves 300 x 100 pixels. Tile 0 takes a third of the width and 60 of the 100
    // rows, 2 to 102 by 2 to 62 before its inset.
    mode.SetModeRect(CRect(0, 0, 304, 104));
    EXPECT_EQ(CRect(mode.GetTile(0)->GetTileRect()), CRect(4, 4, 100, 60));
}

TEST(CWinLayout, AnAreaSmallerThanTheGridKeepsTheRectangles)
{
    CMode mode;
    mode.SetLayout(1, 4, 1);
    mode.SetModeRect(CRect(0, 0, 404, 104));
    // Held by value, so that the second SetModeRect cannot change what the result is compared
    // with.
    const CRect before = mode.GetTile(3)->GetTileRect();
    // After the margin 2 pixels remain for four columns, less than one each, so no new division is
    // made.
    mode.SetModeRect(CRect(0, 0, 6, 6));
    EXPECT_EQ(CRect(mode.GetTile(3)->GetTileRect()), before);
}

TEST(CWinLayout, RulerBandsNarrowTheImageArea)
{
    CMode mode;
    mode.SetLayout(1, 1, 1);
    mode.SetRulerSize(12, 14);
    mode.SetModeRect(CRect(0, 0, 204, 204), true);
    // The tile itself is (4, 4, 200, 200). The first ruler size is taken from its left, 4 + 12 =
    // 16, and the second from its top, 4 + 14 = 18; right and bottom stay.
    EXPECT_EQ(CRect(mode.GetTile(0)->GetImageAreaRect()), CRect(16, 18, 200, 200));
}

TEST(CWinLayoutDeathTest, ZeroGridValuesAreProgrammingErrors)
{
    CMode mode;
    // EXPECT_DEATH runs the call in a child process and matches the text against its error output,
    // so rewording the condition or renaming its variables breaks this test.
    EXPECT_DEATH(mode.SetLayout(0, 1, 1), "nRows && nColumns && nFirstTileSize");
    EXPECT_DEATH(mode.SetSpecialLayout(0), "nLayout");
}

// A tile over the given image area (the tile rectangle equals it, no rulers).
CTile MakeTile(const CRect& area, unsigned int columns, unsigned int rows)
{
    CTile tile;
    // Both rectangles are written directly, as no CMode lays out this tile. Callers that need
    // source and destination rectangles set a scale afterwards.
    tile.m_rcTile = tile.m_rcImageArea = area;
    tile.SetImageDimensions(columns, rows);
    return tile;
}

TEST(CWinLayout, FitAndScaleCases)
{
    const struct
    {
        // Here the area's edges count as inclusive, so 0 to 255 is 256 pixels. For 100 columns the
        // plain quotient would be 2.56, which is held at 1.0.
        CRect area;
        unsigned int columns, rows;
        double scale;
    } cases[] = {
        {CRect(0, 0, 255, 255), 512, 512, 0.5}, // trunc(256 * 1000 / 512) / 1000
        {CRect(0, 0, 255, 255), 100, 100, 1.0}, // fitting never enlarges
        {CRect(0, 0, 255, 255), 0, 0, 1.0},     // nothing shown
    };
    for (const auto& c : cases)
    {
        CTile tile = MakeTile(c.area, c.columns, c.rows);
        tile.FitScale();
        EXPECT_DOUBLE_EQ(tile.GetScale(), c.scale);
    }
}

TEST(CWinLayout, ScaledImageShowsItsCentre)
{
    // 512 columns at scale 2.0 in 400 pixels: 200 columns from column 156.
    CTile tile = MakeTile(CRect(0, 0, 400, 400), 512, 512);
    tile.SetScale(2.0);
    EXPECT_EQ(tile.GetSourceRect().left, 156);
    // The right edge is the last column shown: 156 + 200 - 1 = 355.
    EXPECT_EQ(tile.GetSourceRect().right, 355);
    EXPECT_EQ(CRect(tile.GetDestRect()), CRect(0, 0, 400, 400));
    // A small image is centred with all its pixels.
    CTile small = MakeTile(CRect(0, 0, 400, 400), 100, 50);
    small.SetScale(1.0);
    EXPECT_EQ(CRect(small.GetDestRect()), CRect(150, 175, 250, 225));
    EXPECT_EQ(CRect(small.GetSourceRect()), CRect(0, 0, 99, 49));
    // Without an image both rectangles are the area.
    CTile none = MakeTile(CRect(5, 6, 70, 80), 0, 0);
    none.SetScale(1.0);
    EXPECT_EQ(CRect(none.GetDestRect()), CRect(5, 6, 70, 80));
    EXPECT_EQ(CRect(none.GetSourceRect()), CRect(5, 6, 70, 80));
}

TEST(CWinLayout, ResizingKeepsTheScaleAndRecentres)
{
    CMode mode;
    mode.SetLayout(1, 1, 1);
    mode.SetModeRect(CRect(0, 0, 1004, 1004));
    mode.SetTileImageDimensions(0, 512, 512);
    mode.GetTile(0)->SetScale(1.0);
    mode.SetModeRect(CRect(0, 0, 604, 604));
    EXPECT_DOUBLE_EQ(mode.GetTile(0)->GetScale(), 1.0);
    // The new tile spans 4 to 600, which is 596 pixels. The 512 columns leave (596 - 512) / 2 = 42
    // on each side, so the image starts at 4 + 42 = 46.
    EXPECT_EQ(CRect(mode.GetTile(0)->GetDestRect()), CRect(46, 46, 558, 558));
}

TEST(TileGeometry, FitFactorsMayEnlarge)
{
    const struct
    {
        unsigned int columns, rows;
        // The expected values correspond to 512 of the area's 516 pixels: 512 / 1024 = 0.5 and 512
        // / 256 = 2.0. The overall fit is the smaller of the two axis factors, and an empty image
        // gives 1, as does a null tile.
        double fit, width, height;
    } cases[] = {{1024, 1024, 0.5, 0.5, 0.5}, {256, 256, 2.0, 2.0, 2.0}, {1024, 256, 0.5, 0.5, 2.0}, {0, 0, 1, 1, 1}};
    for (const auto& c : cases)
    {
        CTile tile = MakeTile(CRect(0, 0, 516, 516), c.columns, c.rows);
        EXPECT_DOUBLE_EQ(TileGeometry::FitFactor(&tile), c.fit);
        EXPECT_DOUBLE_EQ(TileGeometry::FitWidthFactor(&tile), c.width);
        EXPECT_DOUBLE_EQ(TileGeometry::FitHeightFactor(&tile), c.height);
    }
    EXPECT_DOUBLE_EQ(TileGeometry::FitFactor(nullptr), 1.0);
}

TEST(TileGeometry, ZoomStepsStayWithinLimits)
{
    EXPECT_NEAR(TileGeometry::ZoomIn(7.9), 8.0, 1e-12);
    EXPECT_DOUBLE_EQ(TileGeometry::ZoomIn(8.0), 8.0);
    // A step down is 0.2, as the next line shows, and would leave nothing here, so the lower limit
    // of 0.05 applies.
    EXPECT_DOUBLE_EQ(TileGeometry::ZoomOut(0.2), 0.05);
    EXPECT_NEAR(TileGeometry::ZoomOut(1.0), 0.8, 1e-12);
}

TEST(TileGeometry, ZoomWindowRoundsDownToTwoDecimals)
{
    const CRect area(0, 0, 512, 512);
    EXPECT_NEAR(TileGeometry::ZoomWindowScale(1.0, area, CRect(100, 100, 356, 356)), 2.0, 1e-6);
    // 0.333 * 510 / 170 is 0.999, which is cut to 0.99 and not rounded to 1.0.
    EXPECT_NEAR(TileGeometry::ZoomWindowScale(0.333, CRect(0, 0, 510, 510), CRect(0, 0, 170, 170)), 0.99, 1e-6);
    EXPECT_DOUBLE_EQ(TileGeometry::ZoomWindowScale(1.0, area, CRect(0, 0, 1, 1)), 8.0);
    // A window without width has no usable ratio, so the current scale is returned.
    EXPECT_DOUBLE_EQ(TileGeometry::ZoomWindowScale(1.5, area, CRect(10, 10, 10, 40)), 1.5);
}

TEST(TileGeometry, ScrollingStopsAtTheImageEdges)
{
    CTile tile = MakeTile(CRect(0, 0, 400, 400), 512, 512);
    tile.SetScale(2.0);
    ASSERT_EQ(tile.GetSourceRect().left, 156);
    // A positive distance moves the image right and so reveals lower columns. At scale 2.0 a shift
    // of 1000 is 500 columns, more than the 156 available, and the source stops at 0.
    EXPECT_TRUE(TileGeometry::Scroll(tile, 1000, 0));
    EXPECT_EQ(tile.GetSourceRect().left, 0);
    EXPECT_EQ(tile.GetSourceRect().right, 199);
    EXPECT_TRUE(TileGeometry::Scroll(tile, -1000, -1000));
    EXPECT_EQ(tile.GetSourceRect().right, 511);
    EXPECT_EQ(tile.GetSourceRect().bottom, 511);
    // A fully visible image does not scroll.
    CTile whole = MakeTile(CRect(0, 0, 600, 600), 512, 512);
    whole.SetScale(1.0);
    EXPECT_FALSE(TileGeometry::Scroll(whole, 10, 10));
}

TEST(TileGeometry, ViewPointsPickTheDrawnPixelAndPixelsMapToTheirCentres)
{
    CTile tile = MakeTile(CRect(100, 50, 612, 562), 512, 512);
    tile.SetScale(1.0);
    ASSERT_EQ(CRect(tile.GetDestRect()), CRect(100, 50, 612, 562));
    const struct
    {
        double vx, vy, ix, iy;
    } cases[] = {{100, 50, 0, 0}, {100.9, 50.9, 0, 0}, {611, 561, 511, 511}, {356, 306, 256, 256}};
    for (const auto& c : cases)
    {
        // The conversions overwrite their coordinate arguments, so the case is copied first and
        // the same variables then feed the way back.
        double x = c.vx, y = c.vy;
        TileGeometry::ScreenToImage(tile, x, y, true, 1.0);
        EXPECT_EQ(x, c.ix) << c.vx;
        EXPECT_EQ(y, c.iy) << c.vy;
        // Back to the centre of the view pixel that shows it.
        TileGeometry::ImageToScreen(tile, x, y, true, 1.0);
        EXPECT_EQ(x, std::floor(c.vx) + 0.5);
        EXPECT_EQ(y, std::floor(c.vy) + 0.5);
    }
    // Outside the image the clamped conversion stops at its edges.
    double x = 20, y = 900;
    TileGeometry::ScreenToImage(tile, x, y, true, 1.0);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 511);

    // At zoom 8 image column k covers the view columns dest + 8k to dest + 8k + 7: all of them
    // pick it, and its centre lies between its fourth and fifth.
    CTile zoomed = MakeTile(CRect(0, 0, 64, 64), 8, 8);
    zoomed.SetScale(8.0);
    ASSERT_EQ(zoomed.GetDestRect().left, 0);
    for (int v = 0; v < 64; ++v)
    {
        // x is sampled at the middle of a view pixel and y at its start; both must pick the same
        // image pixel, such as 15.5 and 15 both giving 1.
        double px = v + 0.5, py = v;
        TileGeometry::ScreenToImage(zoomed, px, py, false, 1.0);
        EXPECT_EQ(px, v / 8) << v;
        EXPECT_EQ(py, v / 8) << v;
    }
    double cx = 1, cy = 6;
    TileGeometry::ImageToScreen(zoomed, cx, cy, true, 1.0);
    EXPECT_EQ(cx, 12.0);
    EXPECT_EQ(cy, 52.0);
}

TEST(TileGeometry, PixelRatioCorrectsOneAxis)
{
    CTile tile = MakeTile(CRect(0, 0, 512, 512), 512, 512);
    tile.SetScale(1.0);
    const struct
    {
        // A ratio above 1 stretches y, 200 * 2.0 = 400, and one below 1 shrinks x, 100 * 0.5 = 50.
        // Zero and negative ratios leave the point alone.
        double ratio, ix, iy;
    } cases[] = {{2.0, 100, 400}, {0.5, 50, 200}, {0.0, 100, 200}, {-1.0, 100, 200}};
    for (const auto& c : cases)
    {
        double x = 100, y = 200;
        TileGeometry::ScreenToImageNoTransform(tile, x, y, true, c.ratio);
        EXPECT_EQ(x, c.ix) << c.ratio;
        EXPECT_EQ(y, c.iy) << c.ratio;
    }
}

TEST(TileGeometry, PointsSlideIntoTheImage)
{
    double px = -10, py = 50;
    // The point is changed in place, and the limits 199 and 99 are themselves allowed positions.
    TileGeometry::SetPointInside(100, 50, px, py, 0, 0, 199, 99, false);
    EXPECT_EQ(px, 0);
    EXPECT_EQ(py, 50);
    px = 300, py = 150;
    TileGeometry::SetPointInside(100, 50, px, py, 0, 0, 199, 99, false);
    EXPECT_EQ(px, 199);
    EXPECT_EQ(py, 99);
}

TEST(TileGeometry, CropHandles)
{
    const CRect crop(10, 10, 110, 60);
    const struct
    {
        // Codes 2 to 9 run row by row from the top left corner to the bottom right one, 1 is the
        // interior and 0 a miss. Handles reach inwards only: (60, 12) still hits the top edge,
        // while (9, 10) is outside.
        int x, y, code;
    } cases[] = {{10, 10, 2}, {60, 12, 3},  {108, 10, 4}, {10, 35, 5}, {110, 35, 6}, {10, 60, 7},
                 {60, 58, 8}, {110, 60, 9}, {16, 16, 1},  {9, 10, 0},  {60, 61, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(TileGeometry::CropHandle(c.x, c.y, crop), c.code) << c.x << "," << c.y;
}

TEST(TileGeometry, RoiHandlesReachThreePixelsOutside)
{
    const CRect roi(20, 20, 80, 80);
    const struct
    {
        int x, y;
        // The caller decides whether the point is inside the region; the flag only chooses between
        // 1 and 0 when no handle is hit. At (83, 83) the corner wins although the flag is set.
        bool inside;
        int code;
    } cases[] = {{17, 17, false, 2}, {16, 16, false, 0}, {50, 17, false, 3}, {83, 50, false, 6},
                 {50, 50, true, 1},  {50, 50, false, 0}, {83, 83, true, 9}};
    for (const auto& c : cases)
        EXPECT_EQ(TileGeometry::RoiHandle(c.x, c.y, roi, c.inside), c.code) << c.x << "," << c.y;
}

TEST(TileGeometry, HitTestsOnTiles)
{
    CMode mode;
    mode.SetLayout(1, 2, 1);
    mode.SetModeRect(CRect(0, 22, 404, 226));
    // Tile 0 image area (4, 26, 200, 222), tile 1 (204, 26, 400, 222).
    EXPECT_EQ(TileGeometry::TileOfPoint(mode, 100, 100), 0);
    EXPECT_EQ(TileGeometry::TileOfPoint(mode, 300, 100), 1);
    EXPECT_EQ(TileGeometry::TileOfPoint(mode, 4, 100), -1);  // on the border
    EXPECT_EQ(TileGeometry::TileOfPoint(mode, 100, 10), -1); // header bar
    // Unlike TileOfPoint, this result counts from 1 and uses 0 for a miss, and the corner of the
    // area counts as a hit. Column 202 lies in the gap between the tiles.
    EXPECT_EQ(TileGeometry::TileOfDestPoint(mode, 4, 26), 1);
    EXPECT_EQ(TileGeometry::TileOfDestPoint(mode, 202, 26), 0);
}
} // namespace
