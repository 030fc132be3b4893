// Clear, fill, colour modes, subtraction, difference, merge and the geometric wrappers.

#include "ImageProcTestUtil.h"

#include <gtest/gtest.h>

// Checks CImageProc against tiny images whose results can be worked out by hand, pixel by pixel.
// The processor gets a raw pointer while an ImagePtr keeps the source, and the images it returns
// are held in ImagePtrs of their own. Several tests run more than one operation on the same
// processor and still expect values from the original pixels, so an operation must build a new
// image and leave its source alone. The cases centre on limits: clamping to the layout's range,
// pixels without a partner, and arguments answered with nullptr.
TEST(ImageProcPaint, ClearValuesAreClampedByLayout)
{
    struct Case
    {
        int value, expected;
    } eight[] = {{300, 255}, {-5, 0}, {17, 17}};
    for (auto c : eight)
    {
        ImagePtr img = Gray8(2, 2, {1, 2, 3, 4});
        CImageProc proc(img.get());
        ImagePtr out(proc.Clear(static_cast<short>(c.value)));
        EXPECT_EQ(Px(out.get(), 1, 1), c.expected);
    }
    ImagePtr g16 = Gray16(2, 1, {0, 5}, true, -1024, 3071);
    CImageProc p16(g16.get());
    // The floor here is the image's own range, -1024 to 3071, not that of a 16-bit short, so -2000
    // ends at -1024.
    ImagePtr low(p16.Clear(static_cast<short>(-2000)));
    EXPECT_EQ(Px(low.get(), 0, 0), -1024);
    // A grey image has room for one value and takes the first of the three.
    ImagePtr red(p16.Clear(10, 20, 30));
    EXPECT_EQ(Px(red.get(), 1, 0), 10);
}

// Pixels are indices into four palette entries, so 3 is the highest valid one. Both 5 and -1 end
// there: a negative index goes to the last entry and is not clamped to 0.
TEST(ImageProcPaint, ClearOnSixteenBitPaletteUsesTheLastEntry)
{
    short px[2] = {0, 1};
    unsigned char r[4] = {0, 50, 100, 150}, g[4] = {1, 2, 3, 4}, b[4] = {9, 9, 9, 9};
    ImagePtr img(new MCImage(px, 2, 1, false, 4, r, g, b));
    ASSERT_TRUE(img->IsPaletteColor());
    CImageProc proc(img.get());
    ImagePtr five(proc.Clear(static_cast<short>(5))), minus(proc.Clear(static_cast<short>(-1)));
    EXPECT_EQ(Px(five.get(), 0, 0), 3);
    EXPECT_EQ(Px(minus.get(), 0, 0), 3);
}

TEST(ImageProcPaint, ClearAndFillTakeTheirValueFromTheSource)
{
    ImagePtr img = Gray8(3, 2, {5, 6, 7, 8, 9, 17});
    CImageProc proc(img.get());
    // Clear() runs first, yet Fill() must still find the 5. Had Clear() written 17 into the
    // source, Fill() would return 17 too.
    ImagePtr cleared(proc.Clear()), filled(proc.Fill());
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ(Px(cleared.get(), i % 3, i / 3), 17);
        EXPECT_EQ(Px(filled.get(), i % 3, i / 3), 5);
    }
    ImagePtr rgba = Colour(2, 1, 32, {1, 2, 3, 4, 10, 20, 30, 40});
    CImageProc pc(rgba.get());
    ImagePtr c(pc.Clear(7, 8, 9)), v(pc.Clear(static_cast<short>(300)));
    EXPECT_EQ(Px(c.get(), 0, 0, 1), 8);
    // The fourth channel is outside the clear: it keeps the source's 4 here and 40 below, even
    // when one value sets the other channels.
    EXPECT_EQ(Px(c.get(), 0, 0, 3), 4);
    EXPECT_EQ(Px(v.get(), 1, 0, 2), 255);
    EXPECT_EQ(Px(v.get(), 1, 0, 3), 40);
}

TEST(ImageProcPaint, ColourModes)
{
    ImagePtr img = Colour(1, 1, 24, {200, 100, 50});
    CImageProc proc(img.get());
    ImagePtr grey(proc.ModeGrayscale());
    EXPECT_EQ(grey->GetImageBitCount(), 8u);
    EXPECT_EQ(Px(grey.get(), 0, 0), 124); // 59.8 + 58.7 + 5.7 + 0.5
    // The result carries the same grey value as above but stays a 24-bit image, with the grey
    // written into the channels.
    ImagePtr mono(proc.ModePaletteColor());
    EXPECT_EQ(mono->GetImageBitCount(), 24u);
    EXPECT_EQ(Px(mono.get(), 0, 0, 2), 124);
    ImagePtr onlyRed(proc.Discoloration(1, 0, 0));
    EXPECT_EQ(Px(onlyRed.get(), 0, 0), 200);
    // With all three switches at 0 the channel becomes 0 and does not keep its old value.
    ImagePtr zero(proc.Discoloration(0, 0, 0));
    EXPECT_EQ(Px(zero.get(), 0, 0), 0);
    ImagePtr g8 = Gray8(1, 1, {77});
    CImageProc p8(g8.get());
    ImagePtr rgb(p8.ModeRgbColor());
    EXPECT_EQ(rgb->GetImageBitCount(), 24u);
    EXPECT_EQ(Px(rgb.get(), 0, 0, 1), 77);
}

// Every difference is 0 whatever the random values are, so there is no largest difference to scale
// by and the result must still be defined. The middle of 0..255 is 127.5 and comes out as 127,
// while that of 0..4095 is 2047.5 and comes out as 2048.
TEST(ImageProcSubtraction, MaskEqualToTheImageGivesTheMiddle)
{
    ImagePtr g8 = Gray8(3, 3, RandomValues(9, 0, 255, 21));
    CImageProc p8(g8.get());
    ImagePtr o8(p8.Subtraction(g8.get(), 0, 0, false));
    ImagePtr g16 = Gray16(3, 3, RandomValues(9, 0, 4095, 22), false, 0, 4095);
    CImageProc p16(g16.get());
    ImagePtr o16(p16.Subtraction(g16.get(), 0, 0, false));
    for (int i = 0; i < 9; ++i)
    {
        EXPECT_EQ(Px(o8.get(), i % 3, i / 3), 127);
        EXPECT_EQ(Px(o16.get(), i % 3, i / 3), 2048);
    }
}

// The differences are 50, -50 and 0. The largest magnitude is stretched to about 101 either side
// of the middle 127, giving 228 and 25. The last argument flips the sign, which swaps the two.
TEST(ImageProcSubtraction, LargestDifferenceReachesTheAmplitude)
{
    ImagePtr img = Gray8(3, 1, {100, 50, 80});
    ImagePtr mask = Gray8(3, 1, {50, 100, 80});
    CImageProc proc(img.get());
    ImagePtr out(proc.Subtraction(mask.get(), 0, 0, false));
    EXPECT_EQ(Px(out.get(), 0, 0), 228);
    EXPECT_EQ(Px(out.get(), 1, 0), 25);
    EXPECT_EQ(Px(out.get(), 2, 0), 127);
    ImagePtr rev(proc.Subtraction(mask.get(), 0, 0, true));
    EXPECT_EQ(Px(rev.get(), 0, 0), 25);
    EXPECT_EQ(Px(rev.get(), 1, 0), 228);
}

TEST(ImageProcSubtraction, OffsetsPairShiftedPixels)
{
    const int w = 14, h = 12;
    std::vector<int> px(w * h), mk(w * h, 0);
    for (int i = 0; i < w * h; ++i)
        px[i] = i % 50;
    mk[8 * w + 7] = 255; // pairs with (10, 10) under dx 3, dy 2
    ImagePtr img = Gray8(w, h, px), mask = Gray8(w, h, mk);
    CImageProc proc(img.get());
    // Image pixel (x, y) is paired with mask pixel (x - 3, y - 2). Columns 0 to 2 and rows 0 and 1
    // have no partner and get the middle value.
    ImagePtr out(proc.Subtraction(mask.get(), 3, 2, false));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (x < 3 || y < 2)
            {
                EXPECT_EQ(Px(out.get(), x, y), 127);
            }
    // 0 - 255 is the largest difference magnitude.
    EXPECT_EQ(Px(out.get(), 10, 10), 25);
    // A negative offset moves the gap to the other side: column 13 would need mask column 16,
    // which does not exist.
    ImagePtr left(proc.Subtraction(mask.get(), -3, 0, false));
    for (int y = 0; y < h; ++y)
        EXPECT_EQ(Px(left.get(), w - 1, y), 127);
}

TEST(ImageProcSubtraction, ColourMismatchAndDifference)
{
    ImagePtr rgb = Colour(2, 1, 24, {1, 2, 3, 4, 5, 6});
    CImageProc pc(rgb.get());
    // Colour images come back unchanged from both calls. A real difference of an image with itself
    // would be 0 everywhere.
    ImagePtr same(pc.Subtraction(rgb.get(), 0, 0, false)), diff(pc.Difference(rgb.get()));
    EXPECT_EQ(PixelBytes(same.get()), PixelBytes(rgb.get()));
    EXPECT_EQ(PixelBytes(diff.get()), PixelBytes(rgb.get()));

    ImagePtr a = Gray8(2, 1, {40, 60}), b = Gray8(2, 1, {60, 40});
    CImageProc pa(a.get());
    // Difference does not rescale or centre: 40 - 60 is cut at 0 and 60 - 40 stays 20.
    ImagePtr d(pa.Difference(b.get()));
    EXPECT_EQ(Px(d.get(), 0, 0), 0);
    EXPECT_EQ(Px(d.get(), 1, 0), 20);

    ImagePtr small = Gray8(1, 1, {0});
    EXPECT_EQ(pa.Subtraction(small.get(), 0, 0, false), nullptr);
    EXPECT_EQ(pa.Difference(small.get()), nullptr);
    EXPECT_EQ(pa.Subtraction(nullptr, 0, 0, false), nullptr);
    ImagePtr s16 = Gray16(2, 1, {-100, 100}, true, -1024, 3071), o16 = Gray16(2, 1, {3000, -100}, true, -1024, 3071);
    CImageProc p16(s16.get());
    ImagePtr d16(p16.Difference(o16.get()));
    // -100 - 3000 = -3100 is cut at the range's lower end, -1024, not at 0; 100 - (-100) = 200
    // fits.
    EXPECT_EQ(Px(d16.get(), 0, 0), -1024);
    EXPECT_EQ(Px(d16.get(), 1, 0), 200);
}
