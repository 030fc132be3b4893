/*
 * Checks warping an image onto four given corners and turning it by a free angle. Cases with a
 * known answer serve as references: a warp onto the image's own corners must equal a bilinear
 * copy, and right angles must equal the exact quarter turns. Other angles are checked by canvas
 * size, by symmetry and by the values at chosen pixels. The last argument of both calls fills the
 * places that the source does not reach.
 */
#include "image/MCImage.h"

#include "MCImageTestUtil.h"

#include <gtest/gtest.h>

using namespace imagetest;

namespace
{

// Gives each pixel its own value, so a sample in the wrong place can't go unnoticed. Values start
// above 255 and so need the full 16 bits.
Block Ramp16(unsigned w, unsigned h)
{
    std::vector<int> px;
    for (unsigned i = 0; i < w * h; ++i)
        px.push_back(static_cast<int>(300 + 7 * i));
    return Gray16(w, h, px);
}

} // namespace

TEST(MCImageTransformTest, CornersAndBackground)
{
    Block src = Ramp16(4, 3);
    // Corners go clockwise from the top left and name pixels, not edges, so the far corner of a 4
    // x 3 image is (3, 2).
    Block same(MCImage::Transform(src.get(), CPoint(0, 0), CPoint(3, 0), CPoint(3, 2), CPoint(0, 2), 0));
    Block bilinear(MCImage::BilinearInterpolation(src.get(), 4, 3));
    ASSERT_NE(same, nullptr);
    EXPECT_EQ(Samples16(same.get()), Samples16(bilinear.get()));

    // A trapezoid: the top row squeezed into columns 2 to 7, the top corners background.
    Block rgba = Rgba32(10, 10, std::vector<uint8_t>(400, 200));
    Block warped(MCImage::Transform(rgba.get(), CPoint(2, 0), CPoint(7, 0), CPoint(9, 9), CPoint(0, 9), 0xFF000000u));
    ASSERT_NE(warped, nullptr);
    std::vector<uint8_t> bytes = Bits(warped.get());
    // The highest byte of the background colour is not written: the alpha here is 0 although 0xFF
    // was passed.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4), std::vector<uint8_t>({0, 0, 0, 0}));
    EXPECT_EQ(bytes[4 * 4], 200);
    EXPECT_EQ(bytes[9 * 4], 0);
    // Row 9 is the full-width bottom edge, so its first pixel is covered by the image.
    EXPECT_EQ(bytes[(9 * 10) * 4], 200);

    Block g8 = Gray8(4, 4, std::vector<uint8_t>(16, 90));
    Block grey(MCImage::Transform(g8.get(), CPoint(1, 0), CPoint(2, 0), CPoint(3, 3), CPoint(0, 3), 0));
    ASSERT_NE(grey, nullptr);
    EXPECT_EQ(MCImage::GetImageBitCount(grey.get()), 8u);
    EXPECT_EQ(Bits(grey.get())[1], 90);
    EXPECT_EQ(Bits(grey.get())[0], 0);

    // The left and right corners coincide, which leaves an area without width and nothing to map.
    EXPECT_EQ(MCImage::Transform(src.get(), CPoint(0, 0), CPoint(0, 0), CPoint(0, 3), CPoint(0, 3), 0), nullptr);
    EXPECT_EQ(MCImage::Transform(nullptr, CPoint(0, 0), CPoint(3, 0), CPoint(3, 3), CPoint(0, 3), 0), nullptr);
}

TEST(MCImageRotateTest, SpecialAnglesAndSizes)
{
    Block src = Ramp16(3, 2);
    Block quarterRight(MCImage::Rotate90Degrees(src.get(), 1));
    Block quarterLeft(MCImage::Rotate90Degrees(src.get(), 0));
    struct Case
    {
        double angle;
        int direction;
        const Block* expected;
    };
    // The angle is reduced to one full turn and a negative one reverses the direction: 270
    // clockwise equals 90 the other way, and 450 - 360 = 90. The cases point at the two blocks
    // above, which must outlive them.
    const Case cases[] = {
        {90, 1, &quarterRight}, {-90, 1, &quarterLeft}, {270, 1, &quarterLeft}, {450, 0, &quarterLeft}};
    for (const Case& c : cases)
    {
        Block turned(MCImage::Rotate(src.get(), c.angle, c.direction, 1, 0));
        EXPECT_EQ(Samples16(turned.get()), Samples16(c.expected->get())) << c.angle;
        EXPECT_EQ(MCImage::GetWidth(turned.get()), 2u) << c.angle;
    }
    for (double angle : {0.0, 360.0})
    {
        Block copy(MCImage::Rotate(src.get(), angle, 1, 2, 0));
        // The whole block is compared, header included, so a full turn must neither resample nor
        // touch the stored fields.
        EXPECT_EQ(std::memcmp(copy.get(), src.get(), MCImage::GetImageSize(src.get())), 0);
    }
    // The fourth argument is the sampling method, and 3 is not one.
    EXPECT_EQ(MCImage::Rotate(src.get(), 30, 1, 3, 0), nullptr);

    Block big = Gray8(100, 50, std::vector<uint8_t>(5000, 9));
    Block turned(MCImage::Rotate(big.get(), 30, 1, 0, 0));
    // The canvas is the bounding box: 100 * cos 30 + 50 * sin 30 = 111.6 gives 112 columns, and
    // 100 * sin 30 + 50 * cos 30 = 93.3 gives 93 rows.
    EXPECT_EQ(MCImage::GetWidth(turned.get()), 112u);
    EXPECT_EQ(MCImage::GetHeight(turned.get()), 93u);
    Block cw30(MCImage::Rotate(big.get(), 30, 1, 1, 0));
    Block ccw330(MCImage::Rotate(big.get(), 330, 0, 1, 0));
    EXPECT_EQ(Bits(cw30.get()), Bits(ccw330.get()));
    // Obtuse angles get a canvas that holds the whole turned image.
    Block obtuse(MCImage::Rotate(big.get(), 120, 1, 0, 0));
    ASSERT_NE(obtuse, nullptr);
    // The cosine of 120 degrees is negative, so its size must be used: 100 * 0.5 + 50 * 0.866 =
    // 93.3. Added with its sign, the width would come out negative.
    EXPECT_GE(MCImage::GetWidth(obtuse.get()), 93u);
}

TEST(MCImageRotateTest, SamplingByClass)
{
    // A palette image turns by nearest neighbour and keeps its palette; corners take byte 0.
    Block colour8 = Gray8(4, 4, std::vector<uint8_t>(16, 3));
    MCImage::GetImagePalette(colour8.get())[3] = tagINVRGBQUAD{250, 0, 0, 0};
    // Method 1 asks for blending, yet an average of the indexes 3 and 77 would point at an
    // unrelated colour.
    Block turned(MCImage::Rotate(colour8.get(), 45, 1, 1, 77));
    ASSERT_NE(turned, nullptr);
    EXPECT_EQ(MCImage::GetImagePalette(turned.get())[3].rgbRed, 250);
    EXPECT_EQ(Bits(turned.get())[0], 77);
    unsigned w = MCImage::GetWidth(turned.get()), h = MCImage::GetHeight(turned.get());
    // The middle of the canvas is covered by the image at whatever angle.
    EXPECT_EQ(Bits(turned.get())[(h / 2) * w + w / 2], 3);

    // Interpolated grey samples stay inside the source range; alpha becomes 0 or 255.
    Block s16 = Gray16(4, 4, std::vector<int>(16, -100), true);
    // Lowest and highest source sample are both -100, so the corners must be -100 too although the
    // background passed is 0.
    Block cubic(MCImage::Rotate(s16.get(), 20, 0, 2, 0));
    for (int64_t v : Samples16(cubic.get()))
        EXPECT_EQ(v, -100);
    Block rgba = Rgba32(3, 3, std::vector<uint8_t>(36, 200));
    Block soft(MCImage::Rotate(rgba.get(), 10, 1, 1, 0));
    // Starting at byte 3 in steps of 4 visits the alpha bytes. The source alpha of 200 must not
    // survive.
    for (size_t i = 3; i < Bits(soft.get()).size(); i += 4)
        EXPECT_TRUE(Bits(soft.get())[i] == 0 || Bits(soft.get())[i] == 255);

    std::unique_ptr<MCImage> image = Own(s16.get());
    // As with an unknown method in the static form nothing is produced, and the object also loses
    // its image.
    EXPECT_FALSE(image->Rotate(10, 1, 7, 0));
    EXPECT_EQ(image->GetImage(), nullptr);
}
