// The word-to-byte map in every form it chooses (single-precision line, fixed-point line,
// table), split over the cores and with tails of every length, against a plain per-pixel
// evaluation of the window it was built from; and the vector range scan against a plain scan.
#include "image/MCWordToByteMap.h"

#include "Dispatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <random>
#include <vector>

namespace
{

// A window over rescaled values: the value is v * slope + intercept, the byte rises from 0 at
// the window's low end to 255 at its high end, truncated.
struct WindowCase
{
    bool bSigned;
    double slope, intercept, center, width;
};

int ReferenceByte(const WindowCase& c, int v)
{
    const double m = v * c.slope + c.intercept;
    const double t = ((m - (c.center - 0.5)) / (c.width - 1) + 0.5) * 255.0;
    if (!(t > 0))
        return 0;
    return t >= 255 ? 255 : static_cast<int>(t);
}

int SampleOf(uint16_t w, bool bSigned)
{
    return bSigned ? static_cast<int16_t>(w) : w;
}

MCWordToByteMap MapOf(const WindowCase& c)
{
    MCWordToByteMap map;
    map.Table().resize(65536);
    for (uint32_t w = 0; w < 65536; ++w)
        map.Table()[w] = static_cast<unsigned char>(ReferenceByte(c, SampleOf(static_cast<uint16_t>(w), c.bSigned)));
    const double a = c.slope * 255.0 / (c.width - 1);
    map.Fit(c.bSigned, a, ((c.intercept - (c.center - 0.5)) / (c.width - 1) + 0.5) * 255.0);
    return map;
}

const WindowCase kCases[] = {
    // CT through common windows, stored unsigned with an intercept and stored signed.
    {false, 1, -1024, 40, 400},
    {false, 1, -1024, -600, 1500},
    {true, 1, 0, 40, 80},
    {true, 1, 0, 300, 2000},
    // Fine and coarse slopes, odd and even widths, twelve bits full range.
    {false, 0.5, 0, 1024, 800},
    {false, 2.5, -100, 500, 1001},
    {true, 0.25, 10, -20, 64},
    {false, 1, 0, 2048, 4096},
    {false, 1, 0, 2047.5, 4095},
    // Wide windows over all sixteen bits, a window of two values and a step.
    {false, 1, 0, 32768, 65536},
    {true, 1, 0, 0, 65535},
    {true, 1, 0, 0, 70000},
    {false, 1, 0, 100, 2},
    {true, 1, 0, 7, 1},
    // Windows wholly outside the values: one byte everywhere.
    {false, 1, 0, -5000, 10},
    {true, 1, 0, 100000, 50},
    // Wide windows over fine slopes, where single precision is too coarse for some words.
    {false, 0.75, 930, -30, 20900},
    {true, 0.1, 301, 5949, 13658},
    // A falling slope (inverted display) and a very steep one.
    {false, -1, 4095, 2048, 4096},
    {true, 40, 0, 0, 256},
};

} // namespace

TEST(MCWordToByteMapTest, EveryFormEqualsThePlainWindowPixelForPixel)
{
    std::mt19937 random(20261215);
    // Small counts cover every tail length of the widest vector; the large ones are split over
    // the cores, two with ragged ends (one a few pixels past a whole share of lines).
    const size_t counts[] = {1,
                             7,
                             15,
                             16,
                             17,
                             31,
                             33,
                             63,
                             64,
                             65,
                             127,
                             1000,
                             (size_t(1) << 20) + 3,
                             (size_t(1) << 20) + 37,
                             size_t(1) << 21};
    // Random words for each count, shifted by one byte so that the words start unaligned.
    std::vector<std::vector<unsigned char>> wordsOfCount;
    for (size_t n : counts)
    {
        std::vector<unsigned char> words(2 * n + 1);
        for (unsigned char& b : words)
            b = static_cast<unsigned char>(random());
        wordsOfCount.push_back(std::move(words));
    }
    bool bFloatSeen = false, bFixedSeen = false, bTableSeen = false;
    for (const WindowCase& c : kCases)
    {
        const MCWordToByteMap map = MapOf(c);
        (map.UsesFloatLine() ? bFloatSeen : map.UsesLine() ? bFixedSeen : bTableSeen) = true;
        // The plain window of every word, evaluated once per window rather than once per pixel
        // (the tests' own code runs unoptimised).
        std::vector<unsigned char> reference(65536);
        for (uint32_t w = 0; w < 65536; ++w)
            reference[w] = static_cast<unsigned char>(ReferenceByte(c, SampleOf(static_cast<uint16_t>(w), c.bSigned)));
        // Every vector width this processor has, as smaller processors run the loops.
        for (unsigned nBits : {128u, 256u, 512u})
            for (size_t k = 0; k < std::size(counts); ++k)
            {
                const size_t n = counts[k];
                const std::vector<unsigned char>& words = wordsOfCount[k];
                MCWordToByteMap::SetWidestVector(nBits);
                SCOPED_TRACE(testing::Message() << nBits << "-bit vectors, " << (c.bSigned ? "signed" : "unsigned")
                                                << " slope " << c.slope << " intercept " << c.intercept << " window "
                                                << c.center << "/" << c.width << ", " << n << " samples");
                // The bytes go one past an aligned start, between two guard bytes.
                std::vector<unsigned char> out(n + 2, 0xA5);
                map.Apply(words.data() + 1, out.data() + 1, n);
                size_t nWrong = 0, nFirst = 0;
                for (size_t i = 0; i < n; ++i)
                {
                    uint16_t w;
                    std::memcpy(&w, words.data() + 1 + 2 * i, 2);
                    if (out[i + 1] != reference[w] && nWrong++ == 0)
                        nFirst = i;
                }
                EXPECT_EQ(nWrong, 0u) << "first at sample " << nFirst;
                EXPECT_EQ(out[0], 0xA5) << "written before the start";
                EXPECT_EQ(out[n + 1], 0xA5) << "written past the end";
            }
    }
    MCWordToByteMap::SetWidestVector(0);
    // The cases reach every form, so that each is judged.
    EXPECT_TRUE(bFloatSeen);
    EXPECT_TRUE(bFixedSeen);
    EXPECT_TRUE(bTableSeen);
}

TEST(MCWordToByteMapTest, EveryWordOnOneAndOnManyCores)
{
    // All 65,536 words in a frame large enough to be split, on the pool as sized.
    std::vector<unsigned char> words(2 * 65536 * 32);
    for (size_t i = 0; i < words.size() / 2; ++i)
    {
        const uint16_t w = static_cast<uint16_t>(i * 40503u);
        std::memcpy(words.data() + 2 * i, &w, 2);
    }
    for (const WindowCase& c : kCases)
    {
        const MCWordToByteMap map = MapOf(c);
        std::vector<unsigned char> expected(words.size() / 2);
        for (size_t i = 0; i < expected.size(); ++i)
        {
            uint16_t w;
            std::memcpy(&w, words.data() + 2 * i, 2);
            expected[i] = map.Table()[w];
        }
        for (size_t nWorkers : {size_t(1), size_t(4)})
        {
            Dispatch::SetWorkerCount(nWorkers);
            SCOPED_TRACE(testing::Message() << nWorkers << " workers, window " << c.center << "/" << c.width);
            std::vector<unsigned char> out(expected.size());
            map.Apply(words.data(), out.data(), out.size());
            EXPECT_EQ(out, expected);
        }
    }
    Dispatch::SetWorkerCount(0);
}

TEST(MCWordToByteMapTest, SignedRangeEqualsAPlainScan)
{
    std::mt19937 random(7);
    int nMin = 1, nMax = -1;
    EXPECT_FALSE(MCWordToByteMap::SignedRange(nullptr, 10, nMin, nMax));
    const size_t counts[] = {1, 2, 17, 33, 1000, (size_t(1) << 20) + 3};
    for (size_t n : counts)
        for (int spread : {1, 4096, 65536})
        {
            SCOPED_TRACE(testing::Message() << n << " samples, spread " << spread);
            std::vector<unsigned char> words(2 * n + 1);
            int expectedMin = INT16_MAX, expectedMax = INT16_MIN;
            for (size_t i = 0; i < n; ++i)
            {
                const int16_t v = static_cast<int16_t>(static_cast<int>(random() % spread) - spread / 2);
                std::memcpy(words.data() + 1 + 2 * i, &v, 2);
                expectedMin = std::min<int>(expectedMin, v);
                expectedMax = std::max<int>(expectedMax, v);
            }
            ASSERT_TRUE(MCWordToByteMap::SignedRange(words.data() + 1, n, nMin, nMax));
            EXPECT_EQ(nMin, expectedMin);
            EXPECT_EQ(nMax, expectedMax);
            // The same range while the words go through a map, in each of its forms.
            for (const WindowCase& c : {kCases[2], kCases[7], kCases[17]})
            {
                const MCWordToByteMap map = MapOf(c);
                std::vector<unsigned char> out(n), expected(n);
                map.Apply(words.data() + 1, expected.data(), n);
                nMin = nMax = 0;
                ASSERT_TRUE(map.ApplyFindingRange(words.data() + 1, out.data(), n, nMin, nMax));
                EXPECT_EQ(nMin, expectedMin);
                EXPECT_EQ(nMax, expectedMax);
                EXPECT_EQ(out, expected);
            }
        }
}
