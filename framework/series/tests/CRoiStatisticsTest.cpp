// ROI statistics measured on a frame: pixel counts, rescaled values and areas, judged against
// values computed by hand from the fixture's pixels.

#include "SeriesFilesTestUtil.h"

#include "series/CDicomFrame.h"
#include "series/CDicomSeries.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace dicomfile_test;

namespace
{

// An 8 x 8 frame whose stored value at (x, y) is x + 8y.
std::string Grid(const TempDir& dir, const std::string& name, const std::string& extra)
{
    return seriesfiles_test::Grid(dir, name, 8, 8, 1, 0, extra);
}

// Values a ROI must report: min, max, mean and deviation are in rescaled units, area is in cm².
struct Expected
{
    unsigned long count;
    double min, max, mean, deviation, area;
};

// The population statistics of x + 8y over the inclusive rectangle, by hand.
Expected ByHand(int left, int top, int right, int bottom, double slope, double intercept, double cm2PerPixel)
{
    // The braces zero count, which the loop below only increments.
    Expected e{};
    double sum = 0, squares = 0;
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x)
        {
            const double v = x + 8 * y;
            sum += v, squares += v * v, ++e.count;
        }
    const double mean = sum / e.count;
    // x + 8y grows along both axes, so with a positive slope the top left pixel is the lowest and
    // the bottom right one the highest. For columns 2 to 5 and rows 1 to 3 with slope 2 and
    // intercept -1024, they hold 10 and 29, giving -1004 and -966.
    e.min = std::trunc((left + 8 * top) * slope + intercept);
    e.max = std::trunc((right + 8 * bottom) * slope + intercept);
    e.mean = mean * slope + intercept;
    // The intercept shifts all values alike and drops out of the deviation, while the slope scales
    // it. Dividing by count, not count - 1, makes it the population figure.
    e.deviation = std::sqrt(squares / e.count - mean * mean) * slope;
    e.area = e.count * cm2PerPixel;
    return e;
}

} // namespace

TEST(CRoiStatistics, RectangleOnCalibratedAndPlainFrames)
{
    TempDir dir;
    const struct
    {
        const char* name;
        std::string extra;
        double slope, intercept, cm2PerPixel;
        int a, b, c, d; // left, top, width, height
    } cases[] = {
        // Square 0.5 mm pixels (others are resampled to square on decoding): 0.25 mm² =
        // 0.0025 cm² each.
        {"calibrated", "(0028,0030) DS [0.5\\0.5]\n(0028,1052) DS [-1024]\n(0028,1053) DS [2]\n", 2, -1024, 0.0025, 2,
         1, 3, 2},
        {"plain", "", 1, 0, 0, 0, 0, 7, 7},
        {"spacingOnly", "(0028,0030) DS [1\\1]\n", 1, 0, 0.01, 4, 4, 1, 3},
    };
    for (const auto& c : cases)
    {
        CStringA path(Grid(dir, c.name, c.extra).c_str());
        CDicomSeries series;
        ASSERT_TRUE(series.OpenFile(path)) << c.name << " " << series.GetLastMessage();
        series.CreateRoi(c.a, c.b, c.c, c.d, CPoint(3, -4), true);
        ASSERT_EQ(series.GetRoiCount(), 1u) << c.name;
        const CRoi* roi = series.GetRoi(0UL);
        ASSERT_NE(roi, nullptr);
        // Width and height are added to left and top, and both end pixels count. The calibrated
        // case of width 3 and height 2 therefore covers 4 x 3 = 12 pixels, or 12 x 0.0025 = 0.03
        // cm².
        const Expected e = ByHand(c.a, c.b, c.a + c.c, c.b + c.d, c.slope, c.intercept, c.cm2PerPixel);
        EXPECT_EQ(roi->GetROIRect(), CRect(c.a, c.b, c.a + c.c, c.b + c.d)) << c.name;
        EXPECT_TRUE(roi->IsRectangle());
        EXPECT_EQ(roi->GetROIVoxelCount(), e.count) << c.name;
        EXPECT_DOUBLE_EQ(roi->GetROIMinValue(), e.min) << c.name;
        EXPECT_DOUBLE_EQ(roi->GetROIMaxValue(), e.max) << c.name;
        EXPECT_NEAR(roi->GetROIMeanValue(), e.mean, 1e-9) << c.name;
        EXPECT_NEAR(roi->GetROIStdDeviation(), e.deviation, 1e-9) << c.name;
        EXPECT_NEAR(roi->GetROIArea(), e.area, 1e-12) << c.name;
        EXPECT_EQ(roi->GetOffsetX(), 3);
        EXPECT_EQ(roi->GetOffsetY(), -4);
    }
}

TEST(CRoiStatistics, EllipseRectangleDeleteAndMissingFrames)
{
    TempDir dir;
    CStringA path(Grid(dir, "e", "").c_str());
    CDicomSeries series;
    ASSERT_TRUE(series.OpenFile(path));
    // For an ellipse the first four numbers are centre and half axes: 4 ± 3 and 4 ± 2 give the
    // rectangle (1, 2, 7, 6) expected below.
    series.CreateRoi(4, 4, 3, 2, CPoint(0, 0), false);
    // Naming frame 0 adds to the same list as the call without a frame, hence the count of 2.
    series.CreateRoi(0UL, 1, 1, 2, 2, CPoint(0, 0), true);
    ASSERT_EQ(series.GetRoiCount(0UL), 2u);
    const CRoi* ellipse = series.GetRoi(0UL, 0UL);
    EXPECT_EQ(ellipse->GetROIRect(), CRect(1, 2, 7, 6));
    EXPECT_FALSE(ellipse->IsRectangle());
    EXPECT_GT(ellipse->GetROIVoxelCount(), 0u);
    EXPECT_EQ(series.GetRoi(1UL)->GetID(), ellipse->GetID() + 1);
    // Two equal records: deleting by value takes the first only.
    CRoi copy(*series.GetRoi(1UL));
    series.AddRoi(copy);
    series.DeleteRoi(copy);
    // The list held ellipse, rectangle and copy. A count of 2 shows that one of the two equal
    // records is left, and it has to be at index 1.
    ASSERT_EQ(series.GetRoiCount(), 2u);
    EXPECT_EQ(*series.GetRoi(1UL), copy);
    // An index past the end must leave the list as it is.
    series.DeleteRoi(5UL);
    EXPECT_EQ(series.GetRoiCount(), 2u);
    series.DeleteAllRois();
    EXPECT_EQ(series.GetRoiCount(), 0u);

    // Frames that do not exist answer 0 and null and take nothing.
    series.CreateRoi(9UL, 1, 1, 2, 2, CPoint(0, 0), true);
    EXPECT_EQ(series.GetRoiCount(9UL), 0u);
    EXPECT_EQ(series.GetRoi(9UL, 0UL), nullptr);
    EXPECT_EQ(series.GetPolylineCount(9UL), 0u);
    EXPECT_EQ(series.GetCobbAngleCount(9UL), 0u);
    series.DeleteAllPolylines(9UL);
    CDicomSeries empty;
    EXPECT_EQ(empty.GetRoiCount(), 0u);
    EXPECT_EQ(empty.GetRoi(0UL), nullptr);
    // There is no frame to take the ROI, so the call just has to return.
    empty.CreateRoi(1, 1, 2, 2, CPoint(0, 0), true);
}

TEST(CRoiStatistics, PolylineLengthText)
{
    TempDir dir;
    CPolyline polyline;
    // A 3-4-5 triangle, so the line is exactly 5 pixels long.
    ASSERT_TRUE(polyline.CreatePolyline(_POINT{0, 0}, _POINT{3, 4}));
    // At 1 mm a pixel the 5 pixels read as 5.00 mm or 0.50 cm. Without a spacing the requested
    // centimetres cannot be computed, and the text falls back to pixels.
    const struct
    {
        const char* name;
        std::string extra;
        MC_UNIT unit;
        const char* text;
    } cases[] = {
        {"none", "", MC_UNIT_CENTIMETERS, " 5px "},
        {"mm", "(0028,0030) DS [1\\1]\n", MC_UNIT_MILLIMETERS, " 5.00mm "},
        {"cm", "(0028,0030) DS [1\\1]\n", MC_UNIT_CENTIMETERS, " 0.50cm "},
        {"px", "(0028,0030) DS [2\\2]\n", MC_UNIT_PIXELS, " 10px "},
    };
    for (const auto& c : cases)
    {
        CStringA path(Grid(dir, c.name, c.extra).c_str());
        CDicomSeries series;
        ASSERT_TRUE(series.OpenFile(path));
        series.SetUnit(c.unit);
        EXPECT_EQ(std::string(series.CalculatePolylineLength(0, &polyline)), c.text) << c.name;
        // A null polyline gives a bare zero, with neither unit nor surrounding blanks.
        EXPECT_EQ(std::string(series.CalculatePolylineLength(0, nullptr)), "0.0");
    }
}
