// ROI areas on frames whose non-square pixels were resampled square on decoding: the area is
// the physical area of the pixels inside, the same before and after the resampling.

#include "../../file/tests/CDicomFileTestUtil.h"

#include "image/MCImage.h"
#include "series/CDicomFrame.h"
#include "series/CDicomSeries.h"

#include <gtest/gtest.h>

using namespace dicomfile_test;

TEST(CRoiArea, NonSquarePixelsKeepTheirPhysicalArea)
{
    TempDir dir;
    // An 8 x 8 matrix of 0.5 x 1.0 mm pixels covers 32 mm² whichever axis is the long one.
    const struct
    {
        const char* name;
        const char* spacing; // row spacing \ column spacing
        unsigned width, height;
    } cases[] = {
        {"tall", "1.0\\0.5", 8, 16},
        {"wide", "0.5\\1.0", 16, 8},
        {"square", "0.5\\0.5", 8, 8},
    };
    for (const auto& c : cases)
    {
        const std::string extra = std::string("(0008,0060) CS [CT]\n(0028,0030) DS [") + c.spacing + "]\n";
        CStringA path(
            MakeDicom(dir, c.name, GreyLines(8, 8, 16, 12, 0) + extra, Words(std::vector<int>(64, 100))).c_str());
        CDicomSeries series;
        ASSERT_TRUE(series.OpenFile(path)) << c.name << " " << series.GetLastMessage();
        MCImage* image = series.GetFrame()->GetImage();
        ASSERT_NE(image, nullptr);
        ASSERT_EQ(image->GetWidth(), c.width) << c.name;
        ASSERT_EQ(image->GetHeight(), c.height) << c.name;
        const double stored = c.name == std::string("square") ? 8 * 8 * 0.25 : 8 * 8 * 0.5; // mm²
        // The whole image (the rectangle's right and bottom are inside), then its left half.
        series.CreateRoi(0, 0, static_cast<int>(c.width) - 1, static_cast<int>(c.height) - 1, CPoint(0, 0), true);
        series.CreateRoi(0, 0, static_cast<int>(c.width) / 2 - 1, static_cast<int>(c.height) - 1, CPoint(0, 0), true);
        ASSERT_EQ(series.GetRoiCount(), 2u) << c.name;
        EXPECT_EQ(series.GetRoi(0UL)->GetROIVoxelCount(), c.width * c.height) << c.name;
        EXPECT_NEAR(series.GetRoi(0UL)->GetROIArea(), stored / 100, 1e-12) << c.name;
        EXPECT_NEAR(series.GetRoi(1UL)->GetROIArea(), stored / 200, 1e-12) << c.name;
    }
}
