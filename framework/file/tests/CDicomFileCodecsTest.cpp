#include "file/CDicomFile.h"

#include "image/MCImage.h"

#include "CodecTestTools.h"

#include <gtest/gtest.h>

using namespace codectest;

namespace
{

std::vector<uint8_t> ImagePixels(MCImage* lpImage)
{
    if (lpImage == nullptr || lpImage->GetImageBits() == nullptr)
        return {};
    const uint8_t* p = lpImage->GetImageBits();
    return std::vector<uint8_t>(p, p + static_cast<size_t>(lpImage->GetLineWidth()) * lpImage->GetHeight());
}

// The frame image of a file, decoded with the whole file or on first request.
std::vector<uint8_t> FramePixels(const std::string& path, bool bWholeFile)
{
    CDicomFile file;
    if (!file.ReadFile(CStringA(path.c_str()), bWholeFile))
        return {};
    return ImagePixels(file.GetImage(0));
}

struct JudgeCase
{
    const char* name;
    const char* tool;
    std::vector<std::string> options;
    FrameSpec spec;
    const char* decoder = nullptr; // lossy files: the judge whose decoding is expected
};

std::string Describe(const ::testing::TestParamInfo<JudgeCase>& info)
{
    return info.param.name;
}

} // namespace

class CDicomFileCodecs : public ::testing::TestWithParam<JudgeCase>
{
};

// Files the judges compress decode to the same images as their uncompressed originals,
// whole-file and frame by frame.
TEST_P(CDicomFileCodecs, JudgedFilesDecodeLikeTheirOriginals)
{
    const JudgeCase& c = GetParam();
    TempDir dir;
    std::vector<uint8_t> pixels = MakeFrame(c.spec, 13);
    std::string plain;
    ASSERT_TRUE(MakeUncompressed(dir, "plain", c.spec, pixels, plain));
    std::string packed = dir / "packed.dcm";
    std::vector<std::string> args = {c.tool};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(plain);
    args.push_back(packed);
    std::string log;
    ASSERT_EQ(RunTool(args, &log), 0) << log;
    std::string reference = plain;
    if (c.decoder != nullptr)
    {
        reference = dir / "reference.dcm";
        ASSERT_EQ(RunTool({c.decoder, packed, reference}, &log), 0) << log;
    }
    std::vector<uint8_t> expected = FramePixels(reference, true);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(FramePixels(packed, true), expected) << "whole file";
    EXPECT_EQ(FramePixels(packed, false), expected) << "on first request";
}

INSTANTIATE_TEST_SUITE_P(
    Judges, CDicomFileCodecs,
    ::testing::Values(
        JudgeCase{"rle_grey8", LUMORA_TOOL_DCMCRLE, {}, {33, 21, 8, 1}},
        JudgeCase{"rle_grey16", LUMORA_TOOL_DCMCRLE, {}, {31, 17, 16, 1}},
        JudgeCase{"rle_rgb", LUMORA_TOOL_DCMCRLE, {}, {19, 11, 8, 3}},
        JudgeCase{"jls_grey8", LUMORA_TOOL_DCMCJPLS, {}, {33, 21, 8, 1}},
        JudgeCase{"jls_grey16", LUMORA_TOOL_DCMCJPLS, {}, {31, 17, 16, 1}},
        JudgeCase{"jls_rgb", LUMORA_TOOL_DCMCJPLS, {}, {19, 11, 8, 3}},
        JudgeCase{"j2k_grey8", LUMORA_TOOL_GDCMCONV, {"--j2k"}, {33, 21, 8, 1}},
        JudgeCase{"j2k_grey16", LUMORA_TOOL_GDCMCONV, {"--j2k"}, {31, 17, 16, 1}},
        JudgeCase{"j2k_rgb", LUMORA_TOOL_GDCMCONV, {"--j2k"}, {19, 11, 8, 3}},
        JudgeCase{"jpeg_lossless_grey8", LUMORA_TOOL_DCMCJPEG, {"+e1"}, {33, 21, 8, 1}},
        JudgeCase{"jpeg_lossless_grey16", LUMORA_TOOL_DCMCJPEG, {"+e1"}, {31, 17, 16, 1}},
        JudgeCase{"jpeg_lossless_rgb", LUMORA_TOOL_DCMCJPEG, {"+e1"}, {19, 11, 8, 3}},
        JudgeCase{"jpeg_baseline_grey8", LUMORA_TOOL_DCMCJPEG, {"+eb"}, {33, 21, 8, 1}, LUMORA_TOOL_DCMDJPEG},
        JudgeCase{"jpeg_extended_grey12", LUMORA_TOOL_DCMCJPEG, {"+ee"}, {31, 17, 16, 1}, LUMORA_TOOL_DCMDJPEG}),
    Describe);

// Three frames whose second fragment is damaged: the whole-file RLE path builds no image,
// JPEG 2000 moves the third frame up; one by one, only the damaged frame fails.
TEST(CDicomFileCodecsTest, DamagedMiddleFragment)
{
    TempDir dir;
    FrameSpec spec{40, 34, 8, 1}; // gdcmconv needs 32 rows for its resolution levels
    std::vector<std::vector<uint8_t>> frames;
    for (uint32_t k = 0; k < 3; k++)
        frames.push_back(MakeFrame(spec, 20 + k));
    std::string plain;
    ASSERT_TRUE(MakeUncompressed(dir, "plain", spec, frames[0], plain));
    // Streams per frame from the judges, via single-frame files.
    auto streams = [&](const std::vector<std::string>& tool)
    {
        std::vector<std::vector<uint8_t>> out;
        for (uint32_t k = 0; k < 3; k++)
        {
            std::string p, q = dir / ("c" + std::to_string(k) + ".dcm");
            EXPECT_TRUE(MakeUncompressed(dir, "f" + std::to_string(k), spec, frames[k], p));
            std::vector<std::string> args = tool;
            args.push_back(p);
            args.push_back(q);
            EXPECT_EQ(RunTool(args), 0) << args[0] << " " << args.size();
            std::vector<std::vector<uint8_t>> items = ReadItems(q);
            out.push_back(items.size() >= 2 ? items[1] : std::vector<uint8_t>());
        }
        return out;
    };
    struct Case
    {
        const char* ts;
        std::vector<std::string> tool;
        bool bThirdMovesUp;
    };
    const std::vector<Case> cases = {
        {"1.2.840.10008.1.2.5", {LUMORA_TOOL_DCMCRLE}, false},
        {"1.2.840.10008.1.2.4.90", {std::string(LUMORA_TOOL_GDCMCONV), std::string("--j2k")}, true},
    };
    for (const Case& c : cases)
    {
        std::vector<std::vector<uint8_t>> s = streams(c.tool);
        s[1].assign(s[1].size() > 64 ? 64 : s[1].size(), 0xEE);
        if (std::string(c.ts) == "1.2.840.10008.1.2.5")
            s[1].clear();
        std::string path = dir / "three.dcm";
        WriteEncapsulated(path, c.ts, spec, "MONOCHROME2", s);
        {
            CDicomFile file;
            ASSERT_TRUE(file.ReadFile(CStringA(path.c_str()), false)) << c.ts;
            EXPECT_EQ(ImagePixels(file.GetImage(0)), frames[0]) << c.ts;
            EXPECT_TRUE(ImagePixels(file.GetImage(1)).empty()) << c.ts;
            EXPECT_EQ(ImagePixels(file.GetImage(2)), frames[2]) << c.ts;
        }
        CDicomFile whole;
        ASSERT_TRUE(whole.ReadFile(CStringA(path.c_str()), true)) << c.ts;
        if (c.bThirdMovesUp)
        {
            EXPECT_EQ(ImagePixels(whole.GetImage(0)), frames[0]) << c.ts;
            EXPECT_EQ(ImagePixels(whole.GetImage(1)), frames[2]) << c.ts;
        }
    }
}
