// RLE files of every sample shape (one or three samples of 8, 16 or 32 bits, one frame or
// several) that DCMTK's dcmcrle writes decode to what its dcmdrle decodes: the raw frames
// byte for byte, and the frame images equal to those of the judge's uncompressed file, whole
// file and on first request.
#include "file/CDicomFile.h"

#include "CodecTestTools.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace codectest;

namespace
{

struct RleCase
{
    const char* name;
    FrameSpec spec;
    // Divides the pixel size in the test, so it must be at least 1.
    int nFrames;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RleCase; a failure then shows the case name instead of the raw bytes of the struct.
void PrintTo(const RleCase& c, std::ostream* os)
{
    *os << c.name;
}

// Returns an empty list when the file cannot be read, so two failed reads compare equal; callers
// must check the size first.
std::vector<std::vector<uint8_t>> FrameImages(const std::string& path, bool bWholeFile, int nFrames)
{
    std::vector<std::vector<uint8_t>> out;
    CDicomFile file;
    if (!file.ReadFile(CStringA(path.c_str()), bWholeFile))
        return out;
    for (int k = 0; k < nFrames; k++)
        out.push_back(ImagePixels(file.GetImage(static_cast<uint32_t>(k))));
    return out;
}

class RleSamples : public ::testing::TestWithParam<RleCase>
{
};

} // namespace

TEST_P(RleSamples, FramesDecodeLikeDcmdrle)
{
    const RleCase& c = GetParam();
    TempDir dir;
    std::vector<uint8_t> pixels;
    for (int k = 0; k < c.nFrames; k++)
    {
        // The second argument differs per frame (40, 41, 42 for three frames), so that a frame
        // returned under the wrong index can show up.
        std::vector<uint8_t> frame = MakeFrame(c.spec, 40 + static_cast<uint32_t>(k));
        pixels.insert(pixels.end(), frame.begin(), frame.end());
    }
    std::string plain;
    ASSERT_TRUE(MakeUncompressed(dir, "plain", c.spec, pixels, plain, c.nFrames));
    const std::string packed = dir / "packed.dcm";
    std::string log;
    ASSERT_EQ(RunTool({LUMORA_TOOL_DCMCRLE, plain, packed}, &log), 0) << log;
    const std::string judgedPath = dir / "judged.dcm";
    ASSERT_EQ(RunTool({LUMORA_TOOL_DCMDRLE, packed, judgedPath}, &log), 0) << log;
    const std::vector<uint8_t> judged = ReadTrailingPixels(judgedPath, pixels.size());
    // Checked first, so that a later mismatch points at CDicomFile and not at the tools.
    ASSERT_TRUE(judged == pixels) << "the judge round trip";

    // Raw frames, one by one.
    CDicomFile file;
    ASSERT_TRUE(file.ReadFile(CStringA(packed.c_str()), false));
    // Frames are equally large, so frame k covers bytes k * nFrame up to (k + 1) * nFrame: with
    // 693 bytes a frame (33 x 21, 8 bits), frame 2 is 1386 to 2079.
    const size_t nFrame = pixels.size() / static_cast<size_t>(c.nFrames);
    for (int k = 0; k < c.nFrames; k++)
    {
        unsigned char* pRaw = nullptr;
        uint32_t nSize = 0;
        ASSERT_TRUE(file.DecompressRLEFrame(static_cast<uint32_t>(k), pRaw, nSize)) << "frame " << k;
        const std::vector<uint8_t> raw(pRaw, pRaw + nSize);
        // The caller owns the buffer and releases it with free, not delete[]; raw already holds a
        // copy.
        std::free(pRaw);
        EXPECT_TRUE(raw == std::vector<uint8_t>(judged.begin() + static_cast<std::ptrdiff_t>(k * nFrame),
                                                judged.begin() + static_cast<std::ptrdiff_t>((k + 1) * nFrame)))
            << "frame " << k;
    }

    // Frame images, against those of the judge's uncompressed file.
    const std::vector<std::vector<uint8_t>> expected = FrameImages(judgedPath, true, c.nFrames);
    // Without this and the check for empty images below, failures on both sides would pass as
    // equal.
    ASSERT_EQ(expected.size(), static_cast<size_t>(c.nFrames));
    for (const auto& image : expected)
        ASSERT_FALSE(image.empty());
    EXPECT_TRUE(FrameImages(packed, true, c.nFrames) == expected) << "whole file";
    EXPECT_TRUE(FrameImages(packed, false, c.nFrames) == expected) << "on first request";
}

// Every shape has an odd number of pixels, so each byte plane has an odd length, which RLE
// segments must pad to even. Rgb32 needs 3 x 4 = 12 segments of the 15 that a DICOM RLE header can
// hold. Names become test names: keep them unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Shapes, RleSamples,
    ::testing::Values(RleCase{"Grey8", {33, 21, 8, 1}, 1}, RleCase{"Grey8Frames", {33, 21, 8, 1}, 3},
                      RleCase{"Grey16Frames", {31, 17, 16, 1}, 3}, RleCase{"Grey32", {29, 19, 32, 1}, 1},
                      RleCase{"Grey32Frames", {29, 19, 32, 1}, 15}, RleCase{"Rgb8Frames", {19, 11, 8, 3}, 3},
                      RleCase{"Rgb16", {19, 11, 16, 3}, 1}, RleCase{"Rgb16Frames", {19, 11, 16, 3}, 3},
                      RleCase{"Rgb32", {17, 13, 32, 3}, 1}, RleCase{"Rgb32Frames", {17, 13, 32, 3}, 3}),
    [](const ::testing::TestParamInfo<RleCase>& info) { return info.param.name; });
