#include "file/CDicomFile.h"

#include "image/MCImage.h"

#include "CodecTestTools.h"
#include "core/tests/Corpus.h"

#include <gtest/gtest.h>

#include <memory>

#include <filesystem>

using namespace codectest;

namespace
{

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

namespace
{

// Streams per frame from a judge, via single-frame files.
std::vector<std::vector<uint8_t>> JudgeStreams(const TempDir& dir, const FrameSpec& spec,
                                               const std::vector<std::vector<uint8_t>>& frames,
                                               const std::vector<std::string>& tool)
{
    std::vector<std::vector<uint8_t>> out;
    for (size_t k = 0; k < frames.size(); k++)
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
}

} // namespace

// Three frames whose second fragment is damaged: whole-file and one by one, only the damaged
// frame fails, and every other frame keeps its index.
TEST(CDicomFileCodecsTest, DamagedMiddleFragment)
{
    TempDir dir;
    FrameSpec spec{40, 34, 8, 1}; // gdcmconv needs 32 rows for its resolution levels
    std::vector<std::vector<uint8_t>> frames;
    for (uint32_t k = 0; k < 3; k++)
        frames.push_back(MakeFrame(spec, 20 + k));
    std::string plain;
    ASSERT_TRUE(MakeUncompressed(dir, "plain", spec, frames[0], plain));
    auto streams = [&](const std::vector<std::string>& tool) { return JudgeStreams(dir, spec, frames, tool); };
    struct Case
    {
        const char* ts;
        std::vector<std::string> tool;
    };
    const std::vector<Case> cases = {
        {"1.2.840.10008.1.2.5", {LUMORA_TOOL_DCMCRLE}},
        {"1.2.840.10008.1.2.4.90", {std::string(LUMORA_TOOL_GDCMCONV), std::string("--j2k")}},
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
        // Whole-file decoding keeps every frame at its index and the pixel data as read.
        CDicomFile whole;
        ASSERT_TRUE(whole.ReadFile(CStringA(path.c_str()), true)) << c.ts;
        EXPECT_EQ(ImagePixels(whole.GetImage(0)), frames[0]) << c.ts;
        EXPECT_TRUE(ImagePixels(whole.GetImage(1)).empty()) << c.ts;
        EXPECT_EQ(ImagePixels(whole.GetImage(2)), frames[2]) << c.ts;
        EXPECT_EQ(whole.GetFrameState(1), CDicomFile::FrameFailed) << c.ts;
        EXPECT_EQ(whole.GetFrameState(2), CDicomFile::FrameDecoded) << c.ts;
        EXPECT_NE(whole.CDicomHeader::GetTag(0x7FE0, 0x0010), nullptr) << c.ts;
    }
}

namespace
{

struct FragmentCase
{
    const char* name;
    std::vector<std::vector<std::string>> compress; // commands run in turn, each given in and out
    std::vector<std::string> decompress;            // the judge whose pixels are expected
    int nFrames;
    // The judge cannot split frames of a multi-frame file: each frame is compressed on its
    // own and split into fragments of this size here, after an empty offset table.
    size_t nOwnSplit = 0;
};

std::string DescribeFragments(const ::testing::TestParamInfo<FragmentCase>& info)
{
    return info.param.name;
}

void PrintTo(const FragmentCase& c, std::ostream* os)
{
    *os << c.name;
}

} // namespace

class CDicomFileFragments : public ::testing::TestWithParam<FragmentCase>
{
};

// Frames whose codestreams span several fragments, with or without an offset table, decode
// to the judge's pixels at their own index, whole-file and on first request.
TEST_P(CDicomFileFragments, FramesSpanningFragmentsDecodeLikeTheJudge)
{
    const FragmentCase& c = GetParam();
    TempDir dir;
    const FrameSpec spec{256, 192, 16, 1}; // streams above 16 KiB for the split
    std::vector<uint8_t> pixels;
    for (int k = 0; k < c.nFrames; k++)
    {
        std::vector<uint8_t> frame = MakeFrame(spec, 31 + k);
        pixels.insert(pixels.end(), frame.begin(), frame.end());
    }
    const size_t nFrameBytes = pixels.size() / static_cast<size_t>(c.nFrames);
    std::string log;
    // Compresses nCount frames from pPixels through the commands and has the judge decode
    // them: the compressed file and the judge's frame images.
    auto compress = [&](const std::string& name, const uint8_t* pPixels, int nCount, std::string& out,
                        std::vector<std::vector<uint8_t>>& judged)
    {
        std::string in;
        const size_t nBytes = nFrameBytes * static_cast<size_t>(nCount);
        ASSERT_TRUE(MakeUncompressed(dir, name, spec, std::vector<uint8_t>(pPixels, pPixels + nBytes), in, nCount));
        for (size_t i = 0; i < c.compress.size(); i++)
        {
            out = dir / (name + std::to_string(i) + ".dcm");
            std::vector<std::string> args = c.compress[i];
            args.push_back(in);
            args.push_back(out);
            ASSERT_EQ(RunTool(args, &log), 0) << log;
            in = out;
        }
        std::string reference = dir / (name + "reference.dcm");
        std::vector<std::string> args = c.decompress;
        args.push_back(out);
        args.push_back(reference);
        ASSERT_EQ(RunTool(args, &log), 0) << log;
        CDicomFile file;
        ASSERT_TRUE(file.ReadFile(CStringA(reference.c_str()), true));
        for (int k = 0; k < nCount; k++)
            judged.push_back(ImagePixels(file.GetImage(static_cast<uint32_t>(k))));
    };
    std::string in;
    std::vector<std::vector<uint8_t>> judged;
    if (c.nOwnSplit == 0)
        compress("plain", pixels.data(), c.nFrames, in, judged);
    else
    {
        std::vector<std::vector<uint8_t>> streams;
        for (int k = 0; k < c.nFrames; k++)
        {
            std::string one;
            compress("frame" + std::to_string(k), pixels.data() + k * nFrameBytes, 1, one, judged);
            std::vector<std::vector<uint8_t>> items = ReadItems(one);
            ASSERT_EQ(items.size(), 2u);
            streams.push_back(items[1]);
        }
        in = dir / "split.dcm";
        WriteEncapsulated(in, "1.2.840.10008.1.2.4.90", spec, "MONOCHROME2", streams, c.nOwnSplit);
    }
    ASSERT_FALSE(HasFatalFailure());
    // The fixture really splits frames: more fragments than frames.
    ASSERT_GT(ReadItems(in).size(), static_cast<size_t>(c.nFrames) + 1);
    for (bool bWholeFile : {true, false})
    {
        CDicomFile file;
        ASSERT_TRUE(file.ReadFile(CStringA(in.c_str()), bWholeFile));
        for (int k = 0; k < c.nFrames; k++)
        {
            const std::vector<uint8_t>& expected = judged[static_cast<size_t>(k)];
            ASSERT_FALSE(expected.empty());
            EXPECT_EQ(ImagePixels(file.GetImage(static_cast<uint32_t>(k))), expected)
                << "frame " << k << (bWholeFile ? " whole file" : " on request");
            EXPECT_EQ(file.GetFrameState(static_cast<uint32_t>(k)), CDicomFile::FrameDecoded);
        }
        if (bWholeFile)
        {
            EXPECT_EQ(file.CDicomHeader::GetTag(0x7FE0, 0x0010), nullptr);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, CDicomFileFragments,
    ::testing::Values(
        FragmentCase{"jls_table_1", {{LUMORA_TOOL_DCMCJPLS, "+fs", "8"}}, {LUMORA_TOOL_DCMDJPLS}, 1},
        FragmentCase{"jls_table_2", {{LUMORA_TOOL_DCMCJPLS, "+fs", "8"}}, {LUMORA_TOOL_DCMDJPLS}, 2},
        FragmentCase{"jls_empty_1", {{LUMORA_TOOL_DCMCJPLS, "+fs", "8", "-ot"}}, {LUMORA_TOOL_DCMDJPLS}, 1},
        FragmentCase{"jls_empty_2", {{LUMORA_TOOL_DCMCJPLS, "+fs", "8", "-ot"}}, {LUMORA_TOOL_DCMDJPLS}, 2},
        FragmentCase{"jpeg_table_1", {{LUMORA_TOOL_DCMCJPEG, "+e1", "+fs", "8"}}, {LUMORA_TOOL_DCMDJPEG}, 1},
        FragmentCase{"jpeg_table_2", {{LUMORA_TOOL_DCMCJPEG, "+e1", "+fs", "8"}}, {LUMORA_TOOL_DCMDJPEG}, 2},
        FragmentCase{"jpeg_empty_2", {{LUMORA_TOOL_DCMCJPEG, "+e1", "+fs", "8", "-ot"}}, {LUMORA_TOOL_DCMDJPEG}, 2},
        FragmentCase{"jpeg12_empty_2", {{LUMORA_TOOL_DCMCJPEG, "+ee", "+fs", "8", "-ot"}}, {LUMORA_TOOL_DCMDJPEG}, 2},
        FragmentCase{"j2k_split_1",
                     {{LUMORA_TOOL_GDCMCONV, "--j2k"}, {LUMORA_TOOL_GDCMCONV, "--split", "16384"}},
                     {LUMORA_TOOL_GDCMCONV, "--raw"},
                     1},
        FragmentCase{"j2k_split_2", {{LUMORA_TOOL_GDCMCONV, "--j2k"}}, {LUMORA_TOOL_GDCMCONV, "--raw"}, 2, 16384}),
    DescribeFragments);

namespace
{

struct DamageCase
{
    const char* name;
    const char* ts;
    std::vector<std::string> tool;
    void (*damage)(std::vector<uint8_t>& stream);
    CDicomFile::FrameState state; // of the damaged frame
};

void PrintTo(const DamageCase& c, std::ostream* os)
{
    *os << c.name;
}

void CutInHalf(std::vector<uint8_t>& s)
{
    s.resize(s.size() / 4 * 2);
}

} // namespace

class CDicomFileDamage : public ::testing::TestWithParam<DamageCase>
{
};

// The middle of three frames is damaged: it is a failed (or, where the library completes
// it, damaged) frame at its own index, the others decode, and the Pixel Data stays.
TEST_P(CDicomFileDamage, DamagedFrameIsReportedAtItsIndex)
{
    const DamageCase& c = GetParam();
    TempDir dir;
    const FrameSpec spec{40, 34, 8, 1};
    std::vector<std::vector<uint8_t>> frames;
    for (uint32_t k = 0; k < 3; k++)
        frames.push_back(MakeFrame(spec, 50 + k));
    std::vector<std::vector<uint8_t>> streams = JudgeStreams(dir, spec, frames, c.tool);
    c.damage(streams[1]);
    std::string path = dir / "damaged.dcm";
    WriteEncapsulated(path, c.ts, spec, "MONOCHROME2", streams);
    for (bool bWholeFile : {true, false})
    {
        SCOPED_TRACE(bWholeFile ? "whole file" : "on request");
        CDicomFile file;
        ASSERT_TRUE(file.ReadFile(CStringA(path.c_str()), bWholeFile));
        EXPECT_EQ(ImagePixels(file.GetImage(0)), frames[0]);
        EXPECT_EQ(ImagePixels(file.GetImage(2)), frames[2]);
        EXPECT_EQ(file.GetImage(1) != nullptr, c.state == CDicomFile::FrameDamaged);
        EXPECT_EQ(file.GetFrameState(1), c.state);
        EXPECT_TRUE(file.HasBadFrames());
        EXPECT_NE(file.CDicomHeader::GetTag(0x7FE0, 0x0010), nullptr);
        if (bWholeFile)
        {
            EXPECT_FALSE(file.GetCreateImages());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, CDicomFileDamage,
    ::testing::Values(
        DamageCase{"jpeg_truncated",
                   "1.2.840.10008.1.2.4.70",
                   {LUMORA_TOOL_DCMCJPEG, "+e1"},
                   CutInHalf,
                   CDicomFile::FrameDamaged},
        DamageCase{"jpeg_not_a_stream",
                   "1.2.840.10008.1.2.4.70",
                   {LUMORA_TOOL_DCMCJPEG, "+e1"},
                   [](std::vector<uint8_t>& s) { std::fill(s.begin(), s.end(), 0xEE); },
                   CDicomFile::FrameFailed},
        // Corrupt entropy data and no end marker: refused before the library sees it.
        DamageCase{"jls_no_end",
                   "1.2.840.10008.1.2.4.80",
                   {LUMORA_TOOL_DCMCJPLS},
                   [](std::vector<uint8_t>& s)
                   { std::fill(s.begin() + static_cast<std::ptrdiff_t>(s.size() / 2), s.end(), 0x5A); },
                   CDicomFile::FrameFailed},
        DamageCase{
            "jls_truncated", "1.2.840.10008.1.2.4.80", {LUMORA_TOOL_DCMCJPLS}, CutInHalf, CDicomFile::FrameFailed},
        // A segment count of 0xA6000001.
        DamageCase{"rle_segment_count",
                   "1.2.840.10008.1.2.5",
                   {LUMORA_TOOL_DCMCRLE},
                   [](std::vector<uint8_t>& s) { s[0] = 0x01, s[1] = 0x00, s[2] = 0x00, s[3] = 0xA6; },
                   CDicomFile::FrameFailed}),
    [](const ::testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

// A compressed file read with its images is never written without its pixel data: while the
// images are unchanged the data go out as read; an edit is re-encoded or the write fails.
TEST(CDicomFileCodecsTest, CompressedFileOpenedWithImagesWritesItsPixelData)
{
    TempDir dir;
    const FrameSpec spec{33, 21, 8, 1};
    std::vector<uint8_t> pixels = MakeFrame(spec, 77);
    std::string plain, packed = dir / "packed.dcm";
    ASSERT_TRUE(MakeUncompressed(dir, "plain", spec, pixels, plain));
    std::string log;
    ASSERT_EQ(RunTool({LUMORA_TOOL_DCMCJPLS, plain, packed}, &log), 0) << log;
    CDicomFile file;
    ASSERT_TRUE(file.ReadFile(CStringA(packed.c_str()), true));
    ASSERT_EQ(file.CDicomHeader::GetTag(0x7FE0, 0x0010), nullptr);

    std::string out = dir / "out.dcm";
    ASSERT_EQ(file.WriteFile(CStringA(out.c_str())), 1);
    EXPECT_EQ(ReadItems(out), ReadItems(packed));
    EXPECT_EQ(JudgeDecode(dir, {LUMORA_TOOL_DCMDJPLS}, out, pixels.size()), pixels);
    unsigned char* pBuffer = nullptr;
    uint64_t nSize = 0;
    ASSERT_TRUE(file.SerializeFile(pBuffer, nSize));
    CDicomFile fromMemory;
    EXPECT_TRUE(fromMemory.ReadFile(pBuffer, nSize, true));
    free(pBuffer);
    EXPECT_EQ(ImagePixels(fromMemory.GetImage(0)), pixels);
    std::unique_ptr<CDicomFile> lpCopy(file.CreateCompressedTempFile(2, false));
    ASSERT_NE(lpCopy, nullptr);
    EXPECT_NE(lpCopy->CDicomHeader::GetTag(0x7FE0, 0x0010), nullptr);

    // An edited image: written from the new pixels when they can be encoded, else not at all.
    file.GetImage(0)->GetImageBits()[0] ^= 0xFF;
    pixels[0] ^= 0xFF;
    std::string edited = dir / "edited.dcm";
    if (file.WriteFile(CStringA(edited.c_str())) == 1)
    {
        EXPECT_EQ(JudgeDecode(dir, {LUMORA_TOOL_DCMDJPLS}, edited, pixels.size()), pixels);
    }
    else
    {
        EXPECT_FALSE(std::filesystem::exists(edited));
    }
    std::unique_ptr<CDicomFile> lpEdited(file.CreateCompressedTempFile(2, false));
    if (lpEdited != nullptr)
    {
        EXPECT_NE(lpEdited->CDicomHeader::GetTag(0x7FE0, 0x0010), nullptr);
    }
}

namespace
{

struct EightBitCase
{
    const char* name;
    const char* option; // of the judge's JPEG encoder
    int nSamples;
};

// What a frame image shows beyond its pixels.
std::vector<int64_t> ImageHeader(MCImage* lpImage)
{
    if (lpImage == nullptr)
        return {};
    return {lpImage->GetImageBitCount(), lpImage->GetMinValue(), lpImage->GetMaxValue(), lpImage->GetWindowCenter(),
            lpImage->GetWindowWidth(),   lpImage->GetWidth(),    lpImage->GetHeight()};
}

} // namespace

// Three-frame 8-bit JPEG files, grey and colour, baseline and lossless: every frame image,
// whole-file (frames in parallel) and on first request, equals the image of the judge's
// decompressed file, pixels and header.
TEST(CDicomFileCodecsTest, EightBitJpegFramesDecodeLikeTheJudge)
{
    const EightBitCase cases[] = {{"baseline grey", "+eb", 1},
                                  {"baseline colour", "+eb", 3},
                                  {"lossless grey", "+e1", 1},
                                  {"lossless colour", "+e1", 3}};
    for (const EightBitCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const FrameSpec spec{45, 29, 8, c.nSamples};
        std::vector<uint8_t> pixels;
        for (uint32_t k = 0; k < 3; k++)
        {
            std::vector<uint8_t> frame = MakeFrame(spec, 7 + k);
            pixels.insert(pixels.end(), frame.begin(), frame.end());
        }
        std::string plain, packed = dir / "packed.dcm", judged = dir / "judged.dcm", log;
        ASSERT_TRUE(MakeUncompressed(dir, "plain", spec, pixels, plain, 3));
        ASSERT_EQ(RunTool({LUMORA_TOOL_DCMCJPEG, c.option, plain, packed}, &log), 0) << log;
        ASSERT_EQ(RunTool({LUMORA_TOOL_DCMDJPEG, packed, judged}, &log), 0) << log;
        CDicomFile reference;
        ASSERT_TRUE(reference.ReadFile(CStringA(judged.c_str()), true));
        for (bool bWholeFile : {true, false})
        {
            CDicomFile file;
            ASSERT_TRUE(file.ReadFile(CStringA(packed.c_str()), bWholeFile));
            for (uint32_t k = 0; k < 3; k++)
            {
                SCOPED_TRACE(testing::Message() << "frame " << k << (bWholeFile ? " whole file" : " on request"));
                const std::vector<uint8_t> expected = ImagePixels(reference.GetImage(k));
                ASSERT_EQ(expected.size(), spec.nColumns * spec.nRows * static_cast<size_t>(c.nSamples));
                EXPECT_EQ(ImagePixels(file.GetImage(k)), expected);
                EXPECT_EQ(ImageHeader(file.GetImage(k)), ImageHeader(reference.GetImage(k)));
                EXPECT_EQ(file.GetFrameState(k), CDicomFile::FrameDecoded);
            }
            EXPECT_EQ(file.CDicomHeader::GetTag(0x7FE0, 0x0010) == nullptr, bWholeFile);
        }
    }
}

// A 12-bit lossy JPEG whose scan header the library notes as unusual for a sequential process
// (pydicom's JPEG-lossy.dcm) decodes, whole-file and on first request, to the frame that each
// judge decodes.
TEST(CDicomFileCodecsTest, LossyTwelveBitFrameWithAnUnusualScanHeaderDecodesLikeTheJudges)
{
    const std::string source = corpus::Path("test_files/JPEG-lossy.dcm");
    ASSERT_FALSE(source.empty());
    TempDir dir;
    const std::vector<std::vector<std::string>> judges = {{LUMORA_TOOL_DCMDJPEG}, {LUMORA_TOOL_GDCMCONV, "--raw"}};
    for (const std::vector<std::string>& judge : judges)
    {
        SCOPED_TRACE(judge[0]);
        const std::string judged = dir / "judged.dcm";
        std::vector<std::string> args = judge;
        args.push_back(source);
        args.push_back(judged);
        std::string log;
        ASSERT_EQ(RunTool(args, &log), 0) << log;
        CDicomFile reference;
        ASSERT_TRUE(reference.ReadFile(CStringA(judged.c_str()), true));
        const std::vector<uint8_t> expected = ImagePixels(reference.GetImage(0));
        ASSERT_EQ(expected.size(), size_t{1024} * 256 * 2);
        for (bool bWholeFile : {true, false})
        {
            CDicomFile file;
            ASSERT_TRUE(file.ReadFile(CStringA(source.c_str()), bWholeFile));
            EXPECT_EQ(ImagePixels(file.GetImage(0)), expected) << (bWholeFile ? "whole file" : "on request");
            EXPECT_EQ(file.GetFrameState(0), CDicomFile::FrameDecoded);
        }
    }
}
