// A new transfer syntax re-encodes the frames or is refused; header edits keep the meta group
// in step with the data set; nothing written is made up of zeros.
#include "file/CDicomFile.h"

#include "dicom/CDicomTag.h"
#include "dicom/CDicomTag7FE0.h"
#include "image/MCImage.h"

#include "CDicomFileTestUtil.h"
#include "CodecTestTools.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace codectest;
using dicomfile_test::ElementText;

namespace
{

const char* const kNative = "1.2.840.10008.1.2.1";
const char* const kJPEGLossless = "1.2.840.10008.1.2.4.70";
const char* const kJLS = "1.2.840.10008.1.2.4.80";
const char* const kRLE = "1.2.840.10008.1.2.5";

const FrameSpec kGrey{13, 9, 8, 1};

void SetText(CDicomFile& f, uint16_t g, uint16_t e, const std::string& v)
{
    CDicomTag tag(g, e, static_cast<unsigned int>(v.size()), reinterpret_cast<const unsigned char*>(v.data()));
    f.ValidateTag(&tag);
    f.AddTag(&tag);
}

// Two frames of native pixels, and the same file compressed by a judge when one is named.
std::string MakeSource(const TempDir& dir, const std::vector<std::string>& compress, std::vector<uint8_t>& pixels)
{
    pixels = MakeFrame(kGrey, 3);
    std::vector<uint8_t> second = MakeFrame(kGrey, 4);
    pixels.insert(pixels.end(), second.begin(), second.end());
    std::string plain;
    EXPECT_TRUE(MakeUncompressed(dir, "plain", kGrey, pixels, plain, 2));
    if (compress.empty())
        return plain;
    std::string packed = dir / "packed.dcm";
    std::vector<std::string> args = compress;
    args.push_back(plain);
    args.push_back(packed);
    EXPECT_EQ(RunTool(args), 0);
    return packed;
}

struct SyntaxCase
{
    const char* name;
    std::vector<std::string> compress; // judge making the source; none: native
    bool bDecodeAll;                   // read with every frame decoded
    const char* target;
    std::vector<std::string> judge; // decompresses what we wrote
};

std::string Describe(const ::testing::TestParamInfo<SyntaxCase>& info)
{
    return info.param.name;
}

} // namespace

class CDicomFileSyntaxChange : public ::testing::TestWithParam<SyntaxCase>
{
};

// The frames are re-encoded into the chosen syntax: the judge decodes the original pixels,
// and dcmdump finds no fault.
TEST_P(CDicomFileSyntaxChange, ReencodesTheFrames)
{
    const SyntaxCase& c = GetParam();
    TempDir dir;
    std::vector<uint8_t> pixels;
    std::string source = MakeSource(dir, c.compress, pixels);
    CDicomFile file;
    ASSERT_TRUE(file.ReadFile(CStringA(source.c_str()), c.bDecodeAll));
    CStringA strReason;
    ASSERT_TRUE(file.ChangeTransferSyntax(CStringA(c.target), strReason)) << static_cast<const char*>(strReason);
    std::string ours = dir / "ours.dcm";
    ASSERT_EQ(file.WriteFile(CStringA(ours.c_str())), 1);

    std::string dump;
    RunTool({LUMORA_TOOL_DCMDUMP, "-q", "-M", ours}, &dump);
    EXPECT_EQ(dump.find("E: "), std::string::npos) << dump;
    EXPECT_EQ(dump.find("W: "), std::string::npos) << dump;
    CDicomHeader h;
    ASSERT_TRUE(h.ReadFile(CStringA(ours.c_str()), true));
    EXPECT_EQ(ElementText(h, 0x0002, 0x0010), c.target);
    if (c.judge.empty())
        EXPECT_EQ(ReadTrailingPixels(ours, pixels.size()), pixels);
    else
        EXPECT_EQ(JudgeDecode(dir, c.judge, ours, pixels.size()), pixels);
}

INSTANTIATE_TEST_SUITE_P(
    Syntaxes, CDicomFileSyntaxChange,
    ::testing::Values(
        SyntaxCase{"native_to_jpeg_lossless", {}, false, kJPEGLossless, {LUMORA_TOOL_DCMDJPEG}},
        SyntaxCase{"native_decoded_to_rle", {}, true, kRLE, {LUMORA_TOOL_DCMDRLE}},
        SyntaxCase{"jpegls_to_native", {LUMORA_TOOL_DCMCJPLS}, false, kNative, {}},
        SyntaxCase{
            "jpegls_decoded_to_jpeg_lossless", {LUMORA_TOOL_DCMCJPLS}, true, kJPEGLossless, {LUMORA_TOOL_DCMDJPEG}},
        SyntaxCase{"rle_to_jpegls", {LUMORA_TOOL_DCMCRLE}, false, kJLS, {LUMORA_TOOL_DCMDJPLS}}),
    Describe);

// A file whose frames cannot be decoded keeps its syntax and its fragments, with a reason.
TEST(CDicomFileSyntaxChangeRefused, DamagedFramesKeepTheFile)
{
    TempDir dir;
    std::string path = dir / "damaged.dcm";
    std::vector<uint8_t> junk(40, 0x5A);
    WriteEncapsulated(path, kJLS, kGrey, "MONOCHROME2", {junk, junk});
    CDicomFile file;
    ASSERT_TRUE(file.ReadFile(CStringA(path.c_str()), false));
    CStringA strReason;
    EXPECT_FALSE(file.ChangeTransferSyntax(CStringA(kNative), strReason));
    EXPECT_FALSE(strReason.IsEmpty());
    EXPECT_EQ(ElementText(file, 0x0002, 0x0010), kJLS);
    std::string out = dir / "out.dcm";
    ASSERT_EQ(file.WriteFile(CStringA(out.c_str())), 1);
    std::vector<std::vector<uint8_t>> items = ReadItems(out);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[1], junk);
}

// The header editor's road for several files: a copy of the header is edited (a new
// transfer syntax, the CT SOP class) and merged back. The frames are re-encoded, the meta
// group follows the data set, and dciodvfy finds no fault in it.
TEST(CDicomFileSyntaxChangeMerge, EditedCopyReencodesAndKeepsTheMetaGroup)
{
    TempDir dir;
    std::vector<uint8_t> pixels;
    std::string source = MakeSource(dir, {}, pixels);
    CDicomFile file;
    ASSERT_TRUE(file.ReadFile(CStringA(source.c_str()), true));
    CDicomFile edited(&file, false);
    SetText(edited, 0x0002, 0x0010, kJPEGLossless);
    SetText(edited, 0x0008, 0x0016, "1.2.840.10008.5.1.4.1.1.2"); // CT, as the modality chooser sets it
    SetText(edited, 0x0008, 0x0018, "1.2.826.0.1.3680043.2.1125.77.55");
    CStringA strReason;
    ASSERT_TRUE(file.ModifyFile(&edited, false, &strReason)) << static_cast<const char*>(strReason);
    EXPECT_EQ(ElementText(file, 0x0002, 0x0002), "1.2.840.10008.5.1.4.1.1.2");
    EXPECT_EQ(ElementText(file, 0x0002, 0x0003), "1.2.826.0.1.3680043.2.1125.77.55");
    std::string ours = dir / "ours.dcm";
    ASSERT_EQ(file.WriteFile(CStringA(ours.c_str())), 1);
    EXPECT_EQ(JudgeDecode(dir, {LUMORA_TOOL_DCMDJPEG}, ours, pixels.size()), pixels);
    // A CT header lacks much of what dciodvfy asks of a CT image; the meta group is not of it.
    std::string verdict;
    RunTool({LUMORA_TOOL_DCIODVFY, ours}, &verdict);
    EXPECT_EQ(verdict.find("MediaStorage"), std::string::npos) << verdict;
    EXPECT_EQ(verdict.find("Abort"), std::string::npos) << verdict;

    // An edit made straight into the data set is put in step when the file is written.
    SetText(file, 0x0008, 0x0018, "1.2.826.0.1.3680043.2.1125.77.56");
    ASSERT_EQ(file.WriteFile(CStringA(ours.c_str())), 1);
    CDicomHeader h;
    ASSERT_TRUE(h.ReadFile(CStringA(ours.c_str()), true));
    EXPECT_EQ(ElementText(h, 0x0002, 0x0003), "1.2.826.0.1.3680043.2.1125.77.56");
}

// A frame without an image, or without bytes, fails the writers: no frame is written as zeros.
TEST(CDicomFileSyntaxChangeMissing, MissingFrameFailsTheWriters)
{
    TempDir dir;
    std::vector<uint8_t> pixels;
    std::string source = MakeSource(dir, {}, pixels);
    CDicomFile file;
    ASSERT_TRUE(file.ReadFile(CStringA(source.c_str()), true));
    ASSERT_NE(file.GetImage(1), nullptr);
    delete file.m_vImages[1];
    file.m_vImages[1] = nullptr;
    std::vector<MCImage*> images(2, nullptr);
    CDicomTag7FE0 element(0x7FE0, 0x0010);
    EXPECT_FALSE(CDicomFile::CreateMonochromeImageData(&file, images, &element));
    EXPECT_EQ(file.WriteFile(CStringA((dir / "out.dcm").c_str())), 0);

    CDicomHeader h;
    ASSERT_TRUE(h.ReadFile(CStringA(source.c_str()), true));
    auto* lpPixel = static_cast<CDicomTag7FE0*>(h.GetTag(0x7FE0, 0x0010));
    ASSERT_NE(lpPixel, nullptr);
    ASSERT_EQ(lpPixel->GetFrameCount(), 2u);
    lpPixel->InsertFrame(1, nullptr, lpPixel->GetFrameSize(1));
    EXPECT_FALSE(h.WriteFile(CStringA((dir / "out2.dcm").c_str())));
}
