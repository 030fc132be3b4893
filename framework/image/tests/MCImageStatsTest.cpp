/*
 * Checks means, deviations, value ranges and histograms for the different pixel kinds, over the
 * whole image, a region or a rectangle. The three scopes must agree when they cover the same
 * pixels. Deviations are measured around the mean of the object's own image, even when another
 * block is passed in. Histogram calls write into a counter array of the caller, which is reused
 * here, so stale counts would show up in the next check.
 */
#include "image/MCImage.h"
#include "image/MCRegion.h"

#include "MCImageTestUtil.h"

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

using namespace imagetest;

namespace
{

// A region selecting the rectangle with inclusive corners.
std::unique_ptr<MCRegion> Selection(int w, int h, CRect rect)
{
    // The region is laid over the image pixel by pixel, so width and height are those of the image
    // it is used with.
    auto region = std::make_unique<MCRegion>(w, h);
    region->NewRegion(rect);
    return region;
}

} // namespace

TEST(MCImageStatsTest, MeansAndDeviationsByKind)
{
    struct Case
    {
        const char* name;
        Block block;
        double mean, deviation;
    };
    Block colour8 = Gray8(2, 1, {1, 2});
    // Both used entries have luminance 0.587 * 80 + 0.114 * 110 = 59.5, which the mean counts as
    // 60.
    MCImage::GetImagePalette(colour8.get())[1] = tagINVRGBQUAD{0, 80, 110, 0};
    MCImage::GetImagePalette(colour8.get())[2] = tagINVRGBQUAD{0, 80, 110, 0};
    // The deviation divides by the number of pixels, not by one less: 0 and 10 give sqrt((25 + 25)
    // / 2) = 5.
    Case cases[] = {
        {"8-bit grey, all 100", Gray8(2, 2, {100, 100, 100, 100}), 100, 0},
        {"two pixels 0 and 10", Gray8(2, 1, {0, 10}), 5, 5},
        {"24-bit counts single-precision luminance", Rgb24(1, 1, {0, 80, 110}), 60, 0},
        {"8-bit colour palette", std::move(colour8), 60, 0},
        {"32-bit colour ignores alpha", Rgba32(2, 1, {0, 0, 0, 9, 10, 10, 10, 200}), 5, 5},
        {"signed 16-bit", Gray16(2, 1, {-10, 10}, true), 0, 10},
        {"32-bit grey", Gray32(2, 1, {1000, 3000}), 2000, 1000},
    };
    for (Case& c : cases)
    {
        std::unique_ptr<MCImage> image = Own(c.block.get());
        EXPECT_DOUBLE_EQ(image->GetMeanValue(), c.mean) << c.name;
        EXPECT_DOUBLE_EQ(image->GetStdDeviation(), c.deviation) << c.name;
        // A null region stands for the whole image. The cast is needed to choose between the
        // overloads taking a pointer.
        EXPECT_DOUBLE_EQ(image->GetMeanValue(static_cast<MCRegion*>(nullptr)), c.mean) << c.name;
        EXPECT_DOUBLE_EQ(image->GetStdDeviation(static_cast<MCRegion*>(nullptr)), c.deviation) << c.name;
        // In the rectangle forms right and bottom are exclusive, so width and height cover the
        // image exactly.
        CRect all(0, 0, static_cast<int>(image->GetWidth()), static_cast<int>(image->GetHeight()));
        EXPECT_DOUBLE_EQ(image->GetMeanValue(all), c.mean) << c.name;
        EXPECT_DOUBLE_EQ(image->GetStdDeviation(all), c.deviation) << c.name;
    }
}

TEST(MCImageStatsTest, RaisedSamplesAndScopes)
{
    // Stored minimum 0, one sample -5: counted as 0 by the mean and by every deviation.
    Block s16 = Gray16(2, 1, {-5, 10}, true, false);
    // With -5 raised to 0 the mean is (0 + 10) / 2 = 5 and both samples are 5 away from it. The
    // raw samples would give 2.5 and 7.5.
    MCImage::SetMinValue(s16.get(), 0);
    MCImage::SetMaxValue(s16.get(), 10);
    std::unique_ptr<MCImage> image = Own(s16.get());
    EXPECT_DOUBLE_EQ(image->GetMeanValue(), 5);
    EXPECT_DOUBLE_EQ(image->GetStdDeviation(), 5);
    EXPECT_DOUBLE_EQ(image->GetStdDeviation(static_cast<MCRegion*>(nullptr)), 5);
    EXPECT_DOUBLE_EQ(image->GetStdDeviation(CRect(0, 0, 2, 1)), 5);

    Block g8 = Gray8(4, 4, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    std::unique_ptr<MCImage> grid = Own(g8.get());
    // The region's corners are inclusive and the rectangle's far corner is not, so (1, 1, 2, 2)
    // here and (1, 1, 3, 3) below select the same four pixels.
    std::unique_ptr<MCRegion> region = Selection(4, 4, CRect(1, 1, 2, 2));
    EXPECT_DOUBLE_EQ(grid->GetMeanValue(region.get()), (6 + 7 + 10 + 11) / 4.0);
    EXPECT_DOUBLE_EQ(grid->GetMeanValue(CRect(1, 1, 3, 3)), (6 + 7 + 10 + 11) / 4.0);
    // Top equals bottom, so no pixel is selected, and the result is 0 instead of a division by
    // zero.
    EXPECT_DOUBLE_EQ(grid->GetMeanValue(CRect(1, 1, 3, 1)), 0);
    EXPECT_DOUBLE_EQ(grid->GetStdDeviation(CRect(1, 1, 3, 1)), 0);
    // A rectangle reaching outside is measured inside the image only.
    EXPECT_DOUBLE_EQ(grid->GetMeanValue(CRect(3, 3, 9, 9)), 16);
    EXPECT_EQ(grid->GetMinValue(region.get()), 6);
    EXPECT_EQ(grid->GetMaxValue(region.get()), 11);
    EXPECT_EQ(grid->GetMaxValue(static_cast<MCRegion*>(nullptr)), 16);

    // A grey image answers for a single channel with its grey values, here the mean of 1 to 16. A
    // 16-bit block, tried below, gives 0.
    EXPECT_DOUBLE_EQ(grid->GetMeanValueRed(), 8.5);
    Block rgb = Rgb24(2, 1, {10, 20, 30, 30, 40, 50});
    std::unique_ptr<MCImage> colour = Own(rgb.get());
    EXPECT_DOUBLE_EQ(colour->GetMeanValueGreen(), 30);
    EXPECT_DOUBLE_EQ(colour->GetStdDeviationBlue(), 10);
    EXPECT_DOUBLE_EQ(colour->GetMeanValueRed(Gray16(1, 1, {5}).get()), 0);
    MCImage none;
    EXPECT_DOUBLE_EQ(none.GetMeanValue(), 0);
    // Without an own block the centre is 0.
    EXPECT_DOUBLE_EQ(none.GetStdDeviation(g8.get()), std::sqrt(1496.0 / 16));
}

TEST(MCImageStatsTest, RegionRangeStartsFromTheDepth)
{
    Block s16 = Gray16(3, 3, {-7, 3, 1, 5, 2, 1, 9, 9, 9}, true);
    std::unique_ptr<MCImage> image = Own(s16.get());
    // The corners take in -7, 3, 5 and 2; the 9s of the last row stay outside and must not become
    // the maximum.
    std::unique_ptr<MCRegion> region = Selection(3, 3, CRect(0, 0, 1, 1));
    EXPECT_EQ(image->GetMinValue(region.get()), -7);
    EXPECT_EQ(image->GetMaxValue(region.get()), 5);
    // A 32-bit image is not cut to 16-bit start values.
    Block g32 = Gray32(2, 1, {40000, 50000});
    std::unique_ptr<MCImage> wide = Own(g32.get());
    EXPECT_EQ(wide->GetMinValue(static_cast<MCRegion*>(nullptr)), 40000);
    EXPECT_EQ(wide->GetMaxValue(static_cast<MCRegion*>(nullptr)), 50000);
    Block white = Rgb24(1, 1, {255, 255, 255});
    EXPECT_EQ(image->GetMaxValue(white.get(), nullptr), 255);
    EXPECT_EQ(image->GetMinValue(static_cast<unsigned char*>(nullptr), nullptr), 0);
}

TEST(MCImageStatsTest, Histograms)
{
    // The -1 marks counters that a call failed to reset.
    std::vector<int> counts(256, -1);
    std::unique_ptr<MCImage> flat = Own(Gray8(2, 2, {100, 100, 100, 100}).get());
    flat->GetLuminosity(counts.data());
    EXPECT_EQ(counts[100], 4);
    flat->GetRedComponent(counts.data());
    EXPECT_EQ(counts[100], 4);
    // A rectangle without rows still clears all 256 counters.
    flat->GetLuminosity(CRect(0, 0, 2, 0), counts.data());
    EXPECT_EQ(std::count(counts.begin(), counts.end(), 0), 256);

    std::unique_ptr<MCImage> rgb = Own(Rgb24(1, 1, {0, 80, 110}).get());
    rgb->GetLuminosity(static_cast<MCRegion*>(nullptr), counts.data());
    // The histogram cuts the luminance 59.5 down to 59, unlike the mean, which counts the same
    // colour as 60.
    EXPECT_EQ(counts[59], 1);
    EXPECT_EQ(counts[60], 0);

    // Region form on 32-bit grey: one counter per value of the stored range.
    Block g32 = Gray32(3, 1, {25, 7, 15}, false, false);
    // The range 10 to 20 needs 11 counters, and the twelfth must keep its -1. Value 15 goes to
    // counter 15 - 10 = 5, 25 is held at the last counter, and 7, below the range, is counted
    // nowhere.
    MCImage::SetMinValue(g32.get(), 10);
    MCImage::SetMaxValue(g32.get(), 20);
    std::unique_ptr<MCImage> grey = Own(g32.get());
    std::vector<int> eleven(12, -1);
    grey->GetLuminosity(static_cast<MCRegion*>(nullptr), eleven.data());
    EXPECT_EQ(eleven, std::vector<int>({0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -1}));

    // Window-scaled bins: centre 40, width 400.
    Block s16 = Gray16(7, 1, {-159, -1000, 240, 3000, 40, 0, 100}, true);
    // The window runs from -160 to 240 and is spread over 256 bins: 0 lands at 160 / 400 * 255 =
    // 102 and 40 at 127. Samples beyond an end fall into the first or last bin, which is how both
    // get two.
    MCImage::SetWindow(s16.get(), 40, 400);
    std::unique_ptr<MCImage> windowed = Own(s16.get());
    windowed->GetLuminosity(counts.data());
    EXPECT_EQ(counts[0], 2);
    EXPECT_EQ(counts[255], 2);
    EXPECT_EQ(counts[127], 1);
    EXPECT_EQ(counts[102], 1);
    windowed->GetBlueComponent(CRect(0, 0, 2, 1), counts.data());
    EXPECT_EQ(counts[0], 2);

    // A window of width 0 or 1 thresholds at its centre.
    for (unsigned width : {0u, 1u})
    {
        // Scaling would have no width to divide by here. A sample equal to the centre goes to the
        // dark side, so 40 counts in bin 0 and only 240, 3000 and 100 reach bin 255.
        MCImage::SetWindow(s16.get(), 40, width);
        windowed->GetRedComponent(s16.get(), counts.data());
        EXPECT_EQ(counts[0], 4) << width; // -159, -1000, 40 and 0
        EXPECT_EQ(counts[255], 3) << width;
    }

    // The 7s tell clearing from leaving alone: a null block clears the counters, while an object
    // without an image returns without touching them.
    std::fill(counts.begin(), counts.end(), 7);
    windowed->GetRedComponent(static_cast<unsigned char*>(nullptr), counts.data());
    EXPECT_EQ(std::count(counts.begin(), counts.end(), 0), 256);
    MCImage none;
    std::fill(counts.begin(), counts.end(), 7);
    none.GetGreenComponent(counts.data());
    EXPECT_EQ(counts[0], 7);
}
