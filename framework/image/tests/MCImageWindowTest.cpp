/*
 * Checks how an image's value range is computed, how a default window and the window limits follow
 * from that range, and how ApplyWindow rewrites pixels. The steps build on each other: the helpers
 * compute the range when they fill a 16- or 32-bit block, CalculateWindow derives centre and width
 * from it, and ApplyWindow stretches the range over the window.
 */
#include "image/MCImage.h"

#include "MCImageTestUtil.h"

#include <gtest/gtest.h>

using namespace imagetest;

namespace
{

struct RangeCase
{
    const char* name;
    int bits;
    bool bSigned;
    std::vector<int64_t> samples;
    int minimum, maximum;
};

} // namespace

TEST(MCImageWindowTest, ComputedRanges)
{
    // Unsigned samples that stay within 255 get the fixed range 0..255, while a single 256
    // switches to the true extremes, so {3, 256} gives 3..256. The signed cases expect their true
    // extremes.
    const RangeCase cases[] = {
        {"unsigned 16 below 255", 16, false, {3, 200}, 0, 255},
        {"unsigned 16 up to 255", 16, false, {3, 255}, 0, 255},
        {"unsigned 16 above 255", 16, false, {3, 256}, 3, 256},
        {"signed 16", 16, true, {-1024, 3071, 0}, -1024, 3071},
        {"unsigned 32 below 255", 32, false, {3, 254}, 0, 255},
        {"unsigned 32 wide", 32, false, {300, 100000}, 300, 100000},
        {"signed 32", 32, true, {-70000, 5}, -70000, 5},
    };
    for (const RangeCase& c : cases)
    {
        std::vector<int> s16(c.samples.begin(), c.samples.end());
        Block b = c.bits == 16 ? Gray16(static_cast<unsigned>(s16.size()), 1, s16, c.bSigned)
                               : Gray32(static_cast<unsigned>(c.samples.size()), 1, c.samples, c.bSigned);
        EXPECT_EQ(MCImage::GetMinValue(b.get()), c.minimum) << c.name;
        EXPECT_EQ(MCImage::GetMaxValue(b.get()), c.maximum) << c.name;
    }
    Block rgb = Rgb24(1, 1, {1, 2, 3});
    // The stale minimum 7 must be overwritten: a colour block gets 0..255 whatever its pixels
    // hold.
    MCImage::SetMinValue(rgb.get(), 7);
    MCImage::CalculateMinMaxValues(rgb.get());
    EXPECT_EQ(MCImage::GetMinValue(rgb.get()), 0);
    EXPECT_EQ(MCImage::GetMaxValue(rgb.get()), 255);
}

TEST(MCImageWindowTest, WindowFromRangeAndLimits)
{
    // The centre is (-1024 + 3071) / 2 = 1023.5, rounded up to 1024, and the width counts both
    // ends: 3071 + 1024 + 1 = 4096.
    Block b = Gray16(3, 1, {-1024, 3071, 5}, true);
    MCImage::CalculateWindow(b.get());
    EXPECT_EQ(MCImage::GetWindowCenter(b.get()), 1024);
    EXPECT_EQ(MCImage::GetWindowWidth(b.get()), 4096u);

    Block b8 = Gray8(1, 1, {9});
    MCImage::CalculateWindow(b8.get());
    EXPECT_EQ(MCImage::GetWindowCenter(b8.get()), 128);
    EXPECT_EQ(MCImage::GetWindowWidth(b8.get()), 256u);

    Block r = Gray16(2, 1, {0, 4095});
    // The widest window is 2 * 4095 + 1 = 8191, about twice the range, while the centre stays
    // within 0..4095.
    EXPECT_EQ(MCImage::GetMaxWindowWidth(r.get()), 8191u);
    EXPECT_EQ(MCImage::GetMaxWindowCenter(r.get()), 4095);
    EXPECT_EQ(MCImage::GetMinWindowCenter(r.get()), 0);
    EXPECT_EQ(MCImage::GetMinWindowWidth(r.get()), 1u);
    // Without a block the limits fall back to 1 and 0.
    MCImage none;
    EXPECT_EQ(none.GetMaxWindowWidth(), 1u);
    EXPECT_EQ(none.GetMinWindowCenter(), 0);
}

TEST(MCImageWindowTest, ApplyWindow)
{
    std::vector<uint8_t> ramp;
    for (int i = 0; i < 16; ++i)
        ramp.push_back(static_cast<uint8_t>(i * 17));
    Block b = Gray8(4, 4, ramp);
    MCImage::SetWindow(b.get(), 127, 256);
    std::unique_ptr<MCImage> image = Own(b.get());
    image->ApplyWindow();
    EXPECT_EQ(Bits(image->GetImage()), ramp);

    // The window comes from the own block, the range from the windowed block.
    MCImage owner;
    Block windowOwner = Gray16(1, 1, {0});
    owner.CreateImage(windowOwner.get());
    owner.SetWindow(50, 100);
    Block g = Gray16(4, 1, {0, 1, 500, 1000});
    owner.ApplyWindow(g.get());
    // low 1, high 101: 0 -> 1, 500 -> 1 + 500/1000*100 = 51, 1000 -> 101.
    EXPECT_EQ(Samples16(g.get()), std::vector<int64_t>({1, 1, 51, 101}));

    // A 32-bit grey image with a range far wider than any table still windows.
    Block wide = Gray32(3, 1, {-2000000000, 0, 2000000000}, true);
    MCImage wideOwner;
    wideOwner.CreateImage(wide.get());
    wideOwner.SetWindow(0, 1000);
    wideOwner.ApplyWindow(wide.get());
    // Low is -499 and high 501; the middle of the range lands on -499 + 0.5 * 1000 = 1.
    EXPECT_EQ(Samples32(wide.get()), std::vector<int64_t>({-499, 1, 501}));

    Block colour = Gray8(1, 1, {5});
    // One changed palette entry is enough for ApplyWindow to leave the pixel indices alone.
    MCImage::GetImagePalette(colour.get())[5].rgbRed = 99;
    owner.ApplyWindow(colour.get());
    EXPECT_EQ(Bits(colour.get()), std::vector<uint8_t>({5}));
}
