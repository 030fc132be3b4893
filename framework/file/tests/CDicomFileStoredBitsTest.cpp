// Signed samples with fewer bits stored than allocated are their stored bits sign-extended, in
// every decoder (native, RLE, JPEG lossless, JPEG-LS, JPEG 2000, whole file and frame by frame),
// as DCMTK's dcm2pnm shows them; a JPEG 2000 stream whose own signedness differs from the data
// set's follows the data set, as dcm2pnm shows it after GDCM decompressed it.
#include "file/CDicomFile.h"

#include "core/tests/Corpus.h"
#include "image/MCImage.h"

#include "CodecTestTools.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

using namespace codectest;

namespace
{

struct Road
{
    const char* name;
    std::vector<std::string> compress; // the peer that makes the file from the native fixture
    const char* corpus;                // or a corpus file
    std::vector<std::string> plain;    // the peer that makes the file readable by dcm2pnm
};

void PrintTo(const Road& r, std::ostream* os)
{
    *os << r.name;
}

// 16 x 8 words of 12 stored bits (high bit 11, signed), their top four bits clear, so that
// half of them are negative only once sign-extended.
std::string MakeFixture(const TempDir& dir)
{
    std::vector<uint8_t> words;
    for (int i = 0; i < 16 * 8; i++)
        Put16(words, static_cast<uint16_t>((i * 37) & 0x0FFF));
    const std::string raw = dir / "fixture.raw";
    WriteBytes(raw, words);
    const std::string dump = dir / "fixture.dump";
    WriteText(dump, "(0002,0010) UI =LittleEndianExplicit\n"
                    "(0008,0016) UI 1.2.840.10008.5.1.4.1.1.2\n"
                    "(0008,0018) UI 1.2.826.0.1.3680043.2.1125.79.1\n"
                    "(0008,0060) CS [CT]\n"
                    "(0028,0002) US 1\n(0028,0004) CS [MONOCHROME2]\n"
                    "(0028,0010) US 8\n(0028,0011) US 16\n"
                    "(0028,0100) US 16\n(0028,0101) US 12\n(0028,0102) US 11\n(0028,0103) US 1\n"
                    "(7fe0,0010) OW =" +
                        raw + "\n");
    const std::string path = dir / "fixture.dcm";
    std::string log;
    EXPECT_EQ(RunTool({LUMORA_TOOL_DUMP2DCM, "-q", "+E", dump, path}, &log), 0) << log;
    return path;
}

// dcm2pnm's 16-bit grey levels at a window that maps every stored value v to v + 32767.
std::vector<int> PeerLevels(const TempDir& dir, const std::string& path)
{
    const std::string pgm = dir / "peer.pgm";
    std::string log;
    EXPECT_EQ(RunTool({LUMORA_TOOL_DCM2PNM, "+Ww", "0.5", "65536", "+opw", path, pgm}, &log), 0) << log;
    const std::vector<uint8_t> bytes = ReadBytes(pgm);
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    std::string magic;
    int w = 0, h = 0, top = 0;
    in >> magic >> w >> h >> top;
    std::vector<int> levels;
    int v = 0;
    while (in >> v)
        levels.push_back(v);
    EXPECT_EQ(levels.size(), static_cast<size_t>(w) * h) << magic;
    return levels;
}

class StoredBits : public ::testing::TestWithParam<std::tuple<Road, bool>>
{
};

} // namespace

TEST_P(StoredBits, SignedSamplesAreSignExtendedAsTheJudgeShowsThem)
{
    const Road& road = std::get<0>(GetParam());
    const bool bWholeFile = std::get<1>(GetParam());
    TempDir dir;
    std::string path;
    if (road.corpus != nullptr)
        path = corpus::Path(road.corpus);
    else
    {
        path = MakeFixture(dir);
        if (!road.compress.empty())
        {
            const std::string packed = dir / "packed.dcm";
            std::vector<std::string> args = road.compress;
            args.push_back(path);
            args.push_back(packed);
            std::string log;
            ASSERT_EQ(RunTool(args, &log), 0) << log;
            path = packed;
        }
    }
    ASSERT_FALSE(path.empty());
    std::string readable = path;
    if (!road.plain.empty())
    {
        readable = dir / "plain.dcm";
        std::vector<std::string> args = road.plain;
        args.push_back(path);
        args.push_back(readable);
        std::string log;
        ASSERT_EQ(RunTool(args, &log), 0) << log;
    }
    const std::vector<int> levels = PeerLevels(dir, readable);

    CDicomFile file;
    ASSERT_TRUE(file.ReadFile(CStringA(path.c_str()), bWholeFile));
    MCImage* lpImage = file.GetImage(0);
    ASSERT_NE(lpImage, nullptr);
    ASSERT_EQ(lpImage->GetImageBitCount(), 16u);
    ASSERT_EQ(static_cast<size_t>(lpImage->GetWidth()) * lpImage->GetHeight(), levels.size());
    size_t nOff = 0, nNegative = 0;
    for (uint32_t y = 0; y < lpImage->GetHeight(); y++)
        for (uint32_t x = 0; x < lpImage->GetWidth(); x++)
        {
            const uint8_t* q = lpImage->GetImageBits() + static_cast<size_t>(y) * lpImage->GetLineWidth() + 2 * x;
            const int v = static_cast<int16_t>(q[0] | (q[1] << 8));
            const int level = levels[static_cast<size_t>(y) * lpImage->GetWidth() + x];
            nNegative += level < 32767 ? 1 : 0;
            nOff += std::abs(level - (v + 32767)) > 1 ? 1 : 0;
        }
    EXPECT_GT(nNegative, 0u) << "the judge shows negative samples";
    EXPECT_EQ(nOff, 0u) << "of " << levels.size();
}

INSTANTIATE_TEST_SUITE_P(
    Decoders, StoredBits,
    ::testing::Combine(
        ::testing::Values(
            Road{"native", {}, nullptr, {}}, Road{"rle", {LUMORA_TOOL_DCMCRLE}, nullptr, {}},
            Road{"jpeg_lossless", {LUMORA_TOOL_DCMCJPEG}, nullptr, {LUMORA_TOOL_DCMDJPEG}},
            Road{"jpegls", {LUMORA_TOOL_DCMCJPLS}, nullptr, {LUMORA_TOOL_DCMDJPLS}},
            Road{"j2k", {LUMORA_TOOL_GDCMCONV, "--j2k"}, nullptr, {LUMORA_TOOL_GDCMCONV, "--raw"}},
            Road{"j2k_pixelrep_mismatch", {}, "test_files/J2K_pixelrep_mismatch.dcm", {LUMORA_TOOL_GDCMCONV, "--raw"}}),
        ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<Road, bool>>& info)
    { return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "_whole" : "_on_request"); });
