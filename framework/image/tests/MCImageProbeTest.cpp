/*
 * Checks the calls that read an image without changing its pixels: threshold masks, values at a
 * point or around it, and the display colour of a value. A mask has one byte per pixel, 255 for a
 * hit and 0 otherwise, and the accepted range is given directly, taken from a seed pixel or
 * measured over a region. The region forms also write the seed, and for grey images the deviation,
 * into variables of the caller, so the checks on those must follow the call they belong to.
 */
#include "image/MCImage.h"
#include "image/MCRegion.h"

#include "MCImageTestUtil.h"

#include <gtest/gtest.h>

using namespace imagetest;

namespace
{

// Owns a mask buffer and releases it with free. The buffer carries no length, so the creator must
// pass the pixel count of the image. Don't copy a Mask: both copies would free the same buffer.
struct Mask
{
    unsigned char* data;
    size_t size;
    ~Mask() { std::free(data); }
    std::vector<uint8_t> Bytes() const
    {
        // A null buffer becomes an empty vector, so a refused call shows up as a failed comparison
        // and not as a crash.
        return data ? std::vector<uint8_t>(data, data + size) : std::vector<uint8_t>();
    }
};

} // namespace

TEST(MCImageThresholdTest, ValueColourAndRangeTests)
{
    MCImage image;
    Block g16 = Gray16(4, 1, {5, 6, 4, 5});
    Mask exact{image.GetThresholdedRawData(g16.get(), 5, 0, 0, 0, 0), 4};
    EXPECT_EQ(exact.Bytes(), std::vector<uint8_t>({255, 0, 0, 255}));

    Block rgb = Rgb24(3, 1, {240, 13, 0, 239, 0, 0, 255, 14, 0});
    // The tolerance applies to each channel separately and includes its limit. The first pixel is
    // off by exactly 10 in red and green and passes; 239 misses red by 11 and 14 misses green by
    // 11.
    Mask near{image.GetThresholdedRawData(rgb.get(), 0, 250, 3, 0, 10), 3};
    EXPECT_EQ(near.Bytes(), std::vector<uint8_t>({255, 0, 0}));

    // An 8-bit grey block compares its palette colour; the value plays no part.
    Block g8 = Gray8(2, 1, {50, 60});
    Mask grey8{image.GetThresholdedRawData(g8.get(), 60, 50, 50, 50, 0), 2};
    EXPECT_EQ(grey8.Bytes(), std::vector<uint8_t>({255, 0}));

    Block u32 = Gray32(4, 1, {0, 15, 16, 5});
    // The lower bound is 5 - 10 = -5. Computed without a sign it would wrap to a huge number and
    // reject the 0 and the 5.
    Mask low32{image.GetThresholdedRawData(u32.get(), 5, 0, 0, 0, 10), 4};
    EXPECT_EQ(low32.Bytes(), std::vector<uint8_t>({255, 255, 0, 255}));

    // Bounds outside 0 to 255 are kept as they are. Cut to a byte, 300 would become 44 and -20
    // would become 236, and no pixel would match.
    Mask wide{image.GetThresholdedRawData(rgb.get(), -20, 300), 3};
    EXPECT_EQ(wide.Bytes(), std::vector<uint8_t>({255, 255, 255}));
    Block s16 = Gray16(3, 1, {-20, 0, 301}, true);
    Mask range{image.GetThresholdedRawData(s16.get(), -20, 300), 3};
    EXPECT_EQ(range.Bytes(), std::vector<uint8_t>({255, 255, 0}));

    // The seed at (1, 0) holds 6, so with a tolerance of 1 the range is 5 to 7. The last 5 counts
    // although a 4 separates it from the seed: the mask tests values, not connection.
    Mask seeded{image.GetThresholdedRawData(g16.get(), CPoint(1, 0), 1), 4};
    EXPECT_EQ(seeded.Bytes(), std::vector<uint8_t>({255, 255, 0, 255}));
    // A seed outside the image has no value to start from, and x = 4 is already one past the last
    // column.
    EXPECT_EQ(image.GetThresholdedRawData(g16.get(), CPoint(-1, 0), 1), nullptr);
    EXPECT_EQ(image.GetThresholdedRawData(g16.get(), CPoint(4, 0), 1), nullptr);
    // The cast selects the overload that takes a block.
    EXPECT_EQ(image.GetThresholdedRawData(static_cast<unsigned char*>(nullptr), 0, 1), nullptr);
}

TEST(MCImageThresholdTest, RegionSeedAndColourRanges)
{
    // A filled 5 x 5 square from (2, 2) to (6, 6) in a 9 x 9 colour image whose red channel
    // counts the pixels.
    std::vector<uint8_t> px;
    for (int i = 0; i < 81; ++i)
        px.insert(px.end(), {static_cast<uint8_t>(i), 7, 7});
    Block rgb = Rgb24(9, 9, px);
    std::unique_ptr<MCImage> image = Own(rgb.get());
    MCRegion region(9, 9);
    CRect square(2, 2, 6, 6);
    region.NewRegion(square);
    CPoint seed;
    // The seed is one pixel in from the region's top left corner, and the range covers the
    // region's pixels up to it in row order. The mask is then made for the whole image, so pixels
    // 25 to 28 are set though they lie outside the square.
    Mask mask{image->GetThresholdedRawData(&region, seed), 81};
    EXPECT_EQ(seed.x, 3);
    EXPECT_EQ(seed.y, 3);
    // Red ranges over the pixels (2, 2) to (6, 2), (2, 3) and (3, 3): 20 to 30.
    std::vector<uint8_t> bytes = mask.Bytes();
    for (int i = 0; i < 81; ++i)
        EXPECT_EQ(bytes[static_cast<size_t>(i)], i >= 20 && i <= 30 ? 255 : 0) << i;

    double deviation = -1;
    // A colour image still yields a buffer, but no deviation is written, so the -1 set before the
    // call remains.
    Mask colourSd{image->GetSDThresholdedRawData(&region, seed, deviation), 81};
    EXPECT_EQ(deviation, -1);
    EXPECT_EQ(image->GetSDThresholdedRawData(nullptr, seed, deviation), nullptr);

    // Without a region a grey image uses its stored range and ends at the last pixel.
    Block g16 = Gray16(3, 2, {300, 400, 500, 600, 700, 800});
    std::unique_ptr<MCImage> grey = Own(g16.get());
    // The stored range runs from 300 to 800 and so accepts all six pixels.
    Mask all{grey->GetThresholdedRawData(static_cast<MCRegion*>(nullptr), seed), 6};
    EXPECT_EQ(all.Bytes(), std::vector<uint8_t>(6, 255));
    EXPECT_EQ(seed.x, 2);
    EXPECT_EQ(seed.y, 1);
}

TEST(MCImageThresholdTest, DeviationTest)
{
    // 8 x 8 images are too small for the test: nothing is cleared.
    std::vector<int> noisy(64);
    // The values stay below 500, inside the range 0 to 1000, so only the deviation test could
    // clear a pixel.
    for (int i = 0; i < 64; ++i)
        noisy[static_cast<size_t>(i)] = (i * 37) % 500;
    std::unique_ptr<MCImage> small = Own(Gray16(8, 8, noisy).get());
    Mask kept{small->GetSDThresholdedRawData(0, 1000, 0.0), 64};
    EXPECT_EQ(kept.Bytes(), std::vector<uint8_t>(64, 255));

    // 9 x 9: the only candidate is (4, 4); with s = 0 it is cleared when its window varies.
    std::vector<int> flat(81, 100);
    // Pixel (0, 0) is four columns and four rows from (4, 4), just inside its 9 x 9 window. The
    // 900 is itself within 0 to 1000, so its own mask byte stays set.
    flat[0] = 900;
    std::unique_ptr<MCImage> varied = Own(Gray16(9, 9, flat).get());
    Mask cleared{varied->GetSDThresholdedRawData(0, 1000, 0.0), 81};
    std::vector<uint8_t> expected(81, 255);
    expected[4 * 9 + 4] = 0;
    EXPECT_EQ(cleared.Bytes(), expected);
    // One 900 among eighty 100s deviates by about 88, far below the allowed 1000.
    Mask tolerant{varied->GetSDThresholdedRawData(0, 1000, 1000.0), 81};
    EXPECT_EQ(tolerant.Bytes(), std::vector<uint8_t>(81, 255));

    MCRegion region(9, 9);
    CRect inner(1, 1, 7, 7);
    region.NewRegion(inner);
    CPoint seed;
    double deviation = -1;
    // The pixels inside this region are all 100 and the 900 lies outside it, so a deviation above
    // 0 shows that the measurement reaches beyond the region.
    Mask fromRegion{varied->GetSDThresholdedRawData(&region, seed, deviation), 81};
    EXPECT_EQ(seed.x, 2);
    EXPECT_EQ(seed.y, 2);
    EXPECT_GT(deviation, 0);
}

TEST(MCImagePixelTest, PlainReadOut)
{
    // Starting from 9 proves that a refused read still writes its outputs, setting all four to 0.
    int value = 9;
    unsigned char r = 9, g = 9, b = 9;
    Block s16 = Gray16(1, 1, {-1024}, true);
    EXPECT_FALSE(MCImage::GetPixelValue(s16.get(), -1, 0, value, r, g, b));
    EXPECT_EQ(value + r + g + b, 0);
    MCImage::GetPixelValue(s16.get(), 0, 0, value, r, g, b);
    EXPECT_EQ(value, -1024);
    // The stored bits stay the same and only their reading changes: 65536 - 1024 = 64512.
    MCImage::SetSigned(s16.get(), false);
    MCImage::GetPixelValue(s16.get(), 0, 0, value, r, g, b);
    EXPECT_EQ(value, 64512);

    // Index 150 is past the 100 palette entries and is held at the last one, so both the value and
    // the colour come from entry 99.
    std::vector<short> px = {150};
    std::vector<unsigned char> reds(100), greens(100, 1), blues(100, 2);
    reds[99] = 77;
    MCImage pal(px.data(), 1u, 1u, false, 100u, reds.data(), greens.data(), blues.data());
    EXPECT_TRUE(pal.GetPixelValue(0, 0, value, r, g, b));
    EXPECT_EQ(value, 99);
    EXPECT_EQ(r, 77);

    Block rgb = Rgb24(1, 1, {255, 0, 0});
    EXPECT_TRUE(MCImage::GetPixelValue(rgb.get(), 0, 0, value, r, g, b));
    // A colour pixel reports its luminance as the value: 0.299 * 255 = 76.2, so 76.
    EXPECT_EQ(value, 76);
    EXPECT_EQ(r, 255);
    Block g32 = Gray32(1, 1, {-5}, true);
    MCImage::GetPixelValue(g32.get(), 0, 0, value, r, g, b);
    EXPECT_EQ(value, -5);
    MCImage none;
    EXPECT_FALSE(none.GetPixelValue(0, 0, value, r, g, b));
}

TEST(MCImagePixelTest, NeighbourhoodReadOut)
{
    struct Case
    {
        std::vector<int> samples; // 2 x 2, signed
        int statistic;
        int expected;
    };
    // Statistic 1 gives the smallest sample and 4 the largest; a search for the largest that began
    // at 0 would never find -5. The samples for 2 and 3 average -3.5 and 2.5, and the integers
    // expected are -3 and 3. With the unlisted 9 the result is 8, the sample at (0, 0) itself.
    const Case cases[] = {
        {{1, 2, 3, 4}, 3, 3},      {{-3, -4, -3, -4}, 2, -3}, {{-3, 5, 5, 5}, 1, -3},
        {{-5, -7, -7, -7}, 4, -5}, {{8, 1, 1, 1}, 9, 8},
    };
    for (const Case& c : cases)
    {
        Block s16 = Gray16(2, 2, c.samples, true);
        int value;
        unsigned char r, g, b;
        MCImage::GetPixelValue(s16.get(), 0, 0, 1, c.statistic, value, r, g, b);
        EXPECT_EQ(value, c.expected) << c.statistic;
    }
    // Radius 1 at a corner uses the four pixels in the image; channels reduce separately.
    Block rgb = Rgb24(3, 3, {10, 200, 3,  20, 100, 3,  99, 99, 99, 30, 50, 3,  40, 60,
                             1,  99,  99, 99, 99,  99, 99, 99, 99, 99, 99, 99, 99});
    int value;
    unsigned char r, g, b;
    EXPECT_TRUE(MCImage::GetPixelValue(rgb.get(), 0, 0, 1, 1, value, r, g, b));
    EXPECT_EQ(std::vector<int>({r, g, b}), std::vector<int>({10, 50, 1}));
    // The value is the luminance of the reduced channels, 0.299 * 10 + 0.587 * 50 + 0.114 * 1 =
    // 32.4. No single pixel has that colour; the darkest of the four would give 38.
    EXPECT_EQ(value, 32);
}

TEST(MCImagePixelTest, WindowOnColor)
{
    std::unique_ptr<MCImage> grey = Own(Gray8(1, 1, {0}).get());
    for (int v : {0, 77, 255})
        EXPECT_EQ(grey->WindowOnColor(v, 127, 256, 0, 255), v | (v << 8) | (v << 16));

    std::unique_ptr<MCImage> g32 = Own(Gray32(1, 1, {0}, true).get());
    // A value at the centre of the window becomes 127; with the inversion flag it becomes 255 -
    // 127 = 128.
    EXPECT_EQ(g32->WindowOnColor(40, 40, 400, -1000, 3000), 127 * 0x010101);
    g32->SetMono1(true);
    EXPECT_EQ(g32->WindowOnColor(40, 40, 400, -1000, 3000), 128 * 0x010101);

    std::unique_ptr<MCImage> rgb = Own(Rgb24(1, 1, {0, 0, 0}).get());
    // A centre one higher darkens each channel by 1, and 0 stays 0 instead of wrapping to 255.
    EXPECT_EQ(rgb->WindowOnColor(0 | (128 << 8) | (255 << 16), 128, 256, 0, 255), 0 | (127 << 8) | (254 << 16));

    Block colour8 = Gray8(1, 1, {0});
    // One coloured entry is enough to make the palette count as colour. Value 300 is then held at
    // index 255 and gives that entry's red.
    MCImage::GetImagePalette(colour8.get())[255] = tagINVRGBQUAD{255, 0, 0, 0};
    std::unique_ptr<MCImage> palette = Own(colour8.get());
    EXPECT_EQ(palette->WindowOnColor(300, 127, 256, 0, 255), 255);
    MCImage none;
    EXPECT_EQ(none.WindowOnColor(5, 127, 256, 0, 255), 0);
    // Without a block the value itself comes back, whereas an object without an image answers 0.
    EXPECT_EQ(none.WindowOnColor(static_cast<unsigned char*>(nullptr), 5, 127, 256, 0, 255), 5);
}
