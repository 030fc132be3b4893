/*
 * Checks what a CDicomFile produces when it is written to a path, serialised to memory, exported
 * as TIFF or copied, and how edits change its header and pixels. MakeDicom has dump2dcm build each
 * input, the object reads it, and results are compared with the bytes that went in, with a second
 * output, or with what DCMTK reads. The second argument of ReadFile decides where the pixels live:
 * true decodes them into images and drops the Pixel Data element, false keeps the element, and
 * GetImage still delivers an image. Buffers from the serialisers and GetTIFFImage are released
 * with free.
 */
#include "CDicomFileTestUtil.h"

#include "dicom/CDicomTag.h"
#include "dicom/CDicomTag7FE0.h"

#include <cstring>

using namespace dicomfile_test;

namespace
{

// Copies line width times height bytes, so the result stays valid after the image changes or is
// deleted. The image must not be null; a 2 x 3 image of 16-bit samples gives 12 bytes.
std::vector<unsigned char> Pixels(MCImage* lpImage)
{
    unsigned char* p = lpImage->GetImageBits();
    return std::vector<unsigned char>(p, p + static_cast<size_t>(lpImage->GetLineWidth()) * lpImage->GetHeight());
}

// Unlike ElementText, this keeps the padding that brings a value to even length, so callers either
// expect it ("MONOCHROME2 " has 12 characters) or compare only a prefix.
std::string Text(CDicomFile& file, unsigned short g, unsigned short e)
{
    CDicomTag* lpTag = file.CDicomHeader::GetTag(g, e);
    if (lpTag == nullptr || lpTag->GetData() == nullptr)
        return "";
    return std::string(reinterpret_cast<const char*>(lpTag->GetData()), lpTag->GetDataSize());
}

// A red lookup table of 256 16-bit entries.
std::string PaletteLines(const TempDir& dir)
{
    // 256 entries of two bytes make 512. The raw file must stay in the folder until dump2dcm has
    // run, because the returned lines only name it.
    WriteBytes(dir.File("lut.raw"), std::vector<unsigned char>(512, 0x11));
    std::string lines;
    // The loop writes descriptors (0028,1101) to (0028,1103) and data (0028,1201) to (0028,1203),
    // so red, green and blue all take the same table.
    for (int c = 1; c <= 3; c++)
        lines += "(0028,110" + std::to_string(c) + ") US 256\\0\\16\n(0028,120" + std::to_string(c) +
                 ") OW =" + dir.File("lut.raw") + "\n";
    return lines;
}

} // namespace

// Files we rebuild and write are read back by dcmdump and decode here to the same pixels.
TEST(CDicomFileWrite, RebuiltFilesReadBackByDcmdump)
{
    TempDir dir;
    // dcmdump shows OW as little endian words, so the expected text also fixes the byte order. The
    // planar RGB bytes 1,4,2,5,3,6 must appear as 0401\0502\0603; samples interleaved by pixel
    // would give 0201\0403\0605 instead.
    struct Case : DumpedFile
    {
        const char* dumped; // the Pixel Data line dcmdump must show
    } cases[] = {
        {{"mono16", GreyLines(1, 2, 16, 16, 0, "MONOCHROME2", 2) + PaletteLines(dir), Words({1, 2, 300, 4000})},
         "(7fe0,0010) OW 0001\\0002\\012c\\0fa0"},
        {{"rgbPlanar",
          "(0028,0002) US 3\n(0028,0004) CS [RGB]\n(0028,0006) US 1\n(0028,0010) US 1\n(0028,0011) US 2\n"
          "(0028,0100) US 8\n(0028,0101) US 8\n(0028,0102) US 7\n(0028,0103) US 0\n",
          {1, 4, 2, 5, 3, 6}},
         "(7fe0,0010) OW 0401\\0502\\0603"},
        {{"packed12", GreyLines(1, 2, 12, 12, 0), {0x34, 0x12, 0xAB, 0x00}}, "1234\\00ab"},
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CDicomFile file;
        ASSERT_TRUE(file.ReadFile(CStringA(MakeDicom(dir, c).c_str()), true));
        // Decoding has moved the pixels into the images, so the write below has to rebuild the
        // element from them.
        ASSERT_EQ(file.CDicomHeader::GetTag(0x7FE0, 0x0010), nullptr);
        std::vector<std::vector<unsigned char>> before;
        // These copies are taken before RefreshImages, so the comparison at the end covers both
        // the refresh and the write.
        for (uint32_t k = 0; k < file.m_nFrameCount; k++)
            before.push_back(Pixels(file.GetImage(k)));
        ASSERT_TRUE(file.RefreshImages());
        std::string out = dir.File(std::string(c.name) + "_out.dcm");
        ASSERT_TRUE(file.WriteFile(CStringA(out.c_str())));
        EXPECT_EQ(file.CDicomHeader::GetTag(0x7FE0, 0x0010), nullptr); // dropped again after the write
        std::string dump = DumpText(dir, out);
        EXPECT_NE(dump.find(c.dumped), std::string::npos) << dump;
        // Not palette colour: written without palette elements, kept in the object.
        EXPECT_EQ(dump.find("(0028,1201)"), std::string::npos);
        // Only the case made with PaletteLines has these elements. Leaving them out of the output
        // must not remove them from the object in memory.
        if (c.lines.find("(0028,1201)") != std::string::npos)
        {
            EXPECT_NE(file.CDicomHeader::GetTag(0x0028, 0x1201), nullptr);
        }

        CDicomFile back;
        ASSERT_TRUE(back.ReadFile(CStringA(out.c_str()), true));
        ASSERT_EQ(back.m_nFrameCount, before.size());
        for (uint32_t k = 0; k < back.m_nFrameCount; k++)
            EXPECT_EQ(Pixels(back.GetImage(k)), before[k]);
    }
}

// A file written new holds the same bytes as one written over a path (palette elements of a
// file that is not palette colour left out too), and is never written over an existing file.
TEST(CDicomFileWrite, NewFileAsWrittenAndNeverOverAnother)
{
    TempDir dir;
    DumpedFile made{"mono16", GreyLines(1, 2, 16, 16, 0, "MONOCHROME2", 2) + PaletteLines(dir), Words({1, 2, 3, 4})};
    // The first pass writes from the Pixel Data element, the second from decoded images.
    for (const bool images : {false, true})
    {
        SCOPED_TRACE(images);
        CDicomFile file;
        ASSERT_TRUE(file.ReadFile(CStringA(MakeDicom(dir, made).c_str()), images));
        const std::string over = dir.File("over.dcm"), fresh = dir.File("new.dcm");
        // The second pass would otherwise find the file left by the first, and WriteNewFile
        // refuses a path that exists.
        std::remove(fresh.c_str());
        ASSERT_TRUE(file.WriteFile(CStringA(over.c_str())));
        ASSERT_TRUE(file.WriteNewFile(CStringA(fresh.c_str())));
        EXPECT_EQ(ReadBytes(fresh), ReadBytes(over));
        EXPECT_EQ(DumpText(dir, fresh).find("(0028,1201)"), std::string::npos);
        EXPECT_NE(file.CDicomHeader::GetTag(0x0028, 0x1201), nullptr);

        const std::vector<unsigned char> kept = {'k', 'e', 'p', 't'};
        WriteBytes(fresh, kept);
        EXPECT_FALSE(file.WriteNewFile(CStringA(fresh.c_str())));
        EXPECT_EQ(ReadBytes(fresh), kept);
    }
    EXPECT_FALSE(CDicomFile().WriteNewFile(CStringA(dir.File("missing/new.dcm").c_str())));
}

// Files written new one after the other on one thread, the largest first, each hold only
// their own bytes: those the stream writer writes for them, whatever the syntax, with large
// values taken in place or copied (swapped big-endian words beyond one write's worth), and
// DCMTK reads the pixels that were made.
TEST(CDicomFileWrite, NewFilesOneAfterAnotherHoldOnlyTheirOwnBytes)
{
    TempDir dir;
    // The i / 251 term keeps the pattern from repeating every 256 bytes: it grows by 1 or 2 over
    // that distance, so bytes 256 apart always differ. With step 3, byte 0 is 0 and byte 256 is
    // 768 + 1 = 769, stored as 1. Data shifted by a whole 256-byte block therefore shows up.
    auto ramp = [](size_t n, int step)
    {
        std::vector<unsigned char> bytes(n);
        for (size_t i = 0; i < n; i++)
            bytes[i] = static_cast<unsigned char>(i * step + i / 251);
        return bytes;
    };
    // The private creator in (0029,0010) reserves the block that (0029,1010) belongs to. The value
    // file may be written after this line, since dump2dcm reads it only when MakeDicom runs.
    const std::string privateValue = "(0029,0010) LO [VISTREL TEST]\n(0029,1010) OB =" + dir.File("value.raw") + "\n";
    WriteBytes(dir.File("value.raw"), ramp(6000, 7));
    // The pixel data shrinks from 6,600,000 bytes to 9 and then to none, so bytes left over from a
    // longer predecessor would show in a shorter file.
    struct Case
    {
        const char* name;
        std::string lines;
        std::vector<unsigned char> pixels;
        const char* syntax; // dcmconv's option; null: as dump2dcm writes it
    } cases[] = {
        {"bigFrames", GreyLines(1100, 1000, 16, 16, 0, "MONOCHROME2", 3), ramp(3 * 1100 * 1000 * 2, 3), "+tb"},
        {"large", GreyLines(1024, 1024, 16, 12, 0), ramp(1024 * 1024 * 2, 5), nullptr},
        {"implicit", GreyLines(64, 64, 16, 16, 1) + privateValue, ramp(64 * 64 * 2, 11), "+ti"},
        {"big", GreyLines(40, 50, 16, 16, 0) + privateValue, ramp(40 * 50 * 2, 13), "+tb"},
        {"odd", GreyLines(3, 3, 8, 8, 0), ramp(9, 17), nullptr},
        {"noPixels", "(0008,0008) CS [DERIVED]\n", {}, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string made = MakeDicom(dir, c.name, c.lines, c.pixels);
        if (c.syntax != nullptr)
        {
            const std::string converted = dir.File(std::string(c.name) + "_conv.dcm");
            ASSERT_EQ(RunTool({LUMORA_TOOL_DCMCONV, "-q", c.syntax, made, converted}), 0);
            // From here on the converted file is the reference, both for reading and for the DCMTK
            // comparison.
            made = converted;
        }
        CDicomFile file;
        ASSERT_TRUE(file.ReadFile(CStringA(made.c_str()), false));
        const std::string fresh = dir.File(std::string(c.name) + "_new.dcm");
        const std::string over = dir.File(std::string(c.name) + "_over.dcm");
        ASSERT_TRUE(file.WriteNewFile(CStringA(fresh.c_str())));
        ASSERT_TRUE(file.WriteFile(CStringA(over.c_str())));
        EXPECT_EQ(ReadBytes(fresh), ReadBytes(over));
        // Without pixels DcmtkPixelBytes has nothing to return for either file, so comparing them
        // would prove nothing.
        if (!c.pixels.empty())
        {
            EXPECT_EQ(DcmtkPixelBytes(dir, fresh), DcmtkPixelBytes(dir, made));
        }
    }
}

TEST(CDicomFileWrite, SerialisersTiffAndCopies)
{
    TempDir dir;
    CDicomFile file;
    ASSERT_TRUE(file.ReadFile(
        CStringA(MakeDicom(dir, "s", GreyLines(2, 3, 16, 12, 0), Words({0, 1, 2, 3, 4, 4095})).c_str()), false));
    std::vector<MCImage*> none;
    EXPECT_FALSE(file.ReplaceImages(none));

    unsigned char* pBuffer = nullptr;
    uint64_t nSize = 0;
    ASSERT_TRUE(file.SerializeFileForNetTransfer(pBuffer, nSize));
    ASSERT_NE(pBuffer, nullptr);
    // The net transfer form has no 128-byte preamble and no DICM mark; it starts directly with
    // group 0002, whose low byte comes first.
    EXPECT_NE(memcmp(pBuffer + 128, "DICM", 4), 0);
    EXPECT_EQ(pBuffer[0], 0x02); // the elements in index order, meta group first
    // The copy has to be made before the free, because the same pointer and size variables receive
    // the second result.
    std::vector<unsigned char> first(pBuffer, pBuffer + nSize);
    free(pBuffer);
    // A file read without decoding keeps its pixel data: it serialises and writes again alike.
    ASSERT_NE(file.CDicomHeader::GetTag(0x7FE0, 0x0010), nullptr);
    ASSERT_TRUE(file.SerializeFileForNetTransfer(pBuffer, nSize));
    EXPECT_EQ(std::vector<unsigned char>(pBuffer, pBuffer + nSize), first);
    free(pBuffer);
    ASSERT_EQ(file.WriteFile(CStringA(dir.File("again.dcm").c_str())), 1);
    CDicomFile written;
    ASSERT_TRUE(written.ReadFile(CStringA(dir.File("again.dcm").c_str()), false));
    EXPECT_EQ(Pixels(written.GetImage(0)), Words({0, 1, 2, 3, 4, 4095}));

    CDicomFile again;
    ASSERT_TRUE(again.ReadFile(CStringA(dir.File("s.dcm").c_str()), false));
    ASSERT_TRUE(again.SerializeFile(pBuffer, nSize));
    EXPECT_EQ(memcmp(pBuffer + 128, "DICM", 4), 0);
    CDicomFile fromMemory(pBuffer, nSize, true);
    // The buffer goes before the image is used, so the object must not depend on the caller's
    // memory once it is constructed.
    free(pBuffer);
    ASSERT_NE(fromMemory.GetImage(0), nullptr);
    EXPECT_EQ(Pixels(fromMemory.GetImage(0)), Words({0, 1, 2, 3, 4, 4095}));

    unsigned char* pTiff = fromMemory.GetTIFFImage(0, nSize);
    ASSERT_NE(pTiff, nullptr);
    // Two rows of three pixels at three bytes each make 18, plus 146 further bytes: 164 in all.
    EXPECT_EQ(nSize, 3u * 2 * 3 + 146);
    EXPECT_EQ(memcmp(pTiff, "II", 2), 0);
    free(pTiff);
    // The file has one frame, so index 1 is out of range and yields null.
    EXPECT_EQ(fromMemory.GetTIFFImage(1, nSize), nullptr);

    CDicomFile* lpCopy = fromMemory.CreateCompressedTempFile(5, false);
    ASSERT_NE(lpCopy, nullptr);
    // The UID has 19 characters, an odd length, so the prefix leaves out its padding byte. It
    // names explicit VR little endian.
    EXPECT_EQ(Text(*lpCopy, 0x0002, 0x0010).substr(0, 19), "1.2.840.10008.1.2.1");
    ASSERT_NE(lpCopy->GetImage(0), nullptr);
    EXPECT_EQ(Pixels(lpCopy->GetImage(0)), Words({0, 1, 2, 3, 4, 4095}));
    delete lpCopy;
}

TEST(CDicomFileWrite, HeaderEdits)
{
    TempDir dir;
    std::string lines = GreyLines(4, 4, 8, 8, 0, "PALETTE COLOR") + PaletteLines(dir) + "(0028,0030) DS [0.5\\0.5]\n";
    CDicomFile file;
    ASSERT_TRUE(
        file.ReadFile(CStringA(MakeDicom(dir, "e", lines, std::vector<unsigned char>(16, 1), "OB").c_str()), false));
    // Halving 4 x 4 to 2 x 2 keeps the area covered, so the spacing doubles from 0.5 to 1.0.
    file.ChangeImageSize(0, 2, 2, true);
    EXPECT_EQ(file.m_nRows, 2u);
    EXPECT_EQ(file.m_nColumns, 2u);
    double x = 0, y = 0;
    ASSERT_TRUE(file.GetPixelSpacing(0ul, x, y));
    EXPECT_DOUBLE_EQ(x, 1.0);
    EXPECT_DOUBLE_EQ(y, 1.0);

    file.ChangeFrameCount(12);
    EXPECT_EQ(Text(file, 0x0028, 0x0008), "12");
    EXPECT_EQ(file.m_nFrameCount, 12u);
    file.ChangeImageNumber(-3);
    EXPECT_EQ(Text(file, 0x0020, 0x0013), "-3");
    file.ChangeSeriesNumber(7);
    // A single digit is padded to even length, so only the first character is compared; "12" and
    // "-3" need no padding.
    EXPECT_EQ(Text(file, 0x0020, 0x0011).substr(0, 1), "7");

    EXPECT_TRUE(file.IsPaletteColor());
    file.ConvertHeaderToMono2();
    EXPECT_EQ(Text(file, 0x0028, 0x0004), "MONOCHROME2 ");
    EXPECT_FALSE(file.IsPaletteColor());
    EXPECT_EQ(file.CDicomHeader::GetTag(0x0028, 0x1201), nullptr);
    EXPECT_EQ(file.m_nSamplesPerPixel, 1);
}

TEST(CDicomFileWrite, BurnedInAnnotationsAndAspectRatio)
{
    TempDir dir;
    std::vector<unsigned char> pixels(64 * 64);
    for (size_t i = 0; i < pixels.size(); i++)
        pixels[i] = static_cast<unsigned char>(i % 251);
    CDicomFile file;
    ASSERT_TRUE(file.ReadFile(CStringA(MakeDicom(dir, "b", GreyLines(64, 64, 8, 8, 0), pixels, "OB").c_str()), true));
    CRect rects[4];
    // The corners are given in reverse and reach past the 64 columns: the area becomes x 10 to 63
    // and y 5 to 50, with row 50 included.
    rects[0].SetRect(100, 50, 10, 5);
    // This one lies wholly to the right of the image and must change nothing.
    rects[1].SetRect(70, 0, 90, 10);
    file.RemoveBurnedInAnnotations(rects);
    std::vector<unsigned char> after = Pixels(file.GetImage(0));
    // The fill is the pixel at the area's top left corner, x 10 and y 5: index 330, value 330 %
    // 251 = 79.
    unsigned char fillValue = pixels[5 * 64 + 10];
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++)
        {
            bool inside = x >= 10 && y >= 5 && y <= 50;
            ASSERT_EQ(after[y * 64 + x], inside ? fillValue : pixels[y * 64 + x]) << x << "," << y;
        }

    CDicomFile stretched;
    ASSERT_TRUE(stretched.ReadFile(CStringA(MakeDicom(dir, "a", GreyLines(4, 4, 8, 8, 0) + "(0028,0034) IS [2\\1]\n",
                                                      std::vector<unsigned char>(16, 3), "OB")
                                                .c_str()),
                                   true));
    // A ratio of 2\1 means pixels twice as tall as wide, so the rows double from 4 to 8 and the
    // columns stay.
    stretched.RemoveAspectRatio();
    EXPECT_EQ(stretched.m_nRows, 8u);
    EXPECT_EQ(stretched.m_nColumns, 4u);
    EXPECT_EQ(stretched.CDicomHeader::GetTag(0x0028, 0x0034), nullptr);
}

// A size variable that still holds an earlier value must not change what is serialised.
TEST(CDicomFileWrite, SerialisersIgnoreTheCallersOldSize)
{
    TempDir dir;
    const std::string path = MakeDicom(dir, "s", GreyLines(2, 3, 16, 12, 0), Words({0, 1, 2, 3, 4, 4095}));
    using Serialiser = bool (CDicomFile::*)(unsigned char*&, uint64_t&);
    for (Serialiser serialise : {&CDicomFile::SerializeFile, &CDicomFile::SerializeFileForNetTransfer})
    {
        std::vector<std::vector<unsigned char>> results;
        // 0 gives the reference result; 1000 is a plausible stale size, and 2 to the power 40 does
        // not fit in 32 bits. Each pass reads a new object, so the starting size is all that
        // differs.
        for (uint64_t nLeftover : {uint64_t{0}, uint64_t{1000}, uint64_t{1} << 40})
        {
            SCOPED_TRACE(nLeftover);
            CDicomFile file;
            ASSERT_TRUE(file.ReadFile(CStringA(path.c_str()), false));
            unsigned char* pBuffer = nullptr;
            uint64_t nSize = nLeftover;
            ASSERT_TRUE((file.*serialise)(pBuffer, nSize));
            ASSERT_NE(pBuffer, nullptr);
            results.emplace_back(pBuffer, pBuffer + nSize);
            free(pBuffer);
        }
        EXPECT_EQ(results[1], results[0]);
        EXPECT_EQ(results[2], results[0]);
    }
}
