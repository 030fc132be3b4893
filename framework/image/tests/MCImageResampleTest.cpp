/*
 * Checks scaling by nearest neighbour, bilinear and bicubic sampling on tiny images whose results
 * can be worked out by hand, then the calls that copy and scale in one step, and last the array
 * statistics. Resize takes the method as a number, but the kind of image can overrule it: samples
 * that are palette indexes are not blended. Static calls return a new block or nullptr, while a
 * failing member call leaves its object empty.
 */
#include "image/MCImage.h"

#include "MCImageTestUtil.h"

#include <gtest/gtest.h>

using namespace imagetest;

TEST(MCImageResampleTest, NearestAndBilinear)
{
    // sx = 0.5: target columns take source columns 0, 1, 1.
    Block g8 = Gray8(2, 2, {10, 20, 30, 40});
    // Rows follow the same rule: the middle target row falls at 0.5 and takes source row 1, so the
    // last two rows are equal.
    Block nearest(MCImage::NearestNeighbour(g8.get(), 3, 3));
    EXPECT_EQ(Bits(nearest.get()), std::vector<uint8_t>({10, 20, 20, 30, 40, 40, 30, 40, 40}));

    Block g16 = Gray16(2, 2, {0, 100, 0, 100});
    // The outer columns fall exactly on source columns and the middle one halfway between them: (0
    // + 100) / 2 = 50.
    Block bilinear(MCImage::BilinearInterpolation(g16.get(), 3, 2));
    EXPECT_EQ(Samples16(bilinear.get()), std::vector<int64_t>({0, 50, 100, 0, 50, 100}));
    // Two neighbours are needed each way: a source one row high and a target one column wide are
    // both refused.
    EXPECT_EQ(MCImage::BilinearInterpolation(Gray16(2, 1, {0, 1}).get(), 3, 3), nullptr);
    EXPECT_EQ(MCImage::BilinearInterpolation(g16.get(), 1, 3), nullptr);

    // Grey 8-bit interpolates through colour and comes back grey, window kept.
    MCImage::SetWindow(g8.get(), 99, 77);
    Block grey(MCImage::BilinearInterpolation(g8.get(), 3, 2));
    EXPECT_EQ(MCImage::GetImageBitCount(grey.get()), 8u);
    EXPECT_EQ(Bits(grey.get()), std::vector<uint8_t>({10, 15, 20, 30, 35, 40}));
    EXPECT_EQ(MCImage::GetWindowCenter(grey.get()), 99);

    Block rgb = Rgb24(2, 2, {0, 10, 255, 100, 20, 255, 0, 10, 255, 100, 20, 255});
    // Each channel is blended by itself, and an even 255 must stay 255 without losing a step to
    // rounding.
    Block colour(MCImage::BilinearInterpolation(rgb.get(), 3, 2));
    EXPECT_EQ(Bits(colour.get()),
              std::vector<uint8_t>({0, 10, 255, 50, 15, 255, 100, 20, 255, 0, 10, 255, 50, 15, 255, 100, 20, 255}));

    // Signed samples interpolate as numbers and the result keeps the flags.
    Block s16 = Gray16(2, 2, {-100, 100, -100, 100}, true);
    MCImage::SetMono1(s16.get(), true);
    // Read without a sign, -100 would be 65436 and the middle would come out as 32768 instead of
    // 0.
    Block signedResult(MCImage::Resize(s16.get(), 3, 2, 1));
    EXPECT_EQ(Samples16(signedResult.get()), std::vector<int64_t>({-100, 0, 100, -100, 0, 100}));
    EXPECT_TRUE(MCImage::IsMono1(signedResult.get()));
    EXPECT_EQ(MCImage::GetMinValue(signedResult.get()), -100);
}

TEST(MCImageResampleTest, BicubicAndPaletteImages)
{
    // Interior constant; the first row and column lose a sixth of their weight.
    Block flat = Gray8(4, 4, std::vector<uint8_t>(16, 120));
    Block cubic(MCImage::BicubicInterpolation(flat.get(), 4, 4));
    std::vector<uint8_t> s = Bits(cubic.get());
    EXPECT_EQ(s[5], 120);
    EXPECT_EQ(s[10], 120);
    // One edge leaves 120 * 5 / 6 = 100; the corner lies on two edges and keeps 120 * 25 / 36 =
    // 83.
    EXPECT_EQ(s[1], 100);
    EXPECT_EQ(s[0], 83);
    // The stored range bounds the result: a flat 32-bit grey image stays flat.
    Block g32 = Gray32(4, 4, std::vector<int64_t>(16, 1000));
    // Without that bound the corner would drop to 1000 * 25 / 36 = 694.
    Block cubic32(MCImage::BicubicInterpolation(g32.get(), 4, 4));
    EXPECT_EQ(MCImage::GetFileMode(cubic32.get()), 6u);
    EXPECT_EQ(Samples32(cubic32.get()), std::vector<int64_t>(16, 1000));

    std::vector<short> px = {0, 1, 1, 0};
    unsigned char r[2] = {255, 0}, g[2] = {0, 0}, b[2] = {0, 255};
    MCImage pal(px.data(), 2u, 2u, false, 2u, r, g, b);
    // The samples are palette indexes, so mixing them would mix entry numbers and not colours. The
    // bicubic call therefore picks nearest samples and carries the palette over.
    Block resized(MCImage::BicubicInterpolation(pal.GetImage(), 3, 3));
    EXPECT_EQ(Samples16(resized.get()), std::vector<int64_t>({0, 1, 1, 1, 0, 0, 1, 0, 0}));
    EXPECT_EQ(MCImage::GetPaletteSize(resized.get()), 2u);
    EXPECT_EQ(MCImage::GetImagePalette(resized.get())[1].rgbBlue, 255);

    Block colour8 = Gray8(2, 2, {1, 2, 3, 4});
    // Changing one entry to a colour turns the grey image into a palette image, so method 2 also
    // falls back to nearest samples.
    MCImage::GetImagePalette(colour8.get())[2] = tagINVRGBQUAD{9, 9, 0, 0};
    Block nearest(MCImage::Resize(colour8.get(), 3, 3, 2));
    EXPECT_EQ(Bits(nearest.get()), std::vector<uint8_t>({1, 2, 2, 3, 4, 4, 3, 4, 4}));
    EXPECT_EQ(MCImage::GetImagePalette(nearest.get())[2].rgbRed, 9);

    Block rgba = Rgba32(2, 2, {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255});
    Block bright(MCImage::BicubicInterpolation(rgba.get(), 3, 3));
    // Every pixel of a 2 x 2 source is a border pixel: (46 / 48)^2 of 255.
    EXPECT_EQ(Bits(bright.get())[4 * 4], 234);
}

TEST(MCImageResampleTest, MemberFormsAndSizedCopies)
{
    std::unique_ptr<MCImage> image = Own(Gray16(2, 2, {0, 100, 0, 100}).get());
    // Method 3 does not exist. The call fails and the image held before is gone.
    EXPECT_FALSE(image->Resize(4, 4, 3));
    EXPECT_EQ(image->GetImage(), nullptr);
    EXPECT_EQ(image->GetImageSize(), 0u);

    Block src = Gray16(2, 2, {0, 300, 0, 300});
    MCImage target;
    EXPECT_TRUE(target.CreateImage(src.get(), 3, 3, 0));
    EXPECT_EQ(target.GetWidth(), 3u);
    Block colour(target.GetColorImage(4, 4, 1));
    EXPECT_EQ(MCImage::GetImageBitCount(colour.get()), 24u);
    EXPECT_EQ(MCImage::GetWidth(colour.get()), 4u);
    Block mono(MCImage::GetMonoImage(Rgb24(2, 2, {255, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0, 0}).get(), 2, 3, 0));
    // The first pixel is pure red, whose luminance is 0.299 * 255 = 76.
    EXPECT_EQ(Bits(mono.get())[0], 76);
    // The return value is the size of the new block in bytes, and 0 means failure. The failing
    // call below also discards the image made here.
    unsigned int size = target.CreateMonoImage(src.get(), 5, 5, 1);
    EXPECT_EQ(size, target.GetImageSize());
    EXPECT_EQ(target.GetWidth(), 5u);
    EXPECT_EQ(target.CreateColorImage(nullptr, 5, 5, 1), 0u);
    EXPECT_EQ(target.GetImage(), nullptr);
}

TEST(MCImageValuesTest, Reductions)
{
    int negatives[3] = {-5, -3, -9};
    EXPECT_EQ(MCImage::Maximum(negatives, 3), -3);
    EXPECT_EQ(MCImage::Minimum(negatives, 3), -9);
    // With nothing to reduce, the start value comes back: the largest float for a minimum, its
    // negative for a maximum. Callers must check the count themselves.
    EXPECT_EQ(MCImage::Minimum(negatives, 0), 3.4028234663852886e38);
    EXPECT_EQ(MCImage::Maximum(negatives, -1), -3.4028234663852886e38);
    int four[4] = {4, 1, 3, 2};
    // Sorted, the values are 1, 2, 3, 4; for an even count the upper of the two middle ones is
    // taken. The caller's array keeps its order.
    EXPECT_EQ(MCImage::Median(four, 4), 3);
    EXPECT_EQ(four[0], 4);
    int one[1] = {5};
    EXPECT_EQ(MCImage::Median(one, 1), 5);
    EXPECT_EQ(MCImage::Median(one, 0), 0);
    int withZero[3] = {2, 0, 4};
    // A zero among the values gives 0 instead of a division by zero.
    EXPECT_EQ(MCImage::HarmonicMean(withZero, 3), 0);
    int pair[2] = {2, 8};
    EXPECT_DOUBLE_EQ(MCImage::GeometricMean(pair, 2), 4);
    EXPECT_DOUBLE_EQ(MCImage::ArithmeticMean(pair, 2), 5);
    // 2 / (1/2 + 1/8) = 3.2.
    EXPECT_DOUBLE_EQ(MCImage::HarmonicMean(pair, 2), 3.2);
    int sides[2] = {3, 4};
    EXPECT_DOUBLE_EQ(MCImage::VectorLength(sides, 2), 5);
    short values[4] = {3, -1, 2, -7};
    MCImage::Sort(values, 4);
    EXPECT_EQ(std::vector<short>(values, values + 4), std::vector<short>({-7, -1, 2, 3}));
}
