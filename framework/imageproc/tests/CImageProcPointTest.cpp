// Thresholds, automatic levels, equalisation and tone curves.

#include "ImageProcTestUtil.h"

#include <gtest/gtest.h>

namespace
{

// Checks operations that compute each new pixel from the old value, mostly through short tables of
// input and expected output. A table becomes a one-row image, the operation runs once on the whole
// row, and each pixel is compared with its table entry. Because the row is one image, operations
// that measure the image see all inputs of a table together, so adding a row can change the other
// results. Further tests build images by hand where colour channels, palettes, pixel counts or
// caller-supplied arrays matter.
struct Mapping
{
    int in, out;
};

// Maps each value through a one-row image and the given operation.
void ExpectMapping8(const std::vector<Mapping>& table, const std::function<MCImage*(CImageProc&)>& op)
{
    std::vector<int> in;
    for (auto m : table)
        in.push_back(m.in);
    ImagePtr img = Gray8(int(in.size()), 1, in);
    CImageProc proc(img.get());
    ImagePtr out(op(proc));
    // A failed ASSERT leaves only this helper; the calling test goes on with its next line.
    ASSERT_NE(out, nullptr);
    for (std::size_t i = 0; i < table.size(); ++i)
        EXPECT_EQ(Px(out.get(), int(i), 0), table[i].out) << "value " << table[i].in;
}

// The 16-bit counterpart also takes the signedness and the range mn..mx. That range sets the black
// and white ends of many results, so the same table gives other outputs under another range.
void ExpectMapping16(const std::vector<Mapping>& table, bool sgn, int mn, int mx,
                     const std::function<MCImage*(CImageProc&)>& op)
{
    std::vector<int> in;
    for (auto m : table)
        in.push_back(m.in);
    ImagePtr img = Gray16(int(in.size()), 1, in, sgn, mn, mx);
    CImageProc proc(img.get());
    ImagePtr out(op(proc));
    ASSERT_NE(out, nullptr);
    for (std::size_t i = 0; i < table.size(); ++i)
        EXPECT_EQ(Px(out.get(), int(i), 0), table[i].out) << "value " << table[i].in;
}

// An 8-bit image whose palette is not grey.
ImagePtr PseudoColour8(int w, int h, const std::vector<int>& px)
{
    ImagePtr img = Gray8(w, h, px);
    tagINVRGBQUAD* pal = img->GetImagePalette();
    // The pixels stay as indices; only the colours behind them change. Entry 3 becomes red 3,
    // green 252, blue 1, and the Invert test depends on those numbers.
    for (int i = 0; i < 256; ++i)
        pal[i] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i), static_cast<std::uint8_t>(i / 2),
                  0};
    return img;
}

} // namespace

TEST(ImageProcThreshold, EightBitTypes)
{
    using T = CImageProc;
    // Stretch spreads 50..100 over 0..255 with rounding: 75 gives 25 / 50 x 255 = 127.5, so 128.
    ExpectMapping8({{40, 0}, {50, 0}, {75, 128}, {100, 255}, {101, 255}},
                   [](CImageProc& p) { return p.Threshold(50, 100, T::THRESHOLD_STRETCH); });
    // Compress goes the other way, from the full range into 50..100: 128 / 255 x 50 + 50 = 75.1.
    ExpectMapping8({{0, 50}, {128, 75}, {255, 100}},
                   [](CImageProc& p) { return p.Threshold(50, 100, T::THRESHOLD_COMPRESS); });
    // Equal limits leave a width of 0 to divide by. Only the limit itself turns white, and 81 is
    // black although it lies above.
    ExpectMapping8({{80, 255}, {79, 0}, {81, 0}},
                   [](CImageProc& p) { return p.Threshold(80, 80, T::THRESHOLD_STRETCH); });
    // Clip keeps values between the limits and sends those above to white; band below makes the
    // inside white and both outsides black.
    ExpectMapping8({{49, 0}, {50, 50}, {100, 100}, {101, 255}},
                   [](CImageProc& p) { return p.Threshold(50, 100, T::THRESHOLD_CLIP); });
    ExpectMapping8({{49, 0}, {75, 255}, {101, 0}},
                   [](CImageProc& p) { return p.Threshold(50, 100, T::THRESHOLD_BAND); });
}

TEST(ImageProcThreshold, SixteenBitTypes)
{
    using T = CImageProc;
    // The ends are those of the image range: 40 is halfway through -160..240, and 0.5 x 4095 -
    // 1024 = 1023.5 rounds to 1024.
    ExpectMapping16({{-200, -1024}, {-160, -1024}, {40, 1024}, {240, 3071}, {300, 3071}}, true, -1024, 3071,
                    [](CImageProc& p) { return p.Threshold(-160, 240, T::THRESHOLD_STRETCH); });
    // 1023 is 2047 steps above -1024, and 2047 / 4095 x 1000 = 499.9 rounds to 500.
    ExpectMapping16({{-1024, 0}, {1023, 500}, {3071, 1000}}, true, -1024, 3071,
                    [](CImageProc& p) { return p.Threshold(0, 1000, T::THRESHOLD_COMPRESS); });
    ExpectMapping16({{99, 0}, {150, 4095}, {201, 0}}, false, 0, 4095,
                    [](CImageProc& p) { return p.Threshold(100, 200, T::THRESHOLD_BAND); });
    ExpectMapping16({{99, 0}, {150, 150}, {201, 4095}}, false, 0, 4095,
                    [](CImageProc& p) { return p.Threshold(100, 200, T::THRESHOLD_CLIP); });
}

TEST(ImageProcThreshold, ColourDecidesByLuminance)
{
    ImagePtr img = Colour(2, 1, 24, {255, 0, 0, 0, 255, 0});
    CImageProc proc(img.get());
    ImagePtr out(proc.Threshold(100, 200, CImageProc::THRESHOLD_BAND));
    EXPECT_EQ(Px(out.get(), 0, 0, 0), 0);   // luminance 76: black
    EXPECT_EQ(Px(out.get(), 1, 0, 0), 255); // luminance 150: white

    ImagePtr px = Colour(1, 1, 24, {200, 50, 50});
    CImageProc pr(px.get());
    // The limits are compared with the luminance, not with red. Red is 200, above the upper limit,
    // and would turn 255 if it were compared itself; only the red channel is then written.
    ImagePtr red(pr.ThresholdRed(100, 150, CImageProc::THRESHOLD_CLIP));
    EXPECT_EQ(Px(red.get(), 0, 0, 0), 0); // luminance 95 is below the lower limit
    EXPECT_EQ(Px(red.get(), 0, 0, 1), 50);
}

TEST(ImageProcThreshold, ColourStretchMapsEachChannel)
{
    ImagePtr img = Colour(1, 1, 32, {50, 75, 100, 33});
    CImageProc proc(img.get());
    ImagePtr all(proc.Threshold(50, 100, CImageProc::THRESHOLD_STRETCH));
    EXPECT_EQ(Px(all.get(), 0, 0, 0), 0);
    EXPECT_EQ(Px(all.get(), 0, 0, 1), 128);
    EXPECT_EQ(Px(all.get(), 0, 0, 2), 255);
    // The fourth channel is not stretched: 33 is below the lower limit and would otherwise become
    // 0.
    EXPECT_EQ(Px(all.get(), 0, 0, 3), 33);
    ImagePtr blue(proc.ThresholdBlue(50, 100, CImageProc::THRESHOLD_COMPRESS));
    // The single-channel variant leaves red at 50 and changes blue alone.
    EXPECT_EQ(Px(blue.get(), 0, 0, 0), 50);
    EXPECT_EQ(Px(blue.get(), 0, 0, 2), 70); // 100 / 255 x 50 + 50
}

TEST(ImageProcThreshold, RefusedTypesAndLayouts)
{
    ImagePtr grey = Gray8(2, 2, {});
    CImageProc proc(grey.get());
    EXPECT_EQ(proc.Threshold(0, 10, static_cast<CImageProc::THRESHOLDTYPE>(4)), nullptr);
    // A grey image has no separate red channel to work on, so the call is refused.
    EXPECT_EQ(proc.ThresholdRed(0, 10, CImageProc::THRESHOLD_CLIP), nullptr);
    ImagePtr pseudo = PseudoColour8(2, 2, {1, 2, 3, 4});
    CImageProc pp(pseudo.get());
    ImagePtr out(pp.ThresholdGreen(0, 10, CImageProc::THRESHOLD_CLIP));
    ASSERT_NE(out, nullptr);
    // A palette image is accepted, but its result is a 24-bit colour image.
    EXPECT_EQ(out->GetImageBitCount(), 24u);
}

TEST(ImageProcLevels, AutoLevelsStretchesTheOccupiedRange)
{
    // Values 10 and 200 each occur more than sqrt(N) times.
    std::vector<int> px;
    for (int i = 0; i < 64; ++i)
        px.push_back(i % 2 ? 10 : 200);
    // A single 105 stays below sqrt(64) = 8 occurrences, so it cannot become an end of the range.
    // It lies halfway between 10 and 200 and shows the slope.
    px[5] = 105;
    ImagePtr img = Gray8(8, 8, px);
    CImageProc proc(img.get());
    ImagePtr out(proc.AutoLevels());
    EXPECT_EQ(Px(out.get(), 1, 0), 0);
    EXPECT_EQ(Px(out.get(), 0, 0), 255);
    EXPECT_EQ(Px(out.get(), 5, 0), 128); // 95 / 190 x 255 = 127.5
}

TEST(ImageProcLevels, SingleOccupiedBin)
{
    struct Case
    {
        int value, below;
    } cases[] = {{100, 0}, {255, 255}};
    for (auto c : cases)
    {
        // The value fills 14 of 16 pixels, above sqrt(16) = 4, and the two strays stay below it.
        // One occupied bin gives a range of width 0, and the 0 in the first pixel shows which side
        // the table takes.
        std::vector<int> px(16, c.value);
        px[0] = 0;
        px[1] = 101 > c.value ? 254 : 101;
        ImagePtr img = Gray8(4, 4, px);
        CImageProc proc(img.get());
        ImagePtr out(proc.AutoLevels());
        EXPECT_EQ(Px(out.get(), 0, 0), c.below) << c.value;
    }
    // No bin above the threshold: the table falls from 255 to 0.
    ImagePtr img = Gray8(4, 4, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
    CImageProc proc(img.get());
    ImagePtr out(proc.AutoLevels());
    EXPECT_EQ(Px(out.get(), 0, 0), 255);
    // Each value occurs once, fewer than 4 times, so the result is 255 - value: 15 gives 240.
    EXPECT_EQ(Px(out.get(), 15 % 4, 15 / 4), 240);
}

TEST(ImageProcLevels, GreyStretchAndFlatRange)
{
    // In 16 bits the smallest and largest values count even when they occur once: 100..200 goes
    // onto 0..4095, and 150 gives 2047.5, rounded to 2048.
    ExpectMapping16({{100, 0}, {150, 2048}, {200, 4095}}, false, 0, 4095, [](CImageProc& p) { return p.AutoLevels(); });
    // A range of one value has no width to stretch, so the pixels stay as they are.
    ExpectMapping16({{7, 7}, {7, 7}}, false, 7, 7, [](CImageProc& p) { return p.AutoLevels(); });
    ImagePtr img = Gray16(3, 1, {100, 150, 200}, false, 0, 4095);
    CImageProc proc(img.get());
    ImagePtr a(proc.AutoLevels()), b(proc.AutoContrast());
    EXPECT_EQ(PixelBytes(a.get()), PixelBytes(b.get()));
}

TEST(ImageProcLevels, Invert)
{
    // Inversion mirrors within the range, as minimum + maximum - value: 0 + 4095 - 100 = 3995, and
    // for the signed range below -1024 + 3071 + 1024 = 3071.
    ExpectMapping16({{0, 4095}, {4095, 0}, {100, 3995}}, false, 0, 4095, [](CImageProc& p) { return p.Invert(); });
    ExpectMapping16({{-1024, 3071}}, true, -1024, 3071, [](CImageProc& p) { return p.Invert(); });
    ExpectMapping8({{0, 255}, {10, 245}}, [](CImageProc& p) { return p.Invert(); });
    ImagePtr pseudo = PseudoColour8(2, 1, {3, 4});
    CImageProc proc(pseudo.get());
    ImagePtr out(proc.Invert());
    EXPECT_EQ(out->GetImageBitCount(), 8u);
    // For a palette image the colours are inverted and the indices stay. Inverting both would pick
    // a different entry for each pixel.
    EXPECT_EQ(PixelBytes(out.get()), PixelBytes(pseudo.get()));
    EXPECT_EQ(out->GetImagePalette()[3].rgbRed, 252);
    EXPECT_EQ(out->GetImagePalette()[3].rgbGreen, 3);
}

TEST(ImageProcLevels, EqualizeSixteenBit)
{
    ImagePtr img = Gray16(4, 1, {100, 200, 200, 300}, false, 0, 400);
    CImageProc proc(img.get());
    ImagePtr out(proc.Equalize());
    // Levels with C = 4 / 401: 100 -> 100, 200 -> 301, 300 -> 401; then 100..401 onto 0..400.
    EXPECT_EQ(Px(out.get(), 0, 0), 0);
    // C is the mean count per level. The running counts 1, 3 and 4 divided by C give 100.25,
    // 300.75 and 401, and then (301 - 100) / 301 x 400 = 267.1.
    EXPECT_EQ(Px(out.get(), 1, 0), 267);
    EXPECT_EQ(Px(out.get(), 3, 0), 400);
    EXPECT_EQ(out->GetMinValue(), 0);
    EXPECT_EQ(out->GetMaxValue(), 400);
}

TEST(ImageProcLevels, PaletteColourRunsOnA24BitCopy)
{
    ImagePtr pseudo = PseudoColour8(4, 4, RandomValues(16, 0, 255, 101));
    ImagePtr rgb(new MCImage(pseudo.get()));
    ASSERT_TRUE(rgb->ConvertTo24Bit());
    CImageProc proc(pseudo.get()), direct(rgb.get());
    // One processor serves all four operations, so each must leave the palette image untouched for
    // the next. The expected bytes come from the same operation on an image converted beforehand.
    for (auto op :
         {&CImageProc::AutoLevels, &CImageProc::AutoContrast, &CImageProc::Equalize, &CImageProc::EqualizePerChannel})
    {
        ImagePtr out((proc.*op)()), expected((direct.*op)());
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->GetImageBitCount(), 24u);
        EXPECT_EQ(PixelBytes(out.get()), PixelBytes(expected.get()));
    }
}

TEST(ImageProcCurves, Gamma)
{
    ExpectMapping8({{0, 0}, {64, 64}, {255, 255}}, [](CImageProc& p) { return p.GammaCorrection(1.0); });
    ImagePtr img = Gray8(3, 1, {30, 64, 200});
    CImageProc proc(img.get());
    // Gamma is limited to 0.2..5, so 0.1 acts as 0.2 and 10 as 5.
    ImagePtr lo(proc.GammaCorrection(0.1)), lo2(proc.GammaCorrection(0.2));
    ImagePtr hi(proc.GammaCorrection(10)), hi2(proc.GammaCorrection(5));
    EXPECT_EQ(PixelBytes(lo.get()), PixelBytes(lo2.get()));
    EXPECT_EQ(PixelBytes(hi.get()), PixelBytes(hi2.get()));
    // The exponent is 1 / gamma and the result is cut, not rounded: sqrt(1024 / 4095) x 4095 =
    // 2047.75 gives 2047.
    ExpectMapping16({{1024, 2047}}, false, 0, 4095, [](CImageProc& p) { return p.GammaCorrection(2.0); });
}

TEST(ImageProcCurves, BrightnessAndContrast)
{
    ExpectMapping8({{0, 255}, {200, 255}}, [](CImageProc& p) { return p.BrightnessContrast(100, 0, nullptr); });
    // Full negative contrast flattens the image to its middle, but the halves swap sides: 0..127
    // end at 128 and the upper half at 127. Full positive contrast below is a hard step between
    // 127 and 128.
    ExpectMapping8({{0, 128}, {127, 128}, {128, 127}, {255, 127}},
                   [](CImageProc& p) { return p.BrightnessContrast(0, -100, nullptr); });
    ExpectMapping8({{0, 0}, {127, 0}, {128, 255}, {255, 255}},
                   [](CImageProc& p) { return p.BrightnessContrast(0, 100, nullptr); });
    ImagePtr mono1 = Gray8(2, 1, {10, 250});
    mono1->SetMono1(true);
    CImageProc pm(mono1.get());
    // With the flag set, brightness works the other way: +100 drives the stored value to 0 instead
    // of 255.
    ImagePtr dark(pm.BrightnessContrast(100, 0, nullptr));
    EXPECT_EQ(Px(dark.get(), 1, 0), 0);
}

TEST(ImageProcCurves, BrightnessContrastHistogramStaysInsideTheCallersArray)
{
    ImagePtr img = Gray8(4, 1, {1, 1, 2, 250});
    CImageProc proc(img.get());
    // The -1 filling shows that entries without pixels are written too: hist[0] must become 0.
    std::vector<int> hist(256, -1);
    ImagePtr out(proc.BrightnessContrast(0, 0, hist.data()));
    EXPECT_EQ(PixelBytes(out.get()), PixelBytes(img.get()));
    EXPECT_EQ(hist[1], 2);
    EXPECT_EQ(hist[250], 1);
    EXPECT_EQ(hist[0], 0);

    // A 16-bit range of 4096 values into the default 256 entries, guarded by a canary.
    ImagePtr wide = Gray16(3, 1, {0, 2048, 4095}, false, 0, 4095);
    CImageProc pw(wide.get());
    // One entry more than the default 256 is allocated. With 4096 / 256 = 16 values per entry,
    // 2048 lands in entry 128 and 4095 in entry 255, so entry 256 must keep its -7.
    std::vector<int> h16(257, -7);
    ImagePtr o16(pw.BrightnessContrast(0, 0, h16.data()));
    EXPECT_EQ(h16[256], -7);
    EXPECT_EQ(h16[0], 1);
    EXPECT_EQ(h16[128], 1);
    EXPECT_EQ(h16[255], 1);
    // The full range when the caller says its array holds it.
    std::vector<int> full(4096, -1);
    ImagePtr of(pw.BrightnessContrast(0, 0, full.data(), 4096));
    EXPECT_EQ(full[2048], 1);
    EXPECT_EQ(full[1], 0);
}

TEST(ImageProcCurves, ColourContrastWorksAroundTheMeasuredRange)
{
    ImagePtr img = Colour(2, 1, 24, {100, 120, 150, 150, 130, 100});
    CImageProc proc(img.get());
    ImagePtr out(proc.BrightnessContrast(0, -50, nullptr));
    // The range 100..150 shrinks toward its middle 125.
    EXPECT_GT(Px(out.get(), 0, 0, 0), 100);
    EXPECT_LT(Px(out.get(), 0, 0, 2), 150);
    // 120 and 130 lie equally far from 125, so their mean stays there whatever the shrink factor;
    // the tolerance covers rounding.
    EXPECT_NEAR(double(Px(out.get(), 0, 0, 1) + Px(out.get(), 1, 0, 1)) / 2, 125, 1.5);
}

TEST(ImageProcCurves, CurveIsSpreadOverAWideRange)
{
    std::vector<double> curve(256);
    for (int i = 0; i < 256; ++i)
        curve[i] = i < 128 ? 0.25 : 0.75;
    // Curve values are fractions of the full range and are cut: 0.25 x 255 = 63.75 gives 63.
    ExpectMapping8({{0, 63}, {200, 191}}, [&](CImageProc& p) { return p.CurveAdjustment(curve.data()); });
    // 256 points over a 12-bit range: no read past the curve; 2048 falls between points 127 and 128.
    ExpectMapping16({{0, 1023}, {4095, 3071}, {2048, 2111}}, false, 0, 4095,
                    [&](CImageProc& p) { return p.CurveAdjustment(curve.data()); });
    // A curve of the full length is used point by point.
    std::vector<double> full(4096);
    for (int i = 0; i < 4096; ++i)
        full[i] = (i + 0.5) / 4095.0;
    ExpectMapping16({{1, 1}, {4000, 4000}}, false, 0, 4095,
                    [&](CImageProc& p) { return p.CurveAdjustment(full.data(), 4096); });
}

TEST(ImageProcCurves, HueSaturationValue)
{
    ImagePtr img = Colour(1, 1, 24, {255, 0, 0});
    CImageProc proc(img.get());
    ImagePtr green(proc.HueSaturationValue(120, 0, 0));
    EXPECT_EQ(Px(green.get(), 0, 0, 0), 0);
    EXPECT_EQ(Px(green.get(), 0, 0, 1), 255);
    // In HSV the value is the largest channel, 255. Taking the saturation away lifts green and
    // blue to it, giving white rather than a grey of the same luminance.
    ImagePtr grey(proc.HueSaturationValue(0, -100, 0));
    EXPECT_EQ(Px(grey.get(), 0, 0, 1), 255);
    EXPECT_EQ(Px(grey.get(), 0, 0, 2), 255);
    ExpectMapping8({{100, 100}}, [](CImageProc& p) { return p.HueSaturationValue(40, 30, 0); });
    ImagePtr g16 = Gray16(2, 1, {1, 2}, false, 0, 10);
    CImageProc p16(g16.get());
    // A 16-bit image comes back unchanged, even though the last argument asks for a different
    // value.
    ImagePtr same(p16.HueSaturationValue(10, 10, 10));
    EXPECT_EQ(BlockBytes(same.get()), BlockBytes(g16.get()));
}

TEST(ImageProcCurves, PaletteColourResults)
{
    ImagePtr pseudo = PseudoColour8(2, 1, {10, 20});
    CImageProc proc(pseudo.get());
    ImagePtr g(proc.GammaCorrection(1.5)), h(proc.HueSaturationValue(10, 0, 0));
    std::vector<double> curve(256, 0.5);
    ImagePtr c(proc.CurveAdjustment(curve.data()));
    ImagePtr b(proc.BrightnessContrast(10, 0, nullptr));
    EXPECT_EQ(g->GetImageBitCount(), 24u);
    EXPECT_EQ(h->GetImageBitCount(), 24u);
    EXPECT_EQ(c->GetImageBitCount(), 24u);
    // Brightness and contrast keep the 8-bit layout, unlike the three operations above, which
    // return 24-bit images.
    EXPECT_EQ(b->GetImageBitCount(), 8u);
}
