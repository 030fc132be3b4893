/*
 * Checks how CDicomFile reads files, from disk, from memory and from encrypted containers. Most
 * tests build a small file with MakeDicom, read it and compare the decoded images with literal
 * bytes or with what DCMTK extracts. The flag given to ReadFile decides the path: true decodes all
 * frames at once and drops the pixel element, false keeps the element and decodes a frame when
 * GetImage asks for it. Later tests cover malformed input, block ownership, copies and file name
 * helpers. The global CDicom object must exist before files are read.
 */
#include "CDicomFileTestUtil.h"

#include "core/FileEncryption.h"
#include "dicom/CDicom.h"
#include "dicom/CDicomTag7FE0.h"

#include <cstring>

using namespace dicomfile_test;

namespace
{

// The toolkit statics create the file mutex; one object for the whole test program.
CDicom g_clDicom;

std::vector<unsigned char> Pixels(MCImage* lpImage)
{
    // The image must not be null. Whole rows of GetLineWidth bytes are copied, so padding would
    // show up in the result: a 2 x 2 grey image has to give exactly 4 bytes.
    unsigned char* p = lpImage->GetImageBits();
    return std::vector<unsigned char>(p, p + static_cast<size_t>(lpImage->GetLineWidth()) * lpImage->GetHeight());
}

// One uncompressed layout: the dump lines that describe it, the bytes put into the file, and what
// the decoded image must report.
struct LayoutCase
{
    const char* name;
    std::string lines;
    std::vector<unsigned char> stored;
    unsigned int bits; // bits per pixel of the image
    std::vector<unsigned char> expected;
    // What GetMinValue and GetMaxValue must return; the 8-bit and colour rows expect the full 0 to
    // 255, whatever their samples are.
    int minimum, maximum;
    bool bSigned;
};

// Describes 8-bit unsigned colour. A planar value of 0 means the samples of a pixel lie together,
// 1 means one plane after another; CMYK and ARGB pass 4 samples.
std::string ColourLines(int rows, int cols, const char* photometric, int planar, int samples = 3)
{
    return "(0028,0002) US " + std::to_string(samples) + "\n(0028,0004) CS [" + photometric + "]\n(0028,0006) US " +
           std::to_string(planar) + "\n(0028,0010) US " + std::to_string(rows) + "\n(0028,0011) US " +
           std::to_string(cols) + "\n(0028,0100) US 8\n(0028,0101) US 8\n(0028,0102) US 7\n(0028,0103) US 0\n";
}

} // namespace

// Every uncompressed sample layout DCMTK writes decodes to the expected pixels.
TEST(CDicomFileRead, UncompressedLayoutsDecodeToExpectedPixels)
{
    // Planar {1, 4, 2, 5, 3, 6} holds R, G and B planes and becomes pixels (1, 2, 3) and (4, 5,
    // 6). For YBR_FULL (255, 128, 255), red is clipped to 255 and green is 255 - 0.714 * 127,
    // about 164. In 4:2:2 the two luma values 100 and 200 share one Cb and Cr pair, here neutral,
    // so both pixels are grey. CMYK without ink turns white and full K turns black. ARGB moves its
    // alpha, 9, from first to last.
    const std::vector<LayoutCase> cases = {
        {"grey8", GreyLines(2, 2, 8, 8, 0), {10, 20, 200, 30}, 8, {10, 20, 200, 30}, 0, 255, false},
        {"grey16u", GreyLines(2, 2, 16, 16, 0), Words({0, 100, 65535, 5}), 16, Words({0, 100, 65535, 5}), 0, 100,
         false},
        {"grey16s", GreyLines(2, 2, 16, 16, 1), Words({-5, 100, 3000, -1000}), 16, Words({-5, 100, 3000, -1000}), -1000,
         3000, true},
        {"grey16in8", GreyLines(1, 2, 16, 8, 0), Words({7, 9}), 8, {7, 9}, 0, 255, false},
        {"rgb", ColourLines(1, 2, "RGB", 0), {1, 2, 3, 4, 5, 6}, 24, {1, 2, 3, 4, 5, 6}, 0, 255, false},
        {"rgbplanar", ColourLines(1, 2, "RGB", 1), {1, 4, 2, 5, 3, 6}, 24, {1, 2, 3, 4, 5, 6}, 0, 255, false},
        {"ybrfull",
         ColourLines(1, 2, "YBR_FULL", 0),
         {128, 128, 128, 255, 128, 255},
         24,
         {128, 128, 128, 255, 164, 255},
         0,
         255,
         false},
        {"ybr422",
         ColourLines(1, 2, "YBR_FULL_422", 0),
         {100, 200, 128, 128},
         24,
         {100, 100, 100, 200, 200, 200},
         0,
         255,
         false},
        {"cmyk",
         ColourLines(1, 2, "CMYK", 0, 4),
         {0, 0, 0, 0, 0, 0, 0, 255},
         32,
         {255, 255, 255, 0, 0, 0, 0, 0},
         0,
         255,
         false},
        {"argb", ColourLines(1, 1, "ARGB", 0, 4), {9, 1, 2, 3}, 32, {1, 2, 3, 9}, 0, 255, false},
    };
    TempDir dir;
    for (const LayoutCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> stored = c.stored;
        // DICOM values have even length, so an odd list gets a zero byte at its end.
        if (stored.size() % 2)
            stored.push_back(0);
        std::string path = MakeDicom(dir, c.name, c.lines, stored, "OB");
        CDicomFile file;
        ASSERT_TRUE(file.ReadFile(CStringA(path.c_str()), true));
        MCImage* lpImage = file.GetImage(0);
        ASSERT_NE(lpImage, nullptr);
        EXPECT_EQ(lpImage->GetImageBitCount(), c.bits);
        EXPECT_EQ(Pixels(lpImage), c.expected);
        EXPECT_EQ(lpImage->GetMinValue(), c.minimum);
        EXPECT_EQ(lpImage->GetMaxValue(), c.maximum);
        EXPECT_EQ(lpImage->IsSigned(), c.bSigned);
        // All frames decoded: the images are the only copy of the pixels.
        EXPECT_EQ(file.CDicomHeader::GetTag(0x7FE0, 0x0010), nullptr);
    }
}

TEST(CDicomFileRead, PaletteMonochrome1AndMultiFrame)
{
    TempDir dir;
    // Palette colour with 16-bit table entries: the image takes the high bytes.
    std::vector<int> red(256), green(256), blue(256);
    for (int i = 0; i < 256; i++)
    {
        // Red rises and green falls with the index while blue is constant, so a mixed-up table
        // shows. Entry 3 has red 3 and green 255 - 3 = 252, and each blue entry is 0x80.
        red[i] = i << 8;
        green[i] = (255 - i) << 8;
        blue[i] = 0x8000;
    }
    WriteBytes(dir.File("r.raw"), Words(red));
    WriteBytes(dir.File("g.raw"), Words(green));
    WriteBytes(dir.File("b.raw"), Words(blue));
    // Each descriptor says 256 entries, first index 0, 16 bits an entry. The "=" form makes the
    // table data come from the named raw file.
    std::string lines = GreyLines(1, 2, 8, 8, 0, "PALETTE COLOR") +
                        "(0028,1101) US 256\\0\\16\n(0028,1102) US 256\\0\\16\n(0028,1103) US 256\\0\\16\n"
                        "(0028,1201) OW =" +
                        dir.File("r.raw") + "\n(0028,1202) OW =" + dir.File("g.raw") +
                        "\n(0028,1203) OW =" + dir.File("b.raw") + "\n";
    CDicomFile palette;
    ASSERT_TRUE(palette.ReadFile(CStringA(MakeDicom(dir, "pal", lines, {3, 250}, "OB").c_str()), true));
    MCImage* lpImage = palette.GetImage(0);
    ASSERT_NE(lpImage, nullptr);
    EXPECT_EQ(lpImage->GetFileMode(), static_cast<unsigned>(MCImage::MODE_PALETTE8));
    EXPECT_EQ(lpImage->GetPalette(), -1);
    EXPECT_EQ(lpImage->GetImagePalette()[3].rgbRed, 3);
    EXPECT_EQ(lpImage->GetImagePalette()[3].rgbGreen, 252);
    EXPECT_EQ(lpImage->GetImagePalette()[250].rgbBlue, 0x80);

    CDicomFile mono1;
    ASSERT_TRUE(mono1.ReadFile(
        CStringA(MakeDicom(dir, "m1", GreyLines(1, 2, 8, 8, 0, "MONOCHROME1"), {1, 2}, "OB").c_str()), true));
    ASSERT_NE(mono1.GetImage(0), nullptr);
    EXPECT_TRUE(mono1.GetImage(0)->IsMonochrome1());

    // Three frames decoded on request: the first call makes every slot and decodes one.
    CDicomFile multi;
    std::string path =
        MakeDicom(dir, "mf", GreyLines(1, 2, 16, 12, 0, "MONOCHROME2", 3), Words({1, 2, 300, 400, 4095, 0}));
    // Reading with false leaves the frames undecoded, which the null checks below depend on.
    ASSERT_TRUE(multi.ReadFile(CStringA(path.c_str()), false));
    EXPECT_EQ(multi.m_nFrameCount, 3u);
    EXPECT_TRUE(multi.IsImageNull(1));
    ASSERT_NE(multi.GetImage(1), nullptr);
    // This has to run before frame 2 is requested: it shows that asking for frame 1 did not decode
    // its neighbour.
    EXPECT_TRUE(multi.IsImageNull(2));
    EXPECT_EQ(Pixels(multi.GetImage(1)), Words({300, 400}));
    EXPECT_EQ(Pixels(multi.GetImage(2)), Words({4095, 0}));
    // An index past the last frame gives null.
    EXPECT_EQ(multi.GetImage(3), nullptr);
    // The element must remain, as it is the source for frames not decoded yet.
    EXPECT_NE(multi.CDicomHeader::GetTag(0x7FE0, 0x0010), nullptr);
}

// A large multi-frame file keeps its frames in one mapping of their own: every frame, as element
// and as image, holds the bytes DCMTK reads, in both byte orders, whole-file (the images then
// are the only copy) and on request; a copy of the element and a frame replaced in place are
// the element's own to free.
TEST(CDicomFileRead, LargeMultiFrameFileMatchesDcmtkFrameByFrame)
{
    TempDir dir;
    constexpr int kSide = 256;
    constexpr unsigned kFrames = 80; // 10 MiB of frames
    // 2 * 256 * 256 = 131072 bytes a frame, and 80 of them make 10485760.
    constexpr size_t kFrame = 2 * kSide * kSide;
    std::vector<int> values(static_cast<size_t>(kSide) * kSide * kFrames);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<int>((i * 2654435761u >> 20) & 0x0FFF);
    const std::string little =
        MakeDicom(dir, "mf", GreyLines(kSide, kSide, 16, 12, 0, "MONOCHROME2", kFrames), Words(values));
    const std::string big = dir.File("mf_big.dcm");
    // +tb makes dcmconv write the same data set in big-endian explicit VR.
    ASSERT_EQ(RunTool({LUMORA_TOOL_DCMCONV, "-q", "+tb", little, big}), 0);
    for (const std::string& path : {little, big})
    {
        const std::vector<unsigned char> judged = DcmtkPixelBytes(dir, path);
        ASSERT_EQ(judged.size(), kFrame * kFrames) << path;
        for (bool bWholeFile : {true, false})
        {
            SCOPED_TRACE(path + (bWholeFile ? " whole file" : " on request"));
            CDicomFile file;
            ASSERT_TRUE(file.ReadFile(CStringA(path.c_str()), bWholeFile));
            ASSERT_EQ(file.m_nFrameCount, kFrames);
            for (unsigned k = 0; k < kFrames; ++k)
            {
                const unsigned char* expected = judged.data() + k * kFrame;
                MCImage* lpImage = file.GetImage(k);
                ASSERT_NE(lpImage, nullptr);
                EXPECT_EQ(std::memcmp(lpImage->GetImageBits(), expected, kFrame), 0) << "image " << k;
            }
            auto* lpPixel = dynamic_cast<CDicomTag7FE0*>(file.CDicomHeader::GetTag(0x7FE0, 0x0010));
            // After a whole-file read the element is gone, and the element checks below are
            // skipped for that pass.
            EXPECT_EQ(lpPixel == nullptr, bWholeFile);
            if (lpPixel == nullptr)
                continue;
            ASSERT_EQ(lpPixel->GetFrameCount(), kFrames);
            for (unsigned k = 0; k < kFrames; ++k)
            {
                ASSERT_EQ(lpPixel->GetFrameSize(k), kFrame);
                EXPECT_EQ(std::memcmp(lpPixel->GetFrame(k), judged.data() + k * kFrame, kFrame), 0) << "element " << k;
            }
            // The copy is made while the original is still alive. Its last frame is compared
            // because a wrong frame size or offset would show most there.
            CDicomTag7FE0 copy(lpPixel);
            ASSERT_EQ(copy.GetFrameCount(), kFrames);
            EXPECT_EQ(std::memcmp(copy.GetFrame(kFrames - 1), judged.data() + (kFrames - 1) * kFrame, kFrame), 0);
            // The buffer comes from malloc and is not freed here, since the element takes it over
            // with InsertFrame.
            auto* replacement = static_cast<unsigned char*>(std::malloc(kFrame));
            ASSERT_NE(replacement, nullptr);
            std::memset(replacement, 0x5A, kFrame);
            lpPixel->InsertFrame(0, replacement, kFrame);
            // The last byte of a little-endian 12-bit sample is at most 0x0F, so 0x5A can only
            // come from the replacement.
            EXPECT_EQ(lpPixel->GetFrame(0)[kFrame - 1], 0x5A);
        }
    }
}

// 8 stored bits in 16 allocated take two bytes a sample: every frame is read, from its own
// words, whole-file and on request.
TEST(CDicomFileRead, EightStoredBitsInSixteenAllocatedReadEveryFrame)
{
    TempDir dir;
    // High bytes hold bits outside the stored range; they are not pixels.
    std::string path =
        MakeDicom(dir, "ba16bs8", GreyLines(1, 2, 16, 8, 0, "MONOCHROME2", 2), Words({7, 9 | 0x300, 11, 13}), "OW");
    for (bool bWholeFile : {true, false})
    {
        SCOPED_TRACE(bWholeFile ? "whole file" : "on request");
        CDicomFile file;
        ASSERT_TRUE(file.ReadFile(CStringA(path.c_str()), bWholeFile));
        ASSERT_EQ(file.m_nFrameCount, 2u);
        EXPECT_EQ(Pixels(file.GetImage(0)), (std::vector<unsigned char>{7, 9}));
        EXPECT_EQ(Pixels(file.GetImage(1)), (std::vector<unsigned char>{11, 13}));
    }
}

TEST(CDicomFileRead, PackedTwelveBitSamples)
{
    // Two samples share three bytes, low bits first. The first is 0x34 plus the low half of 0x12
    // as its top digit, 0x234; the second is the high half of 0x12 below 0xAB, 0xAB1.
    const unsigned char packed[] = {0x34, 0x12, 0xAB};
    unsigned char* p = CDicomFile::Convert12To16Bits(packed, 3);
    ASSERT_NE(p, nullptr);
    unsigned short w[2];
    memcpy(w, p, 4);
    EXPECT_EQ(w[0], 0x234);
    EXPECT_EQ(w[1], 0xAB1);
    // The result is a malloc block that the caller frees.
    free(p);
}

TEST(CDicomFileRead, AspectRatioStretchesImages)
{
    TempDir dir;
    struct
    {
        const char* ratio;
        unsigned w, h;
    } cases[] = {{"2\\1", 4, 8}, {"1\\2", 8, 4}, {"10\\1", 4, 4}};
    // The ratio is vertical to horizontal pixel size: 2\1 doubles the height and 1\2 doubles the
    // width of the 4 x 4 image. The extreme 10\1 leaves the size alone.
    for (auto& c : cases)
    {
        SCOPED_TRACE(c.ratio);
        std::string lines = GreyLines(4, 4, 8, 8, 0) + "(0028,0034) IS [" + c.ratio + "]\n";
        CDicomFile file;
        ASSERT_TRUE(file.ReadFile(
            CStringA(MakeDicom(dir, "ar", lines, std::vector<unsigned char>(16, 7), "OB").c_str()), true));
        ASSERT_NE(file.GetImage(0), nullptr);
        EXPECT_EQ(file.GetImage(0)->GetWidth(), c.w);
        EXPECT_EQ(file.GetImage(0)->GetHeight(), c.h);
    }
}

// Untrusted files: every malformed description is a failure result, never a crash.
TEST(CDicomFileRead, MalformedFilesFailCleanly)
{
    TempDir dir;
    // The descriptions contradict themselves or the four bytes of data. hugeFrames claims 65535 *
    // 65535 * 2 * 100000 bytes, about 8.6 * 10^14, and hugeCount claims 8 * 10^9, both beyond 32
    // bits.
    const DumpedFile cases[] = {
        {"storedAboveAllocated", GreyLines(2, 2, 8, 12, 0), {1, 2, 3, 4}},
        {"hugeFrames", GreyLines(65535, 65535, 16, 16, 0, "MONOCHROME2", 100000), {1, 2, 3, 4}},
        {"hugeCount", GreyLines(2, 2, 8, 8, 0, "MONOCHROME2", 2000000000), {1, 2, 3, 4}},
        {"oddBits", GreyLines(2, 2, 7, 7, 0), {1, 2, 3, 4}},
        {"zeroRows", GreyLines(0, 2, 8, 8, 0), {1, 2}},
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string path = MakeDicom(dir, c);
        CDicomFile file;
        // Either outcome is accepted here, but a failed read must leave the frame count at 0.
        if (file.ReadFile(CStringA(path.c_str()), true))
            for (uint32_t k = 0; k < 3; k++)
                file.GetImage(k); // whatever decodes, nothing may overrun
        else
            EXPECT_EQ(file.m_nFrameCount, 0u);
    }
    // More stored than allocated bits has to be refused outright, which the loop above does not
    // demand.
    CDicomFile stored;
    EXPECT_FALSE(
        stored.ReadFile(CStringA(MakeDicom(dir, "s", GreyLines(2, 2, 8, 12, 0), {1, 2, 3, 4}, "OB").c_str()), true));

    // A file cut in the middle of its pixel data, and bytes that are no DICOM at all.
    std::vector<unsigned char> whole =
        ReadBytes(MakeDicom(dir, "cut", GreyLines(64, 64, 16, 16, 0), std::vector<unsigned char>(8192, 1)));
    // Half the file ends inside the 8192 pixel bytes, 200 bytes end soon after the 132-byte
    // preamble and prefix, and 10 bytes do not even fill the preamble.
    for (size_t n : {whole.size() / 2, size_t(200), size_t(10)})
    {
        std::vector<unsigned char> part(whole.begin(), whole.begin() + static_cast<long>(n));
        WriteBytes(dir.File("part.dcm"), part);
        CDicomFile file;
        if (file.ReadFile(CStringA(dir.File("part.dcm").c_str()), true))
            file.GetImage(0);
        // The same bytes go through the memory constructor. The vector still owns them, so the
        // object must not free them.
        CDicomFile memory(part.data(), part.size(), true);
        memory.GetImage(0);
    }
    // 300 bytes are long enough to hold a preamble, but the DICM prefix is not there.
    WriteBytes(dir.File("junk.dcm"), std::vector<unsigned char>(300, 0xEE));
    CDicomFile junk;
    EXPECT_FALSE(junk.ReadFile(CStringA(dir.File("junk.dcm").c_str()), true));
    EXPECT_EQ(CDicomFile::ReadFile(CStringA(dir.File("junk.dcm").c_str()), CStringA("pw")), nullptr);
}

TEST(CDicomFileRead, ContainerAndMemoryReads)
{
    TempDir dir;
    std::string plain = MakeDicom(dir, "plain", GreyLines(2, 2, 8, 8, 0), {1, 2, 3, 4}, "OB");
    std::string sealed = dir.File("sealed.enc");
    ASSERT_TRUE(EncryptFile(plain.c_str(), sealed.c_str(), "secret"));
    EXPECT_TRUE(CDicomFile::IsEncryptedFile(CStringA(sealed.c_str())));
    EXPECT_FALSE(CDicomFile::IsEncryptedFile(CStringA(plain.c_str())));
    EXPECT_FALSE(CDicomFile::IsEncryptedFile(CStringA(dir.File("missing").c_str())));

    // This static overload returns a new object that the caller deletes, or null on failure.
    CDicomFile* lpFile = CDicomFile::ReadFile(CStringA(sealed.c_str()), CStringA("secret"));
    ASSERT_NE(lpFile, nullptr);
    // The object reports the path of the container it was read from, not of any decrypted form.
    EXPECT_EQ(CStringA(lpFile->GetPathFileName()), CStringA(sealed.c_str()));
    ASSERT_NE(lpFile->GetImage(0), nullptr);
    EXPECT_EQ(Pixels(lpFile->GetImage(0)), (std::vector<unsigned char>{1, 2, 3, 4}));
    delete lpFile;
    // A wrong password and an empty one both end in null, not in an object without images.
    EXPECT_EQ(CDicomFile::ReadFile(CStringA(sealed.c_str()), CStringA("wrong")), nullptr);
    EXPECT_EQ(CDicomFile::ReadFile(CStringA(sealed.c_str()), CStringA("")), nullptr);
    // For a file that is not encrypted the password does not matter.
    lpFile = CDicomFile::ReadFile(CStringA(plain.c_str()), CStringA("any"));
    ASSERT_NE(lpFile, nullptr);
    delete lpFile;
}

// A data set read from a block the read takes over keeps a single native frame where it lies
// in the block (no copy of the pixels); the frames of a multi-frame file are copied as from any
// block. Either way the pixels are those DCMTK reads, and the block is freed once.
TEST(CDicomFileRead, ABlockTakenOverKeepsItsSingleFrameInPlace)
{
    TempDir dir;
    struct Case
    {
        const char* name;
        int frames;
        bool inPlace;
    };
    const Case cases[] = {{"single", 1, true}, {"two", 2, false}};
    for (const Case& c : cases)
    {
        std::vector<unsigned char> pixels(static_cast<size_t>(16 * 12 * 2 * c.frames));
        // The pattern repeats every 256 bytes and a frame has 384, so the second frame starts at
        // 133 where the first starts at 5, and swapped frames would show.
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = static_cast<unsigned char>(i * 13 + 5);
        const std::string path = MakeDicom(dir, c.name, GreyLines(12, 16, 16, 12, 0, "MONOCHROME2", c.frames), pixels);
        const std::vector<unsigned char> bytes = ReadBytes(path);
        ASSERT_FALSE(bytes.empty()) << c.name;
        // The block must come from malloc because the object takes it over; the test does not free
        // it.
        auto* block = static_cast<unsigned char*>(std::malloc(bytes.size()));
        ASSERT_NE(block, nullptr);
        std::memcpy(block, bytes.data(), bytes.size());
        // The last argument hands the block over to the object.
        CDicomFile file(block, bytes.size(), false, true);
        auto* pixel = dynamic_cast<CDicomTag7FE0*>(
            file.GetTag(static_cast<unsigned short>(0x7FE0), static_cast<unsigned short>(0x0010)));
        ASSERT_NE(pixel, nullptr) << c.name;
        ASSERT_EQ(pixel->GetFrameCount(), static_cast<unsigned long>(c.frames)) << c.name;
        std::vector<unsigned char> read;
        for (unsigned long k = 0; k < pixel->GetFrameCount(); ++k)
            read.insert(read.end(), pixel->GetFrame(k), pixel->GetFrame(k) + pixel->GetFrameSize(k));
        EXPECT_EQ(read, DcmtkPixelBytes(dir, path)) << c.name;
        // Addresses are compared as integers because ordering pointers into different allocations
        // is not defined by the language. The block itself is not read any more, so this also
        // works where the object has already released it.
        const auto frame = reinterpret_cast<uintptr_t>(pixel->GetFrame(0));
        const auto start = reinterpret_cast<uintptr_t>(block);
        const bool inBlock = frame >= start && frame < start + bytes.size();
        EXPECT_EQ(inBlock, c.inPlace) << c.name;
    }
}

TEST(CDicomFileRead, CopiesAndSwitches)
{
    // The cast selects the constructor that copies another CDicomFile. A null source gives an
    // empty object with the default switches and no image.
    CDicomFile empty(static_cast<CDicomFile*>(nullptr), false);
    EXPECT_TRUE(empty.GetFreeImages());
    EXPECT_TRUE(empty.GetCreateImages());
    EXPECT_FALSE(empty.GetCreateSingleImage());
    EXPECT_EQ(empty.GetImage(0), nullptr);

    TempDir dir;
    CDicomFile file;
    // The read must be on request: a whole-file read would drop the pixel element and leave
    // nothing for the copy to take.
    ASSERT_TRUE(
        file.ReadFile(CStringA(MakeDicom(dir, "c", GreyLines(2, 2, 8, 8, 0), {1, 2, 3, 4}, "OB").c_str()), false));
    CDicomFile withPixels(&file, true), without(&file, false);
    EXPECT_NE(withPixels.CDicomHeader::GetTag(0x7FE0, 0x0010), nullptr);
    EXPECT_EQ(without.CDicomHeader::GetTag(0x7FE0, 0x0010), nullptr);
    ASSERT_NE(withPixels.GetImage(0), nullptr);
    EXPECT_EQ(Pixels(withPixels.GetImage(0)), (std::vector<unsigned char>{1, 2, 3, 4}));
    // A copy made without the pixel element has nothing to decode, so it returns null.
    EXPECT_EQ(without.GetImage(0), nullptr);

    std::vector<MCImage*> none;
    withPixels.SetImages(none);
    // An empty list of images leaves the frame count as it was.
    EXPECT_EQ(withPixels.m_nFrameCount, 1u);
}

TEST(CDicomFileRead, FileNameHelpers)
{
    // The folder keeps its trailing slash, and the title loses only the last extension: "x.tar.gz"
    // gives "x.tar". A leading dot does not start an extension, so ".dcm" stays whole. A path that
    // ends in a slash has no name part, and name and title then return the full path.
    struct
    {
        const char* path;
        const char* folder;
        const char* name;
        const char* title;
    } cases[] = {
        {"/a/b/image.dcm", "/a/b/", "image.dcm", "image"},
        {"/a/b/IM0001", "/a/b/", "IM0001", "IM0001"},
        {"/a/b/.dcm", "/a/b/", ".dcm", ".dcm"},
        {"/a/b/x.tar.gz", "/a/b/", "x.tar.gz", "x.tar"},
        {"image.dcm", "", "image.dcm", "image"},
        {"/a/b/", "/a/b/", "/a/b/", "/a/b/"},
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE(c.path);
        EXPECT_STREQ(CDicomFile::GetPathFromFullName(CStringA(c.path)), c.folder);
        EXPECT_STREQ(CDicomFile::GetFileNameFromFullName(CStringA(c.path)), c.name);
        EXPECT_STREQ(CDicomFile::GetFileTitleFromFullName(CStringA(c.path)), c.title);
    }
    CDicomFile file;
    // An object without a path has this fixed title.
    EXPECT_STREQ(file.GetFileTitle(), "Anonymous");
    CStringA cwd = CDicomFile::GetCurrentDirectory();
    // The trailing slash lets a file name be appended directly.
    EXPECT_EQ(cwd.GetAt(cwd.GetLength() - 1), '/');
}
