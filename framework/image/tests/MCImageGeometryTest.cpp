/*
 * Runs small hand-made images through cropping, canvas changes, merging, flips and right-angle
 * turns, and compares the exact pixels that come out. The static calls leave the source block
 * usable and hand back a new block, or nullptr when the request can't be met, which is why one
 * source serves several checks. The member forms replace the object's own image instead and report
 * success as a bool, so consecutive member calls build on each other.
 */
#include "image/MCImage.h"

#include "MCImageTestUtil.h"

#include <gtest/gtest.h>

using namespace imagetest;

namespace
{

// 8-bit image whose pixel (x, y) holds 10 * y + x.
Block Numbered(unsigned w, unsigned h)
{
    // With at most ten columns each value names its own pixel: 78 can only be column 8 of row 7.
    // More than 25 rows would overflow the byte.
    std::vector<uint8_t> px;
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x)
            px.push_back(static_cast<uint8_t>(10 * y + x));
    return Gray8(w, h, px);
}

} // namespace

TEST(MCImageGeometryTest, Crop)
{
    Block src = Numbered(10, 10);
    // The corners of a _RECT are both inside the crop, so 0 to 9 gives 10 columns and 0 to 4 gives
    // 5 rows.
    Block rect(MCImage::Crop(src.get(), _RECT{0, 0, 9, 4}));
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(MCImage::GetWidth(rect.get()), 10u);
    EXPECT_EQ(MCImage::GetHeight(rect.get()), 5u);

    // This form takes left, top, width and height. Columns 8 to 12 are asked for but the image
    // ends at 9, so the width shrinks from 5 to 2.
    Block clipped(MCImage::Crop(src.get(), 8, 7, 5, 2));
    EXPECT_EQ(Bits(clipped.get()), std::vector<uint8_t>({78, 79, 88, 89}));
    // Clipping needs a start inside the image and a size above zero. A start at column 10, a width
    // of 0, a negative left edge and a right edge before the left one each give nullptr.
    EXPECT_EQ(MCImage::Crop(src.get(), 10, 0, 1, 1), nullptr);
    EXPECT_EQ(MCImage::Crop(src.get(), 0, 0, 0, 1), nullptr);
    EXPECT_EQ(MCImage::Crop(src.get(), _RECT{-1, 0, 3, 3}), nullptr);
    EXPECT_EQ(MCImage::Crop(src.get(), _RECT{3, 0, 2, 3}), nullptr);

    Block s16 = Gray16(2, 2, {-5, 7, 9, 300}, true);
    MCImage::SetMono1(s16.get(), true);
    MCImage::SetWindow(s16.get(), 11, 22);
    // Sign, inversion flag and window come from the source, but the stored range is taken from the
    // cropped samples: the minimum is 7, no longer -5.
    Block c16(MCImage::Crop(s16.get(), 1, 0, 1, 2));
    EXPECT_EQ(Samples16(c16.get()), std::vector<int64_t>({7, 300}));
    EXPECT_TRUE(MCImage::IsSigned(c16.get()));
    EXPECT_TRUE(MCImage::IsMono1(c16.get()));
    EXPECT_EQ(MCImage::GetWindowWidth(c16.get()), 22u);
    EXPECT_EQ(MCImage::GetMinValue(c16.get()), 7);

    std::unique_ptr<MCImage> image = Own(src.get());
    // A member crop that fails also drops the image it held, so a caller can't go on with the old
    // one.
    EXPECT_FALSE(image->Crop(20, 0, 1, 1));
    EXPECT_EQ(image->GetImage(), nullptr);
}

TEST(MCImageGeometryTest, CanvasSize)
{
    Block src = Numbered(10, 10);
    // Position 4 is the centre. The width grows by 4, so two new columns appear on each side; the
    // height shrinks by 4, so two rows go at the top. Target (11, 5) therefore shows source (9,
    // 7), which is 79.
    Block centre(MCImage::CanvasSize(src.get(), 14, 6, 4));
    std::vector<uint8_t> c = Bits(centre.get());
    EXPECT_EQ(c[0], 0);
    EXPECT_EQ(c[2], 20);
    EXPECT_EQ(c[5 * 14 + 11], 79);
    EXPECT_EQ(c[13], 0);

    // Position 8 is the bottom right corner: the four new columns all go to the left and the four
    // lost rows all come off the top, so the first source pixel shown is 40.
    Block corner(MCImage::CanvasSize(src.get(), 14, 6, 8));
    std::vector<uint8_t> k = Bits(corner.get());
    EXPECT_EQ(k[4], 40);
    EXPECT_EQ(k[5 * 14 + 13], 99);

    // An odd difference is halved downwards: 10 - 9 cuts 0 columns on the left, 10 - 7 cuts 1.
    Block narrower(MCImage::CanvasSize(src.get(), 9, 10, 4));
    EXPECT_EQ(Bits(narrower.get())[0], 0);
    Block narrower3(MCImage::CanvasSize(src.get(), 7, 10, 4));
    EXPECT_EQ(Bits(narrower3.get())[0], 1);

    // A position past 8 is no error: the size asked for is ignored and the result keeps the
    // source's 10 columns.
    Block same(MCImage::CanvasSize(src.get(), 3, 3, 9));
    EXPECT_EQ(MCImage::GetWidth(same.get()), 10u);
    EXPECT_EQ(MCImage::GetImageSize(same.get()), MCImage::GetImageSize(src.get()));

    Block s16 = Gray16(1, 1, {-1000}, true);
    // The new pixels take their value from the image, here -1000, and not a plain 0, which would
    // be far brighter than this sample.
    Block grown(MCImage::CanvasSize(s16.get(), 2, 2, 0));
    EXPECT_EQ(Samples16(grown.get()), std::vector<int64_t>({-1000, -1000, -1000, -1000}));
}

TEST(MCImageGeometryTest, MergeClipsAndAnnotations)
{
    Block dest = Gray8(3, 3, std::vector<uint8_t>(9, 0));
    Block paste = Gray8(2, 2, {1, 2, 3, 4});
    // The position fixes where the top left pixel of the pasted image lands: (1, 1) for position
    // 4, and (2, 2) for position 8, which leaves room for its first pixel alone.
    Block merged(MCImage::Merge(dest.get(), paste.get(), 4));
    EXPECT_EQ(Bits(merged.get()), std::vector<uint8_t>({0, 0, 0, 0, 1, 2, 0, 3, 4}));
    // Past the right and bottom edges the pasted image is cut.
    Block cut(MCImage::Merge(dest.get(), paste.get(), 8));
    EXPECT_EQ(Bits(cut.get()), std::vector<uint8_t>({0, 0, 0, 0, 0, 0, 0, 0, 1}));
    Block s16 = Gray16(2, 1, {0, 0});
    Block p16 = Gray16(1, 1, {700});
    Block m16(MCImage::Merge(s16.get(), p16.get(), 1));
    EXPECT_EQ(Samples16(m16.get()), std::vector<int64_t>({0, 700}));
    EXPECT_EQ(MCImage::GetMaxValue(m16.get()), 700);
    EXPECT_EQ(MCImage::Merge(dest.get(), nullptr, 0), nullptr);

    Block g16 = Gray16(3, 1, {0, 0, 4000});
    Block layer = Rgb24(3, 1, {255, 255, 255, 128, 128, 128, 0, 0, 0});
    // Black in the layer means transparent, so 4000 survives. Other greys are scaled to the
    // largest sample of the image: 255 becomes 4000 and 128 becomes 4000 * 128 / 255 = 2007, cut
    // to an integer.
    Block annotated(MCImage::MergeAnnotated(g16.get(), layer.get()));
    EXPECT_EQ(Samples16(annotated.get()), std::vector<int64_t>({4000, 2007, 4000}));
    Block rgb = Rgba32(2, 1, {1, 1, 1, 9, 2, 2, 2, 9});
    Block colourLayer = Rgb24(2, 1, {0, 0, 5, 0, 0, 0});
    // A colour target takes over the layer's three channels but keeps its own alpha of 9.
    Block ac(MCImage::MergeAnnotated(rgb.get(), colourLayer.get()));
    EXPECT_EQ(Bits(ac.get()), std::vector<uint8_t>({0, 0, 5, 9, 2, 2, 2, 9}));
    Block g8 = Gray8(2, 1, {7, 7});
    // On a grey target the layer colour is reduced to its luminance: 0.114 * 5 = 0.57, stored as
    // 1.
    Block a8(MCImage::MergeAnnotated(g8.get(), colourLayer.get()));
    EXPECT_EQ(Bits(a8.get()), std::vector<uint8_t>({1, 7}));
    // Image and layer must have the same size; here the widths are 2 and 3.
    EXPECT_EQ(MCImage::MergeAnnotated(g8.get(), layer.get()), nullptr);
}

TEST(MCImageGeometryTest, FlipsAndTurns)
{
    Block ab = Gray8(2, 1, {1, 2});
    Block cw(MCImage::Rotate90Degrees(ab.get(), 1));
    EXPECT_EQ(MCImage::GetWidth(cw.get()), 1u);
    EXPECT_EQ(Bits(cw.get()), std::vector<uint8_t>({1, 2}));
    Block ccw(MCImage::Rotate90Degrees(ab.get(), 0));
    EXPECT_EQ(Bits(ccw.get()), std::vector<uint8_t>({2, 1}));

    Block grid = Numbered(3, 2);
    // Clockwise, the left column read from the bottom up becomes the first row: 10, 0.
    Block turned(MCImage::Rotate90Degrees(grid.get(), 1));
    EXPECT_EQ(Bits(turned.get()), std::vector<uint8_t>({10, 0, 11, 1, 12, 2}));
    Block h(MCImage::FlipHorizontally(grid.get()));
    EXPECT_EQ(Bits(h.get()), std::vector<uint8_t>({2, 1, 0, 12, 11, 10}));
    Block v(MCImage::FlipVertically(grid.get()));
    EXPECT_EQ(Bits(v.get()), std::vector<uint8_t>({10, 11, 12, 0, 1, 2}));

    // 70000 doesn't fit in 16 bits, so a copy through a narrower sample would show. Colour with
    // alpha is 32 bits deep too, hence the check of the file mode.
    Block g32 = Gray32(2, 1, {5, 70000}, true);
    Block half(MCImage::Rotate180Degrees(g32.get()));
    EXPECT_EQ(MCImage::GetImageBitCount(half.get()), 32u);
    EXPECT_EQ(MCImage::GetFileMode(half.get()), 6u);
    EXPECT_EQ(Samples32(half.get()), std::vector<int64_t>({70000, 5}));
    Block rgb = Rgb24(2, 1, {1, 2, 3, 4, 5, 6});
    // Whole pixels change places; the channel order inside each one stays.
    Block hf(MCImage::FlipHorizontally(rgb.get()));
    EXPECT_EQ(Bits(hf.get()), std::vector<uint8_t>({4, 5, 6, 1, 2, 3}));

    std::unique_ptr<MCImage> image = Own(grid.get());
    EXPECT_TRUE(image->Rotate180Degrees());
    EXPECT_EQ(Bits(image->GetImage()), std::vector<uint8_t>({12, 11, 10, 2, 1, 0}));
    EXPECT_TRUE(image->FlipVertically());
    EXPECT_TRUE(image->CanvasSize(4, 4, 0));
    // The 4 x 4 canvas adds 16 one-byte pixels to the 1066 bytes that the block takes up besides
    // them.
    EXPECT_EQ(image->GetImageSize(), 1066u + 16u);
}
