// 1-bit frames (bits packed least significant first, frames running on without padding) become
// black-and-white images equal to what DCMTK's dcm2pnm renders, whole file and on first request.
#include "CDicomFileTestUtil.h"

#include <gtest/gtest.h>

using namespace dicomfile_test;

namespace
{

struct OneBitCase
{
    const char* name;
    int rows, cols, frames;
    const char* photometric;
};

void PrintTo(const OneBitCase& c, std::ostream* os)
{
    *os << c.name;
}

// The bits of every frame, one after the other, packed least significant bit first.
std::vector<unsigned char> PackedBits(const OneBitCase& c)
{
    const size_t nBits = static_cast<size_t>(c.rows) * c.cols * c.frames;
    std::vector<unsigned char> bytes((nBits + 7) / 8, 0);
    uint32_t state = 12345;
    for (size_t i = 0; i < nBits; i++)
    {
        state = state * 1103515245u + 12345u;
        if ((state >> 16) % 3 == 0)
            bytes[i / 8] = static_cast<unsigned char>(bytes[i / 8] | (1u << (i % 8)));
    }
    return bytes;
}

// The grey bytes dcm2pnm writes for frame k (0-based), windowed over the frame's range (0 and 1)
// as black and white; its default window would show set bits mid-grey.
std::vector<unsigned char> Rendered(const TempDir& dir, const std::string& path, int k, size_t nPixels)
{
    const std::string out = dir.File("frame.pgm");
    if (RunTool({LUMORA_TOOL_DCM2PNM, "--write-raw-pnm", "+Wm", "+F", std::to_string(k + 1), path, out}) != 0)
        return {};
    const std::vector<unsigned char> bytes = ReadBytes(out);
    if (bytes.size() < nPixels)
        return {};
    return std::vector<unsigned char>(bytes.end() - static_cast<std::ptrdiff_t>(nPixels), bytes.end());
}

// The image's rows without their padding, shown as the display shows them (MONOCHROME1 inverted).
std::vector<unsigned char> Shown(MCImage* lpImage)
{
    std::vector<unsigned char> out;
    if (lpImage == nullptr || lpImage->GetImageBits() == nullptr || lpImage->GetImageBitCount() != 8)
        return out;
    for (unsigned y = 0; y < lpImage->GetHeight(); y++)
    {
        const unsigned char* row = lpImage->GetImageBits() + static_cast<size_t>(y) * lpImage->GetLineWidth();
        for (unsigned x = 0; x < lpImage->GetWidth(); x++)
            out.push_back(lpImage->IsMonochrome1() ? static_cast<unsigned char>(255 - row[x]) : row[x]);
    }
    return out;
}

class OneBit : public ::testing::TestWithParam<OneBitCase>
{
};

} // namespace

TEST_P(OneBit, FramesShowLikeDcm2pnm)
{
    const OneBitCase& c = GetParam();
    TempDir dir;
    const std::string path =
        MakeDicom(dir, "bits", GreyLines(c.rows, c.cols, 1, 1, 0, c.photometric, c.frames), PackedBits(c), "OB");
    const size_t nPixels = static_cast<size_t>(c.rows) * c.cols;
    for (bool bWholeFile : {true, false})
    {
        CDicomFile file;
        ASSERT_TRUE(file.ReadFile(CStringA(path.c_str()), bWholeFile));
        for (int k = 0; k < c.frames; k++)
        {
            const std::vector<unsigned char> expected = Rendered(dir, path, k, nPixels);
            ASSERT_EQ(expected.size(), nPixels);
            EXPECT_TRUE(Shown(file.GetImage(static_cast<uint32_t>(k))) == expected)
                << (bWholeFile ? "whole file" : "on first request") << ", frame " << k;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, OneBit,
                         ::testing::Values(
                             // Frames of whole bytes, as segmentations of 512 x 512 have them.
                             OneBitCase{"ByteFrames", 16, 24, 3, "MONOCHROME2"},
                             // 91 bits a frame: each later frame starts inside a byte.
                             OneBitCase{"RunOnFrames", 7, 13, 4, "MONOCHROME2"},
                             OneBitCase{"OddSingleFrame", 5, 5, 1, "MONOCHROME2"},
                             OneBitCase{"Monochrome1", 7, 13, 2, "MONOCHROME1"}),
                         [](const ::testing::TestParamInfo<OneBitCase>& info) { return info.param.name; });
