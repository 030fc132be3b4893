/*
 * Checks the image conversions and the HTML export of NSUtilities by examining the bytes and files
 * they produce. Small helpers build 16-bit images and BMP data in memory, so expected samples are
 * known exactly, and tools such as tiffinfo and ImageMagick serve as independent readers. The
 * bitmap tests go from BMP data or a PlatformImage to an MCImage and compare its packed RGB bytes.
 * The HTML tests export into a temporary folder and search the page text for escaping, cut values
 * and image links. Refused inputs are covered as well: they must give null, leave no file or raise
 * an alert.
 */
#include "PlatformImage.h"
#include "PlatformInteraction.h"
#include "dicom/CDicomTag.h"
#include "file/CDicomFile.h"
#include "file/tests/CDicomFileTestUtil.h"
#include "image/MCImage.h"
#include "ui/common/DicomImage.h"
#include "ui/common/NSUtilities.h"

#include <gtest/gtest.h>

#include <fstream>
#include <cstring>
#include <memory>

using dicomfile_test::ReadBytes;
using dicomfile_test::RunTool;
using dicomfile_test::TempDir;

namespace
{

std::string ReadText(const std::string& path)
{
    const std::vector<unsigned char> bytes = ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// Fills the caller's vector and builds the image on its address, so the caller keeps the expected
// samples for the comparison. The vector is sized before its address is taken, because resizing
// may move the storage.
std::unique_ptr<MCImage> Image16(int width, int height, std::vector<short>& samples)
{
    samples.resize(static_cast<size_t>(width) * height);
    // Spreads the samples over the whole 16-bit range with two differing bytes in most of them:
    // sample 1 is 0x1003, so swapped bytes would show. Sample 8 is 32792 and is stored as -32744,
    // the same 16 bits.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<short>(i * 4099 % 65536);
    return std::make_unique<MCImage>(samples.data(), false, width, height, 0, 65535, 32768, 65536);
}

void Add(CDicomFile& file, unsigned short group, unsigned short element, const char* value)
{
    CDicomTag tag(group, element, value);
    file.AddTag(&tag);
}

// A little BMP: width × height pixels of the given depth, rows as stored, height sign as given.
std::vector<uint8_t> Bmp(int32_t width, int32_t height, int bits, const std::vector<uint8_t>& rows)
{
    // 14 bytes of file header and 40 of info header. Fields not set below stay zero, among them
    // the compression, which means uncompressed rows.
    std::vector<uint8_t> bmp(54, 0);
    // Writes the low byte first, as BMP requires, whatever the byte order of the machine.
    auto put32 = [&](size_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bmp[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    bmp[0] = 'B';
    bmp[1] = 'M';
    // The pixels follow the headers directly, so there is no colour table even for 8 bits.
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(width));
    // The cast keeps the bits of a negative height: -2 is stored as FE FF FF FF. A negative height
    // means that the top row comes first.
    put32(22, static_cast<uint32_t>(height));
    bmp[26] = 1;
    bmp[28] = static_cast<uint8_t>(bits);
    bmp.insert(bmp.end(), rows.begin(), rows.end());
    // Filled in last, as the total size is known only once the rows are appended.
    put32(2, static_cast<uint32_t>(bmp.size()));
    return bmp;
}

// The samples of a 16-bit grey TIFF as ImageMagick reads them, little-endian.
std::vector<unsigned char> SamplesByImageMagick(const TempDir& dir, const std::string& path)
{
    const std::string raw = dir.File("samples.gray");
    // The gray: prefix makes ImageMagick write bare samples without a header, and the options fix
    // two bytes per sample, low byte first. The result can therefore be compared byte by byte with
    // shorts in memory on a little-endian machine.
    EXPECT_EQ(RunTool({LUMORA_TOOL_CONVERT, path, "-depth", "16", "-endian", "LSB", "gray:" + raw}), 0);
    return ReadBytes(raw);
}

std::vector<uint8_t> Rgb(MCImage* image)
{
    // Only for 24-bit images with packed rows: it reads width × height × 3 bytes and checks
    // neither the depth nor a null pointer.
    const uint8_t* bits = image->GetImageBits();
    return std::vector<uint8_t>(bits, bits + image->GetWidth() * image->GetHeight() * 3);
}

} // namespace

TEST(SixteenBitTiff, LayoutAndSamples)
{
    TempDir dir;
    std::vector<short> samples;
    auto image = Image16(3, 2, samples);
    const std::string path = dir.File("frame.tif");
    ASSERT_TRUE(NSUtilities::write16BitTiffToFile(path, image.get()));
    const std::vector<unsigned char> bytes = ReadBytes(path);
    // The strip starts at byte 150 and holds 3 × 2 samples of two bytes, so the file ends at 162.
    ASSERT_EQ(bytes.size(), 162u);
    EXPECT_EQ(bytes[0], 'I');
    EXPECT_EQ(bytes[2], 42);
    // The directory follows the 8-byte header and begins with its entry count. The entries start
    // at byte 10 and take 12 bytes each, with the value in the last four: the seventh is at 82
    // with its value at 90, the tenth at 118 with its value at 126.
    EXPECT_EQ(bytes[8], 11);
    // StripOffsets (the seventh entry) is 150, StripByteCounts (the tenth) 12.
    EXPECT_EQ(bytes[10 + 6 * 12], 273 & 0xFF);
    EXPECT_EQ(bytes[10 + 6 * 12 + 8], 150);
    EXPECT_EQ(bytes[10 + 9 * 12 + 8], 12);

    // Independent readers: tiffinfo accepts it, ImageMagick reads the same samples.
    const std::string info = dir.File("info.txt");
    EXPECT_EQ(RunTool({LUMORA_TOOL_TIFFINFO, path}, info), 0);
    const std::string text = ReadText(info);
    EXPECT_NE(text.find("Image Width: 3 Image Length: 2"), std::string::npos) << text;
    EXPECT_NE(text.find("Bits/Sample: 16"), std::string::npos) << text;
    const std::vector<unsigned char> read = SamplesByImageMagick(dir, path);
    ASSERT_EQ(read.size(), 12u);
    EXPECT_EQ(std::memcmp(read.data(), samples.data(), 12), 0);
}

TEST(SixteenBitTiff, LargerImageThroughImageMagick)
{
    TempDir dir;
    std::vector<short> samples;
    // Rows of 37 samples are 74 bytes, not a multiple of four, so padding between rows would shift
    // the samples and break the comparison.
    auto image = Image16(37, 23, samples);
    const std::string path = dir.File("big.tif");
    ASSERT_TRUE(NSUtilities::write16BitTiffToFile(path, image.get()));
    const std::vector<unsigned char> read = SamplesByImageMagick(dir, path);
    ASSERT_EQ(read.size(), samples.size() * 2);
    EXPECT_EQ(std::memcmp(read.data(), samples.data(), read.size()), 0);
}

TEST(SixteenBitTiff, OtherImagesLeaveNoFile)
{
    TempDir dir;
    std::vector<uint8_t> grey(6, 7);
    MCImage eight(grey.data(), 3, 2, 8, false, 0, 255, 128, 256);
    EXPECT_FALSE(NSUtilities::write16BitTiffToFile(dir.File("a.tif"), &eight));
    EXPECT_FALSE(NSUtilities::write16BitTiffToFile(dir.File("b.tif"), nullptr));
    // A refused image must not even leave an empty file behind.
    EXPECT_FALSE(std::filesystem::exists(dir.File("a.tif")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("b.tif")));
}

TEST(Bitmaps, DepthsAndRowOrder)
{
    // 3 pixels of 24 bits take rows of 12 bytes; stored blue, green, red.
    const std::vector<uint8_t> rows24 = {1,  2,  3,  4,  5,  6,  7,  8,  9,  0, 0, 0,
                                         11, 12, 13, 14, 15, 16, 17, 18, 19, 0, 0, 0};
    // The expected bytes are red, green, blue without row padding, so each stored triple appears
    // reversed and the zeros are gone.
    const std::vector<uint8_t> topFirst = {3, 2, 1, 6, 5, 4, 9, 8, 7, 13, 12, 11, 16, 15, 14, 19, 18, 17};
    // The same stored bytes with a positive height: the first stored row is now the bottom one and
    // comes out last.
    const std::vector<uint8_t> bottomFirst = {13, 12, 11, 16, 15, 14, 19, 18, 17, 3, 2, 1, 6, 5, 4, 9, 8, 7};
    struct Case
    {
        std::vector<uint8_t> bmp;
        std::vector<uint8_t> expected;
    };
    const Case cases[] = {
        {Bmp(3, -2, 24, rows24), topFirst},
        {Bmp(3, 2, 24, rows24), bottomFirst},
        {Bmp(2, -1, 32, {1, 2, 3, 99, 4, 5, 6, 99}), {3, 2, 1, 6, 5, 4}},
        // 8 bits: the index is the grey level, the colour table is not applied.
        {Bmp(3, -1, 8, {10, 20, 30, 0}), {10, 10, 10, 20, 20, 20, 30, 30, 30}},
    };
    for (const Case& c : cases)
    {
        // The function returns a raw pointer that the caller has to delete; unique_ptr does so
        // even when an ASSERT leaves the test.
        std::unique_ptr<MCImage> image(NSUtilities::createMCImageFromBitmap(c.bmp.data(), c.bmp.size()));
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->GetImageBitCount(), 24u);
        EXPECT_EQ(Rgb(image.get()), c.expected);
    }
    // Two pixels of 16 bits fill exactly one 4-byte row, so the depth is the only reason for the
    // null.
    const std::vector<uint8_t> sixteen = Bmp(2, 1, 16, {0, 0, 0, 0});
    EXPECT_EQ(NSUtilities::createMCImageFromBitmap(sixteen.data(), sixteen.size()), nullptr);
    // Rows the data does not hold, and nonsense sizes, give null.
    std::vector<uint8_t> truncated = Bmp(3, -2, 24, rows24);
    // The removed byte is padding of the last row, not colour. The data is refused all the same,
    // so rows must be complete up to their 4-byte boundary.
    truncated.resize(truncated.size() - 1);
    EXPECT_EQ(NSUtilities::createMCImageFromBitmap(truncated.data(), truncated.size()), nullptr);
    // Three bytes per pixel already make a row of 6442450941 bytes, beyond 32 bits. A size
    // calculation that wrapped round could come out small enough to pass for the 24 bytes present.
    const std::vector<uint8_t> huge = Bmp(0x7FFFFFFF, 0x7FFFFFFF, 24, rows24);
    EXPECT_EQ(NSUtilities::createMCImageFromBitmap(huge.data(), huge.size()), nullptr);
    EXPECT_EQ(NSUtilities::createMCImageFromBitmap(nullptr, 0), nullptr);
}

TEST(Bitmaps, PlatformImageRoundTrip)
{
    PlatformImage image = PlatformImage::Create(5, 3);
    // Red grows with x up to 160, green with y up to 180, and blue is constant. No two pixels are
    // equal, so a flipped or transposed copy would show.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            image.SetPixel(x, y,
                           0xFF000000u | static_cast<uint32_t>(x * 40) << 16 | static_cast<uint32_t>(y * 90) << 8 | 7);
    std::unique_ptr<MCImage> mc(NSUtilities::createMCImageFromNSImage(image));
    ASSERT_NE(mc, nullptr);
    ASSERT_EQ(mc->GetWidth(), 5u);
    ASSERT_EQ(mc->GetHeight(), 3u);
    const std::vector<uint8_t> rgb = Rgb(mc.get());
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
        {
            // Three bytes per pixel in packed rows: pixel (4, 2) starts at (2 × 5 + 4) × 3 = 42.
            const size_t at = (static_cast<size_t>(y) * 5 + x) * 3;
            EXPECT_EQ(rgb[at], x * 40);
            EXPECT_EQ(rgb[at + 1], y * 90);
            EXPECT_EQ(rgb[at + 2], 7);
        }
    // And back to a platform image through the display TIFF.
    const PlatformImage back = DicomImage::getImage(mc.get());
    ASSERT_FALSE(back.IsNull());
    EXPECT_EQ(back.Width(), 5);
    EXPECT_EQ(back.Height(), 3);
    EXPECT_TRUE(DicomImage::getImage(nullptr).IsNull());
    EXPECT_TRUE(DicomImage::getImage(0, nullptr).IsNull());
    EXPECT_EQ(NSUtilities::createMCImageFromNSImage(PlatformImage()), nullptr);

    const auto buffer = NSUtilities::pixelBufferFromNSImage(image);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->width, 5);
    // Five pixels of four bytes, with no padding at the end of a row.
    EXPECT_EQ(buffer->bytesPerRow, 20u);
    // X, R, G, B of the pixel (4, 2).
    const uint8_t* pixel = buffer->bytes.data() + 2 * 20 + 4 * 4;
    // Pixel (4, 2) starts at byte 56, which is 2 × 20 + 4 × 4. Its first byte is filler and is not
    // checked; the colours follow as 4 × 40, 2 × 90 and 7.
    EXPECT_EQ(pixel[1], 160);
    EXPECT_EQ(pixel[2], 180);
    EXPECT_EQ(pixel[3], 7);
    EXPECT_EQ(NSUtilities::pixelBufferFromNSImage(PlatformImage()), nullptr);
}

TEST(HtmlExport, PageOfOneFile)
{
    TempDir dir;
    CDicomFile file;
    // Declares the Latin/Greek character set, in which bytes D9 and E1 are U+03A9 and U+03B1.
    // Those are the references 937 and 945 expected in the page.
    Add(file, 0x0008, 0x0005, "ISO_IR 126");
    Add(file, 0x0008, 0x0050, "");
    Add(file, 0x0010, 0x0010, "\xD9\xE1"); // Greek capital omega, small alpha
    Add(file, 0x0010, 0x4000, std::string(600, 'x').c_str());
    Add(file, 0x0020, 0x4000, "<script>alert(1)</script>");
    PlatformImage frame = PlatformImage::Create(8, 6);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x)
            frame.SetPixel(x, y, 0xFF336699u);
    // The study name contains a blank and angle brackets on purpose: it ends up in file names, in
    // page text and in links, and each place needs its own form. Two frames are passed so that a
    // second number appears.
    NSUtilities::exportAsHtmlInFolder(dir.Path(), "My <Study>", &file, {frame, frame}, 0.9);

    const std::string page = ReadText(dir.File("My <Study>.html"));
    ASSERT_FALSE(page.empty());
    // Names the page did not make are escaped; values are character references.
    EXPECT_NE(page.find("<title>My &lt;Study&gt;</title>"), std::string::npos);
    EXPECT_NE(page.find("File: My &lt;Study&gt;</font>"), std::string::npos);
    EXPECT_EQ(page.find("<script>"), std::string::npos);
    EXPECT_NE(page.find("Patient Name: &#937;&#945;<br>"), std::string::npos);
    // Pure ASCII reads the same in whatever encoding a browser assumes, so the Greek name cannot
    // be garbled.
    for (unsigned char c : page)
        EXPECT_LT(c, 0x80);
    // The 600-character value is cut to 512 references.
    std::string cut;
    // Builds the reference for 'x', which is 120, 512 times. The first search needs the cell to
    // close right after them; the second makes sure that no longer run exists.
    for (int i = 0; i < 512; ++i)
        cut += "&#120;";
    EXPECT_NE(page.find("<td>" + cut + "</td>"), std::string::npos);
    EXPECT_EQ(page.find(cut + "&#120;"), std::string::npos);
    // The empty Accession Number shows a blank; rows alternate grey and green.
    EXPECT_NE(page.find("<td>0008,0050</td>"), std::string::npos);
    EXPECT_NE(page.find("<td>&nbsp;</td>"), std::string::npos);
    const size_t grey = page.find("<tr bgcolor=\"#e8e8e8\">");
    const size_t green = page.find("<tr bgcolor=\"#c8ffd2\">");
    ASSERT_NE(grey, std::string::npos);
    EXPECT_GT(green, grey);
    // Links use percent encoding, %20 for the blank and %3C and %3E for the brackets, unlike the
    // entities in the title. Frame numbers start at 1 and have four digits.
    EXPECT_NE(page.find("src=\"My%20%3CStudy%3E_files/My%20%3CStudy%3E_0002.jpg\""), std::string::npos);

    // The frames are JPEG files that ImageMagick reads.
    const std::string jpeg = dir.File("My <Study>_files/My <Study>_0002.jpg");
    const std::string out = dir.File("identify.txt");
    EXPECT_EQ(RunTool({LUMORA_TOOL_IDENTIFY, "-format", "%m %w %h", jpeg}, out), 0);
    EXPECT_EQ(ReadText(out), "JPEG 8 6");
}

TEST(HtmlExport, NamesStayInTheFolder)
{
    TempDir dir;
    // The export goes into a subfolder, so a name that climbed one level up would land in the
    // temporary folder, where the test can look for it.
    std::filesystem::create_directories(dir.File("out"));
    CDicomFile file;
    Add(file, 0x0010, 0x0010, "Doe^John");
    NSUtilities::exportAsHtmlInFolder(dir.File("out"), "../escape", &file, {}, 0.5);
    EXPECT_FALSE(std::filesystem::exists(dir.File("escape.html")));
    // Several replacements for the separator and dots are accepted; what matters is that the page
    // lies in the folder.
    EXPECT_TRUE(std::filesystem::exists(dir.File("out/_.._escape.html")) ||
                std::filesystem::exists(dir.File("out/.._escape.html")) ||
                std::filesystem::exists(dir.File("out/_escape.html")));
    // No images: the page and an empty side folder.
    NSUtilities::exportAsHtmlInFolder(dir.File("out"), "plain", &file, {}, 0.5);
    EXPECT_TRUE(std::filesystem::exists(dir.File("out/plain.html")));
    // is_empty throws for a missing path, so this also proves that the side folder was created.
    EXPECT_TRUE(std::filesystem::is_empty(dir.File("out/plain_files")));
    NSUtilities::exportAsHtmlInFolder(dir.File("out"), "none", nullptr, {}, 0.5);
    EXPECT_FALSE(std::filesystem::exists(dir.File("out/none.html")));
}

TEST(HtmlExport, PageThatCannotBeWrittenWarns)
{
    ScriptedInteraction script;
    // The answer is queued before the export, because the alert is raised and answered inside that
    // call.
    script.AnswerAlert(1000);
    CDicomFile file;
    NSUtilities::exportAsHtmlInFolder("/nonexistent-folder/deeper", "page", &file, {}, 0.5);
    ASSERT_EQ(script.Alerts().size(), 1u);
    EXPECT_EQ(script.Alerts()[0].message, "The HTML file could not be created");
}
