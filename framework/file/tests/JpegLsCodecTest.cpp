/*
 * Checks the JPEG-LS frame codec in two ways. Damaged streams, a short output buffer and unusable
 * encoder arguments must end in a false return or an empty vector. Frames from a single pixel to
 * RGB must also pass losslessly between this codec and DCMTK's tools, which JudgeBothWays runs in
 * a temporary folder on pixels from MakeFrame.
 */
#include "file/JpegLsCodec.h"

#include "CodecTestTools.h"

#include <gtest/gtest.h>

using namespace codectest;

namespace
{

// The depth goes in as 8 or 16, so 12-bit samples would be coded as 16. The 1024 bytes beyond the
// raw size leave room for a stream that comes out larger than its pixels.
std::vector<uint8_t> Encode(const FrameSpec& spec, const std::vector<uint8_t>& pixels)
{
    return JpegLsEncodeFrame(pixels.data(), pixels.size(), spec.nColumns, spec.nRows, spec.nBits > 8 ? 16 : 8,
                             spec.nSamples, pixels.size() + 1024);
}

} // namespace

TEST(JpegLsCodecTest, DamagedStreamsAndSmallBuffersFail)
{
    FrameSpec spec{32, 16, 16, 1};
    std::vector<uint8_t> pixels = MakeFrame(spec, 2);
    std::vector<uint8_t> stream = Encode(spec, pixels);
    // The 20-byte prefix and the damage from byte 30 on need a stream this long; an empty result
    // from a failed encode stops here.
    ASSERT_GT(stream.size(), 40u);
    std::vector<uint8_t> flipped = stream;
    for (size_t i = 30; i < flipped.size(); i += 7)
        flipped[i] = 0xFF;
    struct Case
    {
        const char* name;
        std::vector<uint8_t> data;
        size_t nOut;
    };
    const std::vector<Case> cases = {
        {"not a stream", std::vector<uint8_t>(64, 0x11), pixels.size()},
        {"header only", std::vector<uint8_t>(stream.begin(), stream.begin() + 20), pixels.size()},
        {"truncated", std::vector<uint8_t>(stream.begin(), stream.begin() + stream.size() / 2), pixels.size()},
        {"scrambled", flipped, pixels.size()},
        {"buffer one byte short", stream, pixels.size() - 1},
    };
    for (const Case& c : cases)
    {
        std::vector<uint8_t> data = c.data;
        // Exactly nOut bytes on the heap, so that a memory checker can see a write past the end.
        std::unique_ptr<uint8_t[]> out(new uint8_t[c.nOut]());
        EXPECT_FALSE(JpegLsDecodeFrame(data.data(), data.size(), out.get(), c.nOut)) << c.name;
    }
    EXPECT_TRUE(JpegLsEncodeFrame(pixels.data(), pixels.size(), 32, 16, 16, 1, 10).empty()) << "no room";
    EXPECT_TRUE(JpegLsEncodeFrame(pixels.data(), pixels.size(), 32, 16, 17, 1, 8192).empty()) << "17 bits";
}

class JpegLsJudge : public ::testing::TestWithParam<FrameSpec>
{
};

// Lossless both ways: dcmdjpls decodes our stream and we decode dcmcjpls's, each to the frame.
TEST_P(JpegLsJudge, DcmtkAgreesInBothDirections)
{
    const FrameSpec spec = GetParam();
    TempDir dir;
    std::vector<uint8_t> pixels = MakeFrame(spec, 9);
    std::vector<uint8_t> theirs =
        JudgeBothWays(dir, {{LUMORA_TOOL_DCMCJPLS}, {LUMORA_TOOL_DCMDJPLS}, "1.2.840.10008.1.2.4.80", "RGB"}, spec,
                      pixels, Encode(spec, pixels));
    ASSERT_FALSE(theirs.empty());
    std::vector<uint8_t> out(pixels.size(), 0);
    ASSERT_TRUE(JpegLsDecodeFrame(theirs.data(), theirs.size(), out.data(), out.size()));
    EXPECT_EQ(out, pixels);
}

INSTANTIATE_TEST_SUITE_P(Layouts, JpegLsJudge,
                         ::testing::Values(FrameSpec{33, 21, 8, 1}, FrameSpec{31, 17, 16, 1}, FrameSpec{19, 11, 8, 3},
                                           FrameSpec{1, 1, 8, 1}));
