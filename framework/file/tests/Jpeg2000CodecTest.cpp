/*
 * Tests the JPEG 2000 codec at three levels: the memory stream callbacks alone, round trips
 * through our own encoder and decoder, and exchange of files with the OpenJPEG tools and gdcmconv.
 * A FrameSpec describes each frame; Encode and Decode turn it into the codec's arguments, and
 * ToNetpbm and FromNetpbm carry the same pixels to and from the tools. Decode gives an empty
 * vector when the codec returns null, so a failed decode shows up as a mismatch with the expected
 * pixels.
 */
#include "file/Jpeg2000Codec.h"

#include "CodecTestTools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

using namespace codectest;

namespace
{

// J2kDecodeFragment's buffer is released with std::free here; the default deleter of unique_ptr
// would use delete instead.
struct FreeDeleter
{
    void operator()(uint8_t* p) const { std::free(p); }
};
using RawFrame = std::unique_ptr<uint8_t, FreeDeleter>;

J2kFrameLayout Layout(const FrameSpec& spec)
{
    J2kFrameLayout layout;
    layout.nColumns = static_cast<uint32_t>(spec.nColumns);
    layout.nRows = static_cast<uint32_t>(spec.nRows);
    layout.nBits = static_cast<uint32_t>(spec.nBits);
    layout.nSamples = static_cast<uint32_t>(spec.nSamples);
    // Widening the first factor makes the whole product 64-bit. Samples above 8 bits take two
    // bytes, so 31 x 17 at 16 bits with one sample gives 31 * 17 * 1 * 2 = 1054.
    layout.nRawSize = static_cast<uint64_t>(spec.nColumns) * spec.nRows * spec.nSamples * (spec.nBits > 8 ? 2 : 1);
    return layout;
}

// The lossless checks pass a rate of 0. The last argument is the output capacity, with 4096 bytes
// on top of twice the pixels so that headers fit even for tiny frames: a single 8-bit pixel gets
// 4098 bytes.
std::vector<uint8_t> Encode(const FrameSpec& spec, const std::vector<uint8_t>& pixels, float fRate = 0)
{
    return J2kEncodeFrame(pixels.data(), static_cast<uint32_t>(spec.nColumns), static_cast<uint32_t>(spec.nRows),
                          spec.nSamples, spec.nBits > 8 ? 16 : 8, false, fRate, pixels.size() * 2 + 4096);
}

std::vector<uint8_t> Decode(const std::vector<uint8_t>& stream, const FrameSpec& spec, uint32_t* pFormat = nullptr)
{
    J2kFrameLayout layout = Layout(spec);
    RawFrame raw(J2kDecodeFragment(stream.data(), stream.size(), layout, pFormat));
    if (!raw)
        return {};
    // The length comes from the layout, so the decoder's buffer must hold at least nRawSize bytes.
    return std::vector<uint8_t>(raw.get(), raw.get() + layout.nRawSize);
}

// PGM or PPM with big-endian 16-bit samples, as opj_compress reads and opj_decompress writes.
std::vector<uint8_t> ToNetpbm(const FrameSpec& spec, const std::vector<uint8_t>& pixels)
{
    // A maximum above 255 is what tells a Netpbm reader that samples take two bytes. Pixels of a
    // spec above 8 bits must stay within 4095 to be valid in this file.
    std::string head = std::string(spec.nSamples == 3 ? "P6" : "P5") + "\n" + std::to_string(spec.nColumns) + " " +
                       std::to_string(spec.nRows) + "\n" + (spec.nBits > 8 ? "4095" : "255") + "\n";
    std::vector<uint8_t> out(head.begin(), head.end());
    // Our samples are little-endian, so the second byte of each pair goes out first: BC 0A becomes
    // 0A BC.
    for (size_t i = 0; i<pixels.size(); i += spec.nBits> 8 ? 2 : 1)
    {
        if (spec.nBits > 8)
            out.push_back(pixels[i + 1]);
        out.push_back(pixels[i]);
    }
    return out;
}

// Takes the raster from the end of the file, so the header needs no parsing, whatever its length.
// This holds as long as nothing follows the raster; a file shorter than the raster gives an empty
// result.
std::vector<uint8_t> FromNetpbm(const FrameSpec& spec, const std::vector<uint8_t>& file)
{
    const size_t bytes = static_cast<size_t>(spec.nColumns) * spec.nRows * spec.nSamples * (spec.nBits > 8 ? 2 : 1);
    if (file.size() < bytes)
        return {};
    std::vector<uint8_t> out(file.end() - static_cast<std::ptrdiff_t>(bytes), file.end());
    if (spec.nBits > 8)
        for (size_t i = 0; i < out.size(); i += 2)
            std::swap(out[i], out[i + 1]);
    return out;
}

} // namespace

TEST(Jpeg2000CodecTest, MemoryStreamReadsWritesSkipsAndSeeksInsideItsBuffer)
{
    uint8_t data[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    uint8_t buf[16] = {};
    opj_memory_stream record;
    record.pData = data;
    record.dataSize = sizeof(data);
    // Each call continues from the offset the last one left: reading 4 and skipping 3 leads to
    // offset 7, where only the bytes 7, 8 and 9 remain for the read of 16.
    EXPECT_EQ(opj_memory_stream_read(buf, 4, &record), 4u);
    EXPECT_EQ(opj_memory_stream_skip(3, &record), 3);
    EXPECT_EQ(opj_memory_stream_read(buf, 16, &record), 3u) << "short read near the end";
    EXPECT_EQ(buf[0], 7);
    EXPECT_EQ(opj_memory_stream_read(buf, 1, &record), static_cast<size_t>(-1));
    EXPECT_EQ(opj_memory_stream_skip(5, &record), 0) << "skip at the end";
    EXPECT_EQ(opj_memory_stream_skip(-1, &record), -1);
    // Offset 10, just past the last byte, is a valid position; 11 and -1 are refused and must
    // leave the offset where it was.
    EXPECT_TRUE(opj_memory_stream_seek(10, &record));
    EXPECT_FALSE(opj_memory_stream_seek(11, &record));
    EXPECT_FALSE(opj_memory_stream_seek(-1, &record));
    EXPECT_EQ(record.offset, 10u);
    ASSERT_TRUE(opj_memory_stream_seek(8, &record));
    uint8_t src[4] = {0xA, 0xB, 0xC, 0xD};
    // Two bytes are left from offset 8, so 0xA and 0xB land in data[8] and data[9] and the rest is
    // dropped. With no room at all, the next write reports -1 instead of 0.
    EXPECT_EQ(opj_memory_stream_write(src, 4, &record), 2u) << "write cut at the capacity";
    EXPECT_EQ(opj_memory_stream_write(src, 1, &record), static_cast<size_t>(-1));
    EXPECT_EQ(data[9], 0xB);
}

TEST(Jpeg2000CodecTest, ResolutionLevelsFollowTheSmallerSide)
{
    // The results match one level plus one for each halving of the smaller side down to 1: 20, 10,
    // 5, 2, 1 makes five, and 40 x 10 counts from 10 and makes four. 512 would make ten by that
    // count, so 6 acts as a ceiling.
    EXPECT_EQ(J2kResolutions(20, 20), 5);
    EXPECT_EQ(J2kResolutions(1, 1), 1);
    EXPECT_EQ(J2kResolutions(40, 10), 4);
    EXPECT_EQ(J2kResolutions(512, 512), 6);
}

TEST(Jpeg2000CodecTest, LargeFramesDecodeAlikeOnOpenJpegsThreadsAndSideBySide)
{
    // Large enough for OpenJPEG's own threads; side by side with other frames it keeps to one.
    for (const FrameSpec& spec : {FrameSpec{768, 700, 16, 1}, FrameSpec{600, 520, 8, 3}})
    {
        std::vector<uint8_t> pixels = MakeFrame(spec, 9);
        std::vector<uint8_t> stream = Encode(spec, pixels);
        EXPECT_EQ(Decode(stream, spec), pixels);
        // Lives until the end of the loop body, so the decode above runs without it, the one below
        // runs with it, and the next frame starts without it again.
        J2kSideBySideFrames sideBySide;
        EXPECT_EQ(Decode(stream, spec), pixels);
    }
}

TEST(Jpeg2000CodecTest, SignedWordsKeepTheirTwosComplement)
{
    std::vector<uint8_t> words = {0x30, 0xF8, 0xFF, 0xFF, 0x00, 0x80, 0xFF, 0x7F}; // -2000, -1, -32768, 32767
    // The sign flag goes to the encoder alone, and Layout sets nothing about signs. The two
    // extreme values would reveal a level shift or a clamp applied on only one side.
    std::vector<uint8_t> stream = J2kEncodeFrame(words.data(), 2, 2, 1, 16, true, 0, 4096);
    EXPECT_EQ(Decode(stream, {2, 2, 16, 1}), words);
}

TEST(Jpeg2000CodecTest, LargerImagesAreCroppedSmallerOnesFillTheirPart)
{
    FrameSpec big{16, 16, 8, 1};
    std::vector<uint8_t> pixels = MakeFrame(big, 6);
    std::vector<uint8_t> stream = Encode(big, pixels);
    // The crop keeps the top left corner and packs its rows closer: the pixel at x, y moves from y
    // * 16 + x to y * 8 + x.
    std::vector<uint8_t> cropped = Decode(stream, {8, 4, 8, 1});
    ASSERT_EQ(cropped.size(), 32u);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 8; x++)
            EXPECT_EQ(cropped[y * 8 + x], pixels[y * 16 + x]);
    // The 16 x 16 picture sits in the top left of 20 x 18, so its last pixel moves from index 255
    // to 15 * 20 + 15 = 315. Index 359 lies outside the picture and must be zero.
    std::vector<uint8_t> padded = Decode(stream, {20, 18, 8, 1});
    ASSERT_EQ(padded.size(), 360u);
    EXPECT_EQ(padded[15 * 20 + 15], pixels[15 * 16 + 15]);
    EXPECT_EQ(padded[17 * 20 + 19], 0);
}

TEST(Jpeg2000CodecTest, DamagedOrTooLongStreamsFail)
{
    FrameSpec spec{32, 32, 8, 1};
    std::vector<uint8_t> pixels = MakeFrame(spec, 8);
    std::vector<uint8_t> stream = Encode(spec, pixels);
    // The 40-byte prefix taken below needs a stream at least that long, and must be a real cut of
    // it.
    ASSERT_GT(stream.size(), 100u);
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> cases = {
        {"noise", std::vector<uint8_t>(300, 0x5A)},
        {"main header only", std::vector<uint8_t>(stream.begin(), stream.begin() + 40)},
        {"one byte", std::vector<uint8_t>(1, 0xFF)},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(Decode(c.second, spec).empty()) << c.first;
    // Noise never fits into a buffer of its own size without slack.
    FrameSpec noisy{16, 16, 8, 1};
    std::vector<uint8_t> noise(256);
    for (size_t i = 0; i < noise.size(); i++)
        noise[i] = static_cast<uint8_t>(i * 97 + (i >> 3) * 13);
    // A capacity of 64 for 256 bytes of noise has to give an empty result, not a cut stream.
    // Encode allows 256 * 2 + 4096 = 4608 for the same pixels, which shows that the capacity alone
    // caused the failure.
    EXPECT_TRUE(J2kEncodeFrame(noise.data(), 16, 16, 1, 8, false, 0, 64).empty());
    EXPECT_FALSE(Encode(noisy, noise).empty());
}

class Jpeg2000Judge : public ::testing::TestWithParam<FrameSpec>
{
};

// opj_compress writes JP2 files and raw codestreams that decode here; ours, raw codestreams,
// decode in opj_decompress, lossless exactly and at ratio 4 close on the smooth part of the
// frame; gdcmconv's files decode here and our files decode in gdcmconv.
TEST_P(Jpeg2000Judge, OpenJpegToolsAndGdcmAgree)
{
    const FrameSpec spec = GetParam();
    TempDir dir;
    std::vector<uint8_t> pixels = MakeFrame(spec, 11);
    const char* ext = spec.nSamples == 3 ? ".ppm" : ".pgm";
    std::string image = dir / (std::string("in") + ext);
    WriteBytes(image, ToNetpbm(spec, pixels));
    std::string log;
    // A frame smaller than 8 pixels a side has room for one resolution only.
    const std::string levels = std::min(spec.nColumns, spec.nRows) < 8 ? "1" : "3";
    for (const char* container : {".jp2", ".j2k"})
    {
        std::string out = dir / (std::string("tool") + container);
        ASSERT_EQ(RunTool({LUMORA_TOOL_OPJ_COMPRESS, "-n", levels, "-i", image, "-o", out}, &log), 0) << log;
        // 99 matches neither expected value, so a decoder that leaves the format unset is caught.
        uint32_t format = 99;
        EXPECT_EQ(Decode(ReadBytes(out), spec, &format), pixels) << container;
        EXPECT_EQ(format, std::string(container) == ".jp2" ? 2u : 0u);
    }
    const std::vector<uint8_t> lossless = Encode(spec, pixels);
    // Uses EXPECT because a fatal ASSERT returns without a value, which a lambda returning pixels
    // cannot do.
    const auto judged = [&](const std::vector<uint8_t>& stream, const char* name)
    {
        // opj_decompress takes a file named .j2k for a raw codestream only.
        std::string ours = dir / (std::string(name) + ".j2k");
        WriteBytes(ours, stream);
        std::string back = dir / (std::string(name) + ext);
        EXPECT_EQ(RunTool({LUMORA_TOOL_OPJ_DECOMPRESS, "-i", ours, "-o", back}, &log), 0) << name << ": " << log;
        return FromNetpbm(spec, ReadBytes(back));
    };
    EXPECT_EQ(judged(lossless, "ours"), pixels);
    // Ratio 4 on a frame of 20 rows or more, whose smooth half outweighs its edges.
    if (spec.nBits == 8 && spec.nRows >= 20)
    {
        const std::vector<uint8_t> lossyStream = Encode(spec, pixels, 4);
        EXPECT_LT(lossyStream.size(), lossless.size());
        const std::vector<uint8_t> lossy = judged(lossyStream, "lossy");
        ASSERT_EQ(lossy.size(), pixels.size());
        // Counts the samples of the upper half of the rows: 32 x 20 with three samples gives 32 *
        // 3 * 10 = 960. Their mean absolute error must stay below 12 levels.
        const size_t smooth = static_cast<size_t>(spec.nColumns) * spec.nSamples * (spec.nRows / 2);
        double sum = 0;
        for (size_t i = 0; i < smooth; i++)
            sum += std::abs(int(lossy[i]) - int(pixels[i]));
        EXPECT_LT(sum / static_cast<double>(smooth), 12.0);
    }

    // The transfer syntax is the one for lossless JPEG 2000, so only the lossless stream may be
    // wrapped with it, not the ratio 4 one.
    const CodecJudge gdcm{
        {LUMORA_TOOL_GDCMCONV, "--j2k"}, {LUMORA_TOOL_GDCMCONV, "--raw"}, "1.2.840.10008.1.2.4.90", "YBR_RCT"};
    if (spec.nColumns * spec.nRows == 1)
    {
        // gdcmconv --j2k cannot encode a single pixel (it crashes): opj_compress's streams above
        // are the peer's there, and gdcmconv decodes ours.
        const std::string file = dir / "ours.dcm";
        WriteEncapsulated(file, gdcm.ts, spec, "MONOCHROME2", {lossless});
        EXPECT_EQ(JudgeDecode(dir, gdcm.decode, file, pixels.size()), pixels);
        return;
    }
    std::vector<uint8_t> theirs = JudgeBothWays(dir, gdcm, spec, pixels, lossless);
    ASSERT_FALSE(theirs.empty());
    EXPECT_EQ(Decode(theirs, spec), pixels);
}

// 33 x 21 and 32 x 20 at 8 bits reach the ratio 4 check, while 16 bits or 11 rows skip it. The
// single pixel covers one resolution level and the early return.
INSTANTIATE_TEST_SUITE_P(Layouts, Jpeg2000Judge,
                         ::testing::Values(FrameSpec{33, 21, 8, 1}, FrameSpec{31, 17, 16, 1}, FrameSpec{19, 11, 8, 3},
                                           FrameSpec{32, 20, 8, 3}, FrameSpec{1, 1, 8, 1}));
