// Writer, serialisation and conversions.
#include "dicom/CDicomHeader.h"
#include "dicom/CDicomTag.h"
#include "dicom/CDicomTag7FE0.h"

#include "CDicomHeaderTestTools.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

using namespace dicomtest;

namespace
{

// The element is a local that ends with this call, so the tests rely on the header keeping its own
// copy.
void AddText(CDicomHeader& h, unsigned short g, unsigned short e, const char* text)
{
    CDicomTag t(g, e, text);
    h.AddTag(&t);
}

// A small raw image data set built in memory.
void Build(CDicomHeader& h, unsigned int nPixelBytes = 6)
{
    AddText(h, 0x0008, 0x0016, "1.2.840.10008.5.1.4.1.1.7");
    AddText(h, 0x0008, 0x0018, "1.2.3.4.5");
    AddText(h, 0x0008, 0x0060, "OT");
    AddText(h, 0x0010, 0x0010, "Doe^John");
    AddText(h, 0x0028, 0x0004, "MONOCHROME2");
    uint16_t one = 1, two = 2, eight = 8;
    auto addUS = [&h](unsigned short e, uint16_t v)
    {
        CDicomTag t(0x0028, e, 2, reinterpret_cast<unsigned char*>(&v));
        t.SetVR(CStringA("US"));
        h.AddTag(&t);
    };
    addUS(0x0002, one);
    addUS(0x0010, one);
    // The image is a single row with one 8-bit pixel per column, so the column count equals the
    // number of pixel bytes.
    addUS(0x0011, static_cast<uint16_t>(nPixelBytes));
    // Bits Stored (0028,0101) is left out on purpose of the fixture: ConversionsToPart10 expects
    // to find it after the conversion.
    addUS(0x0100, eight);
    (void)two;
    CDicomTag7FE0 pixel(0x7FE0, 0x0010);
    pixel.SetVR(CStringA("OB"));
    // The buffer comes from malloc and is not freed here once AddFrame has the pointer. Its bytes
    // count up from 1, so a lost or shifted byte shows in a comparison.
    unsigned char* frame = static_cast<unsigned char*>(malloc(nPixelBytes));
    for (unsigned int i = 0; i < nPixelBytes; i++)
        frame[i] = static_cast<unsigned char>(i + 1);
    pixel.AddFrame(frame, nPixelBytes);
    h.AddTag(&pixel);
}

} // namespace

TEST(CDicomHeaderWrite, SerialisationMatchesTheFileAndItsSize)
{
    CDicomHeader h;
    Build(h);
    // Gives the data set its preamble and meta group first, so that the file, the computed size
    // and the serialised buffers all describe the same bytes.
    h.ConvertToPart10();
    TempDir dir;
    std::string path = dir / "out.dcm";
    ASSERT_TRUE(h.WriteFile(CStringA(path.c_str())));
    std::vector<unsigned char> file = ReadBytes(path);
    EXPECT_EQ(h.CalculateFileSize(), file.size());

    // Exactly sized: filled completely and never moved.
    unsigned long n = static_cast<unsigned long>(h.CalculateFileSize());
    unsigned char* buffer = static_cast<unsigned char*>(malloc(n));
    unsigned char* before = buffer;
    ASSERT_TRUE(h.SerializeFile(buffer, n));
    EXPECT_EQ(buffer, before);
    EXPECT_EQ(memcmp(buffer, file.data(), n), 0);
    free(buffer);

    // Without a buffer it grows to exactly the serialised length.
    unsigned char* grown = nullptr;
    unsigned long zero = 0;
    // Opening on a null buffer of size 0 and closing again must leave the handle null, which
    // MemClose does through the caller's own pointer. The same null buffer then goes to
    // SerializeFile.
    CDicomHeader::_MEMFILE* lpMem = CDicomHeader::MemOpen(grown, 0);
    CDicomHeader::MemClose(lpMem);
    EXPECT_EQ(lpMem, nullptr);
    ASSERT_TRUE(h.SerializeFile(grown, zero));
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(memcmp(grown, file.data(), file.size()), 0);
    free(grown);

    // For the network: the file's bytes without preamble and meta group.
    size_t metaEnd = 132;
    for (unsigned long i = 0; i < h.GetTagCount(); i++)
        if (h.GetTag(i)->GetGroup() == 0x0002)
            metaEnd += h.CalculateTagSize(h.GetTag(i));
    // Runs after the sizes were summed, since the removed elements can no longer be measured. It
    // takes elements off the front until another group comes up, which relies on the meta group
    // standing first.
    while (h.GetTagCount() != 0 && h.GetTag(0ul)->GetGroup() == 0x0002)
        h.CTagArray::RemoveTag(0ul);
    unsigned char* net = nullptr;
    unsigned long netSize = 0;
    ASSERT_TRUE(h.SerializeFileForNetTransfer(net, netSize));
    std::vector<unsigned char> expected(file.begin() + static_cast<std::ptrdiff_t>(metaEnd), file.end());
    // The comparison spans as many bytes as the file holds after metaEnd, so the network form must
    // match the data set byte for byte.
    EXPECT_EQ(std::vector<unsigned char>(net, net + expected.size()), expected);
    free(net);
}

TEST(CDicomHeaderWrite, OddPixelDataAndLongShortValues)
{
    CDicomHeader h;
    Build(h, 5);
    // A text value of 64 KiB or more cannot carry a 16-bit length: it goes out as UN.
    std::string big(70000, 'x');
    AddText(h, 0x0008, 0x0081, big.c_str());
    // Explicit VR matters here: the implicit form has a 32-bit length for every element and would
    // hold 70000 without a change of VR.
    h.SetTransferSyntax(CStringA("1.2.840.10008.1.2.1"));
    TempDir dir;
    std::string path = dir / "odd.dcm";
    ASSERT_TRUE(h.WriteFile(CStringA(path.c_str())));
    auto* lpPixel =
        static_cast<CDicomTag7FE0*>(h.GetTag(static_cast<unsigned short>(0x7FE0), static_cast<unsigned short>(0x0010)));
    // Padding belongs to the file alone. The frame in memory keeps its 5 bytes after the write,
    // while the listing below shows 6.
    EXPECT_EQ(lpPixel->GetFrameCount(), 1u);
    EXPECT_EQ(lpPixel->GetFrameSize(0), 5u);
    std::string log;
    // With -E dcmdump gives up on a damaged file, so exit status 0 means that it could parse the
    // whole output.
    EXPECT_EQ(RunTool({LUMORA_TOOL_DCMDUMP, "-E", "-q", path}, &log), 0) << log;
    std::vector<std::string> listing = DcmdumpListing(path);
    bool bUN = false, bPixel = false;
    for (const std::string& l : listing)
    {
        // Listing lines read depth, tag, VR and length, so both elements are expected at the top
        // level.
        bUN = bUN || l == "0 0008,0081 UN 70000";
        bPixel = bPixel || l == "0 7fe0,0010 OB 6";
    }
    EXPECT_TRUE(bUN);
    EXPECT_TRUE(bPixel);
    CDicomHeader back;
    ASSERT_TRUE(back.ReadFile(CStringA(path.c_str()), true));
    EXPECT_EQ(back.GetTag(static_cast<unsigned short>(0x0008), static_cast<unsigned short>(0x0081))->GetDataSize(),
              70000u);
}

TEST(CDicomHeaderWrite, ReplacingAFileKeepsItsModeAndGroupsZeroAndOneStayOut)
{
    CDicomHeader h;
    Build(h);
    // Group 0000 holds the command elements of network messages, which have no place in a file.
    // The write has to leave this one out while the header still holds it.
    CDicomTag command(0x0000, 0x0100, 2, reinterpret_cast<const unsigned char*>("\x01\x00"));
    command.SetVR(CStringA("US"));
    h.AddTag(&command);
    h.ConvertToPart10();
    TempDir dir;
    std::string path = dir / "keep.dcm";
    WriteText(path, "old");
    // The old file gets a mode that new files do not usually have, so a replacement created with
    // default rights would be noticed.
    chmod(path.c_str(), 0640);
    ASSERT_TRUE(h.WriteFile(CStringA(path.c_str())));
    struct stat st
    {
    };
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(std::filesystem::directory_iterator(dir.path()) != std::filesystem::directory_iterator(), true);
    // One regular file in the folder means that the write left no helper file beside its target.
    size_t nFiles = 0;
    for (auto& entry : std::filesystem::directory_iterator(dir.path()))
        nFiles += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(nFiles, 1u);
    for (const std::string& l : DcmdumpListing(path, false))
        EXPECT_NE(l.substr(2, 4), "0000") << l;
    // The parent folders do not exist: the write must report failure instead of creating them.
    EXPECT_FALSE(h.WriteFile(CStringA((dir / "missing/folder/x.dcm").c_str())));
}

TEST(CDicomHeaderWrite, ConversionsToPart10)
{
    struct Case
    {
        bool bExplicit, bLittle;
        const char* syntax;
    } cases[] = {
        {false, true, "1.2.840.10008.1.2"}, {true, true, "1.2.840.10008.1.2.1"}, {false, false, "1.2.840.10008.1.2.2"}};
    for (const Case& c : cases)
    {
        CDicomHeader h;
        Build(h);
        h.m_bExplicitVRFile = c.bExplicit;
        h.m_bLittleEndianFile = c.bLittle;
        h.ConvertToPart10();
        EXPECT_TRUE(h.GetHasPreable());
        EXPECT_STREQ(h.GetTransferSyntax(), c.syntax);
        CDicomTag* lpInstance = h.GetTag(static_cast<unsigned short>(0x0002), static_cast<unsigned short>(0x0003));
        ASSERT_NE(lpInstance, nullptr);
        // The meta group's instance UID has to equal the SOP Instance UID (0008,0018) that Build
        // stored.
        EXPECT_STREQ(lpInstance->GetAsciiString(), "1.2.3.4.5");
        EXPECT_NE(h.GetTag(static_cast<unsigned short>(0x0028), static_cast<unsigned short>(0x0101)), nullptr);
        CDicomTag* lpName = h.GetTag(static_cast<unsigned short>(0x0002), static_cast<unsigned short>(0x0013));
        ASSERT_NE(lpName, nullptr);
        EXPECT_STREQ(lpName->GetAsciiString(), "Korvalint V3.0");
        TempDir dir;
        std::string path = dir / "p10.dcm";
        ASSERT_TRUE(h.WriteFile(CStringA(path.c_str())));
        std::string log;
        EXPECT_EQ(RunTool({LUMORA_TOOL_DCMDUMP, "-E", "-q", path}, &log), 0) << log;
    }
}

TEST(CDicomHeaderWrite, Nema2AndEditorRules)
{
    CDicomHeader h;
    Build(h);
    CDicomTag ybr(0x0028, 0x0004, "YBR_FULL");
    // Adding a tag that Build already set replaces its value, as the YBR_FULL check below shows
    // for this one.
    h.AddTag(&ybr);
    uint16_t three = 3;
    CDicomTag samples(0x0028, 0x0002, 2, reinterpret_cast<unsigned char*>(&three));
    samples.SetVR(CStringA("US"));
    h.AddTag(&samples);
    h.ConvertToPart10();
    // The older form has neither preamble nor transfer syntax element and is read as implicit VR,
    // so all three must change together.
    EXPECT_TRUE(h.ConvertToNema2());
    EXPECT_FALSE(h.GetHasPreable());
    EXPECT_TRUE(h.IsImplicitVR());
    EXPECT_EQ(h.GetTag(static_cast<unsigned short>(0x0002), static_cast<unsigned short>(0x0010)), nullptr);
    // Native YBR_FULL pixels keep their label: relabelled RGB they would show other colours.
    EXPECT_STREQ(h.GetTag(static_cast<unsigned short>(0x0028), static_cast<unsigned short>(0x0004))->GetAsciiString(),
                 "YBR_FULL");

    CDicomHeader encapsulated;
    Build(encapsulated);
    CDicomTag* lpPixel = encapsulated.GetTag(static_cast<unsigned short>(0x7FE0), static_cast<unsigned short>(0x0010));
    // An item below Pixel Data marks it as encapsulated. The conversion must refuse it, because
    // without a transfer syntax nothing would tell a reader how the pixels are compressed.
    lpPixel->InsertTag(new CDicomTag(0xFFFE, 0xE000));
    EXPECT_FALSE(encapsulated.ConvertToNema2());

    EXPECT_TRUE(CDicomHeader::TagCanDeleted(0x0002, 0x0002));
    // The Transfer Syntax UID tells a reader how to decode the data set, so it is kept where other
    // meta elements may go.
    EXPECT_FALSE(CDicomHeader::TagCanDeleted(0x0002, 0x0010));
    EXPECT_TRUE(CDicomHeader::IsEditableTag(0x7FE0, 0x0010));
    EXPECT_FALSE(CDicomHeader::IsEditableTag(0x0028, 0x0008));
}

TEST(CDicomHeaderWrite, LengthConversions)
{
    CDicomHeader h;
    CDicomTag lo(0x0008, 0x0070);
    unsigned char* p = static_cast<unsigned char*>(malloc(6));
    memcpy(p, "ABCDEF", 6);
    // Starts with a short size of 0 and a long size of 6, the state of an element with a 32-bit
    // length.
    lo.SetData(0, 6, p);
    lo.SetVR(CStringA("LO"));
    h.AddTag(&lo);
    h.ConvertToExplicitVR();
    CDicomTag* lpHeld = h.GetTag(static_cast<unsigned short>(0x0008), static_cast<unsigned short>(0x0070));
    // In explicit VR an LO element has a 16-bit length, so the 6 moves to the short size and the
    // long size becomes 0. Going back to implicit reverses this. The held pointer is used
    // throughout, so the conversions must work on the element in place.
    EXPECT_EQ(lpHeld->GetShortSize(), 6);
    EXPECT_EQ(lpHeld->GetLongSize(), 0u);
    h.m_bExplicitVRFile = false;
    h.ConvertToImplicitVR();
    EXPECT_EQ(lpHeld->GetShortSize(), 0);
    EXPECT_EQ(lpHeld->GetLongSize(), 6u);
}

namespace
{

// One image layout for the big-endian round trip.
struct BigEndianCase
{
    // Becomes part of the test's name, so it must be unique and made of letters, digits and
    // underscores.
    const char* name;
    int nBits;    // bits allocated
    int nColumns; // odd sizes give frames of odd byte length
    int nRows;
    int nFrames;
    const char* szVR; // of the source's Pixel Data: 8-bit data may come as OW
};

std::string DescribeBigEndian(const ::testing::TestParamInfo<BigEndianCase>& info)
{
    return info.param.name;
}

// The Pixel Data value of an uncompressed file, its last element (pad byte left out).
std::vector<unsigned char> TrailingPixels(const std::string& path, size_t nSize)
{
    // Counts back from the end of the file, so Pixel Data must be the last element. For 243 bytes
    // it steps back 244 and drops the final pad byte. A file that is too short gives an empty
    // result, which fails the caller's comparison.
    std::vector<unsigned char> bytes = ReadBytes(path);
    const size_t nStored = nSize + nSize % 2;
    if (bytes.size() < nStored)
        return {};
    return std::vector<unsigned char>(bytes.end() - static_cast<std::ptrdiff_t>(nStored),
                                      bytes.end() - static_cast<std::ptrdiff_t>(nStored - nSize));
}

// Joins the frames in order without padding between them, to match the raw source bytes. A header
// without Pixel Data gives an empty vector.
std::vector<unsigned char> OurFrames(CDicomHeader& h)
{
    std::vector<unsigned char> all;
    auto* lpPixel = static_cast<CDicomTag7FE0*>(h.GetTag(0x7FE0, 0x0010));
    if (lpPixel == nullptr)
        return all;
    for (unsigned long i = 0; i < lpPixel->GetFrameCount(); i++)
        all.insert(all.end(), lpPixel->GetFrame(i), lpPixel->GetFrame(i) + lpPixel->GetFrameSize(i));
    return all;
}

} // namespace

class CDicomHeaderBigEndian : public ::testing::TestWithParam<BigEndianCase>
{
};

// A file converted to explicit big endian here reads in DCMTK and GDCM to the pixels it
// had (8-bit data as OB, wider data as one run of swapped words), and a big-endian file
// DCMTK wrote reads here to its pixels.
TEST_P(CDicomHeaderBigEndian, PixelsSurviveBothWays)
{
    const BigEndianCase& c = GetParam();
    TempDir dir;
    const size_t nBytes = static_cast<size_t>(c.nColumns) * c.nRows * c.nFrames * (c.nBits / 8);
    std::vector<unsigned char> pixels(nBytes);
    for (size_t i = 0; i < nBytes; i++)
        pixels[i] = static_cast<unsigned char>(i * 7 + i / 251 + 3);
    WriteBytes(dir / "pixels.raw", pixels);
    // Wide pixels declare 12 stored bits, but the pattern also fills the upper four, and these
    // have to survive too.
    const std::string stored = std::to_string(c.nBits == 8 ? 8 : 12);
    std::string dump = "(0008,0016) UI =MultiframeGrayscaleByteSecondaryCaptureImageStorage\n"
                       "(0008,0018) UI [1.2.826.0.1.3680043.2.1125.79.1]\n"
                       "(0028,0002) US 1\n(0028,0004) CS [MONOCHROME2]\n(0028,0008) IS [" +
                       std::to_string(c.nFrames) + "]\n(0028,0010) US " + std::to_string(c.nRows) +
                       "\n(0028,0011) US " + std::to_string(c.nColumns) + "\n(0028,0100) US " +
                       std::to_string(c.nBits) + "\n(0028,0101) US " + stored + "\n(0028,0102) US " +
                       std::to_string(std::stoi(stored) - 1) + "\n(0028,0103) US 0\n(7fe0,0010) " + c.szVR + " =" +
                       (dir / "pixels.raw") + "\n";
    std::string source = dir / "source.dcm";
    ASSERT_TRUE(MakeFixture(dir, dump, {"+te"}, source));

    CDicomHeader h;
    ASSERT_TRUE(h.ReadFile(CStringA(source.c_str()), true));
    h.ConvertToBigEndian();
    std::string ours = dir / "ours.dcm";
    ASSERT_TRUE(h.WriteFile(CStringA(ours.c_str())));
    std::string listing;
    RunTool({Tool("dcmdump"), "-q", "+P", "7fe0,0010", ours}, &listing);
    // 8-bit data must come out as OB even where the source had OW, since OW would have its byte
    // pairs swapped in big endian.
    EXPECT_NE(listing.find(c.nBits == 8 ? ") OB " : ") OW "), std::string::npos) << listing;

    std::string dcmtk = dir / "dcmtk_le.dcm";
    // The result is turned back to little endian before comparing, because words in the big-endian
    // file lie in swapped byte order.
    ASSERT_EQ(RunTool({Tool("dcmconv"), "-q", "+te", ours, dcmtk}), 0);
    EXPECT_EQ(TrailingPixels(dcmtk, nBytes), pixels) << "DCMTK";
    std::string gdcm = dir / "gdcm_le.dcm";
    ASSERT_EQ(RunTool({LUMORA_TOOL_GDCMCONV, "--raw", ours, gdcm}), 0);
    std::string gdcmSyntax;
    RunTool({Tool("dcmdump"), "-q", "+P", "0002,0010", gdcm}, &gdcmSyntax);
    // Makes sure that GDCM wrote little endian; otherwise the byte comparison below would say
    // nothing about the pixels.
    ASSERT_NE(gdcmSyntax.find("=LittleEndianExplicit"), std::string::npos) << gdcmSyntax;
    EXPECT_EQ(TrailingPixels(gdcm, nBytes), pixels) << "GDCM";

    // The reader's side: DCMTK's big-endian file of the source.
    std::string theirs = dir / "dcmtk_be.dcm";
    ASSERT_EQ(RunTool({Tool("dcmconv"), "-q", "+tb", source, theirs}), 0);
    CDicomHeader back;
    ASSERT_TRUE(back.ReadFile(CStringA(theirs.c_str()), true));
    EXPECT_EQ(OurFrames(back), pixels);
}

// The odd cases have 81-byte frames, 243 bytes in all, so a frame ends in the middle of a 16-bit
// word and padding may come only after the last one. The word case has 486 bytes.
INSTANTIATE_TEST_SUITE_P(Frames, CDicomHeaderBigEndian,
                         ::testing::Values(BigEndianCase{"bytes_odd_frames", 8, 9, 9, 3, "OB"},
                                           BigEndianCase{"bytes_as_words_odd_frames", 8, 9, 9, 3, "OW"},
                                           BigEndianCase{"bytes_even_frames", 8, 8, 6, 2, "OB"},
                                           BigEndianCase{"words_odd_frames", 16, 9, 9, 3, "OW"}),
                         DescribeBigEndian);
