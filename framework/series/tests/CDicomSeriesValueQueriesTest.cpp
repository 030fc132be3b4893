// The series' value queries: the probe in its four forms, whole-image and in-region statistics
// in rescaled units, the pixel count of a region, and the filling of a profile's last gap,
// judged against values computed by hand from the fixture's pixels.

#include "SeriesFilesTestUtil.h"

#include "image/MCRegion.h"
#include "series/CDicomFrame.h"
#include "series/CDicomSeries.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

using namespace dicomfile_test;

namespace
{
// Two 8 x 4 frames: the stored value at (x, y) of frame f is 1000 + x + 8y + 100f.
std::string Grid(const TempDir& dir, const std::string& name, const std::string& extra)
{
    // Rows come before columns in this call: 4 high and 8 wide, then 2 frames, then 1000 as the
    // first stored value.
    return seriesfiles_test::Grid(dir, name, 4, 8, 2, 1000, extra);
}

struct Stats
{
    // min and max are truncated toward zero, while mean and deviation keep their fractions. The
    // tests therefore compare the first pair exactly and the second within 1e-9.
    double min, max, mean, deviation;
};

// Population statistics of the stored values over the inclusive rectangle of frame f.
Stats ByHand(int f, int left, int top, int right, int bottom, double slope, double intercept)
{
    double sum = 0, squares = 0, n = 0;
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x)
        {
            const double v = 1000 + x + 8 * y + 100 * f;
            sum += v, squares += v * v, ++n;
        }
    const double mean = sum / n;
    // The stored value grows with x and with y, so the smallest sits in the top left corner and
    // the largest in the bottom right one. Frame 1 as a whole runs from 1100 to 1100 + 7 + 24 =
    // 1131, which slope 2 and intercept -1024 turn into 1176 and 1238. A negative slope would swap
    // the two ends, so this works for positive slopes only.
    const double lo = 1000 + left + 8 * top + 100 * f, hi = 1000 + right + 8 * bottom + 100 * f;
    // The intercept shifts every value alike and leaves their spread unchanged, so the deviation
    // takes the slope alone.
    return {std::trunc(lo * slope + intercept), std::trunc(hi * slope + intercept), mean * slope + intercept,
            std::sqrt(squares / n - mean * mean) * slope};
}
} // namespace

TEST(CDicomSeriesValueQueries, ProbeAndStatisticsInRescaledUnits)
{
    TempDir dir;
    const struct
    {
        const char* name;
        std::string extra;
        double slope, intercept;
    } cases[] = {
        {"ct", "(0028,1052) DS [-1024]\n(0028,1053) DS [2]\n", 2, -1024},
        {"plain", "", 1, 0},
        // Large modality values stay whole: no wrap at 16 bits.
        {"large", "(0028,1052) DS [30000]\n(0028,1053) DS [10]\n", 10, 30000},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CStringA path(Grid(dir, c.name, c.extra).c_str());
        CDicomSeries series;
        ASSERT_TRUE(series.OpenFile(path)) << series.GetLastMessage();
        ASSERT_EQ(series.GetFrameCount(), 2u);
        // With frame 1 active, the calls that name no frame must give results 100 stored units
        // above those for frame 0, so a mix-up of the two shows.
        series.SetActiveFrame(1);
        const auto rescaled = [&](int stored) { return static_cast<int>(std::trunc(stored * c.slope + c.intercept)); };

        int value = -7;
        unsigned char r = 9, g = 9, b = 9;
        // The result is false although the pixel exists and its value is filled in, so on these
        // pictures a hit can only be told from a miss by looking at the value.
        EXPECT_FALSE(series.GetPixelValue(3, 2, value, r, g, b));
        // The stored value is 1119. The "ct" case makes it 1119 * 2 - 1024 = 1214, and the "large"
        // case 41190, which is above the signed 16-bit limit of 32767.
        EXPECT_EQ(value, rescaled(1000 + 3 + 16 + 100));
        EXPECT_FALSE(series.GetPixelValue(0UL, 3, 2, value, r, g, b));
        // Naming frame 0 reads that frame although frame 1 is still the active one.
        EXPECT_EQ(value, rescaled(1000 + 3 + 16));
        // (x, y) of the image drawn 16 x 8 wide: pixel (x / 2, y / 2).
        EXPECT_FALSE(series.GetPixelValue(7, 5, 16, 8, value, r, g, b));
        // Integer division takes (7, 5) to pixel (3, 2), the same one as in the first probe.
        EXPECT_EQ(value, rescaled(1000 + 3 + 16 + 100));
        EXPECT_FALSE(series.GetPixelValue(0UL, 15, 7, 16, 8, value, r, g, b));
        // The last drawn position, (15, 7), must land on the last pixel, (7, 3), and not beyond
        // it.
        EXPECT_EQ(value, rescaled(1000 + 7 + 24));
        // No such frame: false, outputs as they were.
        value = -7;
        // The marker -7 cannot come from a real read, since the smallest rescaled value in these
        // cases is 976.
        EXPECT_FALSE(series.GetPixelValue(5UL, 1, 1, value, r, g, b));
        EXPECT_EQ(value, -7);

        for (unsigned long f = 0; f < 2; ++f)
        {
            const Stats whole = ByHand(static_cast<int>(f), 0, 0, 7, 3, c.slope, c.intercept);
            EXPECT_EQ(series.GetMinValue(f), whole.min) << f;
            EXPECT_EQ(series.GetMaxValue(f), whole.max) << f;
            EXPECT_NEAR(series.GetMeanValue(f), whole.mean, 1e-9) << f;
            EXPECT_NEAR(series.GetStdDeviation(f), whole.deviation, 1e-9) << f;
        }
        // Without a frame number the statistics follow the active frame, here frame 1.
        const Stats active = ByHand(1, 0, 0, 7, 3, c.slope, c.intercept);
        EXPECT_EQ(series.GetMinValue(), active.min);
        EXPECT_EQ(series.GetMaxValue(), active.max);
        EXPECT_NEAR(series.GetMeanValue(), active.mean, 1e-9);
        EXPECT_NEAR(series.GetStdDeviation(), active.deviation, 1e-9);

        // Columns 2 to 4 of rows 1 and 2.
        MCRegion region(8, 4);
        CRect rect(2, 1, 4, 2); // both corners inside
        region.NewRegion(rect);
        // Three columns by two rows give 6 pixels. Had the right and bottom edges been left out,
        // as is usual for a CRect, only 2 would remain.
        ASSERT_EQ(region.GetPixels(), 6);
        // In frame 0 the rectangle runs from 1000 + 2 + 8 = 1010 to 1000 + 4 + 16 = 1020 in stored
        // units, with a mean of 1015.
        const Stats inside0 = ByHand(0, 2, 1, 4, 2, c.slope, c.intercept);
        EXPECT_EQ(series.GetMinValue(0UL, &region), inside0.min);
        EXPECT_EQ(series.GetMaxValue(0UL, &region), inside0.max);
        EXPECT_NEAR(series.GetMeanValue(0UL, &region), inside0.mean, 1e-9);
        EXPECT_NEAR(series.GetStdDeviation(0UL, &region), inside0.deviation, 1e-9);
        const Stats inside1 = ByHand(1, 2, 1, 4, 2, c.slope, c.intercept);
        EXPECT_EQ(series.GetMinValue(&region), inside1.min);
        EXPECT_EQ(series.GetMaxValue(&region), inside1.max);
        EXPECT_NEAR(series.GetMeanValue(&region), inside1.mean, 1e-9);
        EXPECT_NEAR(series.GetStdDeviation(&region), inside1.deviation, 1e-9);
        EXPECT_EQ(series.GetSelectionPixelNum(&region), 6);
        EXPECT_EQ(series.GetSelectionPixelNum(1UL, &region), 6);
        // A frame past the end counts no pixels even with a filled region, and a null region
        // counts none either.
        EXPECT_EQ(series.GetSelectionPixelNum(2UL, &region), 0);
        EXPECT_EQ(series.GetSelectionPixelNum(nullptr), 0);
        EXPECT_EQ(series.GetMinValue(9UL), 0);
        EXPECT_EQ(series.GetMeanValue(9UL, &region), 0.0);
    }
}

TEST(CDicomSeriesValueQueries, AnEmptySeriesAnswersNothing)
{
    CDicomSeries series;
    int value = 3;
    unsigned char r = 1, g = 2, b = 4;
    // Unlike the probe of an existing pixel, this one must leave the caller's value at 3, as there
    // is no frame to read.
    EXPECT_FALSE(series.GetPixelValue(0, 0, value, r, g, b));
    EXPECT_FALSE(series.GetPixelValue(0, 0, 4, 4, value, r, g, b));
    EXPECT_EQ(value, 3);
    EXPECT_EQ(series.GetMinValue(), 0);
    EXPECT_EQ(series.GetMaxValue(), 0);
    EXPECT_EQ(series.GetMeanValue(), 0.0);
    EXPECT_EQ(series.GetStdDeviation(), 0.0);
    MCRegion region(2, 2);
    EXPECT_EQ(series.GetSelectionPixelNum(&region), 0);
}

namespace
{
// A profile of the given points in heap blocks, as the record holds them.
struct Profile
{
    tagSTRUCT_PROFILE record;
    explicit Profile(const std::vector<std::pair<int, int>>& points)
    {
        // The record holds the coordinates as two parallel arrays, so both blocks are sized by the
        // same point count.
        record.nPoints = static_cast<int32_t>(points.size());
        record.pX = static_cast<int32_t*>(std::malloc(points.size() * sizeof(int32_t)));
        record.pY = static_cast<int32_t*>(std::malloc(points.size() * sizeof(int32_t)));
        for (size_t i = 0; i < points.size(); ++i)
        {
            record.pX[i] = points[i].first;
            record.pY[i] = points[i].second;
        }
    }
    ~Profile()
    {
        // Filling a gap needs more room than the constructor's blocks offer, so what is freed here
        // is whatever the record points to at the end, not pointers remembered from the start.
        std::free(record.pX);
        std::free(record.pY);
    }
    std::vector<std::pair<int, int>> Points() const
    {
        std::vector<std::pair<int, int>> points;
        for (int32_t i = 0; i < record.nPoints; ++i)
            points.emplace_back(record.pX[i], record.pY[i]);
        return points;
    }
};
} // namespace

TEST(CDicomFrameProfile, ConnectPointsFillsTheLastGap)
{
    using Points = std::vector<std::pair<int, int>>;
    // Only the gap between the last two points is filled, one point per step along the longer
    // axis, with the other coordinate rounded. From (0, 0) to (4, 1) the y values 0.25, 0.5 and
    // 0.75 become 0, 1 and 1. From (3, 3) to (1, 0) y is the longer axis, and x goes 2.33, 1.67 to
    // 2, 2. The gap from (9, 9) to (5, 5) stays open because it is not the last.
    const struct
    {
        Points given, expected;
    } cases[] = {
        {{{0, 0}, {4, 1}}, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}}},
        {{{9, 9}, {5, 5}, {5, 8}}, {{9, 9}, {5, 5}, {5, 6}, {5, 7}, {5, 8}}},
        {{{3, 3}, {1, 0}}, {{3, 3}, {2, 2}, {2, 1}, {1, 0}}},
        {{{2, 2}, {3, 3}}, {{2, 2}, {3, 3}}},
        {{{0, 0}}, {{0, 0}}},
    };
    for (const auto& c : cases)
    {
        Profile profile(c.given);
        // The record is changed in place: its count and its arrays are both read back afterwards.
        CDicomFrame::ConnectPoints(&profile.record);
        EXPECT_EQ(profile.Points(), c.expected);
    }
    // A null record must be accepted without a crash.
    CDicomFrame::ConnectPoints(nullptr);
}
