/*
 * Checks how stored pixels become 8-bit display data, in two tests that share no state. The first
 * writes small DICOM files to a temporary directory, reads them with CDicomFile and compares the
 * 24-bit copy, thumbnail, preview and overlay with fixed values. The second uses no file: it puts
 * a window straight into a CDicomFile, converts generated 16-bit samples and compares the bytes
 * with ReferenceBytes.
 */
#include "CDicomFileTestUtil.h"

#include "dicom/CDicomTag.h"

using namespace dicomfile_test;

// Display copies: grey, inverted and 16-bit frames through the grey display palette.
TEST(CDicomFileDisplay, TwentyFourBitCopiesAndThumbnails)
{
    TempDir dir;
    struct Case : DumpedFile
    {
        // MONOCHROME1 turns the scale round, so 100 becomes 255 - 100 = 155. In grey16 the sample
        // 500 lies halfway in 0..1000, at 127.5, and is expected as 128.
        std::vector<unsigned char> expected; // R, G, B of each pixel
    } cases[] = {
        {{"mono2", GreyLines(1, 3, 8, 8, 0), {0, 100, 255, 0}}, {0, 0, 0, 100, 100, 100, 255, 255, 255}},
        {{"mono1", GreyLines(1, 3, 8, 8, 0, "MONOCHROME1"), {0, 100, 255, 0}}, {255, 255, 255, 155, 155, 155, 0, 0, 0}},
        {{"grey16", GreyLines(1, 3, 16, 16, 0), Words({0, 500, 1000})}, {0, 0, 0, 128, 128, 128, 255, 255, 255}},
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CDicomFile file;
        ASSERT_TRUE(file.ReadFile(CStringA(MakeDicom(dir, c).c_str()), true));
        MCImage* lpCopy = file.Get24BitImage(0, false, false, 0);
        ASSERT_NE(lpCopy, nullptr);
        ASSERT_EQ(lpCopy->GetImageBitCount(), 24u);
        std::vector<unsigned char> rgb(lpCopy->GetImageBits(), lpCopy->GetImageBits() + 9);
        EXPECT_EQ(rgb, c.expected);
        delete lpCopy;
        // These files hold one frame, so index 1 is out of range and has to give null.
        EXPECT_EQ(file.Get24BitImage(1, false, false, 0), nullptr);
    }

    CDicomFile wide;
    ASSERT_TRUE(wide.ReadFile(
        CStringA(MakeDicom(dir, "wide", GreyLines(8, 16, 8, 8, 0), std::vector<unsigned char>(128, 200), "OB").c_str()),
        true));
    MCImage* lpThumb = wide.GetThumbImage(0, 8, false, false, 0);
    ASSERT_NE(lpThumb, nullptr);
    EXPECT_EQ(lpThumb->GetWidth(), 8u);
    EXPECT_EQ(lpThumb->GetHeight(), 8u);
    // The 16 x 8 picture shrinks to 8 x 4 on the 8 x 8 canvas, so rows 2 to 5 hold it. The index
    // below means row 4, column 4, with 24 bytes a row.
    unsigned char* p = lpThumb->GetImageBits();
    EXPECT_EQ(p[0], 0);                 // the canvas above the picture
    EXPECT_EQ(p[3 * (8 * 4 + 4)], 200); // the picture in the middle
    delete lpThumb;
    MCImage* lpPreview = wide.GetPreviewImage(4, false, false, 0);
    ASSERT_NE(lpPreview, nullptr);
    EXPECT_EQ(lpPreview->GetWidth(), 4u);
    delete lpPreview;

    // The overlay plane is replaced, never added twice.
    const unsigned char bits[16] = {0xFF};
    wide.InsertOverlay(bits, sizeof(bits));
    size_t nCount = wide.GetTagCount();
    wide.InsertOverlay(bits, sizeof(bits));
    EXPECT_EQ(wide.GetTagCount(), nCount);
    ASSERT_NE(wide.CDicomHeader::GetTag(0x6000, 0x3000), nullptr);
    // One bit a pixel: 128 pixels take 16 bytes.
    EXPECT_EQ(wide.CDicomHeader::GetTag(0x6000, 0x3000)->GetDataSize(), 16u);
}

namespace
{

// The 16 -> 8 bit mapping as it was first written, one division a pixel: the reference that
// the table-driven mapping must match byte for byte.
std::vector<unsigned char> ReferenceBytes(const std::vector<short>& samples, int64_t low, int64_t high)
{
    const int nMax = *std::max_element(samples.begin(), samples.end());
    const int nMin = *std::min_element(samples.begin(), samples.end());
    // A window that is 0..0 or does not fit the samples gives way to their own minimum and
    // maximum. With samples 0..4095, the window 4000..8190 just passes (8190 = 2 * 4095), while
    // -1000..3000 is replaced by 0..4095.
    if (high > 2LL * nMax || high < nMin || low < nMin || low > 2LL * nMax || (low == 0 && high == 0))
    {
        low = nMin;
        high = nMax;
    }
    std::vector<unsigned char> out;
    for (short s : samples)
    {
        double t = high == low ? 0.0 : static_cast<double>(s - low) / static_cast<double>(high - low) * 255.0;
        // The cast drops the fraction before clamping, so 127.5 gives 127. A reversed window works
        // too: 3000..-1000 maps 3000 to 0 and -1000 to 255.
        out.push_back(static_cast<unsigned char>(std::clamp(static_cast<int>(t), 0, 255)));
    }
    return out;
}

} // namespace

TEST(CDicomFileDisplay, SixteenToEightBitsMatchesTheDividingFormula)
{
    std::vector<short> every, twelveBit, large;
    for (int v = -32768; v < 32768; v++)
        every.push_back(static_cast<short>(v));
    for (int v = 0; v < 4096; v += 3)
        twelveBit.push_back(static_cast<short>(v));
    // Large enough to be split over the cores.
    for (uint32_t i = 0; i < 2048u * 1024u; i++)
        large.push_back(static_cast<short>((i * 2654435761u >> 9) & 0x0FFF));
    const struct
    {
        int32_t low, high;
    } windows[] = {{-1000, 3000}, {0, 0},       {7, 7}, {-32768, 32767}, {3000, -1000}, {-40000, 100}, {100, 60000},
                   {0, 4095},     {2000, 2001}, {1, 2}, {-5, 40},        {4000, 8190},  {-1, 65534}};
    for (const std::vector<short>* samples : {&every, &twelveBit, &large})
        for (const auto& w : windows)
        {
            SCOPED_TRACE(testing::Message() << samples->size() << " samples, window " << w.low << ".." << w.high);
            CDicomFile file;
            CPixelModule::tagWINDOW_DATA entry{};
            entry.nMinWindowCenter = w.low;
            entry.nMaxWindowCenter = w.high;
            file.m_vDataWindow.assign(1, entry);
            unsigned char* out = file.Convert16To8Bits(0, samples->data(), samples->size());
            ASSERT_NE(out, nullptr);
            std::vector<unsigned char> bytes(out, out + samples->size());
            // The buffer belongs to the caller and is released with free, not delete[], once its
            // bytes are copied.
            free(out);
            EXPECT_EQ(bytes, ReferenceBytes(*samples, w.low, w.high));
        }
}
