/*
 * Feeds small hand-made pixel blocks to MCImage's converters and compares the depth, file mode and
 * sample bytes that come back with worked-out values. The table-driven tests describe each
 * conversion as a Case, and RunCase executes it, takes ownership of the new block and does the
 * common checks. Conversions that read a window from their own object go through one static
 * MCImage, whose window is replaced on each request, so a result has to be made before the next
 * window is asked for. The windowing tests at the end compare whole images with a plain per-pixel
 * formula instead of listed bytes.
 */
#include "image/MCImage.h"

#include "MCImageTestUtil.h"

#include <functional>

#include <gtest/gtest.h>

using namespace imagetest;

namespace
{

// One row of a conversion table: run makes the block, and the other fields say what RunCase must
// find in it.
struct Case
{
    const char* name;
    std::function<unsigned char*()> run; // returns a block the case owns
    unsigned bits;
    // In these tables grey results have mode 0 at 8 bits and 2 at 16, palette results 1 and 3,
    // 24-bit images 4 and 32-bit images 5. The colour-model encodings expect 0 at 24 and 32 bits.
    unsigned mode;
    std::vector<uint8_t> bytes;
};

// Spells expected 16-bit samples as the bytes they occupy in a block, low byte first: 1000 is
// 0x03E8 and becomes E8 03.
std::vector<uint8_t> Le16(std::vector<int> v)
{
    std::vector<uint8_t> out;
    for (int x : v)
    {
        out.push_back(static_cast<uint8_t>(x & 0xFF));
        out.push_back(static_cast<uint8_t>((x >> 8) & 0xFF));
    }
    return out;
}

// An object whose own block only supplies the window of the 16-bit conversions.
MCImage& WindowOwner(int center, unsigned width)
{
    // Static, so the reference stays valid after the return. A second call changes the window of
    // the same object, which also affects a reference kept from the first call.
    static MCImage owner;
    Block b = Gray16(1, 1, {0});
    // The window has to be in the block before CreateImage receives it, since the conversions look
    // at the object's block and not at b.
    MCImage::SetWindow(b.get(), center, width);
    owner.CreateImage(b.get());
    return owner;
}

// Adapts a member conversion, which changes its image in place, to the block-returning form a Case
// needs.
unsigned char* Member(Block source, const std::function<void(MCImage&)>& op)
{
    std::unique_ptr<MCImage> image = Own(source.get());
    op(*image);
    // The image is destroyed when this function returns, so the caller gets a copy that it must
    // free.
    return MCImage::CopyImage(image->GetImage());
}

// Runs a case and checks the block it made; the block is handed back for further checks.
Block RunCase(const Case& c)
{
    // Block takes over the raw pointer here, so the result is released on each path, including the
    // early return.
    Block result(c.run());
    // A missing block is reported under the case's name and returned as null. The failure is not
    // fatal, so the remaining cases still run, but callers must test the result before reading it.
    if (result == nullptr)
    {
        ADD_FAILURE() << c.name << ": no block";
        return result;
    }
    EXPECT_EQ(MCImage::GetImageBitCount(result.get()), c.bits) << c.name;
    EXPECT_EQ(MCImage::GetFileMode(result.get()), c.mode) << c.name;
    EXPECT_EQ(Bits(result.get()), c.bytes) << c.name;
    return result;
}

} // namespace

TEST(MCImageConvertTest, BitDepthConverters)
{
    // Each source is a temporary inside the lambda's full expression. It lives until the converter
    // has returned, which is what makes passing its get() pointer valid.
    const Case cases[] = {
        {"24-bit member to 8 bits is a grey 24-bit image",
         [] {
             // The weighted sum 0.299*0 + 0.587*80 + 0.114*110 is 59.5, which is rounded up to 60
             // here. The conversion to 16 bits further down cuts the same sum to 59.
             return Member(Rgb24(1, 1, {0, 80, 110}), [](MCImage& m) { m.ConvertTo8Bit(); });
         },
         24,
         4,
         {60, 60, 60}},
        {"24-bit block to 8 bits is a palette image",
         [] {
             // Two colours fit a palette exactly and are numbered in ascending red, green, blue
             // order, so (9,9,9) gets index 0 and (200,1,1) index 1.
             return MCImage::Convert24To8Bit(Rgb24(2, 1, {9, 9, 9, 200, 1, 1}).get());
         },
         8,
         1,
         {0, 1}},
        {"32-bit grey to 24 bits stretches its range",
         [] {
             // The block's range 0..1000 is mapped to 0..255, so 500 gives 127.5 and rounds to
             // 128.
             return Member(Gray32(3, 1, {0, 1000, 500}), [](MCImage& m) { m.ConvertTo24Bit(); });
         },
         24,
         4,
         {0, 0, 0, 255, 255, 255, 128, 128, 128}},
        {"16 to 8 bits through the own window",
         [] {
             // Centre 40 and width 80 give the bounds 40 - 40 + 1 = 1 and 40 + 40 = 80. The sample
             // 40 becomes 39 / 79 * 255 = 125.9, rounded to 126, and 0 lies below the window and
             // is clamped to 0.
             return WindowOwner(40, 80).Convert16To8Bit(Gray16(4, 1, {1, 80, 40, 0}).get());
         },
         8,
         0,
         {0, 255, 126, 0}},
        {"signed 16 to 8 bits",
         [] {
             // Centre 0 and width 100 give the bounds -49 and 50, so the two samples sit exactly
             // on the ends of the ramp.
             return WindowOwner(0, 100).Convert16To8Bit(Gray16(2, 1, {-49, 50}, true).get());
         },
         8,
         0,
         {0, 255}},
        // Without an own block the bounds are 1 and 0: the divisor is -1.
        {"16 to 8 bits without an own block",
         [] {
             // Sample 0 gives (0 - 1) / -1 * 255 = 255, while 5 gives a negative result that is
             // clamped to 0: the ramp runs backwards.
             return MCImage().Convert16To8Bit(Gray16(2, 1, {0, 5}).get());
         },
         8,
         0,
         {255, 0}},
        {"16-bit to 16 bits rescaled",
         [] {
             // 255 maps to the upper limit 1000, and 128 gives 128 / 255 * 1000 = 501.96, which is
             // cut to 501 rather than rounded.
             return Member(Gray8(2, 1, {255, 128}), [](MCImage& m) { m.ConvertTo16Bit(0, 1000); });
         },
         16, 2, Le16({1000, 501})},
        {"8-bit grey to 16 bits keeps values",
         [] {
             return MCImage::Convert8To16Bit(Gray8(3, 1, {0, 7, 255}).get());
         },
         16, 2, Le16({0, 7, 255})},
        {"16-bit of one value to 24 bits is black",
         [] {
             return MCImage::Convert16To24Bit(Gray16(2, 1, {700, 700}).get());
         },
         24,
         4,
         {0, 0, 0, 0, 0, 0}},
        {"32-bit grey of one value to 24 bits is black",
         [] { return MCImage::ConvertMono32To24Bit(Gray32(1, 1, {70000}).get()); },
         24,
         4,
         {0, 0, 0}},
        {"16-bit to 24 bits stretches the stored range",
         [] {
             return MCImage::Convert16To24Bit(Gray16(3, 1, {300, 1300, 800}).get());
         },
         24,
         4,
         {0, 0, 0, 255, 255, 255, 128, 128, 128}},
        {"video frame to 24 bits",
         [] {
             // The first and third bytes of the pixel change places and the fourth is dropped,
             // unlike the plain 32 to 24-bit conversion in the next case.
             return MCImage::ConvertVideo32To24Bit(Rgba32(1, 1, {10, 20, 30, 255}).get());
         },
         24,
         4,
         {30, 20, 10}},
        {"32 to 24 bits drops alpha",
         [] {
             return MCImage::Convert32To24Bit(Rgba32(1, 1, {10, 20, 30, 255}).get());
         },
         24,
         4,
         {10, 20, 30}},
        {"24 to 32 bits with alpha 0",
         [] {
             return MCImage::Convert24To32Bit(Rgb24(1, 1, {1, 2, 3}).get());
         },
         32,
         5,
         {1, 2, 3, 0}},
        {"8 to 32 bits takes the whole palette entry",
         []
         {
             Block b = Gray8(1, 1, {4});
             // Entry 4 is the one the single pixel points at. Its four distinct bytes show that
             // the fourth is carried over too, instead of being set to 0.
             MCImage::GetImagePalette(b.get())[4] = tagINVRGBQUAD{9, 8, 7, 6};
             return MCImage::Convert8To32Bit(b.get());
         },
         32,
         5,
         {9, 8, 7, 6}},
        {"16 to 32 bits grey through the own window",
         [] { return WindowOwner(40, 80).Convert16To32Bit(Gray16(1, 1, {80}).get()); },
         32,
         5,
         {255, 255, 255, 0}},
        {"24 to 16 bits is the luminance",
         [] {
             return MCImage::Convert24To16Bit(Rgb24(1, 1, {0, 80, 110}).get());
         },
         16, 2, Le16({59})},
        {"8-bit grey to 16-bit palette",
         [] {
             return MCImage::Convert8To16BitPalette(Gray8(2, 1, {3, 200}).get());
         },
         16, 3, Le16({3, 200})},
        {"16-bit grey to 16-bit palette through the own window",
         [] {
             // Window bounds 1 and 80 again: the samples become the palette indices 0 and 255, not
             // their own values.
             return WindowOwner(40, 80).Convert16To16BitPalette(Gray16(2, 1, {1, 80}).get());
         },
         16, 3, Le16({0, 255})},
        {"colour copies to grey",
         [] {
             // The three colour bytes take the luminance while the fourth byte, 9, passes through
             // unchanged.
             return MCImage::ConvertToMono(Rgba32(1, 1, {0, 80, 110, 9}).get());
         },
         32,
         5,
         {60, 60, 60, 9}},
        {"weighted grey",
         [] {
             // With explicit weights the result is 100 * 0.5 + 50 * 0.5 + 10 * 0 = 75.
             return MCImage::ConvertToMono(Rgb24(1, 1, {100, 50, 10}).get(), 0.5, 0.5, 0.0);
         },
         24,
         4,
         {75, 75, 75}},
    };
    for (const Case& c : cases)
        RunCase(c);
}

// Covers what the table cannot express: how palette indices are resolved, and which header fields
// change along with the pixels.
TEST(MCImageConvertTest, PaletteKindsAndHeaders)
{
    // Index 7 lies beyond the two-entry table built below, so this row also exercises an
    // out-of-range index.
    std::vector<short> px = {0, 1, 7};
    unsigned char r[2] = {255, 0}, g[2] = {0, 0}, b[2] = {0, 255};
    MCImage pal(px.data(), 3u, 1u, false, 2u, r, g, b);
    Block grey(MCImage::Convert16BitPaletteTo16Bit(pal.GetImage()));
    // Luminance of red 76, of blue 29; an index past the table takes its last entry, as
    // values past a palette's last mapped value do.
    EXPECT_EQ(Samples16(grey.get()), std::vector<int64_t>({76, 29, 29}));
    // Once the pixels are grey values the palette is gone, and the window 128/256 covers the 8-bit
    // luminance range.
    EXPECT_EQ(MCImage::GetPaletteSize(grey.get()), 0u);
    EXPECT_EQ(MCImage::GetMinValue(grey.get()), 0);
    EXPECT_EQ(MCImage::GetWindowCenter(grey.get()), 128);
    EXPECT_EQ(MCImage::GetWindowWidth(grey.get()), 256u);

    Block rgb(MCImage::Convert16To24Bit(pal.GetImage()));
    EXPECT_EQ(Bits(rgb.get()), std::vector<uint8_t>({255, 0, 0, 0, 0, 255, 0, 0, 255}));
    // A 16-bit palette source comes out of ConvertToMono at 8 bits, whereas
    // Convert16BitPaletteTo16Bit keeps 16 for the same grey values.
    Block mono(MCImage::ConvertToMono(pal.GetImage()));
    EXPECT_EQ(MCImage::GetImageBitCount(mono.get()), 8u);
    EXPECT_EQ(Bits(mono.get()), std::vector<uint8_t>({76, 29, 29}));
    // The source already has the wanted form, so the result must equal it over the whole block,
    // header and palette included.
    Block kept(pal.ConvertTo16BitPalette(pal.GetImage()));
    EXPECT_EQ(std::memcmp(kept.get(), pal.GetImage(), pal.GetImageSize()), 0);

    Block from8 = Gray8(1, 1, {1});
    Block p16(MCImage::Convert8To16BitPalette(from8.get()));
    EXPECT_EQ(MCImage::GetPaletteSize(p16.get()), 256u);
    // The 1024 bytes are the 256 palette entries of four bytes each, which count as part of the
    // info size.
    EXPECT_EQ(MCImage::GetImageInfoSize(p16.get()), 42u + 1024u);

    // One coloured entry is enough to need conversion: pixel 5 becomes the luminance of pure red,
    // 76, and pixel 6 keeps its value because its entry is already grey.
    Block colour8 = Gray8(2, 1, {5, 6});
    MCImage::GetImagePalette(colour8.get())[5] = tagINVRGBQUAD{255, 0, 0, 0};
    Block mono8(MCImage::ConvertToMono(colour8.get()));
    EXPECT_EQ(Bits(mono8.get()), std::vector<uint8_t>({76, 6}));
    EXPECT_FALSE(MCImage::IsColorImage(mono8.get()));

    // Dispatch without a block, and member forms keep the image on the unchanged depth.
    MCImage none;
    EXPECT_EQ(none.ConvertTo8Bit(), 0u);
    EXPECT_EQ(none.ConvertTo24Bit(), 0u);
    EXPECT_FALSE(none.ConvertTo16Bit(0, 1));
    std::unique_ptr<MCImage> g8 = Own(from8.get());
    // On success the member form returns the size of its image, so the 0 above means that there
    // was nothing to convert.
    EXPECT_EQ(g8->ConvertTo8Bit(), g8->GetImageSize());
}

// The single-depth converters treat a wrong depth or a null block as a programming error and
// abort, so each call runs in a child process as a death test.
TEST(MCImageConvertDeathTest, SingleConvertersCheckTheirDepth)
{
    Block b8 = Gray8(1, 1, {0});
    MCImage image;
    // The pattern is a regular expression matched against the assertion's output. Rewording the
    // asserted condition or renaming its parameter breaks the match, even if the check itself
    // still works.
    EXPECT_DEATH(image.Convert16To8Bit(b8.get()), "GetImageBitCount\\(lpImage\\) == 16");
    EXPECT_DEATH(MCImage::Convert8To24Bit(nullptr), "\\(lpImage\\), file MCImage\\.cpp");
    Block g16 = Gray16(1, 1, {0});
    EXPECT_DEATH(MCImage::Convert16BitPaletteTo16Bit(g16.get()), "IsPaletteColor\\(lpImage\\)");
    EXPECT_DEATH(MCImage::ColorToPalette(b8.get()),
                 "GetImageBitCount\\(lpImage\\) == 24 \\|\\| GetImageBitCount\\(lpImage\\) == 32");
}

// These encoders return raw samples in another colour model. The second argument picks the layout:
// 0 interleaves the components pixel by pixel, 1 stores one whole plane after another.
TEST(MCImageColourModelTest, EncodedSamples)
{
    // Captured by reference in some of the cases below, so it has to outlive the loop that runs
    // them.
    Block two = Rgb24(2, 1, {10, 20, 30, 40, 50, 60});
    const Case cases[] = {
        {"RGB planar", [&] { return MCImage::ConvertToRGB(two.get(), 1); }, 24, 0, {10, 40, 20, 50, 30, 60}},
        {"RGB interleaved", [&] { return MCImage::ConvertToRGB(two.get(), 0); }, 24, 0, {10, 20, 30, 40, 50, 60}},
        {"YBR full of white and black",
         [] {
             // Neutral colours have no chroma, so both chroma samples sit at the midpoint 128 and
             // only Y differs between white and black.
             return MCImage::ConvertToYBRFull(Rgb24(2, 1, {255, 255, 255, 0, 0, 0}).get(), 0);
         },
         24,
         0,
         {255, 128, 128, 0, 128, 128}},
        {"YBR ICT planar",
         [] {
             return MCImage::ConvertToYBRICT(Rgb24(2, 1, {255, 255, 255, 0, 0, 0}).get(), 1);
         },
         24,
         0,
         {255, 0, 128, 128, 128, 128}},
        {"CMYK",
         [] {
             // The complements are 55, 155 and 205. The smallest, 55, becomes K and is taken off
             // the others, leaving 0, 100 and 150.
             return MCImage::ConvertToCMYK(Rgb24(1, 1, {200, 100, 50}).get(), 0);
         },
         32,
         0,
         {0, 100, 150, 55}},
        {"ARGB",
         [] {
             return MCImage::ConvertToARGB(Rgba32(1, 1, {1, 2, 3, 4}).get(), 0);
         },
         32,
         0,
         {4, 1, 2, 3}},
        {"RGBA planar",
         [] {
             return MCImage::ConvertToRGBA(Rgba32(2, 1, {1, 2, 3, 4, 5, 6, 7, 8}).get(), 1);
         },
         32,
         0,
         {1, 5, 2, 6, 3, 7, 4, 8}},
        // Y of (10,20,30) is 18, of (40,50,60) 48; the chroma is the second pixel's.
        {"YBR full 4:2:2", [&] { return MCImage::ConvertToYBRFull422(two.get(), 0); }, 24, 0, {18, 48, 134, 122}},
        {"YBR full 4:2:2 planar, odd pixel count",
         [] {
             // The third pixel has no partner and supplies a chroma pair of its own. Three Y
             // samples are followed by two samples of each chroma plane, seven bytes in all.
             return MCImage::ConvertToYBRFull422(Rgb24(3, 1, {10, 20, 30, 40, 50, 60, 0, 0, 0}).get(), 1);
         },
         24,
         0,
         {18, 48, 0, 134, 128, 122, 128}},
        {"YBR partial 4:2:2",
         [] {
             // In the partial range Y runs from 16 for black to 234 for white here, instead of 0
             // to 255.
             return MCImage::ConvertToYBRPartial422(Rgb24(2, 1, {0, 0, 0, 255, 255, 255}).get(), 0);
         },
         24,
         0,
         {16, 234, 128, 128}},
    };
    for (const Case& c : cases)
    {
        Block result = RunCase(c);
        // RunCase has already reported a null block, so there is nothing more to check for that
        // case.
        if (result != nullptr)
        {
            EXPECT_EQ(MCImage::GetWindowCenter(result.get()), 128) << c.name;
        }
    }
    Block planar(MCImage::ConvertToRGB(two.get(), 1));
    // Reads the header at a raw offset, so moving its fields breaks this check even when the
    // accessors still agree.
    EXPECT_EQ(planar.get()[16], 1);
    // Unlike the single-depth converters, which abort, the colour-model encoders answer an
    // unsuitable depth or a null block with null.
    EXPECT_EQ(MCImage::ConvertToRGB(Gray8(1, 1, {0}).get(), 0), nullptr);
    EXPECT_EQ(MCImage::ConvertToCMYK(nullptr, 0), nullptr);
}

TEST(MCImageColourModelTest, GreyscaleAndHsv)
{
    // The luminance 59.5 is cut to 59 here, where ConvertToMono gives 60 for the same colour.
    Block g(MCImage::ConvertToGrayscale(Rgb24(2, 1, {0, 80, 110, 255, 255, 255}).get()));
    EXPECT_EQ(MCImage::GetImageBitCount(g.get()), 8u);
    EXPECT_EQ(Bits(g.get()), std::vector<uint8_t>({59, 255}));
    Block coloured = Gray8(1, 1, {9});
    MCImage::GetImagePalette(coloured.get())[9] = tagINVRGBQUAD{200, 0, 0, 0};
    // For an 8-bit source the pixel keeps its index 9 and the palette turns grey. ConvertToMono
    // instead writes the luminance of the entry into the pixel.
    Block back(MCImage::ConvertToGrayscale(coloured.get()));
    EXPECT_EQ(Bits(back.get()), std::vector<uint8_t>({9}));
    EXPECT_FALSE(MCImage::IsColorImage(back.get()));

    double h, s, v;
    // Hue is in degrees, while saturation and value run from 0 to 1.
    MCImage::RGBtoHSV(255, 0, 0, h, s, v);
    EXPECT_DOUBLE_EQ(h, 0);
    EXPECT_DOUBLE_EQ(s, 1);
    EXPECT_DOUBLE_EQ(v, 1);
    MCImage::RGBtoHSV(0, 0, 255, h, s, v);
    EXPECT_DOUBLE_EQ(h, 240);
    // Red is the largest component, so the hue is 60 * (0 - 128) / 255 = -30.12, which is brought
    // into range by adding 360.
    MCImage::RGBtoHSV(255, 0, 128, h, s, v);
    EXPECT_NEAR(h, 329.88, 0.01);
    unsigned char r, gg, b;
    MCImage::HSVtoRGB(120, 1, 1, r, gg, b);
    EXPECT_EQ(std::vector<int>({r, gg, b}), std::vector<int>({0, 255, 0}));
    // With saturation 0.5 the lowest component is half of the value, 127.5, and is cut to 127.
    MCImage::HSVtoRGB(300, 0.5, 1, r, gg, b);
    EXPECT_EQ(std::vector<int>({r, gg, b}), std::vector<int>({255, 127, 255}));
    // Without saturation the hue has no influence, and all three components are the value 0.5 *
    // 255, cut to 127.
    MCImage::HSVtoRGB(10, 0, 0.5, r, gg, b);
    EXPECT_EQ(std::vector<int>({r, gg, b}), std::vector<int>({127, 127, 127}));
}

TEST(MCImagePaletteTest, Quantisation)
{
    // Exactly 256 colours, given in reverse cube order: an exact palette in cube order.
    std::vector<uint8_t> px;
    // Blue alone takes every value from 0 to 255 once, so the 256 colours are distinct and just
    // fill the palette without any merging.
    for (int i = 255; i >= 0; --i)
    {
        px.push_back(static_cast<uint8_t>(i % 4));
        px.push_back(static_cast<uint8_t>(i / 4));
        px.push_back(static_cast<uint8_t>(i));
    }
    Block exact(MCImage::ColorToPalette(Rgb24(16, 16, px).get()));
    ASSERT_NE(exact, nullptr);
    EXPECT_EQ(MCImage::GetFileMode(exact.get()), 1u);
    EXPECT_EQ(MCImage::GetPaletteSize(exact.get()), 256u);
    const tagINVRGBQUAD* pal = MCImage::GetImagePalette(exact.get());
    // Packs red, green and blue into one number with red on top. The strict comparison proves both
    // the ascending order and the absence of duplicate entries.
    for (int i = 1; i < 256; ++i)
    {
        uint32_t a = (pal[i - 1].rgbRed << 16) | (pal[i - 1].rgbGreen << 8) | pal[i - 1].rgbBlue;
        uint32_t b = (pal[i].rgbRed << 16) | (pal[i].rgbGreen << 8) | pal[i].rgbBlue;
        EXPECT_LT(a, b);
    }
    const unsigned char* bits = MCImage::GetImageBits(exact.get());
    // Looks every pixel up through its index, since the palette order differs from the pixel
    // order. Each colour must come back exactly.
    for (int i = 0; i < 256; ++i)
    {
        const tagINVRGBQUAD& e = pal[bits[i]];
        EXPECT_EQ(e.rgbRed, px[3 * i]);
        EXPECT_EQ(e.rgbGreen, px[3 * i + 1]);
        EXPECT_EQ(e.rgbBlue, px[3 * i + 2]);
    }
    EXPECT_TRUE(MCImage::m_bFGray);

    // 300 colours in 10 bins (20 apart in red, within one bin in blue): 10 bin corners
    // and 246 entries of bin 0.
    std::vector<uint8_t> many;
    for (int i = 0; i < 300; ++i)
    {
        // Red runs through the lower edges of ten bins that are 16 wide, while green (1 to 15) and
        // blue (0 or 1) stay inside the lowest bin. All 300 colours differ, yet they occupy ten
        // bins.
        many.push_back(static_cast<uint8_t>(16 + 16 * (i % 10)));
        many.push_back(static_cast<uint8_t>(1 + (i / 10) % 15));
        many.push_back(static_cast<uint8_t>(i / 150));
    }
    Block binned(MCImage::ColorTo16BitPalette(Rgb24(300, 1, many).get()));
    ASSERT_NE(binned, nullptr);
    EXPECT_EQ(MCImage::GetFileMode(binned.get()), 3u);
    const tagINVRGBQUAD* bp = MCImage::GetImagePalette(binned.get());
    // The unused places are at the front: 246 black entries plus the 10 real ones make up the 256.
    for (int i = 0; i < 246; ++i)
        EXPECT_EQ(bp[i].rgbRed + bp[i].rgbGreen + bp[i].rgbBlue, 0) << i;
    for (int i = 0; i < 10; ++i)
    {
        EXPECT_EQ(bp[246 + i].rgbRed, 16 + 16 * i);
        EXPECT_EQ(bp[246 + i].rgbGreen, 0);
    }
    // Indices are positions in the full palette, so the first bin, red 16, is entry 246 and the
    // last, red 160, is entry 255.
    std::vector<int64_t> idx = Samples16(binned.get());
    EXPECT_EQ(idx[0], 246);
    EXPECT_EQ(idx[9], 255);

    // A dominant colour keeps its own entry among 257 colours.
    std::vector<uint8_t> mixed;
    // Half of the pixels share one colour and the other half are 256 different reds. That is one
    // colour more than an exact palette can hold, so the binned path is taken.
    for (int i = 0; i < 256; ++i)
        mixed.insert(mixed.end(), {200, 100, 50});
    for (int i = 0; i < 256; ++i)
        mixed.insert(mixed.end(), {static_cast<uint8_t>(i), 0, 0});
    Block dominant(MCImage::ColorToPalette(Rgb24(512, 1, mixed).get()));
    const tagINVRGBQUAD& e = MCImage::GetImagePalette(dominant.get())[MCImage::GetImageBits(dominant.get())[0]];
    // An entry is the lower corner of its bin, not the colour itself: 200, 100 and 50 fall to the
    // multiples of 16 below them, 192, 96 and 48.
    EXPECT_EQ(std::vector<int>({e.rgbRed, e.rgbGreen, e.rgbBlue}), std::vector<int>({192, 96, 48}));
    // Pixel 256 + 17 is the red of value 17, which shares the bin starting at 16.
    const tagINVRGBQUAD& low =
        MCImage::GetImagePalette(dominant.get())[MCImage::GetImageBits(dominant.get())[256 + 17]];
    EXPECT_EQ(low.rgbRed, 16);
}

TEST(MCImagePaletteTest, ValueEdits)
{
    // The range is set by hand and is narrower than the samples, so 5000 and -2000 fall outside
    // it.
    Block s16 = Gray16(4, 1, {-1000, 3000, 5000, -2000}, true, false);
    MCImage::SetMinValue(s16.get(), -1000);
    MCImage::SetMaxValue(s16.get(), 3000);
    std::unique_ptr<MCImage> image = Own(s16.get());
    // Each sample is clamped to the range and then taken from the maximum: -1000 and -2000 both
    // give 3000 + 1000 = 4000, and 3000 and 5000 both give 0.
    image->InvertColors();
    EXPECT_EQ(Samples16(image->GetImage()), std::vector<int64_t>({4000, 0, 0, 4000}));

    // The expected samples start from the original values, so the inversion above must not have
    // reached s16.
    MCImage::ReplaceValue(s16.get(), -2000, 0);
    EXPECT_EQ(Samples16(s16.get()), std::vector<int64_t>({-1000, 3000, 5000, 0}));

    Block rgba = Rgba32(3, 1, {1, 2, 3, 255, 1, 2, 3, 0, 4, 5, 6, 255});
    // The colour is packed with red in the low byte, then green, then blue. The pixels whose
    // fourth byte is 255 take it, and the one with 0 keeps its colour.
    MCImage::SetBackgroundColor(rgba.get(), 64u | (128u << 8) | (255u << 16));
    EXPECT_EQ(Bits(rgba.get()), std::vector<uint8_t>({64, 128, 255, 255, 1, 2, 3, 0, 64, 128, 255, 255}));

    std::unique_ptr<MCImage> grey = Own(Gray8(2, 1, {0, 200}).get());
    grey->InvertColors();
    EXPECT_EQ(Bits(grey->GetImage()), std::vector<uint8_t>({255, 55}));
    // Each colour byte becomes 255 minus itself, while the fourth byte, 7, is left alone.
    std::unique_ptr<MCImage> rgb = Own(Rgba32(1, 1, {0, 10, 255, 7}).get());
    rgb->InvertColors();
    EXPECT_EQ(Bits(rgb->GetImage()), std::vector<uint8_t>({255, 245, 0, 7}));
}

TEST(MCImagePaletteTest, ReadingAndInstallingPalettes)
{
    Block g8 = Gray8(1, 1, {3});
    tagINVRGBQUAD all[256];
    // The caller's array must have room for all 256 entries. The source holds a grey ramp, so
    // entry 200 is 200 in blue as well.
    EXPECT_TRUE(MCImage::GetPalette(g8.get(), all));
    EXPECT_EQ(all[200].rgbBlue, 200);
    EXPECT_FALSE(MCImage::GetPalette(Gray16(1, 1, {0}).get(), all));

    tagINVRGBQUAD* copy = nullptr;
    int count = -1;
    EXPECT_TRUE(MCImage::GetPalette(g8.get(), &copy, &count));
    EXPECT_EQ(count, 256);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy[255].rgbRed, 255);
    // The pointer form allocates the copy, and the caller has to release it with free, not delete.
    std::free(copy);
    EXPECT_FALSE(MCImage::GetPalette(Gray16(1, 1, {0}).get(), &copy, &count));
    EXPECT_EQ(count, 0);
    MCImage none;
    // A preset value tells the two failures apart: the static form sets the count to 0, while the
    // member form without an image leaves it untouched.
    count = 7;
    EXPECT_FALSE(none.GetPalette(&copy, &count));
    EXPECT_EQ(count, 7);

    std::vector<tagINVRGBQUAD> red(256, tagINVRGBQUAD{255, 0, 0, 0});
    MCImage image;
    // The last argument limits how many entries are replaced: 0 and 1 turn red, and entry 2 keeps
    // the grey ramp. The 16-bit source also comes back as an 8-bit block.
    Block paletted(image.SetPalette(Gray16(1, 1, {80}).get(), red.data(), 2));
    EXPECT_EQ(MCImage::GetImageBitCount(paletted.get()), 8u);
    EXPECT_EQ(MCImage::GetImagePalette(paletted.get())[1].rgbRed, 255);
    EXPECT_EQ(MCImage::GetImagePalette(paletted.get())[2].rgbRed, 2);
    std::unique_ptr<MCImage> own = Own(g8.get());
    // The grey ramp had 255 in the last entry's green, so finding 0 shows that the 1 does not
    // confine the member form to the first entry.
    EXPECT_TRUE(own->SetPalette(red.data(), 1));
    EXPECT_EQ(own->GetImagePalette()[255].rgbGreen, 0);
}

namespace
{

// The 16 -> 8 bit windowing as it was first written, one division a pixel: the reference the
// fast paths must match byte for byte.
uint8_t OldWindowByte(int64_t v, int center, unsigned width)
{
    // An odd width loses its remainder here, so the widths 2 and 3 describe the same window. The
    // 64-bit type keeps the bounds from overflowing for extreme centres.
    int64_t half = width / 2;
    int64_t low = center - half + 1, high = center + half;
    // Equals 2 * half - 1, for example 399 for width 400. Widths 0 and 1 make it -1, which turns
    // the window into a step: values up to the centre give 255 and values above it 0.
    int64_t divisor = high - low;
    if (high == low)
        ++divisor;
    // The quotient and the product are computed in float and only the 0.5 is added in double.
    // Using double throughout could change bytes that lie close to a rounding limit.
    double d = static_cast<double>(static_cast<float>(v - low) / static_cast<float>(divisor) * 255.0f) + 0.5;
    // Both limits must be tested before the cast, because converting a double outside the target's
    // range to an integer is undefined.
    if (!(d > 0.0))
        return 0;
    if (d >= 255.0)
        return 255;
    return static_cast<uint8_t>(d);
}

} // namespace

TEST(MCImageWindowingTest, SixteenToEightBitsMatchesTheOldFormEverywhere)
{
    // Every word once, and a frame large enough to be split over the cores.
    std::vector<int> every(65536);
    for (int i = 0; i < 65536; ++i)
        every[i] = i;
    std::vector<int> large(2048 * 1024);
    // Multiplying by a large odd constant scatters the values, so neighbouring samples differ
    // widely and an error at a split between parts is not hidden by equal neighbours.
    for (size_t i = 0; i < large.size(); ++i)
        large[i] = static_cast<int>((i * 2654435761u >> 7) & 0xFFFF);
    // Mixes ordinary windows with odd and even widths, the step windows of width 0 and 1, very
    // wide ones and ones lying outside the sample range, where the whole output is clamped.
    const struct
    {
        int center;
        unsigned width;
    } windows[] = {{40, 400},   {1024, 800},  {2048, 4096}, {0, 1},      {0, 0},      {-600, 1500}, {32767, 65536},
                   {-1, 2},     {300, 2},     {511, 1023},  {7, 255},    {7, 256},    {-32768, 3},  {100000, 50},
                   {0, 100000}, {1234, 4321}, {60000, 10},  {-20000, 9}, {2000, 510}, {127, 254},   {40, 80}};
    for (bool bSigned : {false, true})
        for (const std::vector<int>* samples : {&every, &large})
        {
            // With 2048 columns the complete set of words makes 32 rows and the large frame 1024.
            const unsigned w = 2048, h = static_cast<unsigned>(samples->size() / 2048);
            Block source = Gray16(w, h, *samples, bSigned);
            for (const auto& win : windows)
            {
                SCOPED_TRACE(testing::Message() << (bSigned ? "signed " : "unsigned ") << samples->size()
                                                << " samples, window " << win.center << "/" << win.width);
                Block out(WindowOwner(win.center, win.width).Convert16To8Bit(source.get()));
                ASSERT_NE(out.get(), nullptr);
                const unsigned char* bytes = MCImage::GetImageBits(out.get());
                size_t nWrong = 0, nFirst = 0;
                for (size_t i = 0; i < samples->size(); ++i)
                {
                    // A signed block holds the same 16 bits, so the reference has to read them as
                    // signed too: 65535 stands for -1.
                    const int64_t v = bSigned ? static_cast<int16_t>((*samples)[i]) : (*samples)[i];
                    // The counter is only touched on a mismatch, and its old value is 0 just once,
                    // so nFirst keeps the first bad sample. Counting gives one message per window
                    // instead of one per sample.
                    if (bytes[i] != OldWindowByte(v, win.center, win.width) && nWrong++ == 0)
                        nFirst = i;
                }
                EXPECT_EQ(nWrong, 0u) << "first at sample " << nFirst;
            }
        }
}

TEST(MCImageWindowingTest, ADragOfWindowsGivesEachWindowsBytesAtEveryDepth)
{
    // Every word once; the window moves by small and large steps, comes back to an earlier one
    // and passes through degenerate ones, as a window/level drag does. The 16-bit palette and the
    // 32-bit conversions read the same map as the 8-bit one.
    std::vector<int> every(65536);
    for (int i = 0; i < 65536; ++i)
        every[i] = i;
    // The window 1024/800 appears at the start, after two small steps and at the very end, so a
    // result kept from an earlier window would be noticed if it were reused wrongly.
    const struct
    {
        int center;
        unsigned width;
    } drag[] = {{1024, 800}, {1025, 801}, {1027, 799}, {1024, 800}, {40, 400},    {41, 3},      {41, 2},
                {41, 1},     {41, 0},     {-1000, 5},  {-32768, 9}, {32767, 9},   {70000, 20},  {-70000, 20},
                {0, 65535},  {0, 65536},  {5, 200000}, {3000, 1},   {3000, 4096}, {2999, 4097}, {1024, 800}};
    for (bool bSigned : {false, true})
    {
        // One source serves the whole drag, so between steps only the window changes.
        Block source = Gray16(256, 256, every, bSigned);
        for (const auto& win : drag)
        {
            SCOPED_TRACE(testing::Message()
                         << (bSigned ? "signed" : "unsigned") << ", window " << win.center << "/" << win.width);
            // All three conversions have to run before the next call moves the window of this
            // shared object.
            MCImage& owner = WindowOwner(win.center, win.width);
            Block eight(owner.Convert16To8Bit(source.get()));
            Block palette(owner.Convert16To16BitPalette(source.get()));
            Block colour(owner.Convert16To32Bit(source.get()));
            ASSERT_TRUE(eight && palette && colour);
            const unsigned char* p8 = MCImage::GetImageBits(eight.get());
            const unsigned char* p16 = MCImage::GetImageBits(palette.get());
            const unsigned char* p32 = MCImage::GetImageBits(colour.get());
            size_t nWrong = 0;
            for (size_t i = 0; i < every.size(); ++i)
            {
                const int64_t v = bSigned ? static_cast<int16_t>(every[i]) : every[i];
                const uint8_t expected = OldWindowByte(v, win.center, win.width);
                nWrong += p8[i] != expected;
                // The index is stored low byte first and stays below 256, so its high byte must be
                // 0.
                nWrong += p16[2 * i] != expected || p16[2 * i + 1] != 0;
                // The three colour bytes must be equal to the reference. The fourth byte is not
                // compared here.
                nWrong += p32[4 * i] != expected || p32[4 * i + 1] != expected || p32[4 * i + 2] != expected;
            }
            EXPECT_EQ(nWrong, 0u);
        }
    }
}
