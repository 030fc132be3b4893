// Series made from images and bitmaps: frames, sizes, pixels and the secondary-capture header
// that DCMTK reads back.
#include "core/tests/TestSupport.h"
#include "file/CDicomFile.h"
#include "image/MCImage.h"
#include "series/CDicomFrame.h"
#include "series/CDicomSeries.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using testsupport::DumpedValue;
using testsupport::RunTool;
using testsupport::TempFolder;
using testsupport::ToolResult;

namespace
{

// Stores v at b[at] to b[at + 3], lowest byte first, as bitmap headers keep their numbers; 54
// becomes the bytes 54, 0, 0, 0. Nothing checks the range, so b must already hold at + 4 bytes.
void Put32(std::vector<unsigned char>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

// A bitmap file image without colour table whose stored pixel k (in storage order, row by
// row) has the bytes pixel(k).
std::vector<unsigned char> MakeBitmap(int width, int height, int bits)
{
    // Holds for depths that are a multiple of 8; the tests ask for 8, 24 and 32.
    const int bytesPerPixel = bits / 8;
    // Stored rows fill up to a multiple of four bytes: 3 pixels at 24 bits are 9 bytes and take
    // 12, 5 pixels at 8 bits take 8. Rows at 32 bits always fit already.
    const int stride = bits == 32 ? width * 4 : (width * bytesPerPixel + 3) / 4 * 4;
    // A negative height only marks the row order in the header; the buffer needs the count without
    // its sign.
    const int rows = height < 0 ? -height : height;
    // The zero fill also covers the row padding and the header fields not set below, among them
    // the compression field, where 0 means plain pixels.
    std::vector<unsigned char> b(54 + static_cast<size_t>(stride) * rows, 0);
    b[0] = 'B';
    b[1] = 'M';
    Put32(b, 2, static_cast<uint32_t>(b.size()));
    // Pixels start after the 14-byte file header and the 40-byte info header, whose size goes in
    // at 14.
    Put32(b, 10, 54);
    Put32(b, 14, 40);
    Put32(b, 18, static_cast<uint32_t>(width));
    // The cast keeps the sign in two's complement: -3 is stored as 0xFFFFFFFD and reads back as
    // -3.
    Put32(b, 22, static_cast<uint32_t>(height));
    b[26] = 1;
    b[28] = static_cast<unsigned char>(bits);
    // Pixel k gets 10k + 1, 10k + 2 and so on, so neighbouring pixels and the bytes within one can
    // be told apart. The largest value the tests reach is 153, for the last pixel of 4 x 4 at 24
    // bits, so nothing wraps at 256.
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < width; ++c)
            for (int k = 0; k < bytesPerPixel; ++k)
                b[54 + static_cast<size_t>(r) * stride + c * bytesPerPixel + k] =
                    static_cast<unsigned char>(10 * (r * width + c) + k + 1);
    return b;
}

// The RGB the series must show for stored pixel (r, c).
void Expected(int bits, int width, int r, int c, unsigned char rgb[3])
{
    // The same formula as in MakeBitmap for byte 0; the two must change together.
    const auto base = static_cast<unsigned char>(10 * (r * width + c) + 1);
    if (bits == 8)
        rgb[0] = rgb[1] = rgb[2] = base;
    else
    {
        // Bitmaps store blue first, so the bytes turn round: stored 11, 12, 13 must show as RGB
        // 13, 12, 11. The fourth byte at 32 bits plays no part.
        rgb[0] = static_cast<unsigned char>(base + 2);
        rgb[1] = static_cast<unsigned char>(base + 1);
        rgb[2] = base;
    }
}

std::string Dump(const std::string& path)
{
    ToolResult result = RunTool({LUMORA_TOOL_DCMDUMP, "-q", path});
    // EXPECT rather than ASSERT, because a fatal assertion cannot stand in a function that returns
    // a value. After a failed dump the caller goes on with whatever was printed.
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    return result.output;
}

TEST(CDicomSeriesFromImages, BitmapsOfEachDepth)
{
    struct Case
    {
        int bits, width, height;
    };
    // 2 x 2 at 24 bits has 8-byte stored rows; a negative height counts as rows all the same.
    const std::vector<Case> cases = {{24, 2, 2}, {24, 3, -3}, {32, 3, 2}, {8, 5, 3}, {8, 4, -2}, {32, 1, 1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.bits) + " bits " + std::to_string(c.width) + "x" + std::to_string(c.height));
        std::vector<unsigned char> bmp = MakeBitmap(c.width, c.height, c.bits);
        CDicomSeries series;
        // The bitmap comes from memory; the path only has to yield its folder, with the closing
        // slash.
        CStringA path("/data/pictures/scan.png");
        ASSERT_TRUE(series.CreateFromBitmap(bmp.data(), bmp.size(), path));
        EXPECT_EQ(series.GetFrameCount(), 1UL);
        EXPECT_EQ(series.GetDicomFileCount(), 1UL);
        EXPECT_EQ(series.GetPath(), "/data/pictures/");
        MCImage* image = series.GetImage(0);
        ASSERT_NE(image, nullptr);
        const int rows = c.height < 0 ? -c.height : c.height;
        EXPECT_EQ(image->GetWidth(), static_cast<unsigned>(c.width));
        EXPECT_EQ(image->GetHeight(), static_cast<unsigned>(rows));
        // Grey and 32-bit input also end up as 24 bits, which the three-byte steps below rely on;
        // hence ASSERT.
        ASSERT_EQ(image->GetImageBitCount(), 24);
        for (int r = 0; r < rows; ++r)
            for (int col = 0; col < c.width; ++col)
            {
                unsigned char want[3];
                Expected(c.bits, c.width, r, col, want);
                // Image rows are packed without padding: at width 3, row 1 starts at byte 9, not
                // at 12 as in the bitmap. Row r is set against stored row r for both signs of the
                // height, so no flip is expected.
                const unsigned char* got = image->GetImageBits() + (static_cast<size_t>(r) * c.width + col) * 3;
                EXPECT_EQ(0, memcmp(got, want, 3)) << r << "," << col;
            }
    }
}

// Each case starts from a well-formed bitmap and spoils one thing, so a refusal can be put down to
// that alone.
TEST(CDicomSeriesFromImages, BitmapsThatAreRefused)
{
    std::vector<unsigned char> sixteen = MakeBitmap(2, 2, 24);
    sixteen[28] = 16;
    std::vector<unsigned char> cut = MakeBitmap(4, 4, 24);
    // A 4 x 4 bitmap takes 54 + 4 * 12 = 102 bytes; with 101 the last row is one byte short.
    cut.resize(cut.size() - 1);
    std::vector<unsigned char> huge = MakeBitmap(2, 2, 24);
    // Three bytes per pixel at this width come to more than 32 bits can hold, so a row size worked
    // out in 32 bits would wrap.
    Put32(huge, 18, 0x7FFFFFFF);
    std::vector<unsigned char> badOffset = MakeBitmap(2, 2, 24);
    // The pixels take 16 bytes, and 0xFFFFFFF0 + 16 wraps to 0 in 32 bits; an end check done in
    // that width would pass.
    Put32(badOffset, 10, 0xFFFFFFF0);
    std::vector<unsigned char> noWidth = MakeBitmap(2, 2, 24);
    Put32(noWidth, 18, 0);
    std::vector<unsigned char> header = MakeBitmap(2, 2, 24);
    // 20 bytes end in the middle of the width field, before the height and the depth.
    header.resize(20);

    struct Case
    {
        const char* name;
        const std::vector<unsigned char>* bytes;
    };
    const std::vector<Case> cases = {{"16 bits", &sixteen},        {"rows cut short", &cut}, {"huge width", &huge},
                                     {"pixel offset", &badOffset}, {"zero width", &noWidth}, {"header cut", &header}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CDicomSeries series;
        CStringA path("/tmp/a.bmp");
        std::vector<unsigned char> good = MakeBitmap(2, 2, 24);
        // A good bitmap goes in first, so the zero counts below show that a refused one also
        // clears what the series held before.
        ASSERT_TRUE(series.CreateFromBitmap(good.data(), good.size(), path));
        EXPECT_FALSE(series.CreateFromBitmap(c.bytes->data(), c.bytes->size(), path));
        EXPECT_EQ(series.GetFrameCount(), 0UL);
        EXPECT_EQ(series.GetDicomFileCount(), 0UL);
    }
    CDicomSeries series;
    CStringA path("/tmp/a.bmp");
    EXPECT_FALSE(series.CreateFromBitmap(nullptr, 100, path));
}

TEST(CDicomSeriesFromImages, SecondaryCaptureHeaderReadsBackInDcmtk)
{
    TempFolder folder;
    std::vector<unsigned char> bmp = MakeBitmap(3, 2, 24);
    CDicomSeries a, b;
    CStringA pathA(folder.File("a.dcm").c_str()), pathB(folder.File("b.dcm").c_str());
    ASSERT_TRUE(a.CreateFromBitmap(bmp.data(), bmp.size(), pathA));
    ASSERT_TRUE(b.CreateFromBitmap(bmp.data(), bmp.size(), pathB));
    ASSERT_EQ(a.GetDicomFile(0)->WriteFile(pathA), 1);
    ASSERT_EQ(b.GetDicomFile(0)->WriteFile(pathB), 1);
    const std::string dumpA = Dump(folder.File("a.dcm"));
    const std::string dumpB = Dump(folder.File("b.dcm"));
    // The bitmap is 3 wide and 2 high, so rows (0028,0010) must be 2 and columns (0028,0011) 3;
    // swapped sizes would show here.
    for (const char* want : {"=SecondaryCaptureImageStorage", "=LittleEndianExplicit", "(0028,0004) CS [RGB]",
                             "(0028,0010) US 2", "(0028,0011) US 3", "(0028,0002) US 3"})
        EXPECT_NE(dumpA.find(want), std::string::npos) << want << "\n" << dumpA;

    // Each series gets its own SOP Instance, Study and Series UIDs.
    auto value = [](const std::string& dump, const std::string& tag)
    {
        // Takes the text between the first brackets after the tag. A missing tag gives an empty
        // string, which the check for emptiness below reports.
        const size_t at = dump.find(tag);
        if (at == std::string::npos)
            return std::string();
        const size_t open = dump.find('[', at), close = dump.find(']', open);
        return dump.substr(open + 1, close - open - 1);
    };
    for (const char* tag : {"(0008,0018)", "(0020,000d)", "(0020,000e)"})
    {
        EXPECT_FALSE(value(dumpA, tag).empty()) << tag;
        EXPECT_NE(value(dumpA, tag), value(dumpB, tag)) << tag;
    }
    // The UID held in memory must be the one that was written.
    EXPECT_EQ(a.GetSeriesInstanceUID(), CStringA(value(dumpA, "(0020,000e)").c_str()));
}

TEST(CDicomSeriesFromImages, FromImages)
{
    struct Case
    {
        unsigned bits;
        int frames;
        const char* photometric;
        const char* samples;
    };
    const std::vector<Case> cases = {
        {8, 1, "MONOCHROME2", "1"},
        {16, 3, "MONOCHROME2", "1"},
        {24, 2, "RGB", "3"},
        {32, 1, "ARGB", "4"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.bits);
        TempFolder folder;
        std::vector<MCImage*> images;
        for (int k = 0; k < c.frames; ++k)
        {
            MCImage* image = MCImage::CreateEmptyImage(4, 3, static_cast<unsigned char>(c.bits), 0);
            ASSERT_NE(image, nullptr);
            // Every byte of the first pixel alike, whatever the order of the samples.
            memset(image->GetImageBits(), 20 * (k + 1), c.bits / 8);
            // Has to follow the memset, so that the minimum and maximum cover the bytes just set.
            image->CalculateMinMaxValues();
            images.push_back(image);
        }
        CDicomSeries series;
        CStringA path(folder.File("cine.dcm").c_str());
        bool made = false;
        // Ownership differs between the two calls: the single image is still the test's to delete,
        // while those passed to CreateFromImages are left to the series.
        if (c.frames == 1)
        {
            made = series.CreateFromImage(images[0], path);
            delete images[0]; // the series copied its pixels
        }
        else
            made = series.CreateFromImages(images, path);
        ASSERT_TRUE(made);
        ASSERT_EQ(series.GetFrameCount(), static_cast<unsigned long>(c.frames));
        for (int k = 0; k < c.frames; ++k)
        {
            MCImage* image = series.GetImage(static_cast<unsigned long>(k));
            ASSERT_NE(image, nullptr);
            EXPECT_EQ(image->GetWidth(), 4U);
            EXPECT_EQ(image->GetHeight(), 3U);
            // Frames start with 20, 40 and 60, so a changed frame order would be noticed.
            EXPECT_EQ(image->GetImageBits()[0], 20 * (k + 1));
        }
        EXPECT_EQ(series.IsMultiFrame(), c.frames > 1);
        CDicomFile* file = series.GetDicomFile(0);
        ASSERT_EQ(file->WriteFile(path), 1);
        const std::string dump = Dump(folder.File("cine.dcm"));
        EXPECT_EQ(DumpedValue(dump, "0028,0004"), c.photometric) << dump;
        EXPECT_EQ(DumpedValue(dump, "0028,0002"), c.samples) << dump;
        EXPECT_EQ(DumpedValue(dump, "0028,0010"), "3") << dump;
        EXPECT_EQ(DumpedValue(dump, "0028,0011"), "4") << dump;
        if (c.frames > 1)
        {
            EXPECT_EQ(DumpedValue(dump, "0018,1063"), "30.00") << dump;
            EXPECT_EQ(DumpedValue(dump, "0028,0008"), std::to_string(c.frames)) << dump;
            // The window is written as whole numbers.
            for (const char* tag : {"0028,1050", "0028,1051"})
            {
                const std::string value = DumpedValue(dump, tag);
                // Needed beside the next check, since an empty value has no wrong character and
                // would pass it. A value such as 120.5 fails there on its point.
                EXPECT_FALSE(value.empty()) << tag;
                EXPECT_EQ(value.find_first_not_of("-0123456789"), std::string::npos) << tag << ": " << value;
            }
        }
    }
}

TEST(CDicomSeriesFromImages, RoadsWithoutInput)
{
    CDicomSeries series;
    CStringA path("/tmp/x.dcm");
    EXPECT_FALSE(series.CreateFromImage(nullptr, path));
    EXPECT_FALSE(series.CreateFromImages({}, path));
    // The casts pick the overload; a plain nullptr would fit more than one pointer type.
    EXPECT_FALSE(series.CreateFile(static_cast<CDicomFile*>(nullptr), true));
    EXPECT_FALSE(series.CreateFile(static_cast<MCImage*>(nullptr)));
    EXPECT_EQ(series.GetFrameCount(), 0UL);

    MCImage* bare = MCImage::CreateEmptyImage(5, 4, 8, 0);
    ASSERT_TRUE(series.CreateFile(bare));
    EXPECT_EQ(series.GetFrameCount(), 1UL);
    EXPECT_FALSE(series.IsDicomFile());
    EXPECT_EQ(series.GetPath(), "");
    // The series holds the very image it was given, not a copy, so the test must not delete it.
    EXPECT_EQ(series.GetImage(0), bare);
}

TEST(CDicomSeriesFromImages, CreateFileOverPixelsAndOverAFile)
{
    struct Case
    {
        int32_t mode;
        int bytesPerPixel;
        const char* photometric;
    };
    // The modes used here go with 1, 2 and 3 bytes per pixel, which sizes the buffer below: 30, 60
    // or 90 bytes for 6 x 5.
    const std::vector<Case> cases = {{0, 1, "MONOCHROME2"}, {2, 2, "MONOCHROME2"}, {3, 3, "RGB"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mode);
        std::vector<unsigned char> pixels(static_cast<size_t>(6 * 5 * c.bytesPerPixel), 7);
        CDicomSeries series;
        ASSERT_TRUE(series.CreateFile("/data/pictures/scan.png", "1.2.840.10008.1.2.1", "1.2.3.4", "1.2.3.5", "1.2.3.6",
                                      6, 5, c.mode, pixels.data()));
        EXPECT_EQ(series.GetPath(), "/data/pictures/");
        EXPECT_TRUE(series.IsDicomFile());
        ASSERT_EQ(series.GetFrameCount(), 1UL);
        EXPECT_EQ(series.GetFrame(0)->GetWidth(), 6);
        EXPECT_EQ(series.GetFrame(0)->GetHeight(), 5);
        EXPECT_EQ(series.GetSeriesInstanceUID(), "1.2.3.6");
        EXPECT_EQ(series.GetDicomFile(0)->GetPhotometricInterpretation(), c.photometric);
    }

    // Without frames the series holds the file alone (and deletes it: no leak under ASan).
    CDicomSeries series;
    auto* file = new CDicomFile("scan.png", "1.2.840.10008.1.2.1", "", "", "", 2, 2, 3,
                                static_cast<const unsigned char*>(nullptr));
    ASSERT_TRUE(series.CreateFile(file, false));
    EXPECT_EQ(series.GetFrameCount(), 0UL);
    // The name "scan.png" has no folder part, so the path stays empty.
    EXPECT_EQ(series.GetPath(), "");
}

} // namespace
