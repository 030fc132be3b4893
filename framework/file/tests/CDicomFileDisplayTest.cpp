#include "CDicomFileTestUtil.h"

#include "dicom/CDicomTag.h"

using namespace dicomfile_test;

// Display copies: grey, inverted and 16-bit frames through the grey display palette.
TEST(CDicomFileDisplay, TwentyFourBitCopiesAndThumbnails)
{
    TempDir dir;
    struct
    {
        const char* name;
        std::string lines;
        std::vector<unsigned char> pixels;
        std::vector<unsigned char> expected; // R, G, B of each pixel
    } cases[] = {
        {"mono2", GreyLines(1, 3, 8, 8, 0), {0, 100, 255, 0}, {0, 0, 0, 100, 100, 100, 255, 255, 255}},
        {"mono1", GreyLines(1, 3, 8, 8, 0, "MONOCHROME1"), {0, 100, 255, 0}, {255, 255, 255, 155, 155, 155, 0, 0, 0}},
        {"grey16", GreyLines(1, 3, 16, 16, 0), Words({0, 500, 1000}), {0, 0, 0, 128, 128, 128, 255, 255, 255}},
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CDicomFile file;
        ASSERT_TRUE(file.ReadFile(CStringA(MakeDicom(dir, c.name, c.lines, c.pixels, "OB").c_str()), true));
        MCImage* lpCopy = file.Get24BitImage(0, false, false, 0);
        ASSERT_NE(lpCopy, nullptr);
        ASSERT_EQ(lpCopy->GetImageBitCount(), 24u);
        std::vector<unsigned char> rgb(lpCopy->GetImageBits(), lpCopy->GetImageBits() + 9);
        EXPECT_EQ(rgb, c.expected);
        delete lpCopy;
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
    EXPECT_EQ(wide.CDicomHeader::GetTag(0x6000, 0x3000)->GetDataSize(), 16u);
}
