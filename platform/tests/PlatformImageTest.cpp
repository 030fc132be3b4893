/*
 * Tests PlatformImage on small images whose pixel values are known in advance. A TIFF built by
 * hand in memory is wrapped, then encoded and decoded again in each lossless format; a second test
 * paints on one of two copies to show that the other keeps its pixels.
 */
#include "PlatformImage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace
{
// The display conversion's TIFF layout: 146 bytes of header, then RGB rows.
unsigned char* OwnTiff(int w, int h, unsigned long& length)
{
    // 146 is 8 bytes of file header, 2 for the entry count, 11 entries of 12 bytes and 4 for the
    // next directory's offset, which calloc leaves at zero. A 3 x 2 image adds 18 bytes, 164 in
    // all.
    length = 146ul + static_cast<unsigned long>(w * h * 3);
    auto* p = static_cast<unsigned char*>(std::calloc(length, 1));
    auto put16 = [&](size_t at, unsigned v)
    {
        p[at] = v & 255;
        p[at + 1] = (v >> 8) & 255;
    };
    auto put32 = [&](size_t at, unsigned long v)
    {
        for (int i = 0; i < 4; ++i)
            p[at + i] = (v >> (8 * i)) & 255;
    };
    p[0] = p[1] = 'I';
    put16(2, 42);
    put32(4, 8);
    put16(8, 11);
    const unsigned entries[11][3] = {
        {254, 4, 0}, {256, 3, unsigned(w)}, {257, 3, unsigned(h)}, {258, 3, 8},           {259, 3, 1},
        {262, 3, 2}, {273, 3, 146},         {277, 3, 3},           {278, 3, unsigned(h)}, {279, 4, unsigned(w * h * 3)},
        {284, 3, 1}};
    for (int i = 0; i < 11; ++i)
    {
        put16(10 + i * 12, entries[i][0]);
        put16(12 + i * 12, entries[i][1]);
        put32(14 + i * 12, 1);
        // Type 3 is a 16-bit value; it fills the first half of the four-byte field and the rest
        // stays zero.
        if (entries[i][1] == 3)
            put16(18 + i * 12, entries[i][2]);
        else
            put32(18 + i * 12, entries[i][2]);
    }
    for (int i = 0; i < w * h; ++i)
    {
        p[146 + i * 3] = static_cast<unsigned char>(i);
        p[147 + i * 3] = 100;
        p[148 + i * 3] = 200;
    }
    return p;
}
} // namespace

TEST(PlatformImage, WrapsTheDisplayTiffAndRoundTripsThroughLosslessFormats)
{
    unsigned long length = 0;
    unsigned char* tiff = OwnTiff(3, 2, length);
    ASSERT_EQ(length, 164u);
    PlatformImage image = PlatformImage::FromTIFFBuffer(tiff, length);
    ASSERT_FALSE(image.IsNull());
    EXPECT_EQ(image.Width(), 3);
    EXPECT_EQ(image.Height(), 2);
    // Pixel (2, 1) has index 1 * 3 + 2 = 5, hence red 0x05, with green 100 = 0x64 and blue 200 =
    // 0xC8.
    EXPECT_EQ(image.Pixel(2, 1), 0xFF0564C8u);

    for (const char* format : {"png", "tiff", "bmp"})
    {
        PlatformImage back = PlatformImage::FromEncoded(image.Encode(format));
        ASSERT_FALSE(back.IsNull()) << format;
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                EXPECT_EQ(back.Pixel(x, y) | 0xFF000000u, image.Pixel(x, y)) << format;
    }
    EXPECT_TRUE(image.Encode("gif").empty());
}

TEST(PlatformImage, PaintingLeavesOtherCopiesAlone)
{
    PlatformImage image = PlatformImage::Create(8, 8);
    PlatformImage copy = image;
    {
        // The block ends the painter before any pixel is read.
        PlatformPainter painter(image);
        ASSERT_TRUE(painter.IsActive());
        painter.SetColor(PlatformColor::FromRgb(1, 0, 0));
        painter.FillRect(0, 0, 8, 8);
    }
    EXPECT_EQ(image.Pixel(4, 4), 0xFFFF0000u);
    EXPECT_EQ(copy.Pixel(4, 4), 0u);
}
