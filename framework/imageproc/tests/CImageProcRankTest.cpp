// Averaging and rank filters: hand-computed windows and textbook references.

#include "ImageProcTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>

namespace
{

// Textbook references over the clipped window of radius r.
std::vector<std::int64_t> Window(MCImage* img, int x, int y, int r, int c = 0)
{
    // The window is cut at the image border and not padded, so its size varies: with radius 1 a
    // corner gives 4 values, an edge pixel 6 and an inner pixel 9. For a colour image the values
    // are those of channel c alone.
    int w = img->GetWidth(), h = img->GetHeight();
    std::vector<std::int64_t> v;
    for (int yy = std::max(0, y - r); yy <= std::min(h - 1, y + r); ++yy)
        for (int xx = std::max(0, x - r); xx <= std::min(w - 1, x + r); ++xx)
            v.push_back(Px(img, xx, yy, c));
    return v;
}

// The system's median: the (n / 2)-th smallest value, the only value for n = 1.
std::int64_t LowerMedian(std::vector<std::int64_t> v)
{
    // For n = 9, h is 4 and v[3] is answered, the fourth smallest; for n = 4 it is v[1]. With n =
    // 1 the division gives 0, and without raising it to 1 the index h - 1 would wrap around. The
    // window must hold at least one value.
    std::sort(v.begin(), v.end());
    std::size_t h = std::max<std::size_t>(v.size() / 2, 1);
    return v[h - 1];
}

} // namespace

TEST(ImageProcRank, BlurDividesByThePixelsActuallyInTheWindow)
{
    // Only the corner is set: its share shows how many pixels each window holds.
    std::vector<int> px(25, 0);
    // 36 divides evenly by 4, 6 and 9, so rounding plays no part in the expected shares.
    px[0] = 36;
    ImagePtr img = Gray8(5, 5, px);
    CImageProc proc(img.get());
    ImagePtr out(proc.Blur(1));
    EXPECT_EQ(Px(out.get(), 0, 0), 9); // 36 / 4
    EXPECT_EQ(Px(out.get(), 1, 0), 6); // 36 / 6
    EXPECT_EQ(Px(out.get(), 1, 1), 4); // 36 / 9
    EXPECT_EQ(Px(out.get(), 2, 2), 0);
}

TEST(ImageProcRank, MedianIsTheFourthSmallestOfNine)
{
    // The nine values are 1 to 9, so the usual median would be 5, which is also the centre itself.
    // Expecting 4 tells the lower median from both the usual one and an unchanged pixel.
    ImagePtr img = Gray8(3, 3, {9, 1, 8, 2, 5, 3, 7, 4, 6});
    CImageProc proc(img.get());
    ImagePtr med(proc.Median(1));
    EXPECT_EQ(Px(med.get(), 1, 1), 4);
    // Corner window of four pixels (9, 1, 2, 5): the second smallest.
    EXPECT_EQ(Px(med.get(), 0, 0), 2);
    // With threshold 0 the centre's distance from the median, |5 - 4| = 1, is enough to have it
    // replaced by that median.
    ImagePtr dust(proc.DustAndScratches(1, 0));
    EXPECT_EQ(Px(dust.get(), 1, 1), 4);
    // The centre's window is the whole image, so the two results are its extremes.
    ImagePtr mn(proc.Min(1)), mx(proc.Max(1));
    EXPECT_EQ(Px(mn.get(), 1, 1), 1);
    EXPECT_EQ(Px(mx.get(), 1, 1), 9);
}

TEST(ImageProcRank, RadiusZero)
{
    // A signed image with a negative, a zero and a positive value shows whether the sign survives
    // each filter.
    ImagePtr img = Gray16(3, 1, {-5, 0, 7}, true, -5, 7);
    CImageProc proc(img.get());
    // A window of one pixel has that pixel as its minimum, maximum and median, so the bytes must
    // come back unchanged.
    for (auto op : {&CImageProc::Min, &CImageProc::Max, &CImageProc::Median})
    {
        ImagePtr out((proc.*op)(0));
        EXPECT_EQ(PixelBytes(out.get()), PixelBytes(img.get()));
    }
    // The mean of one pixel is the pixel. Sharpen weights the centre with the window's count and
    // subtracts the neighbours, which here is 1 * v - 0 = v.
    for (auto op : {&CImageProc::Blur, &CImageProc::Sharpen})
    {
        ImagePtr out((proc.*op)(0));
        EXPECT_EQ(Px(out.get(), 0, 0), -5); // a negative value keeps its value like a positive one
        EXPECT_EQ(Px(out.get(), 1, 0), 0);
        EXPECT_EQ(Px(out.get(), 2, 0), 7);
    }
}

TEST(ImageProcRank, NegativeMeansRoundHalfAwayFromZero)
{
    // Window of ten pixels summing to -47: mean -4.7 becomes -5.
    ImagePtr img = Gray16(5, 2, {-5, -5, -5, -5, -5, -5, -5, -4, -4, -4}, true, -5, -4);
    // Radius 2 at (2, 0) reaches all five columns and both rows, so the whole image is one window.
    // Cutting off the fraction of -4.7 would give -4.
    CImageProc proc(img.get());
    ImagePtr out(proc.Blur(2));
    EXPECT_EQ(Px(out.get(), 2, 0), -5);
    // Ten pixels summing to -45: mean -4.5 goes to -5, as 4.5 goes to 5.
    ImagePtr half = Gray16(5, 2, {-5, -5, -5, -5, -5, -4, -4, -4, -4, -4}, true, -5, -4);
    // A tie separates the rounding rules: adding 0.5 and rounding down would turn -4.5 into -4,
    // while half away from zero gives -5.
    CImageProc halfProc(half.get());
    ImagePtr halfOut(halfProc.Blur(2));
    EXPECT_EQ(Px(halfOut.get(), 2, 0), -5);
    // The mirror image of the one before, with sum 45 and mean 4.5, checks that both signs round
    // by the same distance.
    ImagePtr pos = Gray16(5, 2, {5, 5, 5, 5, 5, 4, 4, 4, 4, 4}, true, 4, 5);
    CImageProc posProc(pos.get());
    ImagePtr posOut(posProc.Blur(2));
    EXPECT_EQ(Px(posOut.get(), 2, 0), 5);
}

TEST(ImageProcRank, UnsharpSharpenAndLocalAveragingFormulas)
{
    // The nine pixels sum to 18, so the centre's mean is 2 with the centre included and 8 / 8 = 1
    // without it. The expectations below depend on which of the two a filter uses.
    ImagePtr img = Gray8(3, 3, {1, 1, 1, 1, 10, 1, 1, 1, 1});
    CImageProc proc(img.get());
    // Unsharp adds the given percentage of the distance to the mean: 10 + 100% of (10 - 2) = 18.
    // With 0% nothing is added, whatever the mean is.
    ImagePtr un(proc.Unsharp(1, 100, 0));
    EXPECT_EQ(Px(un.get(), 1, 1), 18); // 10 * 2 - 2
    ImagePtr un0(proc.Unsharp(1, 0, 0));
    EXPECT_EQ(PixelBytes(un0.get()), PixelBytes(img.get()));
    // The centre weight is the number of pixels in the clipped window, 9 in the middle but 4 in
    // the corner. The weights therefore sum to 1 in both places.
    ImagePtr sh(proc.Sharpen(1));
    EXPECT_EQ(Px(sh.get(), 1, 1), 82); // 9 * 10 - 8
    EXPECT_EQ(Px(sh.get(), 0, 0), 0);  // 4 * 1 - (10 + 2), clamped to 0
    // A pixel is averaged only when its distance is below the threshold. No distance is below 0,
    // so the image stays as it is.
    ImagePtr la0(proc.LocalAveraging(1, 0));
    EXPECT_EQ(PixelBytes(la0.get()), PixelBytes(img.get()));
    // The average leaves the centre out: the eight neighbours give 1, where a blur would give 2.
    ImagePtr la(proc.LocalAveraging(1, 10));
    EXPECT_EQ(Px(la.get(), 1, 1), 1); // |10 - 1| < 10
    ImagePtr la5(proc.LocalAveraging(1, 5));
    EXPECT_EQ(Px(la5.get(), 1, 1), 10); // |10 - 1| is not below 5
}

TEST(ImageProcRank, ColourDecisionsJoinTheChannels)
{
    // Centre red deviates by 100, green and blue by 2.
    std::vector<int> bytes;
    // Index 4 is the middle of the 3 x 3 image. Each channel's median and neighbour mean are 50
    // there, so only the centre's own values decide.
    for (int i = 0; i < 9; ++i)
    {
        bool centre = i == 4;
        bytes.insert(bytes.end(), {centre ? 150 : 50, centre ? 52 : 50, centre ? 52 : 50});
    }
    ImagePtr img = Colour(3, 3, 24, bytes);
    CImageProc proc(img.get());
    // Red is off by 100, above the threshold of 10, and that one channel has the whole pixel
    // replaced. Replacing red alone would leave a colour found in neither the pixel nor its
    // surroundings.
    ImagePtr dust(proc.DustAndScratches(1, 10));
    EXPECT_EQ(Px(dust.get(), 1, 1, 0), 50);
    EXPECT_EQ(Px(dust.get(), 1, 1, 1), 50); // replaced although green stayed within the threshold
    // The same threshold works the other way round here: red's distance of 100 is not below 10, so
    // the whole pixel is kept.
    ImagePtr la(proc.LocalAveraging(1, 10));
    EXPECT_EQ(Px(la.get(), 1, 1, 0), 150);
    EXPECT_EQ(Px(la.get(), 1, 1, 1), 52); // kept although green alone would average
}

TEST(ImageProcRank, MatchesTextbookWindowsOnEveryLayout)
{
    // Unequal sides expose swapped coordinates, and both exceed the 5-pixel window of radius 2, so
    // clipped and full windows both occur.
    const int w = 9, h = 7;
    std::vector<ImagePtr> images;
    images.push_back(Gray8(w, h, RandomValues(w * h, 0, 255, 1)));
    images.push_back(Gray16(w, h, RandomValues(w * h, -1000, 3000, 2), true, -1000, 3000));
    images.push_back(Gray16(w, h, RandomValues(w * h, 0, 60000, 3), false, 0, 60000));
    images.push_back(Colour(w, h, 24, RandomValues(w * h * 3, 0, 255, 4)));
    {
        // A 32-bit range far too wide for a counter table.
        auto v = RandomValues(w * h, -2000000000, 2000000000, 5);
        // Each end of the range fits a 32-bit int, but their distance of 4000000000 does not.
        images.push_back(Gray32(w, h, std::vector<std::int64_t>(v.begin(), v.end()), true, -2000000000, 2000000000));
    }
    for (auto& img : images)
        for (int r : {1, 2})
        {
            CImageProc proc(img.get());
            ImagePtr mn(proc.Min(r)), mx(proc.Max(r)), md(proc.Median(r)), bl(proc.Blur(r));
            // The 32-bit image in this list is grey, so only 24 bits means three samples per
            // pixel.
            int channels = img->GetImageBitCount() == 24 ? 3 : 1;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    for (int c = 0; c < channels; ++c)
                    {
                        // Channels are ranked and averaged one by one, so each gets its own
                        // reference window.
                        auto win = Window(img.get(), x, y, r, c);
                        SCOPED_TRACE(testing::Message()
                                     << img->GetImageBitCount() << " bits, r " << r << " at " << x << "," << y);
                        EXPECT_EQ(Px(mn.get(), x, y, c), *std::min_element(win.begin(), win.end()));
                        EXPECT_EQ(Px(mx.get(), x, y, c), *std::max_element(win.begin(), win.end()));
                        EXPECT_EQ(Px(md.get(), x, y, c), LowerMedian(win));
                        // The mean is compared for the 8, 16 and 24-bit images; the 32-bit image
                        // is checked for minimum, maximum and median.
                        if (img->GetImageBitCount() != 32)
                        {
                            double sum = 0;
                            for (auto v : win)
                                sum += double(v);
                            // std::round takes halves away from zero, the same rule the
                            // hand-computed negative means expect. The sums are whole numbers of
                            // at most 25 * 60000, which a double holds exactly.
                            const double mean = std::round(sum / double(win.size()));
                            EXPECT_EQ(Px(bl.get(), x, y, c), static_cast<std::int64_t>(mean));
                        }
                    }
        }
}

TEST(ImageProcRank, WideHeaderRangeRanksLikeANarrowOne)
{
    // Both images hold the same pixels and differ only in the range given to their headers, 0..100
    // against 0..40000. A median that depended on that range would differ between them.
    auto values = RandomValues(8 * 8, 0, 100, 7);
    ImagePtr narrow = Gray16(8, 8, values, false, 0, 100);
    ImagePtr wide = Gray16(8, 8, values, false, 0, 40000);
    CImageProc pn(narrow.get()), pw(wide.get());
    ImagePtr a(pn.Median(2)), b(pw.Median(2));
    EXPECT_EQ(PixelBytes(a.get()), PixelBytes(b.get()));
}

TEST(ImageProcRank, ValuesOutsideTheHeaderRangeStayInsideTheTable)
{
    // The header claims 0..10 while pixels reach 60000: counted at the range's ends.
    ImagePtr img = Gray16(3, 3, {60000, 5, 5, 5, 5, 5, 5, 5, 60000}, false, 0, 10);
    CImageProc proc(img.get());
    ImagePtr mx(proc.Max(1));
    // The centre's window covers all nine pixels, two of them 60000. Each counts as 10, the upper
    // end of the range, so 10 is the maximum and not 60000.
    EXPECT_EQ(Px(mx.get(), 1, 1), 10);
}

TEST(ImageProcRank, NegativeRadiusGivesNoImage)
{
    // The empty list gives a black image, as Gray8 fills missing pixels with zeros. The radius is
    // the only unusual input.
    ImagePtr img = Gray8(3, 3, {});
    CImageProc proc(img.get());
    EXPECT_EQ(proc.Blur(-1), nullptr);
    EXPECT_EQ(proc.Median(-1), nullptr);
    EXPECT_EQ(proc.Unsharp(-2, 10, 0), nullptr);
}

TEST(ImageProcRank, MedianWorkerBandsGiveTheMedian)
{
    const int w = 16, h = 12;
    ImagePtr img = Gray8(w, h, RandomValues(w * h, 0, 255, 9));
    CImageProc proc(img.get());
    ImagePtr expected(proc.Median(2));
    // The copy supplies an output of the same size and format. Clearing it keeps source pixels
    // from passing for results if a band leaves rows unwritten.
    ImagePtr out(new MCImage(img.get()));
    std::memset(out->GetImageBits(), 0, w * h);
    int radius = 2;
    // Rows are inclusive: the three bands take 0-3, 4-7 and 8-11, which covers all 12 rows without
    // overlap. They share one radius by pointer, so it must outlive the threads.
    std::vector<tagPROCARGS> bands;
    for (int b = 0; b < 3; ++b)
        bands.push_back({img.get(), out.get(), 0, 0, w - 1, h - 1, nullptr, b * 4, b * 4 + 3, &radius});
    // Each entry points at an element of bands, and each thread at an element of starts. Both
    // vectors must be complete before their addresses are taken, because growing would move the
    // elements.
    std::vector<tagTHREADPROC> starts;
    for (auto& band : bands)
        starts.push_back({nullptr, [](void* a) { MedianProc(static_cast<tagPROCARGS*>(a)); }, &band});
    std::vector<std::thread> threads;
    for (auto& s : starts)
        threads.emplace_back(ThreadProc, &s);
    // Joining comes before the comparison, since the workers write into out until they end.
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(PixelBytes(out.get()), PixelBytes(expected.get()));

    // A band beyond the image writes nothing outside it.
    tagPROCARGS wild{img.get(), out.get(), -5, -5, w + 10, h + 10, nullptr, -100, h + 100, &radius};
    // Cut down to the image, this band is the full picture, so running it over the finished output
    // must give the same bytes again.
    MedianProc(&wild);
    EXPECT_EQ(PixelBytes(out.get()), PixelBytes(expected.get()));
}

TEST(ImageProcRank, UniformImageIsAFixedPointOfEveryAveragingFilter)
{
    // An averaging mask of the custom masks: nine equal weights divided by their sum.
    static int cells[1][7][7] = {};
    // Indices 2 to 4 are the middle 3 x 3 of the 7 x 7 mask. Its nine weights of 1 divided by 9
    // give a plain mean.
    static int divider[1] = {9}, offset[1] = {0};
    for (int dx = 2; dx <= 4; ++dx)
        for (int dy = 2; dy <= 4; ++dy)
            cells[0][dx][dy] = 1;
    const tagMASKLIST average = {1, 1, 1, cells, divider, offset, 0, 0};
    struct Filter
    {
        const char* name;
        std::function<MCImage*(CImageProc&)> run;
    };
    // On equal pixels each of these must return its input: a mean of equal values is that value,
    // Sharpen gives 9v - 8v = v, and Unsharp adds a share of zero. LocalAveraging's threshold of
    // 1000 makes it take the averaging path, since the distance 0 lies below it.
    const std::vector<Filter> filters = {
        {"Blur 1", [](CImageProc& p) { return p.Blur(1); }},
        {"Blur 2", [](CImageProc& p) { return p.Blur(2); }},
        {"Blur 0", [](CImageProc& p) { return p.Blur(0); }},
        {"LocalAveraging", [](CImageProc& p) { return p.LocalAveraging(1, 1000); }},
        {"Sharpen", [](CImageProc& p) { return p.Sharpen(1); }},
        {"Unsharp 30", [](CImageProc& p) { return p.Unsharp(1, 30, 0); }},
        {"Unsharp 70", [](CImageProc& p) { return p.Unsharp(2, 70, 0); }},
        {"Gaussian 1", [](CImageProc& p) { return p.Gaussian(1.0); }},
        {"Gaussian 2.3", [](CImageProc& p) { return p.Gaussian(2.3); }},
        {"CustomMask", [&](CImageProc& p) { return p.CustomMask(average); }},
    };
    struct Uniform
    {
        int value;
        bool sgn;
    };
    // Small negative values such as -1 and -3 are the ones a wrong rounding step moves first.
    // 40000 fits 16 bits only as an unsigned value.
    for (const Uniform u : {Uniform{-1000, true}, Uniform{-1, true}, Uniform{-3, true}, Uniform{0, true},
                            Uniform{1000, true}, Uniform{40000, false}})
        for (const Filter& f : filters)
        {
            SCOPED_TRACE(testing::Message() << f.name << " on " << u.value);
            // A header range wider than the values, so that clamping cannot hide a shift.
            ImagePtr img = Gray16(7, 6, std::vector<int>(42, u.value), u.sgn, u.value - 500, u.value + 500);
            ImagePtr current(new MCImage(img.get()));
            // Several passes: an error of one grey level a pass would add up.
            for (int pass = 0; pass < 3; ++pass)
            {
                CImageProc proc(current.get());
                ImagePtr next(f.run(proc));
                // Stops the test at a missing image, which PixelBytes would otherwise read
                // through.
                ASSERT_NE(next, nullptr);
                // The result becomes the next pass's input, and the previous image is freed here.
                current = std::move(next);
            }
            EXPECT_EQ(PixelBytes(current.get()), PixelBytes(img.get()));
        }
}
