// The filter object: selections, the processing rectangle, region copies, geometry.

#include "ImageProcTestUtil.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// One row of the filter table: a label that is printed when a check fails, and a call that hides
// the filter's own arguments so that all rows run through the same loop. The returned image
// belongs to the caller, so the tests wrap it in an ImagePtr.
struct NamedOp
{
    const char* name;
    std::function<MCImage*(CImageProc&)> run;
};

// Builds a list with a single 7 x 7 mask. The centre 7 and the four direct neighbours at -1 add up
// to 3, the same number as the divider, so the mask neither brightens nor darkens a flat area: (7
// x 100 - 4 x 100) / 3 = 100.
tagMASKLIST& SharpenList()
{
    // The list keeps pointers to these arrays, so they have to be static to outlive the call.
    // Later calls write the same weights again, which changes nothing.
    static int cells[1][7][7] = {};
    static int divider[1] = {3}, offset[1] = {0};
    static tagMASKLIST list = {1, 1, 1, cells, divider, offset, 0, 0};
    cells[0][3][3] = 7;
    cells[0][2][3] = cells[0][4][3] = cells[0][3][2] = cells[0][3][4] = -1;
    return list;
}

// Returns a new vector on each call, with the filter arguments fixed here. A filter added to this
// table is at once covered by the tests for a missing image, a selection, an image without pixels
// and a rectangle outside the image.
std::vector<NamedOp> RegionOps()
{
    // A falling curve: entry 0 is 1.0 and entry 255 is 1 - 255/255 = 0.0. Being static, it can be
    // used by the lambda below without a capture and stays alive after the vector has been
    // returned.
    static std::vector<double> curve = []
    {
        std::vector<double> c(256);
        for (int i = 0; i < 256; ++i)
            c[i] = 1.0 - i / 255.0;
        return c;
    }();
    using C = CImageProc;
    return {
        {"Blur", [](C& p) { return p.Blur(1); }},
        {"LocalAveraging", [](C& p) { return p.LocalAveraging(1, 1000); }},
        {"Sharpen", [](C& p) { return p.Sharpen(1); }},
        {"Unsharp", [](C& p) { return p.Unsharp(1, 100, 0); }},
        {"Min", [](C& p) { return p.Min(1); }},
        {"Median", [](C& p) { return p.Median(2); }},
        {"Max", [](C& p) { return p.Max(1); }},
        {"DustAndScratches", [](C& p) { return p.DustAndScratches(1, 0); }},
        {"Laplacian", [](C& p) { return p.Laplacian(); }},
        {"Kirsch", [](C& p) { return p.Kirsch(); }},
        {"Sobel", [](C& p) { return p.Sobel(); }},
        {"Prewitt", [](C& p) { return p.Prewitt(); }},
        {"EdgeEnhancementLaplacian", [](C& p) { return p.EdgeEnhancementLaplacian(); }},
        {"EdgeEnhancementKirsch", [](C& p) { return p.EdgeEnhancementKirsch(); }},
        {"EdgeEnhancementSobel", [](C& p) { return p.EdgeEnhancementSobel(); }},
        {"EdgeEnhancementPrewitt", [](C& p) { return p.EdgeEnhancementPrewitt(); }},
        {"EdgeEnhancement", [](C& p) { return p.EdgeEnhancement(60); }},
        {"Gaussian", [](C& p) { return p.Gaussian(1.0); }},
        {"CustomMask", [](C& p) { return p.CustomMask(SharpenList()); }},
        {"ThresholdStretch", [](C& p) { return p.Threshold(10, 100, C::THRESHOLD_STRETCH); }},
        {"ThresholdBand", [](C& p) { return p.Threshold(10, 100, C::THRESHOLD_BAND); }},
        {"AutoLevels", [](C& p) { return p.AutoLevels(); }},
        {"AutoContrast", [](C& p) { return p.AutoContrast(); }},
        {"Invert", [](C& p) { return p.Invert(); }},
        {"Equalize", [](C& p) { return p.Equalize(); }},
        {"EqualizePerChannel", [](C& p) { return p.EqualizePerChannel(); }},
        {"GammaCorrection", [](C& p) { return p.GammaCorrection(2.0); }},
        {"BrightnessContrast", [](C& p) { return p.BrightnessContrast(20, 30, nullptr); }},
        {"CurveAdjustment", [](C& p) { return p.CurveAdjustment(curve.data()); }},
        {"HueSaturationValue", [](C& p) { return p.HueSaturationValue(90, 20, 10); }},
        {"Clear", [](C& p) { return p.Clear(); }},
        {"ClearValue", [](C& p) { return p.Clear(static_cast<short>(5)); }},
        {"Fill", [](C& p) { return p.Fill(); }},
    };
}

// One image for each pixel layout under test. Two of them have 32 bits per pixel, one grey and one
// colour, so the bit count alone does not tell a caller whether the fourth byte is a separate
// channel.
std::vector<ImagePtr> EveryLayout(int w, int h)
{
    std::vector<ImagePtr> v;
    v.push_back(Gray8(w, h, RandomValues(w * h, 0, 255, 31)));
    v.push_back(Gray16(w, h, RandomValues(w * h, -500, 2000, 32), true, -500, 2000));
    v.push_back(Colour(w, h, 24, RandomValues(w * h * 3, 0, 255, 33)));
    v.push_back(Colour(w, h, 32, RandomValues(w * h * 4, 0, 255, 34)));
    // Gray32 takes 64-bit values, so the random numbers are widened through the range constructor
    // on the next line.
    auto g = RandomValues(w * h, 0, 100000, 35);
    v.push_back(Gray32(w, h, std::vector<std::int64_t>(g.begin(), g.end()), false, 0, 100000));
    return v;
}

int BytesPerPixel(MCImage* img)
{
    return int(img->GetImageBitCount() / 8);
}

} // namespace

// A filter object built on a null image must answer each call with a null pointer.
TEST(ImageProcCommon, NoImageGivesNone)
{
    CImageProc proc(nullptr);
    EXPECT_EQ(proc.CreateImageCopy(), nullptr);
    for (auto& op : RegionOps())
        EXPECT_EQ(op.run(proc), nullptr) << op.name;
    // The second operand is a real image, so a null result below can only come from the missing
    // source.
    ImagePtr other = Gray8(2, 2, {});
    EXPECT_EQ(proc.Subtraction(other.get(), 0, 0, false), nullptr);
    EXPECT_EQ(proc.MergeAnnotated(other.get()), nullptr);
    EXPECT_EQ(proc.Rotate90Degrees(1), nullptr);
    EXPECT_EQ(proc.ModeGrayscale(), nullptr);
    EXPECT_EQ(proc.Crop(0, 0, 1, 1), nullptr);
    EXPECT_EQ(proc.GetRegionBits(), nullptr);
}

// Three rules are checked for each filter and layout: pixels outside the selection keep their
// exact bytes, the fourth byte of 32-bit colour is kept inside it, and the source image is not
// written to. The new values inside are left to other tests.
TEST(ImageProcCommon, EveryFilterHonoursTheSelectionAndKeepsItsSource)
{
    const int w = 12, h = 10;
    for (auto& img : EveryLayout(w, h))
    {
        RegionPtr rgn = EllipseRegion(w, h, 6, 5, 4, 3);
        // A selection of the whole image acts as no selection, and then the comparison of outside
        // pixels would have nothing to look at.
        ASSERT_FALSE(rgn->IsAllSelected());
        // Taken once before the loop, because all filters share this source. A filter that wrote
        // to it would also spoil the input of those after it, so the block is compared again after
        // each run.
        auto before = BlockBytes(img.get());
        const int bpp = BytesPerPixel(img.get());
        // In 32-bit grey the fourth byte is part of the value and may change, so that layout is
        // excluded through its file mode.
        const bool rgba = bpp == 4 && img->GetFileMode() != 6;
        for (auto& op : RegionOps())
        {
            SCOPED_TRACE(testing::Message() << op.name << " at " << img->GetImageBitCount() << " bits");
            CImageProc proc(img.get(), rgn.get());
            ImagePtr out(op.run(proc));
            ASSERT_NE(out, nullptr);
            ASSERT_EQ(out->GetWidth(), img->GetWidth());
            ASSERT_EQ(out->GetImageBitCount(), img->GetImageBitCount());
            const std::uint8_t* s = img->GetImageBits();
            const std::uint8_t* d = out->GetImageBits();
            int outside = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                {
                    // Byte offset of the pixel in rows that follow each other without padding.
                    // With w = 12 and 3 bytes per pixel, (2, 1) lies at (12 + 2) x 3 = 42.
                    std::size_t o = (std::size_t(y) * w + x) * bpp;
                    if (!rgn->IsInsideRegion(x, y))
                    {
                        ++outside;
                        EXPECT_EQ(0, std::memcmp(s + o, d + o, bpp)) << x << "," << y;
                    }
                    else if (rgba)
                    {
                        EXPECT_EQ(s[o + 3], d[o + 3]);
                    }
                }
            // Proves that the outside comparison ran at least once.
            EXPECT_GT(outside, 0);
            EXPECT_EQ(BlockBytes(img.get()), before);
        }
    }
}

// Images with a width or height of zero must pass through each filter without a pixel being there
// to read. Both a null result and an image of the same width are accepted.
TEST(ImageProcCommon, ImagesWithoutPixels)
{
    for (auto size : {std::pair{0, 0}, std::pair{0, 3}, std::pair{3, 0}})
    {
        std::vector<ImagePtr> images;
        images.push_back(Gray8(size.first, size.second, {}));
        images.push_back(Colour(size.first, size.second, 24, {}));
        images.push_back(Gray32(size.first, size.second, {}, true, 0, 0));
        for (auto& img : images)
        {
            // The image object does hold a block, so these runs differ from the null-image case
            // and get as far as the size handling.
            ASSERT_NE(img->GetImage(), nullptr);
            CImageProc proc(img.get());
            for (auto& op : RegionOps())
            {
                ImagePtr out(op.run(proc));
                if (out)
                {
                    EXPECT_EQ(out->GetWidth(), img->GetWidth()) << op.name;
                }
            }
        }
    }
}

TEST(ImageProcCommon, SelectionOfTheWholeImageActsAsNone)
{
    const int w = 7, h = 6;
    ImagePtr img = Gray8(w, h, RandomValues(w * h, 0, 255, 41));
    // The corners are inclusive: (0, 0) to (6, 5) covers all of a 7 x 6 image.
    RegionPtr all = RectRegion(w, h, 0, 0, w - 1, h - 1);
    ASSERT_TRUE(all->IsAllSelected());
    CImageProc with(img.get(), all.get()), without(img.get());
    ImagePtr a(with.Median(1)), b(without.Median(1));
    EXPECT_EQ(PixelBytes(a.get()), PixelBytes(b.get()));
}

TEST(ImageProcCommon, BorderPixelsOfTheSelectionAreProcessedAndOutsideValuesFeedTheWindow)
{
    ImagePtr img = Gray8(5, 5, std::vector<int>(25, 100));
    // This single dark pixel separates two questions: which pixels are written, and which are
    // read.
    img->GetImageBits()[0] = 0; // outside the selection, inside the window of (1, 1)
    RegionPtr rgn = RectRegion(5, 5, 1, 1, 3, 3);
    CImageProc proc(img.get(), rgn.get());
    ImagePtr inv(proc.Invert());
    EXPECT_EQ(Px(inv.get(), 1, 1), 155); // border pixel
    EXPECT_EQ(Px(inv.get(), 0, 0), 0);
    ImagePtr mn(proc.Min(1));
    // The window around (1, 1) reaches the 0 at (0, 0), although that pixel is not selected.
    EXPECT_EQ(Px(mn.get(), 1, 1), 0);
    // The same 0 is next to (1, 0) too, but this pixel is outside the selection and keeps its 100.
    EXPECT_EQ(Px(mn.get(), 1, 0), 100);
}

TEST(ImageProcCommon, ProcessingRectangleIsKeptInsideTheImage)
{
    ImagePtr img = Gray8(4, 4, std::vector<int>(16, 10));
    CImageProc proc(img.get());
    // Right and bottom are the last column and row, not one past them, so a 4 x 4 image gives 3
    // and 3.
    EXPECT_EQ(proc.GetRect(), CRect(0, 0, 3, 3));
    proc.SetRect(CRect(-3, -3, 1, 1));
    // The negative corner is moved to 0 while the other corner stays, leaving a 2 x 2 area. Only
    // that area is inverted: 255 - 10 = 245 at (1, 1), still 10 at (2, 2).
    EXPECT_EQ(proc.GetRect(), CRect(0, 0, 1, 1));
    ImagePtr out(proc.Invert());
    EXPECT_EQ(Px(out.get(), 1, 1), 245);
    EXPECT_EQ(Px(out.get(), 2, 2), 10);
    // This rectangle has no pixel in common with the image. Filters must then return an unchanged
    // copy, not a null pointer.
    proc.SetRect(CRect(10, 10, 20, 20));
    for (auto& op : RegionOps())
    {
        ImagePtr same(op.run(proc));
        EXPECT_EQ(PixelBytes(same.get()), PixelBytes(img.get())) << op.name;
    }
}

// Checks both directions of the region copy at 1 and 3 bytes per pixel: out of the image into a
// packed buffer, and from a packed buffer back into a full-size one.
TEST(ImageProcCommon, RegionCopyHelpers)
{
    for (int bpp : {8, 24})
    {
        SCOPED_TRACE(bpp);
        const int w = 6, h = 5, B = bpp / 8;
        ImagePtr img = bpp == 8 ? Gray8(w, h, RandomValues(w * h, 0, 255, 51))
                                : Colour(w, h, 24, RandomValues(w * h * 3, 0, 255, 52));
        RegionPtr rect = RectRegion(w, h, 1, 1, 3, 2);
        CImageProc proc(img.get(), rect.get());
        // The caller owns these raw buffers and must release them with free, not delete, hence the
        // custom deleter.
        std::unique_ptr<unsigned char, decltype(&free)> a(proc.GetRegionBits(), free),
            b(proc.GetRegionRectBits(), free);
        ASSERT_NE(a, nullptr);
        // For a rectangular selection the bounding rectangle and the selection are the same
        // pixels, so both copies agree over 3 columns x 2 rows.
        EXPECT_EQ(0, std::memcmp(a.get(), b.get(), 3 * 2 * B));
        // The second packed row is image row 2 from column 1.
        EXPECT_EQ(0, std::memcmp(a.get() + 3 * B, img->GetImageBits() + (2 * w + 1) * B, 3 * B));

        // Copy-back of a packed buffer: only the selection, or the whole bounding rectangle.
        RegionPtr ell = EllipseRegion(w, h, 2, 2, 2, 2);
        CRect rc = ell->GetRegionRect();
        // The edges are inclusive, so each length needs the + 1: columns 0 to 4 are 5 columns, not
        // 4.
        std::size_t packed = std::size_t(rc.right - rc.left + 1) * (rc.bottom - rc.top + 1) * B;
        std::vector<unsigned char> src(packed, 0xAA);
        CImageProc pe(img.get(), ell.get());
        // Two copies of the same pixels, so that each copy-back starts from an untouched
        // background.
        std::vector<unsigned char> inside = PixelBytes(img.get()), whole = inside;
        pe.SetRegionBits(inside.data(), src.data());
        pe.SetRegionRectBits(whole.data(), src.data());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                bool inRect = x >= rc.left && x <= rc.right && y >= rc.top && y <= rc.bottom;
                std::size_t o = (std::size_t(y) * w + x) * B;
                // Only the first byte of each pixel is compared. In the corners of the rectangle
                // the two results differ: the selection copy keeps the image there, the rectangle
                // copy writes 0xAA.
                EXPECT_EQ(inside[o], ell->IsInsideRegion(x, y) ? 0xAA : img->GetImageBits()[o]) << x << "," << y;
                EXPECT_EQ(whole[o], inRect ? 0xAA : img->GetImageBits()[o]) << x << "," << y;
            }
    }
    ImagePtr img = Gray8(3, 3, {});
    CImageProc none(img.get());
    // Without a selection there is no region to copy, and the result is null, not the whole image.
    EXPECT_EQ(none.GetRegionBits(), nullptr);
}

TEST(ImageProcCommon, RegionCopyOfARegionLargerThanTheImageIsClipped)
{
    ImagePtr img = Gray8(4, 4, RandomValues(16, 0, 255, 53));
    RegionPtr big = RectRegion(10, 10, 2, 2, 8, 8); // a mask made for another image size
    CImageProc proc(img.get(), big.get());
    std::unique_ptr<unsigned char, decltype(&free)> bits(proc.GetRegionBits(), free);
    ASSERT_NE(bits, nullptr);
    // Columns and rows 2 to 8 are cut to 2 to 3, so the packed block is 2 x 2 and its index 3 is
    // pixel (3, 3).
    EXPECT_EQ(bits.get()[3], Px(img.get(), 3, 3)); // a 2 x 2 block
    // The source has 7 x 7 = 49 bytes, enough for the rectangle before clipping. Index 15 below is
    // pixel (3, 3) of the 4 x 4 target: 3 x 4 + 3.
    std::vector<unsigned char> src(49, 1), dst = PixelBytes(img.get());
    proc.SetRegionRectBits(dst.data(), src.data());
    EXPECT_EQ(dst[15], 1);
}

// Fill spreads the pixel at the top left of the selection's bounding rectangle over the selected
// pixels.
TEST(ImageProcCommon, FillTakesTheCornerOfTheSelection)
{
    const int w = 40, h = 50;
    ImagePtr img = Gray8(w, h, RandomValues(w * h, 0, 255, 61));
    RegionPtr rect = RectRegion(w, h, 10, 20, 30, 40);
    CImageProc pr(img.get(), rect.get());
    ImagePtr filled(pr.Fill());
    EXPECT_EQ(Px(filled.get(), 20, 30), Px(img.get(), 10, 20));
    EXPECT_EQ(Px(filled.get(), 10, 20), Px(img.get(), 10, 20));
    RegionPtr ell = EllipseRegion(w, h, 20, 30, 10, 10);
    CImageProc pe(img.get(), ell.get());
    ImagePtr fe(pe.Fill());
    CRect rc = ell->GetRegionRect();
    // With an ellipse that corner is not selected itself, yet it still supplies the value.
    EXPECT_EQ(Px(fe.get(), 20, 30), Px(img.get(), rc.left, rc.top));
    EXPECT_EQ(Px(fe.get(), rc.left, rc.top), Px(img.get(), rc.left, rc.top)); // outside the ellipse
    ImagePtr cleared(pe.Clear());
    // Clear without an argument takes its value from the bottom right pixel of the whole image,
    // not of the selection.
    EXPECT_EQ(Px(cleared.get(), 20, 30), Px(img.get(), w - 1, h - 1));
}

// The geometry calls return new images, work on the whole picture even when a selection is set,
// and leave the source block as it was.
TEST(ImageProcGeometry, WrappersLeaveTheSourceAndIgnoreTheSelection)
{
    const int w = 8, h = 6;
    ImagePtr img = Gray8(w, h, RandomValues(w * h, 0, 255, 71));
    auto before = BlockBytes(img.get());
    RegionPtr rgn = RectRegion(w, h, 1, 1, 3, 3);
    CImageProc plain(img.get()), sel(img.get(), rgn.get());

    // The rectangle form has inclusive edges, the four-number form takes width and height: 5 - 2 +
    // 1 = 4 and 7 - 3 + 1 = 5 name the same area. The image ends at row 5, so rows 3 to 5 remain,
    // a height of 3.
    _RECT r{2, 3, 5, 7};
    ImagePtr a(plain.Crop(r)), b(plain.Crop(2, 3, 4, 5));
    CRect cr(2, 3, 5, 7);
    ImagePtr c(sel.Crop(cr));
    ASSERT_TRUE(a->GetImage());
    EXPECT_EQ(a->GetWidth(), 4u);
    EXPECT_EQ(a->GetHeight(), 3u); // clipped at the bottom edge
    EXPECT_EQ(PixelBytes(a.get()), PixelBytes(b.get()));
    EXPECT_EQ(PixelBytes(a.get()), PixelBytes(c.get()));

    // Arguments 1 and 0 turn in opposite directions, so the second turn must restore the original
    // pixels.
    ImagePtr turned(sel.Rotate90Degrees(1));
    CImageProc back(turned.get());
    ImagePtr again(back.Rotate90Degrees(0));
    EXPECT_EQ(PixelBytes(again.get()), PixelBytes(img.get()));
    ImagePtr half(sel.Rotate180Degrees()), flipH(sel.FlipHorizontally()), flipV(sel.FlipVertically());
    EXPECT_EQ(Px(half.get(), 0, 0), Px(img.get(), w - 1, h - 1));
    EXPECT_EQ(Px(flipH.get(), 0, 2), Px(img.get(), w - 1, 2));
    EXPECT_EQ(Px(flipV.get(), 3, 0), Px(img.get(), 3, h - 1));

    ImagePtr big(sel.Resize(16, 12, 0)), canvas(sel.CanvasSize(10, 10, 4));
    EXPECT_EQ(big->GetWidth(), 16u);
    EXPECT_EQ(canvas->GetHeight(), 10u);
    // A failed call gives an image object with no image inside, so callers have to test GetImage()
    // and not just the pointer.
    ImagePtr failed(plain.Resize(16, 12, 3));
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->GetImage(), nullptr);
    EXPECT_EQ(BlockBytes(img.get()), before);
}

// A black annotation pixel leaves the image value alone, and a white one is written as the image's
// maximum, here 4000.
TEST(ImageProcGeometry, MergeAnnotatedBurnsTheAnnotation)
{
    ImagePtr img = Gray16(2, 1, {10, 20}, false, 0, 4000);
    ImagePtr ann = Colour(2, 1, 24, {0, 0, 0, 255, 255, 255});
    CImageProc proc(img.get());
    ImagePtr out(proc.MergeAnnotated(ann.get()));
    EXPECT_EQ(Px(out.get(), 0, 0), 10);
    EXPECT_EQ(Px(out.get(), 1, 0), 4000);
    // A null annotation gives an empty image object, whereas a filter object without a source
    // returns a null pointer.
    ImagePtr none(proc.MergeAnnotated(nullptr));
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->GetImage(), nullptr);
}

// Transform and Rotate must give the same block as the image class's own methods run on a copy, so
// these serve as the reference and no pixel values are listed here.
TEST(ImageProcGeometry, TransformAndRotateAreTheImageModelsOnACopy)
{
    const int w = 7, h = 5;
    ImagePtr img = Gray8(w, h, RandomValues(w * h, 0, 255, 13));
    auto before = BlockBytes(img.get());
    CImageProc proc(img.get());
    MCOLOR background{};
    CPoint tl(1, 0), tr(w - 1, 1), br(w - 2, h - 1), bl(0, h - 2);

    ImagePtr warped(proc.Transform(tl, tr, br, bl, background));
    auto copyOf = [](MCImage* src)
    { return ImagePtr(new MCImage(reinterpret_cast<_MIMAGEHEADER*>(src->CopyImage()))); };
    // The image's own methods change it in place, so each expected result starts from a fresh copy
    // of the source.
    ImagePtr expectWarp = copyOf(img.get());
    ASSERT_TRUE(expectWarp->Transform(tl, tr, br, bl, background));
    ASSERT_TRUE(warped->GetImage());
    EXPECT_EQ(BlockBytes(warped.get()), BlockBytes(expectWarp.get()));

    ImagePtr turned(proc.Rotate(30.0, 1, 1, background));
    ImagePtr expectTurn = copyOf(img.get());
    ASSERT_TRUE(expectTurn->Rotate(30.0, 1, 1, background));
    ASSERT_TRUE(turned->GetImage());
    EXPECT_EQ(BlockBytes(turned.get()), BlockBytes(expectTurn.get()));
    EXPECT_EQ(BlockBytes(img.get()), before);
}
