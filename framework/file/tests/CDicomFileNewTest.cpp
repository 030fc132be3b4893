#include "file/CDicomFile.h"

#include "dicom/CDicomTag.h"
#include "dicom/CDicomTag7FE0.h"
#include "image/MCImage.h"

#include "CodecTestTools.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

using namespace codectest;

namespace
{

std::string Text(CDicomFile& f, unsigned short g, unsigned short e)
{
    CDicomTag* t = f.CDicomHeader::GetTag(g, e);
    if (t == nullptr || t->GetData() == nullptr)
        return "<none>";
    std::string s(reinterpret_cast<const char*>(t->GetData()), t->GetDataSize());
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0'))
        s.pop_back();
    return s;
}

MCImage* Grey(unsigned w, unsigned h, uint8_t v)
{
    MCImage* lpImage = MCImage::CreateEmptyImage(w, h, 8, 0);
    memset(lpImage->GetImageBits(), v, static_cast<size_t>(w) * h);
    return lpImage;
}

} // namespace

// Images of other sizes are letterboxed to the first; the file gets generated UIDs, today's
// date, a multi-frame class, and is written into JPEG-LS that DCMTK decodes.
TEST(CDicomFileNew, FromImages)
{
    TempDir dir;
    std::vector<MCImage*> images = {Grey(64, 64, 10), Grey(32, 16, 20), Grey(64, 128, 30)};
    std::string path = dir / "new.dcm";
    CDicomFile file(path.c_str(), "1.2.840.10008.1.2.4.80", nullptr, nullptr, nullptr, 64, 64, 0, 33.333, images);
    EXPECT_EQ(file.m_nFrameCount, 3u);
    EXPECT_EQ(Text(file, 0x0008, 0x0016), "1.2.840.10008.5.1.4.1.1.7.2");
    EXPECT_EQ(Text(file, 0x0018, 0x1063), "33.33");
    EXPECT_EQ(Text(file, 0x0008, 0x0018), Text(file, 0x0002, 0x0003));
    EXPECT_NE(Text(file, 0x0008, 0x0018), "<none>");
    EXPECT_NE(Text(file, 0x0020, 0x000D), Text(file, 0x0020, 0x000E));
    EXPECT_EQ(Text(file, 0x0008, 0x0020).size(), 8u);
    EXPECT_EQ(Text(file, 0x0008, 0x0030).size(), 6u);
    for (MCImage* lpImage : images)
    {
        EXPECT_EQ(lpImage->GetWidth(), 64u);
        EXPECT_EQ(lpImage->GetHeight(), 64u);
    }
    // 32 x 16 becomes 64 x 32 centred: rows 0 to 15 are the canvas, row 32 the image.
    EXPECT_EQ(images[1]->GetImageBits()[5 * 64], 0);
    EXPECT_EQ(images[1]->GetImageBits()[32 * 64], 20);
    ASSERT_TRUE(file.RefreshImages());
    ASSERT_EQ(file.WriteFile(CStringA(path.c_str())), 1);
    std::vector<uint8_t> expected;
    for (MCImage* lpImage : images)
        expected.insert(expected.end(), lpImage->GetImageBits(), lpImage->GetImageBits() + 64 * 64);
    EXPECT_EQ(JudgeDecode(dir, {LUMORA_TOOL_DCMDJPLS}, path, expected.size()), expected);
}

// Compressed frames keep their bytes at even length with a right offset table; a null raw
// buffer gives one black frame.
TEST(CDicomFileNew, FromFramesAndRawPixels)
{
    std::vector<CDicomFile::_COMPRESSEDFRAME> frames(3);
    const uint32_t lengths[3] = {1000, 2000, 501};
    for (int k = 0; k < 3; k++)
    {
        frames[k].length = lengths[k];
        frames[k].data = static_cast<unsigned char*>(calloc(lengths[k], 1));
    }
    CDicomFile file("/tmp/x/frames.dcm", "1.2.840.10008.1.2.4.50", "1.2.3.4", "1.2.3.5", "1.2.3.6", 8, 8, 0, 0.0, 3,
                    frames.data());
    EXPECT_EQ(Text(file, 0x0018, 0x1063), "<none>");
    EXPECT_EQ(file.GetFilePath(), CStringA("/tmp/x/"));
    CDicomTag* lpPixel = file.CDicomHeader::GetTag(0x7FE0, 0x0010);
    ASSERT_NE(lpPixel, nullptr);
    ASSERT_EQ(lpPixel->GetSQTagCount(), 4u);
    EXPECT_EQ(lpPixel->GetVR(), CStringA("OB"));
    EXPECT_EQ(lpPixel->GetSQTag(3)->GetDataSize(), 502u);
    uint32_t table[3] = {};
    ASSERT_EQ(lpPixel->GetSQTag(0)->GetDataSize(), 12u);
    memcpy(table, lpPixel->GetSQTag(0)->GetData(), 12);
    EXPECT_EQ(table[0], 0u);
    EXPECT_EQ(table[1], 1008u);
    EXPECT_EQ(table[2], 3016u);

    CDicomFile black("black.dcm", "1.2.840.10008.1.2.1", "1.2.3.4", "1.2.3.5", "1.2.3.6", 5, 3, 3, nullptr);
    EXPECT_EQ(Text(black, 0x0008, 0x0016), "1.2.840.10008.5.1.4.1.1.7");
    EXPECT_EQ(Text(black, 0x0028, 0x0004), "RGB");
    MCImage* lpImage = black.GetImage(0);
    ASSERT_NE(lpImage, nullptr);
    EXPECT_EQ(lpImage->GetWidth(), 5u);
    EXPECT_EQ(lpImage->GetHeight(), 3u);
    for (unsigned i = 0; i < 5 * 3 * 3; i++)
        EXPECT_EQ(lpImage->GetImageBits()[i], 0);
}
