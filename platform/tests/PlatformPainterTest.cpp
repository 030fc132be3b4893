// What the painter puts into an image: text with its shadow, arcs in the quadrant asked for.

#include "PlatformImage.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{

struct Box
{
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
};

// The bounding box of the pixels that are not transparent, or of those of one exact colour.
Box PaintedBox(const PlatformImage& image, uint32_t only = 0)
{
    Box box;
    for (int y = 0; y < image.Height(); ++y)
        for (int x = 0; x < image.Width(); ++x)
        {
            const uint32_t pixel = image.Pixel(x, y);
            if ((pixel >> 24) == 0 || (only != 0 && pixel != only))
                continue;
            box.left = std::min(box.left, x);
            box.top = std::min(box.top, y);
            box.right = std::max(box.right, x);
            box.bottom = std::max(box.bottom, y);
        }
    return box;
}

PlatformImage Text(bool shadow)
{
    PlatformImage image = PlatformImage::Create(60, 30);
    PlatformPainter painter(image);
    painter.SetColor(PlatformColor::White());
    painter.SetFont("Geneva", 16);
    painter.DrawText(5, 20, "Hg", shadow);
    return image;
}

// The shadow is the text in black, one pixel down and to the right, under the text.
TEST(PlatformPainter, TextShadowLiesOnePixelDownAndRight)
{
    const Box plain = PaintedBox(Text(false));
    ASSERT_GE(plain.right, plain.left);
    const PlatformImage shadowed = Text(true);
    const Box all = PaintedBox(shadowed);
    EXPECT_EQ(all.left, plain.left);
    EXPECT_EQ(all.top, plain.top);
    EXPECT_EQ(all.right, plain.right + 1);
    EXPECT_EQ(all.bottom, plain.bottom + 1);
    // Fully covered pixels of the shadow are opaque black.
    EXPECT_GE(PaintedBox(shadowed, 0xFF000000u).right, 0);
    EXPECT_EQ(PaintedBox(Text(false), 0xFF000000u).right, -1);
}

// Angles count counter-clockwise from three o'clock: 0 to 90 degrees is the top-right quarter.
TEST(PlatformPainter, ArcsCoverTheQuadrantAsked)
{
    PlatformImage image = PlatformImage::Create(41, 41);
    {
        PlatformPainter painter(image);
        painter.SetColor(PlatformColor::FromRgb(1, 0, 0));
        painter.SetLineWidth(1);
        painter.DrawArc(0.5, 0.5, 40, 40, 0, 90);
    }
    const Box box = PaintedBox(image);
    EXPECT_GE(box.left, 18);
    EXPECT_LE(box.bottom, 22);
    EXPECT_GE(box.right, 39);
    EXPECT_LE(box.top, 1);
}

} // namespace
