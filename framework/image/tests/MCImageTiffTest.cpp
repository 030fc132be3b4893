/*
 * Renders small images to TIFF files in memory and checks the header and directory, the windowed
 * pixels, the display palettes and a read-back by external tools. Most tests build a pixel block,
 * set its window, copy it into an MCImage with Own and let Render fill a Tiff, whose accessors
 * read the buffer. The window must be set before Own, since the copy is what gets rendered.
 * Expected values follow from low = centre - width / 2 + 1 and (x - low) * 255 / width, clamped to
 * 0..255.
 */
#include "image/MCImage.h"

#include "MCImageTestUtil.h"

#include <gtest/gtest.h>

using namespace imagetest;

namespace
{

// Owns the rendered buffer and releases it with free, so an early return from a test leaks
// nothing. The null start value is harmless to free if rendering never filled it.
struct Tiff
{
    unsigned char* data = nullptr;
    unsigned long size = 0;
    ~Tiff() { std::free(data); }
    // Pixels start at 146: 8 bytes of header, 2 of entry count, 11 entries of 12 bytes and 4 for
    // the next directory offset. The buffer must be at least that long; at exactly 146 the result
    // is empty.
    std::vector<uint8_t> Pixels() const { return std::vector<uint8_t>(data + 146, data + size); }
    // Uses memcpy because directory values lie at offsets such as 18 that are not multiples of 4.
    // Bytes are taken in host order, which matches the file on a little-endian machine.
    uint32_t U32(size_t at) const
    {
        uint32_t v;
        std::memcpy(&v, data + at, 4);
        return v;
    }
    uint16_t U16(size_t at) const
    {
        uint16_t v;
        std::memcpy(&v, data + at, 2);
        return v;
    }
};

// A failed ASSERT leaves this helper, not the calling test, so the caller carries on with the Tiff
// as it stands.
void Render(MCImage& image, Tiff& tiff)
{
    ASSERT_TRUE(image.GetTIFFImage(tiff.data, tiff.size));
}

} // namespace

TEST(MCImageTiffTest, FileLayout)
{
    Block b = Gray8(2, 1, {0, 255});
    MCImage::SetWindow(b.get(), 127, 256);
    std::unique_ptr<MCImage> image = Own(b.get());
    image->SetPalette(-1);
    Tiff t;
    Render(*image, t);
    ASSERT_EQ(t.size, 152u);
    EXPECT_EQ(t.data[0], 'I');
    EXPECT_EQ(t.data[1], 'I');
    EXPECT_EQ(t.U16(2), 42);
    EXPECT_EQ(t.U32(4), 8u);
    EXPECT_EQ(t.U16(8), 11);
    const uint16_t tags[11] = {254, 256, 257, 258, 259, 262, 273, 277, 278, 279, 284};
    const uint16_t types[11] = {4, 4, 4, 3, 3, 3, 3, 3, 3, 4, 3};
    const uint32_t values[11] = {0, 2, 1, 8, 1, 2, 146, 3, 1, 6, 1};
    for (int i = 0; i < 11; ++i)
    {
        EXPECT_EQ(t.U16(10 + 12 * i), tags[i]);
        EXPECT_EQ(t.U16(12 + 12 * i), types[i]) << tags[i];
        EXPECT_EQ(t.U32(14 + 12 * i), 1u);
        // The value is read as 32 bits even for a SHORT entry (type 3), so its two padding bytes
        // must be zero.
        EXPECT_EQ(t.U32(18 + 12 * i), values[i]) << tags[i];
    }
    EXPECT_EQ(t.U32(142), 0u);
    EXPECT_EQ(t.Pixels(), std::vector<uint8_t>({0, 0, 0, 254, 254, 254}));

    // Inversion comes after windowing: 255 is first scaled to 254, then turned into 255 - 254 = 1.
    image->SetMono1(true);
    Tiff inverted;
    Render(*image, inverted);
    EXPECT_EQ(inverted.Pixels(), std::vector<uint8_t>({255, 255, 255, 1, 1, 1}));

    // An MCImage without a block still renders successfully, to a bare header and directory with
    // width 0.
    MCImage empty;
    Tiff none;
    Render(empty, none);
    EXPECT_EQ(none.size, 146u);
    EXPECT_EQ(none.U32(18 + 12), 0u);
}

TEST(MCImageTiffTest, PixelKinds)
{
    // 16-bit, range 0..4095, centre 2048, width 4096: low 1, high 4097.
    Block g16 = Gray16(4, 1, {0, 1, 2049, 4095});
    MCImage::SetWindow(g16.get(), 2048, 4096);
    std::unique_ptr<MCImage> grey = Own(g16.get());
    Tiff t16;
    Render(*grey, t16);
    // 2049 gives 2048 * 255 / 4096 = 127.5, rounded up to 128, and 4095 gives 254.9, rounded to
    // 255.
    EXPECT_EQ(t16.Pixels(), std::vector<uint8_t>({0, 0, 0, 0, 0, 0, 128, 128, 128, 255, 255, 255}));

    // Alpha is dropped, colours pass the byte table (x * 255 / 256, rounded).
    Block rgba = Rgba32(2, 1, {10, 20, 30, 255, 40, 50, 60, 0});
    MCImage::SetWindow(rgba.get(), 127, 256);
    std::unique_ptr<MCImage> colour = Own(rgba.get());
    Tiff t32;
    Render(*colour, t32);
    EXPECT_EQ(t32.Pixels(), std::vector<uint8_t>({10, 20, 30, 40, 50, 60}));

    // 32-bit grey with a range too wide for a table.
    Block g32 = Gray32(3, 1, {-2000000000, 0, 2000000000}, true);
    MCImage::SetWindow(g32.get(), 0, 2);
    std::unique_ptr<MCImage> wide = Own(g32.get());
    Tiff tw;
    Render(*wide, tw);
    // Low is 0 and high is 2, so 0 sits on the lower edge and stays black while the outer samples
    // clip.
    EXPECT_EQ(tw.Pixels(), std::vector<uint8_t>({0, 0, 0, 0, 0, 0, 255, 255, 255}));

    // 16-bit palette colour; an index past the palette shows black.
    std::vector<short> px = {0, 1, 5};
    unsigned char r[2] = {200, 10}, g[2] = {100, 20}, b[2] = {50, 30};
    MCImage pal(px.data(), 3u, 1u, false, 2u, r, g, b);
    pal.SetWindow(127, 256);
    pal.CalculateMinMaxValues();
    Tiff tp;
    Render(pal, tp);
    // The two palette colours are windowed like pixels: 200 * 255 / 256 = 199.2 gives 199.
    EXPECT_EQ(tp.Pixels(), std::vector<uint8_t>({199, 100, 50, 10, 20, 30, 0, 0, 0}));
}

TEST(MCImageTiffTest, DisplayPalettes)
{
    Block b = Gray8(3, 1, {64, 128, 255});
    MCImage::SetWindow(b.get(), 127, 256);
    std::unique_ptr<MCImage> image = Own(b.get());
    image->SetPalette(1);
    Tiff hot;
    Render(*image, hot);
    // The byte table maps 64 to 64 and 128 to 128 here.
    EXPECT_EQ(std::vector<uint8_t>(hot.data + 146, hot.data + 152), std::vector<uint8_t>({192, 0, 0, 255, 129, 0}));

    // Palette 12 shows plain grey here and the custom table further down without another
    // SetPalette call, so the custom table is looked up at render time.
    image->SetPalette(12);
    Tiff grey;
    Render(*image, grey);
    EXPECT_EQ(grey.Pixels(), std::vector<uint8_t>({64, 64, 64, 128, 128, 128, 254, 254, 254}));

    std::vector<tagCUSTOMPALETTE> custom(1);
    for (int i = 0; i < 256; ++i)
    {
        // Red exceeds a byte on purpose: entry 64 holds 0x140, and its low byte 0x40 = 64 must
        // come out.
        custom[0].nRed[i] = 0x100 + i;
        custom[0].nGreen[i] = 7;
        custom[0].nBlue[i] = 255 - i;
    }
    g_lpCustomPalette = custom.data();
    g_nCustomPalette = 1;
    Tiff own;
    Render(*image, own);
    // The globals point into a local vector, so they are reset before it goes out of scope. A
    // failed Render does not skip this.
    g_lpCustomPalette = nullptr;
    g_nCustomPalette = 0;
    EXPECT_EQ(std::vector<uint8_t>(own.data + 146, own.data + 149), std::vector<uint8_t>({64, 7, 191}));

    // Rows run in the order of the tables array below, and columns in the order of rows. The
    // fourth field is not compared.
    const tagINVRGBQUAD expected[12][5] = {
        {{0, 0, 0, 0}, {64, 64, 64, 0}, {128, 128, 128, 0}, {192, 192, 192, 0}, {255, 255, 255, 0}},
        {{0, 0, 0, 0}, {192, 0, 0, 0}, {255, 129, 0, 0}, {255, 255, 66, 0}, {255, 255, 255, 0}},
        {{72, 192, 0, 0}, {0, 68, 255, 0}, {99, 0, 165, 0}, {235, 104, 0, 0}, {71, 191, 0, 0}},
        {{0, 0, 0, 0}, {0, 65, 0, 0}, {130, 130, 0, 0}, {195, 0, 0, 0}, {255, 255, 255, 0}},
        {{32, 200, 255, 0}, {16, 19, 252, 0}, {3, 0, 0, 0}, {255, 5, 0, 0}, {255, 255, 255, 0}},
        {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {255, 255, 255, 0}},
        {{0, 0, 0, 0}, {1, 126, 128, 0}, {129, 1, 252, 0}, {255, 129, 3, 0}, {255, 255, 255, 0}},
        {{0, 0, 0, 0}, {0, 64, 255, 0}, {0, 255, 128, 0}, {192, 255, 0, 0}, {255, 255, 255, 0}},
        {{0, 0, 0, 0}, {127, 0, 0, 0}, {255, 0, 0, 0}, {255, 128, 3, 0}, {255, 255, 255, 0}},
        {{0, 0, 0, 0}, {0, 5, 255, 0}, {7, 255, 5, 0}, {255, 110, 0, 0}, {171, 0, 0, 0}},
        {{255, 0, 255, 0}, {0, 65, 255, 0}, {0, 255, 125, 0}, {195, 255, 0, 0}, {255, 0, 0, 0}},
        {{0, 0, 8, 0}, {0, 255, 252, 0}, {8, 255, 0, 0}, {255, 126, 0, 0}, {255, 0, 0, 0}},
    };
    const tagINVRGBQUAD* tables[12] = {Grayscale, Blackbody, Cardiac, Fiveramp, Flow,     Fusion16,
                                       Ge_color,  Grayrain,  Hotiron, Nih,      Spectrum, Slope};
    const int rows[5] = {0, 64, 128, 192, 255};
    for (int p = 0; p < 12; ++p)
        for (int k = 0; k < 5; ++k)
        {
            const tagINVRGBQUAD& e = tables[p][rows[k]];
            EXPECT_EQ(e.rgbRed, expected[p][k].rgbRed) << p << " " << rows[k];
            EXPECT_EQ(e.rgbGreen, expected[p][k].rgbGreen) << p << " " << rows[k];
            EXPECT_EQ(e.rgbBlue, expected[p][k].rgbBlue) << p << " " << rows[k];
        }
    EXPECT_EQ(std::memcmp(Custom, Spectrum, sizeof Custom), 0);
}

// libtiff must accept the file and ImageMagick must read back the pixels we wrote.
TEST(MCImageTiffTest, ReadBackByTiffinfoAndImageMagick)
{
    ASSERT_STRNE(LUMORA_TOOL_TIFFINFO, "");
    ASSERT_STRNE(LUMORA_TOOL_CONVERT, "");
    testsupport::TempFolder temp("mcimage");
    const std::string& folder = temp.Path();
    ASSERT_FALSE(folder.empty());

    std::vector<std::unique_ptr<MCImage>> images;
    Block g8 = Gray8(3, 2, {0, 40, 80, 120, 160, 250});
    MCImage::SetWindow(g8.get(), 100, 200);
    images.push_back(Own(g8.get()));
    images.back()->SetPalette(8);
    Block g16 = Gray16(2, 2, {-100, 0, 900, 3000}, true);
    // Low is -99 and high 901, so -100 and 3000 clip at opposite ends before the inversion.
    MCImage::SetWindow(g16.get(), 400, 1000);
    images.push_back(Own(g16.get()));
    images.back()->SetMono1(true);
    Block rgb = Rgb24(2, 1, {255, 0, 10, 1, 2, 3});
    MCImage::SetWindow(rgb.get(), 128, 256);
    images.push_back(Own(rgb.get()));
    // Wider than a SHORT can say (beyond ImageMagick's width limit, so libtiff judges it alone).
    std::vector<uint8_t> row(70000);
    for (size_t i = 0; i < row.size(); ++i)
        row[i] = static_cast<uint8_t>(i * 7);
    Block wide = Gray8(70000, 1, row);
    MCImage::SetWindow(wide.get(), 127, 256);
    images.push_back(Own(wide.get()));

    for (size_t n = 0; n < images.size(); ++n)
    {
        Tiff t;
        Render(*images[n], t);
        std::string tif = folder + "/image" + std::to_string(n) + ".tif";
        std::string raw = folder + "/image" + std::to_string(n) + ".rgb";
        ASSERT_TRUE(WriteFile(tif, t.data, t.size));
        std::string info;
        EXPECT_EQ(RunTool({LUMORA_TOOL_TIFFINFO, tif}, &info), 0) << info;
        // Leaving out the first letter matches both "Error" and "error".
        EXPECT_EQ(info.find("rror"), std::string::npos) << info;
        EXPECT_NE(info.find("Image Width: " + std::to_string(images[n]->GetWidth())), std::string::npos) << info;
        if (images[n]->GetWidth() > 16000)
            continue;
        std::string out;
        ASSERT_EQ(RunTool({LUMORA_TOOL_CONVERT, tif, "-depth", "8", "rgb:" + raw}, &out), 0) << out;
        // The raw file has no header and one byte per sample, so it compares directly with the
        // TIFF's pixel bytes.
        EXPECT_EQ(ReadFile(raw), t.Pixels()) << n;
    }
}
