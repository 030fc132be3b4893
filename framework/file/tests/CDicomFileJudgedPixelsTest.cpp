// Colour and stretch conversions whose edges a small slip would move, judged by DCMTK's
// dcm2pnm on the same file: overshooting YCbCr values, a narrow 16-bit range and 16-bit
// palette indices in the upper half of the table.
#include "CDicomFileTestUtil.h"

#include <memory>

using namespace dicomfile_test;

namespace
{

// The last nBytes of the PNM that dcm2pnm writes for frame 1 with the extra options.
std::vector<unsigned char> Judged(const TempDir& dir, const std::string& path, const std::vector<std::string>& options,
                                  size_t nBytes)
{
    const std::string out = dir.File("judged.pnm");
    std::vector<std::string> args = {LUMORA_TOOL_DCM2PNM, "--write-raw-pnm"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(path);
    args.push_back(out);
    if (RunTool(args) != 0)
        return {};
    std::vector<unsigned char> bytes = ReadBytes(out);
    if (bytes.size() < nBytes)
        return {};
    return std::vector<unsigned char>(bytes.end() - static_cast<std::ptrdiff_t>(nBytes), bytes.end());
}

// The pixels of a 24- or 32-bit image as R, G, B triples, row by row.
std::vector<unsigned char> Triples(MCImage& image)
{
    const unsigned nStep = image.GetImageBitCount() / 8;
    std::vector<unsigned char> out;
    for (unsigned y = 0; y < image.GetHeight(); y++)
    {
        const unsigned char* row = image.GetImageBits() + static_cast<size_t>(y) * image.GetLineWidth();
        for (unsigned x = 0; x < image.GetWidth(); x++)
            out.insert(out.end(), row + nStep * x, row + nStep * x + 3);
    }
    return out;
}

// A copy of frame 0's image converted by one of the image model's converters.
std::vector<unsigned char> ConvertedFrame(CDicomFile& file, bool b32)
{
    MCImage* lpFrame = file.GetImage(0);
    if (lpFrame == nullptr)
        return {};
    MCImage copy(lpFrame);
    if ((b32 ? copy.ConvertTo32Bit() : copy.ConvertTo24Bit()) == 0)
        return {};
    return Triples(copy);
}

std::string ColourLines(int rows, int cols, const char* photometric)
{
    return "(0028,0002) US 3\n(0028,0004) CS [" + std::string(photometric) + "]\n(0028,0006) US 0\n(0028,0010) US " +
           std::to_string(rows) + "\n(0028,0011) US " + std::to_string(cols) +
           "\n(0028,0100) US 8\n(0028,0101) US 8\n(0028,0102) US 7\n(0028,0103) US 0\n";
}

} // namespace

// Y, Cb and Cr at and beyond the corners of the colour cube: the red, green and blue values
// that overshoot 0..255 are clamped, and every pixel equals DCMTK's conversion within its
// rounding (it centres the chroma at 127.5 and sums truncated table terms).
TEST(CDicomFileJudgedPixels, YbrFullOvershootIsClampedLikeDcmtk)
{
    TempDir dir;
    const int levels[] = {0, 20, 128, 230, 255};
    std::vector<unsigned char> samples;
    for (int y : levels)
        for (int cb : levels)
            for (int cr : levels)
                samples.insert(samples.end(), {static_cast<unsigned char>(y), static_cast<unsigned char>(cb),
                                               static_cast<unsigned char>(cr)});
    const int nColumns = 25, nRows = 5;
    const std::string path = MakeDicom(dir, "ybr", ColourLines(nRows, nColumns, "YBR_FULL"), samples, "OB");
    CDicomFile file;
    ASSERT_TRUE(file.ReadFile(CStringA(path.c_str()), true));
    ASSERT_NE(file.GetImage(0), nullptr);
    ASSERT_EQ(file.GetImage(0)->GetImageBitCount(), 24u);
    const std::vector<unsigned char> ours = Triples(*file.GetImage(0));
    const std::vector<unsigned char> theirs = Judged(dir, path, {}, samples.size());
    ASSERT_EQ(ours.size(), theirs.size());
    int nClampedLow = 0, nClampedHigh = 0;
    for (size_t i = 0; i < ours.size(); i++)
    {
        EXPECT_NEAR(ours[i], theirs[i], 2) << "pixel " << i / 3 << " sample " << i % 3;
        nClampedLow += theirs[i] == 0;
        nClampedHigh += theirs[i] == 255;
        if (theirs[i] == 0 || theirs[i] == 255)
        {
            EXPECT_EQ(ours[i], theirs[i]) << "clamped pixel " << i / 3 << " sample " << i % 3;
        }
    }
    // The fixture really overshoots on both sides.
    EXPECT_GT(nClampedLow, 10);
    EXPECT_GT(nClampedHigh, 10);
}

// A 16-bit image whose values span only a few steps is stretched over the whole byte range
// as DCMTK's minimum-maximum window maps it, unsigned and signed. DCMTK truncates where we
// round to the nearest byte, so a step that falls between two bytes may be one above its.
TEST(CDicomFileJudgedPixels, NarrowSixteenBitRangeStretchesLikeDcmtkMinMaxWindow)
{
    TempDir dir;
    struct
    {
        const char* name;
        int nPixelRep;
        int nLow;
        int nSteps;
    } cases[] = {
        {"seven_steps", 0, 1000, 7},
        {"three_steps", 0, 40000, 3},
        {"signed_across_zero", 1, -5, 9},
        {"seventeen_steps_at_the_top", 0, 65517, 17},
        {"thirteen_signed_negative", 1, -32768, 13},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<int> values;
        // Every step once a row, lowest and highest side by side.
        for (int i = 0; i < 3 * (c.nSteps + 1); i++)
        {
            const int j = i % (c.nSteps + 1);
            values.push_back(c.nLow + (j % 2 == 0 ? j / 2 : c.nSteps - j / 2));
        }
        const int nColumns = c.nSteps + 1, nRows = 3;
        const std::string path = MakeDicom(dir, c.name, GreyLines(nRows, nColumns, 16, 16, c.nPixelRep), Words(values));
        CDicomFile file;
        ASSERT_TRUE(file.ReadFile(CStringA(path.c_str()), true));
        const std::vector<unsigned char> ours = ConvertedFrame(file, false);
        const std::vector<unsigned char> theirs = Judged(dir, path, {"--min-max-window"}, values.size());
        ASSERT_EQ(ours.size(), 3 * theirs.size());
        for (size_t i = 0; i < theirs.size(); i++)
        {
            // Whether the step lands on a whole byte, in integers.
            const bool bWhole = (values[i] - c.nLow) * 255 % c.nSteps == 0;
            const bool bNearerUp = (values[i] - c.nLow) * 255 % c.nSteps * 2 >= c.nSteps;
            EXPECT_EQ(ours[3 * i], theirs[i] + (!bWhole && bNearerUp ? 1 : 0))
                << "pixel " << i << " value " << values[i];
            EXPECT_EQ(ours[3 * i + 1], ours[3 * i]);
            EXPECT_EQ(ours[3 * i + 2], ours[3 * i]);
        }
    }
}

// A palette of 65,536 entries with 16-bit indices across the whole table: indices from
// 32768 on are entries of the table's upper half, never negative numbers, whichever way the
// frame is widened to colour.
TEST(CDicomFileJudgedPixels, SixteenBitPaletteIndicesAbove32767DecodeToDcmtkRgb)
{
    TempDir dir;
    const uint32_t nEntries = 65536;
    std::vector<int> red, green, blue;
    for (uint32_t i = 0; i < nEntries; i++)
    {
        red.push_back(static_cast<int>(i));
        green.push_back(static_cast<int>(65535 - i));
        blue.push_back(static_cast<int>((i * 40503u) & 0xFFFF));
    }
    const char* names[] = {"red", "green", "blue"};
    const std::vector<int>* tables[] = {&red, &green, &blue};
    std::string lines = GreyLines(4, 16, 16, 16, 0, "PALETTE COLOR");
    for (int c = 0; c < 3; c++)
    {
        const std::string table = dir.File(std::string(names[c]) + ".lut");
        WriteBytes(table, Words(*tables[c]));
        char element[16];
        snprintf(element, sizeof(element), "(0028,%04x)", 0x1101 + c);
        lines += std::string(element) + " US 0\\0\\16\n";
        snprintf(element, sizeof(element), "(0028,%04x)", 0x1201 + c);
        lines += std::string(element) + " OW =" + table + "\n";
    }
    std::vector<int> indices;
    for (int i = 0; i < 64; i++)
        indices.push_back((i * 1031 + 32767 * (i & 1)) & 0xFFFF);
    indices[0] = 32768;
    indices[1] = 65535;
    indices[2] = 32767;
    const std::string path = MakeDicom(dir, "palette", lines, Words(indices));

    CDicomFile file;
    ASSERT_TRUE(file.ReadFile(CStringA(path.c_str()), true));
    const std::vector<unsigned char> theirs = Judged(dir, path, {}, 3 * indices.size());
    ASSERT_EQ(theirs.size(), 3 * indices.size());
    // The judge's own reading of the upper half: entry 65535 is red 255, green 0.
    EXPECT_EQ(theirs[3], 255);
    EXPECT_EQ(theirs[4], 0);
    for (bool b32 : {false, true})
    {
        SCOPED_TRACE(b32 ? "32-bit" : "24-bit");
        EXPECT_EQ(ConvertedFrame(file, b32), theirs);
    }
    std::unique_ptr<MCImage> display(file.Get24BitImage(0, false, false, 0));
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(Triples(*display), theirs) << "display copy";
}

// Palette tables that begin at a first mapped value other than 0: that value takes the first
// entry, values below it the first entry too and values past the last mapped one the last
// entry, for 8-bit and 16-bit pixels, as DCMTK maps them.
TEST(CDicomFileJudgedPixels, PalettesBeginAtTheirFirstMappedValueLikeDcmtk)
{
    TempDir dir;
    const int nEntries = 16;
    // Entries with equal high and low bytes, so that any reading of 16-bit entries agrees.
    std::vector<int> red, green, blue;
    for (int i = 0; i < nEntries; i++)
    {
        red.push_back(257 * (15 * i + 10));
        green.push_back(257 * (255 - 16 * i));
        blue.push_back(257 * ((i * 71 + 3) % 256));
    }
    const struct
    {
        const char* name;
        int bits;
        int first;
        std::vector<int> pixels;
    } cases[] = {
        {"8-bit, first 100", 8, 100, {0, 99, 100, 101, 107, 114, 115, 116, 200, 255, 100, 50}},
        {"16-bit, first 1000", 16, 1000, {0, 999, 1000, 1001, 1007, 1014, 1015, 1016, 40000, 65535, 1000, 500}},
    };
    const char* names[] = {"red", "green", "blue"};
    const std::vector<int>* tables[] = {&red, &green, &blue};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string lines = GreyLines(3, 4, c.bits, c.bits, 0, "PALETTE COLOR");
        for (int k = 0; k < 3; k++)
        {
            const std::string table = dir.File(std::string(names[k]) + ".lut");
            WriteBytes(table, Words(*tables[k]));
            char element[16];
            snprintf(element, sizeof(element), "(0028,%04x)", 0x1101 + k);
            lines +=
                std::string(element) + " US " + std::to_string(nEntries) + "\\" + std::to_string(c.first) + "\\16\n";
            snprintf(element, sizeof(element), "(0028,%04x)", 0x1201 + k);
            lines += std::string(element) + " OW =" + table + "\n";
        }
        std::vector<unsigned char> bytes;
        if (c.bits == 8)
            bytes.assign(c.pixels.begin(), c.pixels.end());
        else
            bytes = Words(c.pixels);
        const std::string path =
            MakeDicom(dir, c.bits == 8 ? "palette8" : "palette16", lines, bytes, c.bits == 8 ? "OB" : "OW");
        const std::vector<unsigned char> theirs = Judged(dir, path, {}, 3 * c.pixels.size());
        ASSERT_EQ(theirs.size(), 3 * c.pixels.size());
        // The judge's own reading: the first mapped value is the first entry, the one below it too.
        EXPECT_EQ(theirs[3 * 2], 10);
        EXPECT_EQ(theirs[3 * 1], 10);
        EXPECT_EQ(theirs[3 * 7], 15 * 15 + 10);

        CDicomFile file;
        ASSERT_TRUE(file.ReadFile(CStringA(path.c_str()), true));
        for (bool b32 : {false, true})
        {
            SCOPED_TRACE(b32 ? "32-bit" : "24-bit");
            EXPECT_EQ(ConvertedFrame(file, b32), theirs);
        }
        std::unique_ptr<MCImage> display(file.Get24BitImage(0, false, false, 0));
        ASSERT_NE(display, nullptr);
        EXPECT_EQ(Triples(*display), theirs) << "display copy";
    }
}
