// Whole-file decoding runs as one task on the global queue while the reader waits. Series open
// their files from pool tasks, so the reader is often a pool task itself: decoding from tasks
// nested inside tasks, more of them than there are workers, must neither hang nor lose frames.

#include "file/CDicomFile.h"

#include "dicom/CDicomTag.h"
#include "dicom/CDicomTag7FE0.h"
#include "image/MCImage.h"

#include "CodecTestTools.h"
#include "Dispatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <ostream>

using namespace codectest;

namespace
{

// Every frame of the file decoded with the whole file; empty when the read failed.
std::vector<std::vector<uint8_t>> DecodeAll(const std::string& path, uint32_t frames)
{
    CDicomFile file;
    if (!file.ReadFile(CStringA(path.c_str()), true))
        return {};
    std::vector<std::vector<uint8_t>> out;
    for (uint32_t k = 0; k < frames; k++)
        out.push_back(ImagePixels(file.GetImage(k)));
    return out;
}

// nFrames one-frame files compressed by a DCMTK tool: their frames (seeds from nSeed) and each
// compressed file's first fragment, or nothing when a step failed.
bool CompressFrames(const TempDir& dir, const FrameSpec& spec, std::vector<std::string> tool, uint32_t nFrames,
                    uint32_t nSeed, std::vector<std::vector<uint8_t>>& frames,
                    std::vector<std::vector<uint8_t>>& streams)
{
    frames.clear();
    streams.clear();
    for (uint32_t k = 0; k < nFrames; k++)
    {
        frames.push_back(MakeFrame(spec, nSeed + k));
        const std::string name = "s" + std::to_string(nSeed) + "_" + std::to_string(k);
        std::string plain, packed = dir / (name + ".packed.dcm");
        if (!MakeUncompressed(dir, name, spec, frames[k], plain))
            return false;
        std::vector<std::string> args = tool;
        args.push_back(plain);
        args.push_back(packed);
        if (RunTool(args) != 0)
            return false;
        const std::vector<std::vector<uint8_t>> items = ReadItems(packed);
        if (items.size() < 2)
            return false;
        streams.push_back(items[1]);
    }
    return true;
}

struct MultiFrameCase
{
    const char* name;
    const char* ts;
    std::vector<std::string> tool; // compresses a one-frame file into the syntax
};

void PrintTo(const MultiFrameCase& c, std::ostream* out)
{
    *out << c.name;
}

class CDicomFileDispatch : public ::testing::TestWithParam<MultiFrameCase>
{
};

TEST_P(CDicomFileDispatch, FilesDecodeFromTasksNestedInTasks)
{
    TempDir dir;
    const FrameSpec spec{40, 34, 8, 1};
    const uint32_t kFrames = 3;
    std::vector<std::vector<uint8_t>> frames, streams;
    ASSERT_TRUE(CompressFrames(dir, spec, GetParam().tool, kFrames, 40, frames, streams)) << GetParam().tool[0];
    const std::string path = dir / "multi.dcm";
    WriteEncapsulated(path, GetParam().ts, spec, "MONOCHROME2", streams);
    ASSERT_EQ(DecodeAll(path, kFrames), frames);

    // Three levels of waiting: the outer group, a series-like middle group, and the decoding.
    const size_t fan = Dispatch::WorkerCount() * 2;
    std::atomic<int> good{0}, bad{0};
    DispatchGroup outer;
    for (size_t a = 0; a < fan; a++)
        outer.Async(
            [&]
            {
                DispatchGroup middle;
                for (int b = 0; b < 2; b++)
                    middle.Async([&] { ++(DecodeAll(path, kFrames) == frames ? good : bad); });
                EXPECT_TRUE(middle.Wait());
            });
    ASSERT_TRUE(outer.Wait());
    EXPECT_EQ(good.load(), static_cast<int>(fan * 2));
    EXPECT_EQ(bad.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Syntaxes, CDicomFileDispatch,
                         ::testing::Values(MultiFrameCase{"RLE", "1.2.840.10008.1.2.5", {LUMORA_TOOL_DCMCRLE}},
                                           MultiFrameCase{"JPEGLS", "1.2.840.10008.1.2.4.80", {LUMORA_TOOL_DCMCJPLS}}),
                         [](const ::testing::TestParamInfo<MultiFrameCase>& info) { return info.param.name; });

} // namespace

namespace
{

// A native 16-bit multi-frame file whose frames each have their own range; the window, when
// given, is one entry shared by every frame.
std::string WriteNativeFrames(const TempDir& dir, bool bSigned, bool bWindow, uint32_t nFrames)
{
    const uint16_t rows = 9, columns = 13;
    CDicomHeader h;
    auto text = [&](unsigned short g, unsigned short e, const char* value)
    {
        CDicomTag t(g, e, CStringA(value), CStringA(""));
        h.ValidateTag(&t);
        h.AddTag(&t);
    };
    auto us = [&](unsigned short e, uint16_t v)
    {
        CDicomTag t(0x0028, e, 2, reinterpret_cast<const unsigned char*>(&v));
        t.SetVR(CStringA("US"));
        h.AddTag(&t);
    };
    h.CreateMetaHeader("1.2.840.10008.1.2.1", "1.2.840.10008.5.1.4.1.1.7", "1.2.3.4.5.6.7.8");
    text(0x0008, 0x0016, "1.2.840.10008.5.1.4.1.1.7");
    text(0x0008, 0x0018, "1.2.3.4.5.6.7.8");
    text(0x0008, 0x0060, "OT");
    us(0x0002, 1);
    text(0x0028, 0x0004, "MONOCHROME2");
    text(0x0028, 0x0008, std::to_string(nFrames).c_str());
    us(0x0010, rows);
    us(0x0011, columns);
    us(0x0100, 16);
    us(0x0101, 16);
    us(0x0102, 15);
    us(0x0103, bSigned ? 1 : 0);
    if (bWindow)
    {
        text(0x0028, 0x1050, "300");
        text(0x0028, 0x1051, "900");
    }
    auto* lpPixel = new CDicomTag7FE0(0x7FE0, 0x0010);
    lpPixel->SetVR(CStringA("OW"));
    const uint32_t n = uint32_t(rows) * columns;
    for (uint32_t k = 0; k < nFrames; k++)
    {
        auto* frame = static_cast<uint16_t*>(malloc(2 * n));
        for (uint32_t i = 0; i < n; i++)
        {
            // Ranges grow and shift frame by frame; signed frames dip below zero.
            const int v =
                static_cast<int>((i * 37 + k * 11) % (50 + 97 * k)) - (bSigned ? static_cast<int>(20 * k) : 0);
            frame[i] = static_cast<uint16_t>(v);
        }
        lpPixel->AddFrame(reinterpret_cast<unsigned char*>(frame), 2 * n);
    }
    h.ReplaceTag(lpPixel);
    h.SetPreable(true);
    const std::string path = dir / (std::string(bSigned ? "s" : "u") + (bWindow ? "w" : "") + ".dcm");
    return h.WriteFile(CStringA(path.c_str())) ? path : std::string();
}

struct FrameRecord
{
    std::vector<uint8_t> pixels;
    int nMin, nMax, nImageCenter;
    unsigned int nImageWidth;
    bool operator==(const FrameRecord&) const = default;
};

void PrintTo(const FrameRecord& r, std::ostream* out)
{
    *out << "range " << r.nMin << ".." << r.nMax << " window " << r.nImageCenter << "/" << r.nImageWidth;
}

FrameRecord RecordOf(CDicomFile& file, uint32_t k)
{
    MCImage* lpImage = file.GetImage(k);
    if (lpImage == nullptr)
        return {};
    return {ImagePixels(lpImage), MCImage::GetMinValue(lpImage->GetImage()), MCImage::GetMaxValue(lpImage->GetImage()),
            MCImage::GetWindowCenter(lpImage->GetImage()), MCImage::GetWindowWidth(lpImage->GetImage())};
}

} // namespace

// Building every frame of a file at once (on all cores) gives what building them one by one on
// request gives: pixels, ranges and windows, also where the frames share one window entry, and
// also when the frames come compressed.
TEST(CDicomFileDispatchFrames, WholeFileBuildEqualsFrameByFrameBuild)
{
    TempDir dir;
    const uint32_t kFrames = 45; // more than one batch of frames
    for (bool bSigned : {false, true})
        for (bool bWindow : {false, true})
        {
            SCOPED_TRACE(std::string(bSigned ? "signed" : "unsigned") + (bWindow ? ", shared window" : ""));
            const std::string path = WriteNativeFrames(dir, bSigned, bWindow, kFrames);
            ASSERT_FALSE(path.empty());
            CDicomFile whole, single;
            ASSERT_TRUE(whole.ReadFile(CStringA(path.c_str()), true));
            ASSERT_TRUE(single.ReadFile(CStringA(path.c_str()), false));
            for (uint32_t k = 0; k < kFrames; k++)
                ASSERT_EQ(RecordOf(whole, k), RecordOf(single, k)) << "frame " << k;
            EXPECT_EQ(whole.GetMinValue(), single.GetMinValue());
            EXPECT_EQ(whole.GetMaxValue(), single.GetMaxValue());

            // The same frames compressed by DCMTK, decoded straight into their images.
            for (const char* tool : {LUMORA_TOOL_DCMCRLE, LUMORA_TOOL_DCMCJPLS})
            {
                SCOPED_TRACE(tool);
                const std::string packed = path + ".packed.dcm";
                ASSERT_EQ(RunTool({tool, path, packed}), 0);
                CDicomFile decoded;
                ASSERT_TRUE(decoded.ReadFile(CStringA(packed.c_str()), true));
                for (uint32_t k = 0; k < kFrames; k++)
                {
                    ASSERT_EQ(RecordOf(decoded, k), RecordOf(single, k)) << "frame " << k;
                    EXPECT_EQ(decoded.GetFrameState(k), CDicomFile::FrameDecoded);
                }
                EXPECT_EQ(decoded.GetMinValue(), single.GetMinValue());
                EXPECT_EQ(decoded.GetMaxValue(), single.GetMaxValue());
            }
        }
}

// Fragments of 64 KiB and more are read after the parse has found them all, several at once;
// the frames come out as DCMTK compressed them, and a file cut inside its last fragment is
// refused as before.
TEST(CDicomFileDispatchFrames, LargeFragmentsReadOnceTheParseHasFoundThem)
{
    TempDir dir;
    const FrameSpec spec{300, 280, 16, 1};
    const uint32_t kFrames = 4;
    std::vector<std::vector<uint8_t>> frames, streams;
    ASSERT_TRUE(CompressFrames(dir, spec, {LUMORA_TOOL_DCMCRLE}, kFrames, 70, frames, streams));
    for (const std::vector<uint8_t>& stream : streams)
        ASSERT_GE(stream.size(), 65536u);
    const std::string path = dir / "big.dcm";
    WriteEncapsulated(path, "1.2.840.10008.1.2.5", spec, "MONOCHROME2", streams);
    EXPECT_EQ(DecodeAll(path, kFrames), frames);

    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string cut = dir / "cut.dcm";
    std::ofstream(cut, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size() - 1000));
    CDicomFile file;
    EXPECT_FALSE(file.ReadFile(CStringA(cut.c_str()), true));
}
