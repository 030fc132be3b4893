/*
 * Checks DICOM RLE coding from single rows up to whole fragments. A fragment is a 64-byte
 * little-endian header, with the segment count and then the segment offsets, followed by one coded
 * segment per byte plane. The helpers turn a FrameSpec and its pixels into the planes the encoder
 * takes and the layout the decoder needs. The tests then compare exact bytes, patch headers, cut
 * data short and exchange streams with DCMTK's tools.
 */
#include "file/RleCodec.h"

#include "CodecTestTools.h"

#include <gtest/gtest.h>

using namespace codectest;

namespace
{

std::vector<uint8_t> EncodeRow(const std::vector<uint8_t>& row)
{
    std::vector<uint8_t> out;
    RleEncodeRow(row.data(), row.size(), out);
    return out;
}

// Neighbours always differ, so no replicate run can form: even positions hold values up to 198 and
// odd positions hold 206 to 254. Values do repeat further apart, which does not matter to the run
// coder.
std::vector<uint8_t> Distinct(size_t n)
{
    std::vector<uint8_t> row(n);
    for (size_t i = 0; i < n; i++)
        row[i] = static_cast<uint8_t>(i % 2 == 0 ? i % 200 : 255 - i % 50);
    return row;
}

// Control bytes of the runs of an encoded row.
std::vector<uint8_t> Controls(const std::vector<uint8_t>& encoded)
{
    std::vector<uint8_t> controls;
    for (size_t pos = 0; pos < encoded.size();)
    {
        // The control byte is signed. From 0 up it announces n + 1 literal bytes, so the step is n
        // + 2 with the control byte itself; a negative one is followed by a single byte to repeat.
        // For example 0x7D is 125: 126 literals and a step of 127.
        int8_t n = static_cast<int8_t>(encoded[pos]);
        controls.push_back(encoded[pos]);
        pos += n >= 0 ? static_cast<size_t>(n) + 2 : 2;
    }
    return controls;
}

RleFrameLayout Layout(const FrameSpec& spec, uint32_t planar)
{
    RleFrameLayout layout;
    layout.nBits = static_cast<uint32_t>(spec.nBits);
    layout.nSamples = static_cast<uint32_t>(spec.nSamples);
    layout.nPlanar = planar;
    // Widened before multiplying, so that the product is not formed in int.
    layout.nPixels = static_cast<uint64_t>(spec.nColumns) * spec.nRows;
    layout.nRawSize = layout.nPixels * spec.nSamples * (spec.nBits > 8 ? 2 : 1);
    return layout;
}

// Interleaved samples to three planes, as the encoders get colour frames.
std::vector<uint8_t> ToPlanes(const std::vector<uint8_t>& interleaved)
{
    // Pixels per plane, for 8-bit samples. With six bytes p is 2, and {1, 2, 3, 4, 5, 6} becomes
    // {1, 4, 2, 5, 3, 6}.
    size_t p = interleaved.size() / 3;
    std::vector<uint8_t> planes(interleaved.size());
    for (size_t k = 0; k < p; k++)
        for (size_t s = 0; s < 3; s++)
            planes[s * p + k] = interleaved[3 * k + s];
    return planes;
}

// Colour is taken as three 8-bit samples, whatever nBits says, and is split into planes first.
// Grey frames go in as they are, and a 16-bit one gives two segments, high bytes before low.
std::vector<uint8_t> EncodeFrame(const FrameSpec& spec, const std::vector<uint8_t>& pixels)
{
    if (spec.nSamples == 3)
    {
        // Must outlive the encoding below, because the plane descriptions are built from a pointer
        // into it.
        std::vector<uint8_t> planes = ToPlanes(pixels);
        return RleEncodeFragment(RleFramePlanes(planes.data(), spec.nColumns, spec.nRows, 24, 3 * spec.nColumns, true));
    }
    // Bits per pixel as stored, so the row length in bytes is nColumns * bpp / 8: 31 columns of 16
    // bits make 62.
    size_t bpp = spec.nBits > 8 ? 16 : 8;
    return RleEncodeFragment(
        RleFramePlanes(pixels.data(), spec.nColumns, spec.nRows, bpp, spec.nColumns * bpp / 8, false));
}

} // namespace

TEST(RleCodecTest, RowsAreCodedAsRunsThatStopAtTheRowEnd)
{
    struct Case
    {
        const char* name;
        std::vector<uint8_t> row;
        std::vector<uint8_t> expected; // whole output, or control bytes when bControls
        bool bControls;
    };
    std::vector<uint8_t> two(200, 9);
    // A replicate control byte is 1 minus the run length, as a signed byte. 200 equal bytes split
    // into 0x81 (-127, 128 copies) and 0xB9 (-71, 72 copies). The 300 distinct bytes come out as
    // literals of 126, 126 and 48, while 127 distinct ones fit in one literal, 0x7E.
    const std::vector<Case> cases = {
        {"replicate then single", {5, 5, 5, 7}, {0xFE, 5, 0x00, 7}, false},
        {"200 equal bytes", two, {0x81, 9, 0xB9, 9}, false},
        {"one byte", {42}, {0x00, 42}, false},
        {"300 distinct", Distinct(300), {0x7D, 0x7D, 0x2F}, true},
        {"127 distinct", Distinct(127), {0x7E}, true},
        {"literal then replicate", {1, 2, 3, 3}, {0x01, 1, 2, 0xFF, 3}, false},
        {"empty", {}, {}, false},
    };
    for (const Case& c : cases)
    {
        std::vector<uint8_t> out = EncodeRow(c.row);
        EXPECT_EQ(c.bControls ? Controls(out) : out, c.expected) << c.name;
        // Every row decodes back to itself.
        std::vector<uint8_t> back(c.row.size() + 1, 0xAA);
        std::vector<uint8_t> seg = out;
        uint64_t produced =
            RleDecodeSegment(seg.data(), seg.size(), 0, seg.size(), c.row.size(), back.data(), 0, 1, c.row.size());
        EXPECT_EQ(produced, c.row.size()) << c.name;
        // The extra byte gave even the empty row a real buffer to decode into; it is cut off so
        // that the comparison covers the row alone.
        back.resize(c.row.size());
        EXPECT_EQ(back, c.row) << c.name;
    }
}

TEST(RleCodecTest, TwoRowsOfOneValueAreTwoRuns)
{
    std::vector<uint8_t> frame(8, 3);
    // Two rows of four bytes. 0xFD is -3, four copies, and it appears once per row; a run carried
    // across the row end would be a single 0xF9, 3.
    std::vector<uint8_t> fragment = RleEncodeFragment({{frame.data(), 4, 2, 4, 1}});
    ASSERT_EQ(fragment.size(), 64u + 4u);
    EXPECT_EQ(std::vector<uint8_t>(fragment.begin() + 64, fragment.end()), (std::vector<uint8_t>{0xFD, 3, 0xFD, 3}));
}

TEST(RleCodecTest, DecoderSkipsNoOperationAndDropsOutputBeyondItsLimit)
{
    // 0x80 takes up one byte and has no data byte. If the decoder skipped two, it would lose 0xFD
    // and read 7 as the control byte of a literal.
    std::vector<uint8_t> seg = {0x80, 0xFD, 7, 0x01, 1, 2};
    std::vector<uint8_t> out(3, 0);
    // The result counts what the segment decodes to, 4 + 2 bytes, although out has room for three
    // and keeps just those.
    EXPECT_EQ(RleDecodeSegment(seg.data(), seg.size(), 0, seg.size(), 100, out.data(), 0, 1, out.size()), 6u);
    EXPECT_EQ(out, (std::vector<uint8_t>{7, 7, 7}));
}

TEST(RleCodecTest, SixteenBitHeaderNamesHighThenLowSegment)
{
    FrameSpec spec{5, 3, 16, 1};
    std::vector<uint8_t> pixels = MakeFrame(spec);
    std::vector<uint8_t> fragment = EncodeFrame(spec, pixels);
    RleHeader header;
    ASSERT_TRUE(RleReadHeader(fragment.data(), fragment.size(), header));
    EXPECT_EQ(header.nSegments, 2u);
    EXPECT_EQ(header.nOffsets[0], 64u);
    std::vector<uint8_t> high;
    // Samples are little-endian, so the high bytes sit at the odd positions.
    for (size_t k = 1; k < pixels.size(); k += 2)
        high.push_back(pixels[k]);
    // RleEncodeRow appends, so coding row after row into one vector rebuilds the whole first
    // segment, and its size tells where the second must start.
    std::vector<uint8_t> highCoded;
    for (int y = 0; y < spec.nRows; y++)
        RleEncodeRow(high.data() + y * spec.nColumns, spec.nColumns, highCoded);
    EXPECT_EQ(header.nOffsets[1], 64u + highCoded.size());
    for (uint32_t i = 2; i < kRleMaxSegments; i++)
        EXPECT_EQ(header.nOffsets[i], 0u);
}

TEST(RleCodecTest, ThreeSampleFragmentWithoutThirdOffsetIsOneSegment)
{
    std::vector<uint8_t> raw = {1, 2, 3, 4, 5, 6};
    // Two RGB pixels passed as one plane of six bytes. The header then names one segment, and the
    // decoder has to take the interleaved samples from it instead of looking for three planes.
    std::vector<uint8_t> fragment = RleEncodeFragment({{raw.data(), 6, 1, 6, 1}});
    RleFrameLayout layout = Layout({2, 1, 8, 3}, 0);
    std::vector<uint8_t> out(6, 0);
    ASSERT_TRUE(RleDecodeFragment(fragment.data(), fragment.size(), layout, out.data()));
    EXPECT_EQ(out, raw);
}

TEST(RleCodecTest, DamagedFragmentsFailOrStayInsideTheirBuffers)
{
    FrameSpec grey{16, 8, 8, 1};
    FrameSpec deep{16, 8, 16, 1};
    FrameSpec colour{16, 8, 8, 3};
    std::vector<uint8_t> good8 = EncodeFrame(grey, MakeFrame(grey));
    std::vector<uint8_t> good16 = EncodeFrame(deep, MakeFrame(deep));
    std::vector<uint8_t> goodRgb = EncodeFrame(colour, MakeFrame(colour));
    // Overwrites a little-endian 32-bit header field in a copy, leaving the good fragment as it
    // was. The count is at byte 0 and the offsets follow from byte 4, so 12 is the third offset.
    // Needs at + 4 bytes in f.
    auto patched = [](std::vector<uint8_t> f, size_t at, uint32_t v)
    {
        f[at] = static_cast<uint8_t>(v);
        f[at + 1] = static_cast<uint8_t>(v >> 8);
        f[at + 2] = static_cast<uint8_t>(v >> 16);
        f[at + 3] = static_cast<uint8_t>(v >> 24);
        return f;
    };
    struct Case
    {
        const char* name;
        FrameSpec spec;
        std::vector<uint8_t> fragment;
        // False where the header cannot be used; true where the header is whole and just coded
        // data is missing, as in the 8-bit case cut to 70 bytes, 6 past the header.
        bool bDecodes;
    };
    const std::vector<Case> cases = {
        {"shorter than header", grey, std::vector<uint8_t>(good8.begin(), good8.begin() + 40), false},
        {"no segments", grey, patched(good8, 0, 0), false},
        {"16 segments", grey, patched(good8, 0, 16), false},
        {"offset past end", grey, patched(good8, 4, 0xFFFFFF00u), false},
        {"offset inside header", grey, patched(good8, 4, 8), false},
        {"16-bit with one segment", deep, patched(good16, 0, 1), false},
        {"16-bit second offset before first", deep, patched(good16, 8, 10), false},
        {"16-bit second offset past end", deep, patched(good16, 8, 0x7FFFFFFF), false},
        {"colour offset past end", colour, patched(goodRgb, 12, 0xFFFFFFF0u), false},
        {"truncated 8-bit", grey, std::vector<uint8_t>(good8.begin(), good8.begin() + 70), true},
        {"truncated 16-bit", deep, std::vector<uint8_t>(good16.begin(), good16.end() - 30), true},
        {"truncated colour", colour, std::vector<uint8_t>(goodRgb.begin(), goodRgb.end() - 50), true},
    };
    for (const Case& c : cases)
    {
        for (uint32_t planar : {0u, 1u})
        {
            RleFrameLayout layout = Layout(c.spec, planar);
            // Exactly sized heap copies so that the sanitizer sees any overrun.
            std::vector<uint8_t> fragment = c.fragment;
            std::unique_ptr<uint8_t[]> raw(new uint8_t[layout.nRawSize]());
            EXPECT_EQ(RleDecodeFragment(fragment.data(), fragment.size(), layout, raw.get()), c.bDecodes) << c.name;
        }
    }
}

TEST(RleCodecTest, RunsLongerThanTheFrameAreDropped)
{
    // One replicate run of 128 for a frame of 10 bytes, and a literal over the end.
    std::vector<uint8_t> fragment(64, 0);
    fragment[0] = 1;
    fragment[4] = 64;
    // 0x81 repeats 5 for 128 bytes, of which the frame takes 10. 0x7F then announces 128 literals
    // with two present, so neither the output nor the input may be overrun.
    fragment.insert(fragment.end(), {0x81, 5, 0x7F, 1, 2});
    RleFrameLayout layout = Layout({5, 2, 8, 1}, 0);
    std::unique_ptr<uint8_t[]> raw(new uint8_t[layout.nRawSize]());
    ASSERT_TRUE(RleDecodeFragment(fragment.data(), fragment.size(), layout, raw.get()));
    for (size_t i = 0; i < layout.nRawSize; i++)
        EXPECT_EQ(raw[i], 5);
}

class RleJudge : public ::testing::TestWithParam<FrameSpec>
{
};

// dcmcrle's streams decode here, as interleaved and as planar samples; ours decode in dcmdrle;
// both to the original pixels. Long rows hold runs past 128 bytes; a single pixel is a frame.
TEST_P(RleJudge, DcmtkAgreesInBothDirections)
{
    const FrameSpec spec = GetParam();
    TempDir dir;
    std::vector<uint8_t> pixels = MakeFrame(spec, 7);
    const std::vector<uint8_t> ours = EncodeFrame(spec, pixels);
    ASSERT_FALSE(ours.empty());
    // An encapsulated DICOM fragment must have an even length, which the odd-sized frames put to
    // the test.
    EXPECT_EQ(ours.size() % 2, 0u);
    std::vector<uint8_t> theirs = JudgeBothWays(
        dir, {{LUMORA_TOOL_DCMCRLE}, {LUMORA_TOOL_DCMDRLE}, "1.2.840.10008.1.2.5", "RGB"}, spec, pixels, ours);
    ASSERT_FALSE(theirs.empty());
    for (uint32_t planar : {0u, 1u})
    {
        // With one sample per pixel there are no planes to separate, and ToPlanes handles three
        // samples only.
        if (planar == 1 && spec.nSamples == 1)
            continue;
        RleFrameLayout layout = Layout(spec, planar);
        std::vector<uint8_t> raw(layout.nRawSize, 0);
        ASSERT_TRUE(RleDecodeFragment(theirs.data(), theirs.size(), layout, raw.data())) << "planar " << planar;
        EXPECT_EQ(raw, planar == 1 ? ToPlanes(pixels) : pixels) << "planar " << planar;
    }
}

// The 16-bit layout covers two segments and the colour one three; the other layouts have one.
INSTANTIATE_TEST_SUITE_P(Layouts, RleJudge,
                         ::testing::Values(FrameSpec{33, 21, 8, 1}, FrameSpec{31, 17, 16, 1}, FrameSpec{19, 11, 8, 3},
                                           FrameSpec{300, 4, 8, 1}, FrameSpec{1, 1, 8, 1}));

// A 16-bit frame whose low-byte segment is cut short leaves zeros in the bytes it no longer
// reaches, whatever the buffer held before; what it does reach is the frame's own.
TEST(RleCodecTest, CutSixteenBitSegmentLeavesZerosNotOldBytes)
{
    const FrameSpec deep{40, 20, 16, 1};
    const std::vector<uint8_t> pixels = MakeFrame(deep, 5);
    const std::vector<uint8_t> whole = EncodeFrame(deep, pixels);
    ASSERT_GT(whole.size(), 200u);
    // The low-byte segment comes last, so the cut falls on its end.
    std::vector<uint8_t> fragment(whole.begin(), whole.end() - 100);
    const RleFrameLayout layout = Layout(deep, 0);
    ASSERT_EQ(layout.nRawSize, pixels.size());
    // Filled with a value other than zero, so that bytes the decoder leaves untouched show up
    // instead of passing as cleared.
    std::vector<uint8_t> raw(pixels.size(), 0xAB);
    ASSERT_TRUE(RleDecodeFragment(fragment.data(), fragment.size(), layout, raw.data()));
    size_t nZeroLow = 0;
    for (size_t i = 0; i < raw.size(); i++)
    {
        EXPECT_TRUE(raw[i] == pixels[i] || raw[i] == 0) << "byte " << i;
        // Counts low bytes that are zero here but not in the frame, the ones that were really
        // lost.
        nZeroLow += i % 2 == 0 && raw[i] == 0 && pixels[i] != 0;
    }
    // Without a lost byte the loop above would pass while proving nothing about the cut.
    EXPECT_GT(nZeroLow, 0u);
    // The high bytes come from the first segment, which is whole.
    for (size_t i = 1; i < raw.size(); i += 2)
        EXPECT_EQ(raw[i], pixels[i]) << "byte " << i;
}
