// The colour space of three-component JPEG frames follows the stream's own markers (JFIF, the
// Adobe transform flag, component identifiers 'R', 'G', 'B') before the photometric
// interpretation, for baseline, extended and lossless streams that DCMTK's, GDCM's and
// libjpeg-turbo's encoders write; DCMTK's decoder is the judge, with the library deciding (+cg) where a marker
// decides and the photometric interpretation deciding (+cp) where none does.
#include "file/CDicomFile.h"

#include "CodecTestTools.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace codectest;

namespace
{

const FrameSpec kSpec{32, 18, 8, 3};
const char* kBaseline = "1.2.840.10008.1.2.4.50";
const char* kExtended = "1.2.840.10008.1.2.4.51";
const char* kLossless = "1.2.840.10008.1.2.4.70";

enum class Markers
{
    Keep,
    None,   // every JFIF and Adobe marker removed
    Jfif,   // only a JFIF marker
    Adobe0, // only an Adobe marker, transform 0 (R, G, B)
    Adobe1  // only an Adobe marker, transform 1 (Y, Cb, Cr)
};

struct ColourCase
{
    const char* name;
    std::vector<std::string> encoder; // dcmcjpeg or cjpeg with its options
    Markers markers;
    const char* ids; // component identifiers to set, or null to keep them
    const char* photometric;
    const char* ts;
    const char* judge; // dcmdjpeg's colour option
};

void PrintTo(const ColourCase& c, std::ostream* os)
{
    *os << c.name;
}

std::vector<uint8_t> Segment(uint8_t marker, const std::vector<uint8_t>& body)
{
    const size_t n = body.size() + 2;
    std::vector<uint8_t> out = {0xFF, marker, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// The stream with its colour markers and component identifiers changed; the tables, frame
// header and entropy-coded data stay as they are.
std::vector<uint8_t> Recolour(const std::vector<uint8_t>& in, Markers markers, const char* ids)
{
    if (markers == Markers::Keep && ids == nullptr)
        return in;
    std::vector<uint8_t> out = {0xFF, 0xD8};
    std::vector<uint8_t> added;
    if (markers == Markers::Jfif)
        added = Segment(0xE0, {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0});
    if (markers == Markers::Adobe0 || markers == Markers::Adobe1)
        added = Segment(
            0xEE, {'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, static_cast<uint8_t>(markers == Markers::Adobe1)});
    out.insert(out.end(), added.begin(), added.end());
    size_t p = 2;
    while (p + 4 <= in.size() && in[p] == 0xFF)
    {
        const uint8_t m = in[p + 1];
        const size_t n = (size_t{in[p + 2]} << 8) | in[p + 3];
        std::vector<uint8_t> seg(in.begin() + static_cast<std::ptrdiff_t>(p),
                                 in.begin() + static_cast<std::ptrdiff_t>(p + 2 + n));
        if (ids != nullptr && (m == 0xC0 || m == 0xC1 || m == 0xC3))
            for (int k = 0; k < seg[9]; k++)
                seg[10 + 3 * k] = static_cast<uint8_t>(ids[k]);
        if (ids != nullptr && m == 0xDA)
            for (int k = 0; k < seg[4]; k++)
                seg[5 + 2 * k] = static_cast<uint8_t>(ids[k]);
        const bool bColourMarker = m == 0xE0 || m == 0xEE;
        if (!(bColourMarker && markers != Markers::Keep))
            out.insert(out.end(), seg.begin(), seg.end());
        p += 2 + n;
        if (m == 0xDA)
            break;
    }
    out.insert(out.end(), in.begin() + static_cast<std::ptrdiff_t>(p), in.end());
    return out;
}

// The encoder's stream of the frame.
std::vector<uint8_t> Encode(const TempDir& dir, const std::vector<std::string>& encoder,
                            const std::vector<uint8_t>& pixels)
{
    if (encoder[0] == LUMORA_TOOL_CJPEG)
    {
        std::string ppm = "P6\n" + std::to_string(kSpec.nColumns) + " " + std::to_string(kSpec.nRows) + "\n255\n";
        std::vector<uint8_t> bytes(ppm.begin(), ppm.end());
        bytes.insert(bytes.end(), pixels.begin(), pixels.end());
        WriteBytes(dir / "frame.ppm", bytes);
        std::vector<std::string> args = encoder;
        args.insert(args.end(), {"-outfile", dir / "frame.jpg", dir / "frame.ppm"});
        EXPECT_EQ(RunTool(args), 0);
        return ReadBytes(dir / "frame.jpg");
    }
    std::vector<std::vector<uint8_t>> items = JudgeEncode(dir, encoder, kSpec, pixels);
    return items.size() >= 2 ? items[1] : std::vector<uint8_t>();
}

int MaxDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    if (a.size() != b.size())
        return 256;
    int d = 0;
    for (size_t i = 0; i < a.size(); i++)
        d = std::max(d, std::abs(int(a[i]) - int(b[i])));
    return d;
}

std::vector<uint8_t> Decoded(const std::string& path, bool bWholeFile, uint32_t nFrame)
{
    CDicomFile file;
    if (!file.ReadFile(CStringA(path.c_str()), bWholeFile))
        return {};
    return ImagePixels(file.GetImage(nFrame));
}

class JpegColour : public ::testing::TestWithParam<ColourCase>
{
};

} // namespace

TEST_P(JpegColour, FramesDecodeLikeDcmtk)
{
    const ColourCase& c = GetParam();
    TempDir dir;
    // Two frames with different content, so that each frame is checked at its own index.
    std::vector<std::vector<uint8_t>> frames;
    for (uint32_t k = 0; k < 2; k++)
    {
        std::vector<uint8_t> stream = Recolour(Encode(dir, c.encoder, MakeFrame(kSpec, 5 + k)), c.markers, c.ids);
        ASSERT_GT(stream.size(), 100u);
        frames.push_back(stream);
    }
    const std::string path = dir / "colour.dcm";
    WriteEncapsulated(path, c.ts, kSpec, c.photometric, frames);

    const size_t nFrame = size_t(kSpec.nColumns) * kSpec.nRows * 3;
    std::vector<uint8_t> judged = JudgeDecode(dir, {LUMORA_TOOL_DCMDJPEG, c.judge, "+px"}, path, 2 * nFrame);
    ASSERT_EQ(judged.size(), 2 * nFrame);
    for (uint32_t k = 0; k < 2; k++)
    {
        const std::vector<uint8_t> expected(judged.begin() + static_cast<std::ptrdiff_t>(k * nFrame),
                                            judged.begin() + static_cast<std::ptrdiff_t>((k + 1) * nFrame));
        EXPECT_LE(MaxDifference(Decoded(path, true, k), expected), 1) << "whole file, frame " << k;
        EXPECT_LE(MaxDifference(Decoded(path, false, k), expected), 1) << "on first request, frame " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, JpegColour,
    ::testing::Values(
        // DCMTK's own streams: JFIF for Y, Cb, Cr, Adobe and 'R', 'G', 'B' for R, G, B, no markers
        // for lossless.
        ColourCase{"DcmtkBaselineYbr",
                   {LUMORA_TOOL_DCMCJPEG, "+eb", "+cy"},
                   Markers::Keep,
                   nullptr,
                   "YBR_FULL_422",
                   kBaseline,
                   "+cg"},
        ColourCase{
            "DcmtkBaselineRgb", {LUMORA_TOOL_DCMCJPEG, "+eb", "+cr"}, Markers::Keep, nullptr, "RGB", kBaseline, "+cg"},
        ColourCase{"DcmtkExtendedYbr",
                   {LUMORA_TOOL_DCMCJPEG, "+ee"},
                   Markers::Keep,
                   nullptr,
                   "YBR_FULL_422",
                   kExtended,
                   "+cg"},
        ColourCase{
            "DcmtkExtendedRgb", {LUMORA_TOOL_DCMCJPEG, "+ee", "+cr"}, Markers::Keep, nullptr, "RGB", kExtended, "+cg"},
        ColourCase{"DcmtkLosslessRgb", {LUMORA_TOOL_DCMCJPEG, "+e1"}, Markers::Keep, nullptr, "RGB", kLossless, "+cp"},
        ColourCase{
            "LosslessDeclaredYbr", {LUMORA_TOOL_DCMCJPEG, "+e1"}, Markers::Keep, nullptr, "YBR_FULL", kLossless, "+cp"},
        ColourCase{
            "LosslessJfifInRgbFile", {LUMORA_TOOL_DCMCJPEG, "+e1"}, Markers::Jfif, nullptr, "RGB", kLossless, "+cg"},
        ColourCase{"LosslessRgbIdsInYbrFile",
                   {LUMORA_TOOL_DCMCJPEG, "+e1"},
                   Markers::None,
                   "RGB",
                   "YBR_FULL",
                   kLossless,
                   "+cg"},
        // GDCM's lossy colour: ids 1, 2, 3 without markers in an RGB file; its lossless: Adobe.
        ColourCase{"GdcmBaselineRgb",
                   {LUMORA_TOOL_GDCMCONV, "--jpeg", "--lossy", "-q", "90"},
                   Markers::Keep,
                   nullptr,
                   "RGB",
                   kBaseline,
                   "+cp"},
        ColourCase{
            "GdcmLosslessRgb", {LUMORA_TOOL_GDCMCONV, "--jpeg"}, Markers::Keep, nullptr, "RGB", kLossless, "+cg"},
        // libjpeg-turbo's streams wrapped in files whose photometric interpretation says otherwise.
        ColourCase{"JfifInRgbFile", {LUMORA_TOOL_CJPEG}, Markers::Keep, nullptr, "RGB", kBaseline, "+cg"},
        ColourCase{
            "AdobeRgbInYbrFile", {LUMORA_TOOL_CJPEG, "-rgb"}, Markers::Keep, nullptr, "YBR_FULL_422", kBaseline, "+cg"},
        // The Adobe flag outweighs the identifiers.
        ColourCase{
            "AdobeYbrOverRgbIds", {LUMORA_TOOL_CJPEG, "-rgb"}, Markers::Adobe1, nullptr, "RGB", kBaseline, "+cg"},
        ColourCase{
            "AdobeRgbOverYbrIds", {LUMORA_TOOL_CJPEG}, Markers::Adobe0, nullptr, "YBR_FULL_422", kBaseline, "+cg"},
        ColourCase{
            "RgbIdsInYbrFile", {LUMORA_TOOL_CJPEG, "-rgb"}, Markers::None, nullptr, "YBR_FULL_422", kBaseline, "+cg"},
        // Without markers or telling identifiers the photometric interpretation decides.
        ColourCase{"NoMarkersDeclaredRgb", {LUMORA_TOOL_CJPEG}, Markers::None, nullptr, "RGB", kBaseline, "+cp"},
        ColourCase{
            "NoMarkersDeclaredYbr", {LUMORA_TOOL_CJPEG}, Markers::None, nullptr, "YBR_FULL_422", kBaseline, "+cp"}),
    [](const ::testing::TestParamInfo<ColourCase>& info) { return info.param.name; });
