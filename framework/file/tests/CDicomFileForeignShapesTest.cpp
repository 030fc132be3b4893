// Files in the shapes other systems write (private transfer syntaxes, padded UIDs, elements
// relayed as UN, stray command-group elements, frame counts that lie), made by DCMTK's
// dump2dcm, read here and judged against what DCMTK makes of the same bytes.
#include "CDicomFileTestUtil.h"

#include "dicom/CDicomTag7FE0.h"

#include <algorithm>
#include <cmath>
#include <memory>

using namespace dicomfile_test;

namespace
{

// The file with the first occurrence of from replaced by to (of the same length).
std::string Patched(const TempDir& dir, const std::string& path, const std::string& name, const std::string& from,
                    const std::string& to)
{
    EXPECT_EQ(from.size(), to.size());
    std::vector<unsigned char> bytes = ReadBytes(path);
    auto it = std::search(bytes.begin(), bytes.end(), from.begin(), from.end());
    EXPECT_NE(it, bytes.end()) << "no " << from << " in " << path;
    if (it != bytes.end())
        std::copy(to.begin(), to.end(), it);
    const std::string out = dir.File(name);
    WriteBytes(out, bytes);
    return out;
}

// A file made by dump2dcm with extra options (the output transfer syntax).
std::string Dumped(const TempDir& dir, const std::string& name, const std::string& dump,
                   const std::vector<std::string>& options)
{
    std::ofstream(dir.File(name + ".txt")) << dump;
    const std::string out = dir.File(name + ".dcm");
    std::vector<std::string> args = {LUMORA_TOOL_DUMP2DCM, "-q"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(dir.File(name + ".txt"));
    args.push_back(out);
    EXPECT_EQ(RunTool(args), 0) << dump;
    return out;
}

std::string Header(const std::string& lines)
{
    return "(0008,0016) UI =SecondaryCaptureImageStorage\n"
           "(0008,0018) UI [1.2.3.4.5.6.7]\n"
           "(0008,0060) CS [OT]\n"
           "(0010,0010) PN [Foreign^Shape]\n"
           "(0020,000d) UI [1.2.3.4.5]\n"
           "(0020,000e) UI [1.2.3.4.5.1]\n" +
           lines;
}

// The stored samples of one frame, row by row.
std::vector<int> OurSamples(CDicomFile& file, uint32_t nFrame)
{
    MCImage* lpImage = file.GetImage(nFrame);
    if (lpImage == nullptr || lpImage->GetImageBits() == nullptr)
        return {};
    std::vector<int> out;
    const unsigned nBits = lpImage->GetImageBitCount();
    for (unsigned y = 0; y < lpImage->GetHeight(); y++)
    {
        const unsigned char* row = lpImage->GetImageBits() + static_cast<size_t>(y) * lpImage->GetLineWidth();
        for (unsigned x = 0; x < lpImage->GetWidth(); x++)
            out.push_back(nBits == 16 ? row[2 * x] | (row[2 * x + 1] << 8) : row[x]);
    }
    return out;
}

// The samples of frame nFrame (0-based) as dcm2pnm reads them without windowing: 8-bit PGM for
// 8-bit data, 16-bit ASCII PGM (the full 16-bit range maps to itself) for 16-bit data.
std::vector<int> JudgedSamples(const TempDir& dir, const std::string& path, int nFrame, size_t nPixels, bool b16)
{
    const std::string out = dir.File("judged.pgm");
    std::vector<std::string> args = {LUMORA_TOOL_DCM2PNM,
                                     b16 ? "--write-16-bit-pnm" : "--write-raw-pnm",
                                     "--no-windowing",
                                     "--frame",
                                     std::to_string(nFrame + 1),
                                     path,
                                     out};
    if (RunTool(args) != 0)
        return {};
    std::vector<unsigned char> bytes = ReadBytes(out);
    std::vector<int> samples;
    if (!b16)
    {
        if (bytes.size() < nPixels)
            return {};
        for (size_t i = bytes.size() - nPixels; i < bytes.size(); i++)
            samples.push_back(bytes[i]);
        return samples;
    }
    // P2 width height maxval, then the numbers.
    std::string text(bytes.begin(), bytes.end());
    std::vector<int> numbers;
    size_t pos = text.find('\n');
    while (pos != std::string::npos && pos < text.size())
    {
        size_t start = text.find_first_of("0123456789", pos);
        if (start == std::string::npos)
            break;
        size_t end = text.find_first_not_of("0123456789", start);
        numbers.push_back(std::stoi(text.substr(start, end - start)));
        pos = end;
    }
    if (numbers.size() < 3 + nPixels)
        return {};
    return std::vector<int>(numbers.end() - static_cast<std::ptrdiff_t>(nPixels), numbers.end());
}

// dcmdump's text of a file with extra options ("" when it fails).
std::string DumpOf(const TempDir& dir, const std::vector<std::string>& options, const std::string& path)
{
    std::vector<std::string> args = {LUMORA_TOOL_DCMDUMP, "-q"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(path);
    const std::string out = dir.File("dump.txt");
    if (RunTool(args, out) != 0)
        return "";
    return testsupport::ReadText(out);
}

std::vector<unsigned char> Bytes8(const std::vector<int>& values)
{
    std::vector<unsigned char> out;
    for (int v : values)
        out.push_back(static_cast<unsigned char>(v));
    return out;
}

std::string RawFile(const TempDir& dir, const std::string& name, const std::vector<unsigned char>& bytes)
{
    WriteBytes(dir.File(name + ".raw"), bytes);
    return dir.File(name + ".raw");
}

constexpr int kRows = 3, kColumns = 4, kFrames = 3;
constexpr size_t kPixels = static_cast<size_t>(kRows) * kColumns;

std::vector<int> FrameValues(int nBits)
{
    std::vector<int> values;
    for (int k = 0; k < kFrames; k++)
        for (size_t i = 0; i < kPixels; i++)
            values.push_back(nBits == 8 ? static_cast<int>((37 * i + 71 * k) % 256)
                                        : static_cast<int>((4099 * i + 9001 * k + 300) % 65536));
    return values;
}

// The pixel module as dump lines; with bUN Rows, Columns and Bits Allocated are relayed as UN
// in the byte order given.
std::string PixelLines(int nBits, bool bUN, bool bBigEndian)
{
    auto us = [&](const char* tag, int v)
    {
        if (!bUN)
            return std::string(tag) + " US " + std::to_string(v) + "\n";
        char hex[16];
        if (bBigEndian)
            snprintf(hex, sizeof hex, "%02x\\%02x", (v >> 8) & 0xFF, v & 0xFF);
        else
            snprintf(hex, sizeof hex, "%02x\\%02x", v & 0xFF, (v >> 8) & 0xFF);
        return std::string(tag) + " UN " + hex + "\n";
    };
    return "(0028,0002) US 1\n(0028,0004) CS [MONOCHROME2]\n(0028,0008) IS [" + std::to_string(kFrames) + "]\n" +
           us("(0028,0010)", kRows) + us("(0028,0011)", kColumns) + us("(0028,0100)", nBits) + "(0028,0101) US " +
           std::to_string(nBits) + "\n(0028,0102) US " + std::to_string(nBits - 1) + "\n(0028,0103) US 0\n";
}

// Nested private sequences, as some toolkits' test files carry them.
std::string PrivateSequences()
{
    return "(0009,0010) LO [ACME 1.1]\n"
           "(0009,1010) SQ (Sequence with undefined length #=2)\n"
           "(fffe,e000) na (Item with undefined length #=2)\n"
           "(0009,0010) LO [ACME 1.1]\n"
           "(0009,1011) SQ (Sequence with undefined length #=1)\n"
           "(fffe,e000) na (Item with undefined length #=1)\n"
           "(0009,1012) LO [deep]\n"
           "(fffe,e00d) na (ItemDelimitationItem)\n"
           "(fffe,e0dd) na (SequenceDelimitationItem)\n"
           "(fffe,e00d) na (ItemDelimitationItem)\n"
           "(fffe,e000) na (Item with undefined length #=1)\n"
           "(0009,1012) LO [second]\n"
           "(fffe,e00d) na (ItemDelimitationItem)\n"
           "(fffe,e0dd) na (SequenceDelimitationItem)\n";
}

struct ShapeCase
{
    const char* name;
    int nBits;
    std::vector<std::string> options; // dump2dcm's output syntax
    std::string extra;                // more dump lines
    bool bUN;                         // pixel module relayed as UN
    std::string from, to;             // the bytes changed in the file dump2dcm wrote
};

} // namespace

// Each shape opens with every frame, and each frame holds the samples dcm2pnm reads from the
// file as dump2dcm wrote it (with a standard syntax, before its bytes were changed).
TEST(CDicomFileForeignShapes, OpenWithTheFramesDcmtkReads)
{
    const std::string nul(1, '\0');
    const std::vector<ShapeCase> cases = {
        // Private syntaxes of native pixel data, implicit and explicit VR.
        {"privateImplicit", 16, {"+ti"}, "", false, "1.2.840.10008.1.2" + nul, "1.2.840.113619.5.2"},
        {"privateExplicit", 8, {"+te"}, "", false, "1.2.840.10008.1.2.1" + nul, "1.3.46.670589.33.1.4"},
        // A big-endian syntax padded with a blank.
        {"bigEndianBlankPadded", 16, {"+tb"}, "", false, "1.2.840.10008.1.2.2" + nul, "1.2.840.10008.1.2.2 "},
        // Known elements relayed as UN, in either byte order.
        {"unLittleEndian", 16, {"+te"}, "", true, "", ""},
        {"unBigEndian", 16, {"+tb"}, "", true, "", ""},
        // Command-group elements left in the data set by a relay.
        {"commandGroup",
         8,
         {"+te"},
         "(0000,0002) UI [1.2.840.10008.5.1.4.1.1.7]\n(0000,0100) US 1\n(0000,0800) US 257\n",
         false,
         "",
         ""},
        {"commandGroupImplicit",
         8,
         {"+ti"},
         "(0000,0002) UI [1.2.840.10008.5.1.4.1.1.7]\n(0000,0100) US 1\n",
         false,
         "",
         ""},
        // The same with an empty VR (two NUL bytes before its 2-byte length).
        {"commandGroupEmptyVR",
         8,
         {"+te"},
         "(0000,0002) UI [1.2.840.10008.5.1.4.1.1.7]\n(0000,0100) US 1\n",
         false,
         std::string("\0\0\x02\0UI", 6),
         std::string("\0\0\x02\0\0\0", 6)},
        // Private sequences of undefined length, nested, in implicit VR.
        {"privateSequencesImplicit", 8, {"+ti", "-e"}, PrivateSequences(), false, "", ""},
        {"privateSequencesExplicit", 8, {"+te", "-e"}, PrivateSequences(), false, "", ""},
    };
    TempDir dir;
    for (const ShapeCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::vector<int> values = FrameValues(c.nBits);
        const std::string raw = RawFile(dir, c.name, c.nBits == 8 ? Bytes8(values) : Words(values));
        const std::string dump = Header(c.extra + PixelLines(c.nBits, c.bUN, c.options[0] == "+tb")) + "(7fe0,0010) " +
                                 (c.nBits == 8 ? "OB" : "OW") + " =" + raw + "\n";
        std::string judged = Dumped(dir, c.name, dump, c.options);
        const std::string path =
            c.from.empty() ? judged : Patched(dir, judged, std::string(c.name) + "_patched.dcm", c.from, c.to);
        if (c.bUN)
        {
            // DCMTK reads UN elements by their dictionary VR on request (as little endian even
            // in a big-endian file, where they are read here in the file's byte order); its
            // image tools do not, so the pixels are judged on the same file with the VRs kept.
            if (c.options[0] != "+tb")
            {
                const std::string text = DumpOf(dir, {"+uc", "+P", "0028,0010", "+P", "0028,0100"}, path);
                EXPECT_NE(text.find("(0028,0010) US " + std::to_string(kRows)), std::string::npos) << text;
                EXPECT_NE(text.find("(0028,0100) US " + std::to_string(c.nBits)), std::string::npos) << text;
            }
            judged = Dumped(dir, std::string(c.name) + "_known",
                            Header(c.extra + PixelLines(c.nBits, false, false)) + "(7fe0,0010) " +
                                (c.nBits == 8 ? "OB" : "OW") + " =" + raw + "\n",
                            c.options);
        }

        CDicomHeader header;
        ASSERT_TRUE(header.ReadHeader(CStringA(path.c_str()), true)) << header.GetLastFailure().Describe();
        EXPECT_EQ(header.m_nFrameCount, static_cast<uint32_t>(kFrames));
        EXPECT_EQ(header.m_nRows, static_cast<uint32_t>(kRows));

        CDicomFile file;
        ASSERT_TRUE(file.ReadFile(CStringA(path.c_str()), true)) << file.GetLastFailure().Describe();
        ASSERT_EQ(file.m_nFrameCount, static_cast<uint32_t>(kFrames));
        EXPECT_EQ(file.m_nColumns, static_cast<uint32_t>(kColumns));
        EXPECT_EQ(ElementText(file, 0x0010, 0x0010), "Foreign^Shape");
        EXPECT_EQ(file.GetTag(static_cast<unsigned short>(0x0000), static_cast<unsigned short>(0x0002)), nullptr);
        if (CDicomTag* lpOuter = file.GetTag(static_cast<unsigned short>(0x0009), static_cast<unsigned short>(0x1010)))
        {
            // Two items as dcmdump lists them, the first with a nested sequence of one item.
            ASSERT_EQ(lpOuter->GetSQTagCount(), 2u);
            CDicomTag* lpInner = lpOuter->GetSQTag(0ul)->GetSQTag(static_cast<unsigned short>(0x0009),
                                                                  static_cast<unsigned short>(0x1011));
            ASSERT_NE(lpInner, nullptr);
            ASSERT_EQ(lpInner->GetSQTagCount(), 1u);
            CDicomTag* lpDeep = lpInner->GetSQTag(0ul)->GetSQTag(static_cast<unsigned short>(0x0009),
                                                                 static_cast<unsigned short>(0x1012));
            ASSERT_NE(lpDeep, nullptr);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(lpDeep->GetData()), 4), "deep");
            EXPECT_NE(DumpText(dir, judged).find("(0009,1012)"), std::string::npos);
        }
        else
            EXPECT_EQ(c.extra.find("(0009,1010)"), std::string::npos);
        for (int k = 0; k < kFrames; k++)
        {
            SCOPED_TRACE("frame " + std::to_string(k));
            const std::vector<int> theirs = JudgedSamples(dir, judged, k, kPixels, c.nBits == 16);
            ASSERT_EQ(theirs.size(), kPixels);
            EXPECT_EQ(std::vector<int>(values.begin() + static_cast<std::ptrdiff_t>(k * kPixels),
                                       values.begin() + static_cast<std::ptrdiff_t>((k + 1) * kPixels)),
                      theirs);
            EXPECT_EQ(OurSamples(file, static_cast<uint32_t>(k)), theirs);
        }
    }
}

// A header read that gets no further than the file meta group is no header: a big-endian data
// set under a syntax that says little endian.
TEST(CDicomFileForeignShapes, HeaderReadThatStopsAtTheMetaGroupFails)
{
    TempDir dir;
    const std::string raw = RawFile(dir, "be", Words(FrameValues(16)));
    const std::string judged =
        Dumped(dir, "be", Header(PixelLines(16, false, true)) + "(7fe0,0010) OW =" + raw + "\n", {"+tb"});
    const std::string nul(1, '\0');
    const std::string path = Patched(dir, judged, "lie.dcm", "1.2.840.10008.1.2.2" + nul, "1.2.840.10008.1.2.1" + nul);
    CDicomHeader header;
    EXPECT_FALSE(header.ReadHeader(CStringA(path.c_str()), true));
    EXPECT_TRUE(header.GetLastFailure().IsSet());
    CDicomFile file;
    EXPECT_FALSE(file.ReadFile(CStringA(path.c_str()), true));
}

// Encapsulated pixel data under a syntax nobody knows: the read says which syntax it cannot
// decode, instead of calling the data damaged.
TEST(CDicomFileForeignShapes, EncapsulatedDataOfAnUnknownSyntaxNamesIt)
{
    TempDir dir;
    const std::string raw = RawFile(dir, "enc", Bytes8(FrameValues(8)));
    const std::string plain =
        Dumped(dir, "enc", Header(PixelLines(8, false, false)) + "(7fe0,0010) OB =" + raw + "\n", {"+te"});
    const std::string rle = dir.File("rle.dcm");
    ASSERT_EQ(RunTool({LUMORA_TOOL_DCMCRLE, plain, rle}), 0);
    const std::string nul(1, '\0');
    const std::string path = Patched(dir, rle, "unknown.dcm", "1.2.840.10008.1.2.5" + nul, "1.2.3.4.5.6.7.8.9.10");
    CDicomHeader header;
    EXPECT_TRUE(header.ReadHeader(CStringA(path.c_str()), true)) << header.GetLastFailure().Describe();
    CDicomFile file;
    EXPECT_FALSE(file.ReadFile(CStringA(path.c_str()), true));
    EXPECT_NE(file.GetLastFailure().what.find("1.2.3.4.5.6.7.8.9.10"), std::string::npos)
        << file.GetLastFailure().Describe();
}

// A frame count far beyond what the pixel data hold is cut down to the frames there are, in a
// header read and in a full read, for native and for encapsulated data: nothing is allocated
// for frames that are not in the file.
TEST(CDicomFileForeignShapes, FrameCountIsBoundedByThePixelData)
{
    TempDir dir;
    const std::vector<int> values = FrameValues(8);
    const std::string raw = RawFile(dir, "frames", Bytes8(values));
    // Nine digits, so that the count can be changed in place.
    std::string lines = PixelLines(8, false, false);
    lines.replace(lines.find("IS [3]"), 6, "IS [000000003]");
    const std::string native = Dumped(dir, "frames", Header(lines) + "(7fe0,0010) OB =" + raw + "\n", {"+te"});
    const std::string rle = dir.File("frames_rle.dcm");
    ASSERT_EQ(RunTool({LUMORA_TOOL_DCMCRLE, native, rle}), 0);
    for (const std::string& source : {native, rle})
    {
        SCOPED_TRACE(source);
        for (const char* count : {"200000000", "000000004"})
        {
            SCOPED_TRACE(count);
            const std::string path = Patched(dir, source, "lying.dcm", "000000003", count);
            CDicomHeader header;
            ASSERT_TRUE(header.ReadHeader(CStringA(path.c_str()), true));
            // A header read knows only the file's size: far fewer than declared.
            EXPECT_LE(header.m_nFrameCount, 4096u);
            CDicomFile file;
            ASSERT_TRUE(file.ReadFile(CStringA(path.c_str()), true)) << file.GetLastFailure().Describe();
            EXPECT_EQ(file.m_nFrameCount, static_cast<uint32_t>(kFrames));
            EXPECT_EQ(OurSamples(file, kFrames - 1),
                      std::vector<int>(values.end() - static_cast<std::ptrdiff_t>(kPixels), values.end()));
        }
    }
}

namespace
{

// OW values as dump2dcm reads them: hexadecimal words.
std::string WordList(const std::vector<int>& words)
{
    std::string text;
    char hex[8];
    for (size_t i = 0; i < words.size(); i++)
    {
        snprintf(hex, sizeof hex, "%04x", words[i]);
        text += (i ? "\\" : "") + std::string(hex);
    }
    return text;
}

} // namespace

// Segmented palette tables (discrete, linear and indirect segments) become the ordinary tables
// worked out by hand from the segments' rules.
TEST(CDicomFileForeignShapes, SegmentedPalettesExpandIntoTables)
{
    // Red: three discrete values, then a line to 65535 over 253 entries.
    const std::vector<int> red = {0, 3, 0, 4096, 8192, 1, 253, 65535};
    // Green: two discrete values and a line down to 0; then both segments again, by reference.
    const std::vector<int> green = {0, 2, 65535, 32768, 1, 126, 0, 2, 2, 0, 0};
    // Blue: one value, a line to 65280; a table shorter than 256 entries repeats its last value.
    const std::vector<int> blue = {0, 1, 0, 1, 200, 51200};
    std::vector<int> wantRed = {0, 4096, 8192}, wantGreen, wantBlue = {0};
    for (int j = 1; j <= 253; j++)
        wantRed.push_back(static_cast<int>(std::floor(8192 + (65535.0 - 8192) * j / 253 + 0.5)));
    for (int copy = 0; copy < 2; copy++)
    {
        wantGreen.insert(wantGreen.end(), {65535, 32768});
        for (int j = 1; j <= 126; j++)
            wantGreen.push_back(static_cast<int>(std::floor(32768 - 32768.0 * j / 126 + 0.5)));
    }
    for (int j = 1; j <= 200; j++)
        wantBlue.push_back(256 * j);
    wantBlue.resize(256, 51200);
    ASSERT_EQ(wantRed.size(), 256u);
    ASSERT_EQ(wantGreen.size(), 256u);

    TempDir dir;
    std::vector<int> values;
    for (int i = 0; i < 256; i++)
        values.push_back(i);
    const std::string lines = "(0028,0002) US 1\n(0028,0004) CS [PALETTE COLOR]\n(0028,0010) US 16\n(0028,0011) US 16\n"
                              "(0028,0100) US 8\n(0028,0101) US 8\n(0028,0102) US 7\n(0028,0103) US 0\n"
                              "(0028,1101) US 256\\0\\16\n(0028,1102) US 256\\0\\16\n(0028,1103) US 256\\0\\16\n"
                              "(0028,1221) OW " +
                              WordList(red) + "\n(0028,1222) OW " + WordList(green) + "\n(0028,1223) OW " +
                              WordList(blue) + "\n";
    const std::string raw = RawFile(dir, "segmented", Bytes8(values));
    const std::string path = Dumped(dir, "segmented", Header(lines) + "(7fe0,0010) OB =" + raw + "\n", {"+te"});
    for (const char* syntax : {"+te", "+tb"})
    {
        SCOPED_TRACE(syntax);
        const std::string file_path =
            std::string(syntax) == "+te"
                ? path
                : Dumped(dir, "segmented_be", Header(lines) + "(7fe0,0010) OB =" + raw + "\n", {"+tb"});
        CDicomFile file;
        ASSERT_TRUE(file.ReadFile(CStringA(file_path.c_str()), true)) << file.GetLastFailure().Describe();
        ASSERT_EQ(file.m_nRedPaletteSize, 256);
        ASSERT_EQ(file.m_nGreenPaletteSize, 256);
        ASSERT_EQ(file.m_nBluePaletteSize, 256);
        EXPECT_EQ(file.m_nRedPaletteBitCount, 16);
        // The tables as held, 16-bit entries.
        auto table = [](const unsigned char* p)
        {
            std::vector<int> out;
            for (int i = 0; p != nullptr && i < 256; i++)
                out.push_back(p[2 * i] | (p[2 * i + 1] << 8));
            return out;
        };
        EXPECT_EQ(table(file.m_pRedPalette), wantRed);
        EXPECT_EQ(table(file.m_pGreenPalette), wantGreen);
        EXPECT_EQ(table(file.m_pBluePalette), wantBlue);
        ASSERT_NE(file.GetImage(0), nullptr);
    }
}

// Segments that run past their data or refer outside it are refused, not read past the end.
TEST(CDicomFileForeignShapes, DamagedSegmentsAreRefused)
{
    const std::vector<std::vector<int>> damaged = {
        {0, 300, 1, 2},         // a discrete segment longer than the data
        {1, 10, 500},           // a line with no value before it
        {0, 1, 5, 2, 1, 64, 0}, // an indirect segment pointing past the data
        {0, 1, 5, 2, 1, 6, 0},  // an indirect segment copying itself
        {7, 1, 0},              // no such segment type
    };
    TempDir dir;
    std::vector<int> values(16, 0);
    int n = 0;
    for (const std::vector<int>& red : damaged)
    {
        SCOPED_TRACE(WordList(red));
        const std::string lines =
            "(0028,0002) US 1\n(0028,0004) CS [PALETTE COLOR]\n(0028,0010) US 4\n(0028,0011) US 4\n"
            "(0028,0100) US 8\n(0028,0101) US 8\n(0028,0102) US 7\n(0028,0103) US 0\n"
            "(0028,1101) US 256\\0\\16\n(0028,1102) US 256\\0\\16\n(0028,1103) US 256\\0\\16\n"
            "(0028,1221) OW " +
            WordList(red) + "\n(0028,1222) OW 0000\\0001\\0000\n(0028,1223) OW 0000\\0001\\0000\n";
        const std::string name = "damaged" + std::to_string(n++);
        const std::string raw = RawFile(dir, name, Bytes8(values));
        const std::string path = Dumped(dir, name, Header(lines) + "(7fe0,0010) OB =" + raw + "\n", {"+te"});
        CDicomFile file;
        EXPECT_FALSE(file.ReadFile(CStringA(path.c_str()), true));
    }
}

// The file's display copy looks a VOI LUT up with modality values (slope x stored + intercept),
// as dcm2pnm does, with and without a rescale.
TEST(CDicomFileForeignShapes, VoiLutOfTheDisplayCopyTakesModalityValues)
{
    struct
    {
        const char* name;
        const char* rescale;
        int entries, first;
    } cases[] = {
        {"none", "", 256, 100},
        {"intercept", "(0028,1052) DS [-1024]\n(0028,1053) DS [1]\n", 256, -1024},
        {"slope2", "(0028,1052) DS [-1000]\n(0028,1053) DS [2]\n", 600, -1000},
    };
    TempDir dir;
    const int nRows = 16, nColumns = 16;
    std::vector<int> stored;
    for (int i = 0; i < nRows * nColumns; i++)
        stored.push_back(i);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<int> values = stored;
        if (c.rescale[0] == '\0')
            for (int& v : values)
                v += c.first; // the LUT starts at the first stored value
        std::string data;
        for (int i = 0; i < c.entries; i++)
            data += (i ? "\\" : "") + std::to_string(i * 255 / (c.entries - 1));
        const std::string lines = GreyLines(nRows, nColumns, 16, 12, 0) + c.rescale +
                                  "(0028,3010) SQ (Sequence with undefined length #=1)\n"
                                  "(fffe,e000) na (Item with undefined length #=2)\n"
                                  "(0028,3002) SS " +
                                  std::to_string(c.entries) + "\\" + std::to_string(c.first) + "\\8\n(0028,3006) US " +
                                  data +
                                  "\n(fffe,e00d) na (ItemDelimitationItem)\n"
                                  "(fffe,e0dd) na (SequenceDelimitationItem)\n";
        const std::string path = MakeDicom(dir, c.name, lines, Words(values));
        const std::string pgm = dir.File(std::string(c.name) + ".pgm");
        ASSERT_EQ(RunTool({LUMORA_TOOL_DCM2PNM, "--write-raw-pnm", "+Wl", "1", path, pgm}), 0);
        const std::vector<unsigned char> theirs = ReadBytes(pgm);
        ASSERT_GE(theirs.size(), stored.size());
        CDicomFile file;
        ASSERT_TRUE(file.ReadFile(CStringA(path.c_str()), true));
        std::unique_ptr<MCImage> copy(file.Get24BitImage(0, false, true, 0));
        ASSERT_NE(copy, nullptr);
        for (int y = 0; y < nRows; y++)
            for (int x = 0; x < nColumns; x++)
            {
                const int ours = copy->GetImageBits()[static_cast<size_t>(y) * copy->GetLineWidth() + 3 * x];
                const int judged = theirs[theirs.size() - stored.size() + static_cast<size_t>(y * nColumns + x)];
                EXPECT_NEAR(ours, judged, 1) << "pixel " << x << "," << y;
            }
    }
}

// A data set of nothing but nested private sequences of undefined length in implicit VR (as
// some toolkits ship for their tests), without meta group: read as sequences at every depth,
// the structure dcmdump shows.
TEST(CDicomFileForeignShapes, NestedPrivateSequencesAloneAreADataSet)
{
    TempDir dir;
    const std::string dump = "(0001,0010) LO [Test]\n"
                             "(0001,1001) SQ (Sequence with undefined length #=1)\n"
                             "(fffe,e000) na (Item with undefined length #=2)\n"
                             "(0001,0010) LO [Test]\n"
                             "(0001,1001) SQ (Sequence with undefined length #=1)\n"
                             "(fffe,e000) na (Item with undefined length #=2)\n"
                             "(0001,0010) LO [Test]\n"
                             "(0001,1001) OB 01\\02\\03\\04\n"
                             "(fffe,e00d) na (ItemDelimitationItem)\n"
                             "(fffe,e0dd) na (SequenceDelimitationItem)\n"
                             "(fffe,e00d) na (ItemDelimitationItem)\n"
                             "(fffe,e0dd) na (SequenceDelimitationItem)\n";
    const std::string path = Dumped(dir, "nested", dump, {"-F", "+ti", "-e"});
    const std::string text = DumpOf(dir, {}, path);
    ASSERT_NE(text.find("      (fffe,e000) na (Item with undefined length #=2)"), std::string::npos) << text;
    CDicomHeader header;
    ASSERT_TRUE(header.ReadFile(CStringA(path.c_str()), true)) << header.GetLastFailure().Describe();
    ASSERT_EQ(header.GetTagCount(), 2u);
    CDicomTag* lpTag = header.GetTag(static_cast<unsigned short>(0x0001), static_cast<unsigned short>(0x1001));
    for (int nDepth = 0; nDepth < 2; nDepth++)
    {
        ASSERT_NE(lpTag, nullptr) << "depth " << nDepth;
        ASSERT_EQ(lpTag->GetSQTagCount(), 1u) << "depth " << nDepth;
        lpTag =
            lpTag->GetSQTag(0ul)->GetSQTag(static_cast<unsigned short>(0x0001), static_cast<unsigned short>(0x1001));
    }
    ASSERT_NE(lpTag, nullptr);
    ASSERT_EQ(lpTag->GetDataSize(), 4u);
    EXPECT_EQ(memcmp(lpTag->GetData(), "\x01\x02\x03\x04", 4), 0);
}
