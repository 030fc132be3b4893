/*
 * Checks files that CDicomFile makes from scratch, out of MCImage objects, compressed frames or
 * one raw pixel buffer. The first two tests look at the tags and pixels in memory, and the first
 * also writes a JPEG-LS file and decodes it with DCMTK. The last test writes one file for each row
 * of a table, runs dciodvfy over it and compares dcmdump's text with the row. Text reads a tag
 * from the object in memory, while Dumped reads it from the dump of the written file.
 */
#include "file/CDicomFile.h"

#include "dicom/CDicomTag.h"
#include "dicom/CDicomTag7FE0.h"
#include "image/MCImage.h"

#include "CodecTestTools.h"
#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sstream>

using namespace codectest;

namespace
{

std::string Text(CDicomFile& f, unsigned short g, unsigned short e)
{
    // Naming CDicomHeader explicitly selects the base class's lookup, whatever GetTag the derived
    // class offers.
    CDicomTag* t = f.CDicomHeader::GetTag(g, e);
    if (t == nullptr || t->GetData() == nullptr)
        return "<none>";
    std::string s(reinterpret_cast<const char*>(t->GetData()), t->GetDataSize());
    // DICOM pads values to even length, text with a space and UIDs with a null byte. Both are
    // removed so that values compare with plain literals.
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0'))
        s.pop_back();
    return s;
}

MCImage* Grey(unsigned w, unsigned h, uint8_t v)
{
    MCImage* lpImage = MCImage::CreateEmptyImage(w, h, 8, 0);
    // Fills w * h bytes in one run, which relies on rows without padding; the widths used here, 64
    // and 32, are multiples of four.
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
    // The null UIDs make the constructor generate its own. The images are checked through the same
    // vector afterwards, so its pointers must stay valid after the call.
    CDicomFile file(path.c_str(), "1.2.840.10008.1.2.4.80", nullptr, nullptr, nullptr, 64, 64, 0, 33.333, images);
    EXPECT_EQ(file.m_nFrameCount, 3u);
    EXPECT_EQ(Text(file, 0x0008, 0x0016), "1.2.840.10008.5.1.4.1.1.7.2");
    EXPECT_EQ(Text(file, 0x0018, 0x1063), "33.33");
    // The SOP instance UID in the data set must match the one in the file meta header.
    EXPECT_EQ(Text(file, 0x0008, 0x0018), Text(file, 0x0002, 0x0003));
    EXPECT_NE(Text(file, 0x0008, 0x0018), "<none>");
    // Study and series need different UIDs.
    EXPECT_NE(Text(file, 0x0020, 0x000D), Text(file, 0x0020, 0x000E));
    // A date is YYYYMMDD, 8 characters, and the time below is HHMMSS, 6 characters.
    EXPECT_EQ(Text(file, 0x0008, 0x0020).size(), 8u);
    EXPECT_EQ(Text(file, 0x0008, 0x0030).size(), 6u);
    for (MCImage* lpImage : images)
    {
        EXPECT_EQ(lpImage->GetWidth(), 64u);
        EXPECT_EQ(lpImage->GetHeight(), 64u);
    }
    // 32 x 16 becomes 64 x 32 centred: rows 0 to 15 are the canvas, row 32 the image.
    EXPECT_EQ(images[1]->GetImageBits()[5 * 64], 0);
    // The scaled image takes rows 16 to 47, because (64 - 32) / 2 = 16 rows of canvas lie above
    // it.
    EXPECT_EQ(images[1]->GetImageBits()[32 * 64], 20);
    ASSERT_TRUE(file.RefreshImages());
    ASSERT_EQ(file.WriteFile(CStringA(path.c_str())), 1);
    // Expected bytes come from the images after letterboxing, 3 * 64 * 64 = 12288 in all. Exact
    // equality is possible because this transfer syntax is lossless.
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
    // The odd length 501 is there to force a padding byte: the last item must be 502 bytes long.
    const uint32_t lengths[3] = {1000, 2000, 501};
    for (int k = 0; k < 3; k++)
    {
        frames[k].length = lengths[k];
        frames[k].data = static_cast<unsigned char*>(calloc(lengths[k], 1));
    }
    CDicomFile file("/tmp/x/frames.dcm", "1.2.840.10008.1.2.4.50", "1.2.3.4", "1.2.3.5", "1.2.3.6", 8, 8, 0, 0.0, 3,
                    frames.data());
    // A frame time of 0.0 leaves the Frame Time tag out.
    EXPECT_EQ(Text(file, 0x0018, 0x1063), "<none>");
    EXPECT_EQ(file.GetFilePath(), CStringA("/tmp/x/"));
    CDicomTag* lpPixel = file.CDicomHeader::GetTag(0x7FE0, 0x0010);
    ASSERT_NE(lpPixel, nullptr);
    // Four items: the offset table comes first, then one item for each of the three frames.
    ASSERT_EQ(lpPixel->GetSQTagCount(), 4u);
    EXPECT_EQ(lpPixel->GetVR(), CStringA("OB"));
    EXPECT_EQ(lpPixel->GetSQTag(3)->GetDataSize(), 502u);
    uint32_t table[3] = {};
    ASSERT_EQ(lpPixel->GetSQTag(0)->GetDataSize(), 12u);
    memcpy(table, lpPixel->GetSQTag(0)->GetData(), 12);
    EXPECT_EQ(table[0], 0u);
    // Offsets count from the first frame's item, and each item has an 8-byte header: 8 + 1000 =
    // 1008, then 1008 + 8 + 2000 = 3016.
    EXPECT_EQ(table[1], 1008u);
    EXPECT_EQ(table[2], 3016u);

    CDicomFile black("black.dcm", "1.2.840.10008.1.2.1", "1.2.3.4", "1.2.3.5", "1.2.3.6", 5, 3, 3, nullptr);
    EXPECT_EQ(Text(black, 0x0008, 0x0016), "1.2.840.10008.5.1.4.1.1.7");
    EXPECT_EQ(Text(black, 0x0028, 0x0004), "RGB");
    MCImage* lpImage = black.GetImage(0);
    ASSERT_NE(lpImage, nullptr);
    EXPECT_EQ(lpImage->GetWidth(), 5u);
    EXPECT_EQ(lpImage->GetHeight(), 3u);
    // 5 * 3 pixels of 3 bytes each make 45 bytes.
    for (unsigned i = 0; i < 5 * 3 * 3; i++)
        EXPECT_EQ(lpImage->GetImageBits()[i], 0);
}

namespace
{

std::vector<std::string> VerifierErrorLines(const std::string& path)
{
    // The qualifier matters: without it the name would resolve to this wrapper and recurse.
    return testsupport::VerifierErrorLines(LUMORA_TOOL_DCIODVFY, path);
}

// The value dcmdump shows for a tag, "" when absent.
std::string Dumped(const std::string& dump, const std::string& tag)
{
    const size_t at = dump.find(tag);
    if (at == std::string::npos)
        return "";
    const size_t end = dump.find('\n', at);
    const std::string line = dump.substr(at, end - at);
    // Text values stand in brackets and end at the closing one; a name after '=' ends at the next
    // space.
    const size_t open = line.find_first_of("[=");
    if (open == std::string::npos)
    {
        // Binary values: the text after the VR, up to the comment.
        const size_t hash = line.find('#');
        // The tag takes 11 characters, then come a space, two for the VR and another space, so the
        // value starts at 15. "(0028,0103) US 0" gives "0".
        std::string value = line.substr(15, hash == std::string::npos ? std::string::npos : hash - 15);
        while (!value.empty() && value.back() == ' ')
            value.pop_back();
        return value;
    }
    const size_t close = line[open] == '[' ? line.find(']', open) : line.find(' ', open);
    return line.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
}

} // namespace

// The secondary-capture files we make pass dciodvfy without errors and say what their pixels
// are: signed samples signed, 16-bit frames in the word class, and the multi-frame module's
// pointer and presentation shape filled; DCMTK reads the values back.
TEST(CDicomFileNew, SecondaryCaptureFilesPassTheVerifier)
{
    TempDir dir;
    struct Case
    {
        const char* name;
        unsigned bits;
        bool sgn;
        unsigned frames;
        // Zero means no frame time, and the frames are then ordered by another attribute.
        double frameTime;
        const char* sopClass;
        const char* pixelRep;
        const char* increment; // "" for none
    };
    // The frame time decides the increment pointer of a multi-frame file: 40.0 and 33.0 point to
    // Frame Time (0018,1063), 0.0 points to the Page Number Vector (0018,2001). Single-frame rows
    // have no pointer.
    const Case cases[] = {
        {"grey8", 8, false, 1, 0.0, "1.2.840.10008.5.1.4.1.1.7", "0", ""},
        {"grey8x3", 8, false, 3, 40.0, "1.2.840.10008.5.1.4.1.1.7.2", "0", "(0018,1063)"},
        // The word class holds unsigned samples: -2000 is stored as 30768 with an intercept of -32768.
        {"signed16x3", 16, true, 3, 0.0, "1.2.840.10008.5.1.4.1.1.7.3", "0", "(0018,2001)"},
        {"unsigned16x2", 16, false, 2, 33.0, "1.2.840.10008.5.1.4.1.1.7.3", "0", "(0018,1063)"},
        {"signed16", 16, true, 1, 0.0, "1.2.840.10008.5.1.4.1.1.7", "1", ""},
        {"rgbx2", 24, false, 2, 0.0, "1.2.840.10008.5.1.4.1.1.7.4", "0", "(0018,2001)"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<MCImage*> images;
        for (unsigned k = 0; k < c.frames; k++)
        {
            MCImage* image = nullptr;
            if (c.bits == 16)
            {
                std::vector<short> samples(16 * 8);
                for (size_t i = 0; i < samples.size(); i++)
                    samples[i] = static_cast<short>((c.sgn ? -2000 : 2000) + static_cast<int>(i + 7 * k));
                image = new MCImage(samples.data(), c.sgn, 16, 8, c.sgn ? -2000 : 2000, c.sgn ? -1800 : 2200, 0, 0);
            }
            else
            {
                image = MCImage::CreateEmptyImage(16, 8, static_cast<unsigned char>(c.bits), 0);
                memset(image->GetImageBits(), static_cast<int>(40 + k), static_cast<size_t>(16) * 8 * (c.bits / 8));
            }
            images.push_back(image);
        }
        const std::string path = dir / (std::string(c.name) + ".dcm");
        // The pixel mode follows the depth: 0 for 8-bit grey, 2 for 16-bit and 3 for RGB.
        const int mode = c.bits == 16 ? 2 : (c.bits == 24 ? 3 : 0);
        if (c.frames == 1 && c.bits == 16)
        {
            // One raw frame, as a series made from one image writes it.
            CDicomFile file(path.c_str(), "1.2.840.10008.1.2.1", nullptr, nullptr, nullptr, 16, 8, mode,
                            images[0]->GetImageBits(), c.sgn);
            ASSERT_EQ(file.WriteFile(CStringA(path.c_str())), 1);
            // This constructor received only a pointer to the pixels, so the test deletes the
            // images itself; the other branch passes the image objects and does not.
            for (MCImage* image : images)
                delete image;
        }
        else
        {
            CDicomFile file(path.c_str(), "1.2.840.10008.1.2.1", nullptr, nullptr, nullptr, 16, 8, mode, c.frameTime,
                            images);
            ASSERT_EQ(file.WriteFile(CStringA(path.c_str())), 1);
        }
        EXPECT_EQ(VerifierErrorLines(path), std::vector<std::string>{});
        std::string dump;
        // -Un keeps UIDs as numbers, which is the form the table holds.
        ASSERT_EQ(RunTool({LUMORA_TOOL_DCMDUMP, "-q", "-Un", path}, &dump), 0);
        EXPECT_EQ(Dumped(dump, "(0008,0016)"), c.sopClass) << dump;
        EXPECT_EQ(Dumped(dump, "(0028,0103)"), c.pixelRep) << dump;
        EXPECT_EQ(Dumped(dump, "(0008,0064)"), "WSD") << dump;
        EXPECT_EQ(Dumped(dump, "(0028,0301)"), "NO") << dump;
        if (*c.increment != '\0')
        {
            EXPECT_EQ(Dumped(dump, "(0028,0009)"), c.increment) << dump;
            // The presentation shape belongs to grey frames, so an RGB file must not have it and
            // Dumped returns "".
            EXPECT_EQ(Dumped(dump, "(2050,0020)"), c.bits == 24 ? "" : "IDENTITY") << dump;
        }
        if (c.bits == 16 && c.sgn)
        {
            // The first sample means -2000: as stored when signed, else through the intercept.
            const std::string at = "(7fe0,0010) OW ";
            const size_t pos = dump.find(at);
            ASSERT_NE(pos, std::string::npos);
            // The dump shows words as four hex digits. -2000 appears as f830 when stored signed,
            // and as 7830, which is 30768, when shifted by 32768.
            const unsigned stored = static_cast<unsigned>(std::stoul(dump.substr(pos + at.size(), 4), nullptr, 16));
            if (c.frames == 1)
                EXPECT_EQ(static_cast<int16_t>(stored), -2000);
            else
            {
                EXPECT_EQ(static_cast<int>(stored) - 32768, -2000);
                EXPECT_EQ(Dumped(dump, "(0028,1052)"), "-32768");
            }
        }
    }
}
