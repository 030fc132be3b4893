// Edge operators, edge enhancement and the Gaussian blur.

#include "ImageProcTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

using Op = MCImage* (CImageProc::*)();

// A pixel and its eight neighbours, named by compass direction. The field order matters because At
// fills the struct by position, row by row. The 64-bit type lets the sums and differences of
// 16-bit pixels be formed without wrapping.
struct Kernel3
{
    std::int64_t nw, n, ne, w, p, e, sw, s, se;
};

// Reads the neighbourhood of (x, y) in channel c without a bounds check, so callers must stay at
// least one pixel away from each border.
Kernel3 At(MCImage* img, int x, int y, int c = 0)
{
    return {Px(img, x - 1, y - 1, c), Px(img, x, y - 1, c), Px(img, x + 1, y - 1, c),
            Px(img, x - 1, y, c),     Px(img, x, y, c),     Px(img, x + 1, y, c),
            Px(img, x - 1, y + 1, c), Px(img, x, y + 1, c), Px(img, x + 1, y + 1, c)};
}

// Gradient length before any clamping or rounding, with wgt 2 for the Sobel kernels and 1 for
// Prewitt. The signs of gx and gy do not matter, as both are squared. For columns 0, 0, 50 and wgt
// 2, gx = -(50 + 100 + 50) = -200 and gy = 0, which gives 200.
double Magnitude(const Kernel3& k, int wgt)
{
    double gy = double((k.nw + wgt * k.n + k.ne) - (k.sw + wgt * k.s + k.se));
    double gx = double((k.nw + wgt * k.w + k.sw) - (k.ne + wgt * k.e + k.se));
    return std::sqrt(gx * gx + gy * gy);
}

} // namespace

// A flat image has no edges, so the raw result is 0 and is raised to the image's minimum. The
// second case, with minimum 10, tells that apart from a plain 0.
TEST(ImageProcEdge, UniformImage)
{
    struct Case
    {
        int value, mn;
    } cases[] = {{50, 0}, {50, 10}};
    for (auto c : cases)
    {
        ImagePtr img = Gray8(4, 4, std::vector<int>(16, c.value), c.mn, 255);
        CImageProc proc(img.get());
        ImagePtr lap(proc.Laplacian());
        // Laplacian also works on the border, so even the corner goes to the minimum, while the
        // three operators below leave border pixels as they were.
        EXPECT_EQ(Px(lap.get(), 0, 0), c.mn);
        EXPECT_EQ(Px(lap.get(), 1, 1), c.mn);
        for (Op op : {&CImageProc::Kirsch, &CImageProc::Sobel, &CImageProc::Prewitt})
        {
            ImagePtr out((proc.*op)());
            EXPECT_EQ(Px(out.get(), 1, 2), c.mn);
            EXPECT_EQ(Px(out.get(), 0, 2), c.value); // border keeps its source value
            EXPECT_EQ(Px(out.get(), 3, 3), c.value);
        }
    }
}

// In a 3 x 3 image only index 4, the centre, has all eight neighbours, so it is the one pixel
// Kirsch, Sobel and Prewitt may change.
TEST(ImageProcEdge, ThreeByThreeImage)
{
    ImagePtr img = Gray8(3, 3, {10, 20, 30, 40, 50, 60, 70, 80, 90});
    CImageProc proc(img.get());
    for (Op op : {&CImageProc::Kirsch, &CImageProc::Sobel, &CImageProc::Prewitt})
    {
        ImagePtr out((proc.*op)());
        for (int i = 0; i < 9; ++i)
            if (i != 4)
            {
                EXPECT_EQ(Px(out.get(), i % 3, i / 3), Px(img.get(), i % 3, i / 3));
            }
    }
    // On the border, Laplacian uses the neighbours that exist and weights the pixel by their
    // number: 3 in a corner, 5 on an edge, 8 inside.
    ImagePtr lap(proc.Laplacian());
    // Corner (0, 0): three neighbours 20 + 40 + 50 minus 3 x 10.
    EXPECT_EQ(Px(lap.get(), 0, 0), 80);
    // Edge (1, 0): 10 + 30 + 40 + 50 + 60 minus 5 x 20.
    EXPECT_EQ(Px(lap.get(), 1, 0), 90);
    // Centre: the eight neighbours minus 8 x 50 is 0.
    EXPECT_EQ(Px(lap.get(), 1, 1), 0);
    // Kirsch centre: the N mask gives (10 + 20 + 30) - (70 + 80 + 90) = -180, the S mask 180.
    ImagePtr kir(proc.Kirsch());
    EXPECT_EQ(Px(kir.get(), 1, 1), 180);
}

// The step lies between columns 1 and 2, so at (1, 1) the gradient is 4 times the step: 4 x 50 =
// 200 fits, and 4 x 100 = 400 is cut to 255.
TEST(ImageProcEdge, SobelOfASteps)
{
    struct Case
    {
        int step, expected;
    } cases[] = {{100, 255}, {50, 200}};
    for (auto c : cases)
    {
        std::vector<int> px;
        for (int y = 0; y < 3; ++y)
            px.insert(px.end(), {0, 0, c.step, c.step});
        ImagePtr img = Gray8(4, 3, px);
        CImageProc proc(img.get());
        ImagePtr out(proc.Sobel());
        EXPECT_EQ(Px(out.get(), 1, 1), c.expected);
    }
}

// Recomputes each blend from the source neighbourhood. Sobel and Prewitt enhancement mix 90% of
// the pixel with 10% of the gradient, and EdgeEnhancement(n) uses n% of the Prewitt gradient and
// the rest from the pixel.
TEST(ImageProcEdge, EnhancementsFollowTheirBlendRules)
{
    const int w = 8, h = 6;
    std::vector<ImagePtr> images;
    images.push_back(Gray8(w, h, RandomValues(w * h, 0, 255, 11)));
    images.push_back(Gray8(w, h, RandomValues(w * h, 90, 110, 12), 0, 255)); // small gradients use the clamped table
    images.push_back(Colour(w, h, 24, RandomValues(w * h * 3, 100, 120, 13)));
    images.push_back(Gray16(w, h, RandomValues(w * h, -1000, 1000, 14), true, -1000, 1000));
    for (auto& img : images)
    {
        CImageProc proc(img.get());
        ImagePtr sob(proc.EdgeEnhancementSobel()), pre(proc.EdgeEnhancementPrewitt()),
            kir(proc.EdgeEnhancementKirsch());
        // The percentage may exceed 100: 150 gives 1.5 x gradient - 0.5 x pixel, so a flat area of
        // 100 goes to -50 and is raised to the minimum.
        ImagePtr e10(proc.EdgeEnhancement(10)), e0(proc.EdgeEnhancement(0)), e150(proc.EdgeEnhancement(150));
        const bool eightBit = img->GetImageBitCount() == 8;
        const bool small = img->GetImageBitCount() != 16;
        const int channels = img->GetImageBitCount() == 24 ? 3 : 1;
        double mn = img->GetMinValue(), mx = img->GetMaxValue();
        auto clampD = [&](double v) { return std::min(std::max(v, mn), mx); };
        for (int y = 1; y < h - 1; ++y)
            for (int x = 1; x < w - 1; ++x)
                for (int c = 0; c < channels; ++c)
                {
                    Kernel3 k = At(img.get(), x, y, c);
                    double p = double(k.p);
                    // The gradient is limited to the image range before blending only when both
                    // parts are within 255 and the image is not 16-bit. With pixel 100, gx = gy =
                    // 200 gives 282.8, limited to 255, and 90 + 25.5 ends as 115. With gx = 300
                    // and gy = 0 the 300 stays, and the result is 120.
                    auto blend = [&](int wgt, bool truncate)
                    {
                        double gy = double((k.nw + wgt * k.n + k.ne) - (k.sw + wgt * k.s + k.se));
                        double gx = double((k.nw + wgt * k.w + k.sw) - (k.ne + wgt * k.e + k.se));
                        double m = Magnitude(k, wgt);
                        if (small && std::abs(gx) <= 255 && std::abs(gy) <= 255)
                        {
                            m = clampD(m);
                            // Only Sobel on 8-bit grey drops the fraction at this point; Prewitt
                            // and the colour images keep it until the blend is done.
                            if (truncate)
                                m = std::trunc(m);
                        }
                        return m;
                    };
                    // The cast cuts the fraction towards zero after the clamp, so the order of the
                    // two matters for the expected value.
                    EXPECT_EQ(Px(sob.get(), x, y, c), std::int64_t(clampD(0.9 * p + 0.1 * blend(2, eightBit))));
                    EXPECT_EQ(Px(pre.get(), x, y, c), std::int64_t(clampD(0.9 * p + 0.1 * blend(1, false))));
                    EXPECT_EQ(Px(e150.get(), x, y, c), std::int64_t(clampD(1.5 * blend(1, false) + (1 - 1.5) * p)));
                    EXPECT_EQ(Px(e0.get(), x, y, c), k.p);
                }
        // A setting of 10 must match the Prewitt enhancement over the whole image, borders
        // included.
        EXPECT_EQ(PixelBytes(e10.get()), PixelBytes(pre.get()));
    }
}

TEST(ImageProcEdge, KirschEnhancementTruncatesBeforeClamping)
{
    // p = 10 with a compass maximum of 3 (only the east column is one higher).
    ImagePtr img = Gray8(3, 3, {10, 10, 11, 10, 10, 11, 10, 10, 11});
    // The strongest direction compares the east column with the west one: 33 - 30 = 3. The blend
    // is 0.9 x 10 + 0.1 x 3 = 9.3.
    CImageProc proc(img.get());
    ImagePtr out(proc.EdgeEnhancementKirsch());
    EXPECT_EQ(Px(out.get(), 1, 1), 9); // 9 + 0.3 truncated
}

// The gradient is 30000 x (1 + 2 + 1) = 120000, and its square, 14.4 billion, does not fit in 32
// bits. A wrapped square would give a wrong length that might not reach the maximum.
TEST(ImageProcEdge, SixteenBitMagnitudeBeyondThirtyTwoBitSquares)
{
    ImagePtr img = Gray16(3, 3, {0, 0, 30000, 0, 0, 30000, 0, 0, 30000}, false, 0, 50000);
    CImageProc proc(img.get());
    ImagePtr out(proc.Sobel());
    EXPECT_EQ(Px(out.get(), 1, 1), 50000); // |gx| = 120000, clamped to the maximum
}

// The fourth byte must come through unchanged at each pixel, the border as well as the interior.
TEST(ImageProcEdge, ThirtyTwoBitColourKeepsItsFourthByte)
{
    auto bytes = RandomValues(5 * 4 * 4, 0, 255, 15);
    ImagePtr img = Colour(5, 4, 32, bytes);
    CImageProc proc(img.get());
    for (Op op : {&CImageProc::Laplacian, &CImageProc::Kirsch, &CImageProc::Sobel, &CImageProc::EdgeEnhancementSobel})
    {
        ImagePtr out((proc.*op)());
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 5; ++x)
                EXPECT_EQ(Px(out.get(), x, y, 3), Px(img.get(), x, y, 3));
    }
}

// Blurring a single bright pixel shows the kernel itself, scaled by 100.
TEST(ImageProcGaussian, ImpulseResponse)
{
    std::vector<int> px(11 * 11, 0);
    px[5 * 11 + 5] = 100;
    ImagePtr img = Gray8(11, 11, px);
    CImageProc proc(img.get());
    ImagePtr out(proc.Gaussian(1.0));
    // For sigma 1 the kernel reaches two pixels each way, with weights of about 0.403, 0.244 and
    // 0.054. The centre is 0.403 x 0.403 x 100 = 16.2, giving 16, and its neighbour 9.8, giving
    // 10, so values are rounded, not cut.
    const int expected[5][5] = {
        {0, 1, 2, 1, 0}, {1, 6, 10, 6, 1}, {2, 10, 16, 10, 2}, {1, 6, 10, 6, 1}, {0, 1, 2, 1, 0}};
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 11; ++x)
        {
            // Shifts the table so that its middle entry [2][2] falls on the impulse at (5, 5).
            // Outside columns and rows 3 to 7 the result must be 0.
            int dx = x - 3, dy = y - 3;
            int e = (dx >= 0 && dx < 5 && dy >= 0 && dy < 5) ? expected[dy][dx] : 0;
            EXPECT_EQ(Px(out.get(), x, y), e) << x << "," << y;
        }
}

TEST(ImageProcGaussian, EdgeTapsAreRenormalised)
{
    // One row: at the left column the taps are offsets 0, +1, +2 weighted 0.574, 0.348, 0.078.
    ImagePtr img = Gray8(5, 1, {0, 100, 200, 0, 0});
    // With a single row the vertical direction has only its centre tap, so the horizontal weights
    // decide the result. Without rescaling to a sum of 1 it would be about 24.4 + 10.9 = 35, a
    // darkened edge.
    CImageProc proc(img.get());
    ImagePtr out(proc.Gaussian(1.0));
    EXPECT_EQ(Px(out.get(), 0, 0), 50); // 34.82 + 15.54 = 50.36
}

TEST(ImageProcGaussian, SignedAndSmallSigma)
{
    // Negative values test the rounding: adding 0.5 and cutting towards zero would turn -5 into
    // -4.
    ImagePtr img = Gray16(5, 5, std::vector<int>(25, -5), true, -5, 0);
    CImageProc proc(img.get());
    ImagePtr out(proc.Gaussian(1.0));
    EXPECT_EQ(Px(out.get(), 2, 2), -5); // a uniform region keeps its value, negative or not
    // At sigma 0.3 a direct neighbour weighs about 0.004 of the centre, too little to change these
    // images.
    ImagePtr small(proc.Gaussian(0.3));
    EXPECT_EQ(Px(small.get(), 0, 0), -5);
    ImagePtr pos = Gray8(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    CImageProc pp(pos.get());
    ImagePtr same(pp.Gaussian(0.3));
    EXPECT_EQ(PixelBytes(same.get()), PixelBytes(pos.get()));
    // A negative sigma is refused with a null pointer, even though the source image is present.
    EXPECT_EQ(pp.Gaussian(-1.0), nullptr);
}

// Compares the filter with a direct two-dimensional sum over the source.
TEST(ImageProcGaussian, MatchesTextbookBlurAwayFromTheBorder)
{
    const int w = 24, h = 20;
    const double sigma = 2.0;
    ImagePtr img = Gray8(w, h, RandomValues(w * h, 0, 255, 17));
    CImageProc proc(img.get());
    ImagePtr out(proc.Gaussian(sigma));
    // The kernel reaches two sigmas each way, 4 pixels for sigma 2, as it reaches 2 pixels for
    // sigma 1 in the impulse test.
    const int u = 4;
    std::vector<double> k(2 * u + 1);
    double total = 0;
    // Stores each weight and adds it to the total in one step. The weights stay unscaled, so the
    // two-dimensional sum is divided by the total twice, once per direction.
    for (int i = -u; i <= u; ++i)
        total += k[i + u] = std::exp(-(i * i) / (2 * sigma * sigma));
    // Keeps the whole kernel inside the image, where no rescaling at the border comes into play.
    for (int y = u; y < h - u; ++y)
        for (int x = u; x < w - u; ++x)
        {
            double s = 0;
            for (int j = -u; j <= u; ++j)
                for (int i = -u; i <= u; ++i)
                    s += k[i + u] * k[j + u] * double(Px(img.get(), x + i, y + j));
            // The tolerance of 1.1 leaves room for about one level of rounding difference.
            EXPECT_NEAR(double(Px(out.get(), x, y)), s / (total * total), 1.1) << x << "," << y;
        }
}

// Each colour channel is blurred on its own as the textbook blur does, near the top of the range
// too (a sum that wraps would fall below the input's least value), and alpha is kept.
TEST(ImageProcGaussian, ColourStaysInRangeAndKeepsAlpha)
{
    const int w = 14, h = 12;
    const double sigma = 2.0;
    // The random values cover the fourth byte too, so a blur that touched alpha would show up as a
    // difference.
    auto bytes = RandomValues(w * h * 4, 200, 255, 19);
    ImagePtr img = Colour(w, h, 32, bytes);
    CImageProc proc(img.get());
    ImagePtr out(proc.Gaussian(sigma));
    ASSERT_NE(out, nullptr);
    const int u = 4;
    std::vector<double> k(2 * u + 1);
    double total = 0;
    for (int i = -u; i <= u; ++i)
        total += k[i + u] = std::exp(-(i * i) / (2 * sigma * sigma));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            EXPECT_EQ(Px(out.get(), x, y, 3), Px(img.get(), x, y, 3)) << x << "," << y;
            for (int c = 0; c < 3; ++c)
            {
                // A mean of values between 200 and 255 stays between them, at the border too.
                EXPECT_GE(Px(out.get(), x, y, c), 200) << x << "," << y << " channel " << c;
                // Near the border the reference sum would read outside the image, so only the
                // lower bound above is checked there.
                if (x < u || y < u || x >= w - u || y >= h - u)
                    continue;
                double sum = 0;
                for (int j = -u; j <= u; ++j)
                    for (int i = -u; i <= u; ++i)
                        sum += k[i + u] * k[j + u] * double(Px(img.get(), x + i, y + j, c));
                EXPECT_NEAR(double(Px(out.get(), x, y, c)), sum / (total * total), 1.1)
                    << x << "," << y << " channel " << c;
            }
        }
}

// Checks the plain detectors on unsigned and signed images. Clamping to the image range comes
// first and the cut towards zero second.
TEST(ImageProcEdge, DetectorsMatchTextbookKernelsOnTheInterior)
{
    const int w = 10, h = 8;
    std::vector<ImagePtr> images;
    images.push_back(Gray8(w, h, RandomValues(w * h, 0, 255, 91)));
    images.push_back(Gray16(w, h, RandomValues(w * h, -2000, 2000, 92), true, -2000, 2000));
    for (auto& img : images)
    {
        CImageProc proc(img.get());
        ImagePtr sob(proc.Sobel()), pre(proc.Prewitt()), lap(proc.Laplacian()), enh(proc.EdgeEnhancementLaplacian());
        double mn = img->GetMinValue(), mx = img->GetMaxValue();
        auto clampD = [&](double v) { return std::min(std::max(v, mn), mx); };
        for (int y = 1; y < h - 1; ++y)
            for (int x = 1; x < w - 1; ++x)
            {
                Kernel3 k = At(img.get(), x, y);
                EXPECT_EQ(Px(sob.get(), x, y), std::int64_t(clampD(Magnitude(k, 2))));
                EXPECT_EQ(Px(pre.get(), x, y), std::int64_t(clampD(Magnitude(k, 1))));
                double l = double(k.nw + k.n + k.ne + k.w + k.e + k.sw + k.s + k.se - 8 * k.p);
                // The added 0.5 rounds positive sums to the nearest integer. Negative ones survive
                // only in the signed image, where -3 becomes -2.5 and then -2; in the 8-bit image
                // they end at 0.
                EXPECT_EQ(Px(lap.get(), x, y), std::int64_t(clampD(l + 0.5)));
                // The enhancement blends in the clamped Laplacian with its 0.5 still included, not
                // the finished integer. For pixel 100 and a sum of 50 that is 90 + 5.05, giving
                // 95.
                EXPECT_EQ(Px(enh.get(), x, y), std::int64_t(clampD(0.9 * double(k.p) + 0.1 * clampD(l + 0.5))));
            }
    }
}
