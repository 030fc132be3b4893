#include "CDicomFileTestUtil.h"

using namespace dicomfile_test;

namespace
{

struct WindowCase
{
    const char* name;
    std::string extra;
    int bits, pixelRep;
    std::vector<int> pixels;
    int centre, width, minCentre, maxCentre, maxWidth; // the entry, stored units
    int shownCentre;                                   // GetWindowCenter, rescaled units
};

} // namespace

// Window values worked out from the header's window and from the pixel range.
TEST(CDicomFileWindow, EntriesFromHeaderAndPixelRange)
{
    const std::vector<WindowCase> cases = {
        {"byteRange", "", 8, 0, {10, 200}, 127, 256, 0, 510, 512, 127},
        {"twelveBit", "", 16, 0, {0, 4095}, 2047, 4096, 0, 8190, 8192, 2047},
        // Within the 12 stored bits: a larger word would be negative once sign-extended.
        {"signed", "", 16, 1, {-1000, 2000}, 500, 3001, -1000, 4000, 6002, 500},
        {"ct",
         "(0028,1050) DS [40]\n(0028,1051) DS [400]\n(0028,1052) DS [-1024]\n(0028,1053) DS [1]\n",
         16,
         0,
         {0, 4095},
         1064,
         400,
         0,
         8190,
         8192,
         40},
        {"ctHalfSlope",
         "(0028,1050) DS [40]\n(0028,1051) DS [400]\n(0028,1052) DS [-1024]\n(0028,1053) DS [0.5]\n",
         16,
         0,
         {0, 4095},
         2128,
         800,
         0,
         8190,
         8192,
         40},
        // A centre of 0 is a centre like any other, in modality units, converted once.
        {"zeroCentre", "(0028,1050) DS [0]\n(0028,1051) DS [100]\n", 16, 0, {0, 4095}, 0, 100, 0, 8190, 8192, 0},
        {"zeroCentreCt",
         "(0028,1050) DS [0]\n(0028,1051) DS [400]\n(0028,1052) DS [-1024]\n(0028,1053) DS [1]\n",
         16,
         0,
         {0, 4095},
         1024,
         400,
         0,
         8190,
         8192,
         0},
        {"zeroCentrePhaseMap",
         "(0028,1050) DS [0]\n(0028,1051) DS [8192]\n(0028,1052) DS [-4096]\n(0028,1053) DS [2]\n",
         16,
         0,
         {0, 4095},
         2048,
         4096,
         0,
         8190,
         8192,
         0},
        // A centre without a width is no window: the image is shown over its range.
        {"centreOnlyHalfSlope",
         "(0028,1050) DS [0]\n(0028,1052) DS [-1024]\n(0028,1053) DS [0.5]\n",
         16,
         0,
         {0, 4095},
         2047,
         4096,
         0,
         8190,
         8192,
         0},
    };
    TempDir dir;
    for (const WindowCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> stored;
        if (c.bits == 8)
            for (int v : c.pixels)
                stored.push_back(static_cast<unsigned char>(v));
        else
            stored = Words(c.pixels);
        std::string path =
            MakeDicom(dir, c.name, GreyLines(1, 2, c.bits, c.bits == 8 ? 8 : 12, c.pixelRep) + c.extra, stored, "OB");
        CDicomFile file;
        ASSERT_TRUE(file.ReadFile(CStringA(path.c_str()), true));
        ASSERT_FALSE(file.m_vDataWindow.empty());
        const auto& e = file.m_vDataWindow[0];
        EXPECT_EQ(e.nWindowCenter, c.centre);
        EXPECT_EQ(e.nDefWindowCenter, c.centre);
        EXPECT_EQ(e.nWindowWidth, c.width);
        EXPECT_EQ(e.nMinWindowCenter, c.minCentre);
        EXPECT_EQ(e.nMaxWindowCenter, c.maxCentre);
        EXPECT_EQ(e.nMinWindowWidth, 0);
        EXPECT_EQ(e.nMaxWindowWidth, c.maxWidth);
        EXPECT_EQ(file.GetWindowCenter(0), c.shownCentre);
        EXPECT_EQ(file.GetWindowWidth(0), c.width);
        EXPECT_EQ(file.GetWindowCenter(1), 0); // no entry for that frame
        ASSERT_NE(file.GetImage(0), nullptr);
        EXPECT_EQ(file.GetImage(0)->GetWindowCenter(), c.centre);
    }
}

TEST(CDicomFileWindow, ConversionsAndDeclaredRange)
{
    TempDir dir;
    std::string lines = GreyLines(1, 2, 16, 12, 0) +
                        "(0028,1052) DS [-1024]\n(0028,1053) DS [2]\n(0028,0106) OB ff\\ff\n(0028,0107) OB ff\\ff\n";
    CDicomFile file;
    ASSERT_TRUE(file.ReadFile(CStringA(MakeDicom(dir, "conv", lines, Words({0, 10})).c_str()), false));
    int c = 40, w = 400;
    file.GetTrueWindowValues(0, c, w);
    EXPECT_EQ(c, 532);
    EXPECT_EQ(w, 200);
    file.GetSlopedWindowValues(0, c, w);
    EXPECT_EQ(c, 40);
    EXPECT_EQ(w, 400);
    EXPECT_EQ(file.GetSlopedWindowCenter(0, 532), 40);
    EXPECT_EQ(file.GetSlopedWindowWidth(0, -200), 400);

    int v = 0;
    ASSERT_TRUE(file.GetLargestPixelValue(v));
    EXPECT_EQ(v, 65535);
    ASSERT_TRUE(file.GetSmallestPixelValue(v));
    EXPECT_EQ(v, -1);

    // Both limits 0: nothing changes.
    CDicomFile none;
    none.CreateWindowValues(0);
    EXPECT_TRUE(none.m_vDataWindow.empty());
    EXPECT_FALSE(none.GetLargestPixelValue(v));
}

// The range scan of 16-bit samples (vectors over the bulk, a plain loop over the tail) against a
// per-sample reference, for both signs, with and without a padding value, at every tail length.
TEST(CDicomFileWindow, ShortRangeScanMatchesPlainLoop)
{
    struct RangeCase
    {
        const char* name;
        int pixelRep;
        const char* padding; // the Pixel Padding Value element line, or ""
        int skip;            // the sample left out (none: outside the 16-bit range)
    };
    const std::vector<RangeCase> cases = {
        {"unsigned", 0, "", 65535},
        {"unsignedPadding", 0, "(0028,0120) US 0\n", 0},
        {"unsignedPaddingTop", 0, "(0028,0120) US 40000\n", 40000},
        {"signed", 1, "", 0x7FFFFFFF},
        {"signedPadding", 1, "(0028,0120) SS -2000\n", -2000},
        {"signedPaddingLowest", 1, "(0028,0120) SS -32768\n", -32768},
    };
    TempDir dir;
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    for (const RangeCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        CDicomFile file;
        const std::string path = MakeDicom(dir, c.name, GreyLines(1, 2, 16, 16, c.pixelRep) + c.padding, Words({0, 0}));
        ASSERT_TRUE(file.ReadFile(CStringA(path.c_str()), false));
        for (size_t n : {0, 1, 15, 16, 17, 31, 32, 33, 100, 1000})
            for (int fill = 0; fill < 4; fill++)
            {
                // Random words, words that are all skipped, extremes, or a run sprinkled with the skip value.
                std::vector<unsigned short> words(n);
                for (size_t i = 0; i < n; i++)
                {
                    const uint32_t r = next() >> 8;
                    words[i] = fill == 0   ? static_cast<unsigned short>(r)
                               : fill == 1 ? static_cast<unsigned short>(c.skip)
                               : fill == 2 ? static_cast<unsigned short>(i % 2 ? 0x8000 : 0x7FFF)
                                           : static_cast<unsigned short>(r % 3 ? c.skip : r % 5000);
                }
                int wantHigh = -268435455, wantLow = 268435455;
                for (unsigned short w : words)
                {
                    const int v = c.pixelRep ? static_cast<int16_t>(w) : w;
                    if (v == c.skip)
                        continue;
                    wantHigh = std::max(wantHigh, v);
                    wantLow = std::min(wantLow, v);
                }
                int high = 0, low = 0;
                bool bSigned = false;
                file.CalculateMinMaxValues(words.data(), 2 * n, high, low, bSigned);
                EXPECT_EQ(high, wantHigh) << n << " words, fill " << fill;
                EXPECT_EQ(low, wantLow) << n << " words, fill " << fill;
                EXPECT_EQ(bSigned, c.pixelRep == 1);
            }
    }
}
