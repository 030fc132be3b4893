// Whole-file decoding runs as one task on the global queue while the reader waits. Series open
// their files from pool tasks, so the reader is often a pool task itself: decoding from tasks
// nested inside tasks, more of them than there are workers, must neither hang nor lose frames.

#include "file/CDicomFile.h"

#include "image/MCImage.h"

#include "CodecTestTools.h"
#include "Dispatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <ostream>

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
    for (uint32_t k = 0; k < kFrames; k++)
    {
        frames.push_back(MakeFrame(spec, 40 + k));
        std::string plain, packed = dir / ("c" + std::to_string(k) + ".dcm");
        ASSERT_TRUE(MakeUncompressed(dir, "f" + std::to_string(k), spec, frames[k], plain));
        std::vector<std::string> args = GetParam().tool;
        args.push_back(plain);
        args.push_back(packed);
        ASSERT_EQ(RunTool(args), 0) << args[0];
        const std::vector<std::vector<uint8_t>> items = ReadItems(packed);
        ASSERT_GE(items.size(), 2u);
        streams.push_back(items[1]);
    }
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
