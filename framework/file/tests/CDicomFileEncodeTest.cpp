/*
 * Tests that CDicomFile can re-encode DICOM pixel data under compressed transfer syntaxes, with
 * independent command-line decoders, the judges, deciding whether the result is right. Each
 * parameterised test generates pixels, has dump2dcm wrap them in an uncompressed file, re-encodes
 * that file through Reencode, then runs a judge on the output and compares the pixels or values
 * with the source. Our own reader and the dciodvfy validator give further checks on the encoded
 * files. Further tests replace one frame, try data the codecs must refuse, and send a file through
 * two syntaxes and back. Tests share no files: each works in its own temporary directory.
 */
#include "file/CDicomFile.h"

#include "dicom/CDicomTag.h"
#include "dicom/CDicomTag7FE0.h"
#include "image/MCImage.h"

#include "CodecTestTools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>

using namespace codectest;
using dicomtest::DciodvfyErrors;
using dicomtest::NewErrors;

namespace
{

// Describes one source file. The case tables fill it by position, so {kGrey16, 12, 3} means 12
// bits stored in 16-bit words and three frames; a fourth value of true makes the samples signed.
struct Fixture
{
    FrameSpec spec;
    int nStored; // bits stored
    int nFrames;
    bool bSigned = false; // Pixel Representation 1, two's complement sign-extended words
};

// Native pixels of every frame, masked to the bits stored (16 stored spread over the word).
std::vector<uint8_t> FixturePixels(const Fixture& fx)
{
    std::vector<uint8_t> all;
    for (int k = 0; k < fx.nFrames; k++)
    {
        std::vector<uint8_t> frame = MakeFrame(fx.spec, 7 + static_cast<uint32_t>(k));
        if (fx.spec.nBits > 8)
            for (size_t i = 0; i + 1 < frame.size(); i += 2)
            {
                unsigned v = frame[i] | (frame[i + 1] << 8u);
                // Uses the top bits as well: 0x0ABC becomes 0xABCC. The mask below then keeps
                // nStored bits, which for 12 stored is 0x0FFF, so no bit above the high bit is set
                // in the file.
                if (fx.nStored == 16)
                    v = (v << 4) | (v & 0xF);
                v &= (1u << fx.nStored) - 1;
                frame[i] = static_cast<uint8_t>(v);
                frame[i + 1] = static_cast<uint8_t>(v >> 8);
            }
        all.insert(all.end(), frame.begin(), frame.end());
    }
    return all;
}

// An uncompressed explicit little-endian multi-frame file, made with dump2dcm.
std::string MakeNative(const TempDir& dir, const Fixture& fx, const std::vector<uint8_t>& pixels)
{
    const FrameSpec& s = fx.spec;
    std::string raw = dir / "native.raw";
    // The raw file has to exist before dump2dcm runs, because the pixel data line of the dump only
    // names it.
    WriteBytes(raw, pixels);
    const bool bMulti = fx.nFrames > 1;
    // The SOP class follows the pixels: plain Secondary Capture for a single frame, otherwise the
    // multi-frame class for colour, for 16-bit grey or for 8-bit grey.
    std::string sop = !bMulti           ? "1.2.840.10008.5.1.4.1.1.7"
                      : s.nSamples == 3 ? "1.2.840.10008.5.1.4.1.1.7.4"
                      : s.nBits > 8     ? "1.2.840.10008.5.1.4.1.1.7.3"
                                        : "1.2.840.10008.5.1.4.1.1.7.2";
    std::string d;
    d += "(0002,0010) UI =LittleEndianExplicit\n";
    d += "(0008,0016) UI " + sop + "\n";
    d += "(0008,0018) UI 1.2.826.0.1.3680043.2.1125.78.1\n";
    d += "(0008,0020) DA [20240102]\n(0008,0030) TM [101010]\n(0008,0050) SH [A1]\n";
    d += "(0008,0060) CS [OT]\n(0008,0064) CS [WSD]\n(0008,0090) PN [Ref^Doc]\n";
    d += "(0010,0010) PN [Codec^Test]\n(0010,0020) LO [P1]\n(0010,0030) DA [19700101]\n(0010,0040) CS [O]\n";
    d += "(0020,000d) UI 1.2.826.0.1.3680043.2.1125.78.2\n(0020,000e) UI 1.2.826.0.1.3680043.2.1125.78.3\n";
    d += "(0020,0010) SH [S1]\n(0020,0011) IS [1]\n(0020,0013) IS [1]\n(0020,0020) CS [L\\F]\n";
    d += "(0028,0002) US " + std::to_string(s.nSamples) + "\n";
    d += std::string("(0028,0004) CS [") + (s.nSamples == 3 ? "RGB" : "MONOCHROME2") + "]\n";
    if (s.nSamples == 3)
        d += "(0028,0006) US 0\n";
    if (bMulti)
    {
        d += "(0028,0008) IS [" + std::to_string(fx.nFrames) + "]\n";
        // The frame increment pointer refers to (0018,2002), so that element must be there too,
        // with one value per frame: three frames give 1\2\3.
        d += "(0028,0009) AT (0018,2002)\n";
        d += "(0018,2002) SH [";
        for (int k = 0; k < fx.nFrames; k++)
            d += (k ? "\\" : "") + std::to_string(k + 1);
        d += "]\n";
    }
    d += "(0028,0010) US " + std::to_string(s.nRows) + "\n(0028,0011) US " + std::to_string(s.nColumns) + "\n";
    // The three bit elements have to agree: 12 bits stored gives 16 allocated, 12 stored and high
    // bit 11.
    d += "(0028,0100) US " + std::to_string(s.nBits > 8 ? 16 : 8) + "\n";
    d += "(0028,0101) US " + std::to_string(fx.nStored) + "\n(0028,0102) US " + std::to_string(fx.nStored - 1) + "\n";
    d += std::string("(0028,0103) US ") + (fx.bSigned ? "1" : "0") + "\n";
    if (s.nSamples == 1)
        d += "(0028,1050) DS [100]\n(0028,1051) DS [200]\n";
    d += std::string("(7fe0,0010) ") + (s.nBits > 8 ? "OW" : "OB") + " =" + raw + "\n";
    WriteText(dir / "native.dump", d);
    std::string path = dir / "native.dcm";
    // ASSERT_EQ returns without a value and so cannot be used in a function that returns a string.
    // After a failed EXPECT_EQ the path is still returned, and the caller's next read has to
    // notice.
    EXPECT_EQ(RunTool({LUMORA_TOOL_DUMP2DCM, "-q", "+E", dir / "native.dump", path}), 0);
    return path;
}

// Names the new transfer syntax in the meta header and updates the file's transfer syntax module
// from the same tag. The frames are not coded here; that is left to RefreshImages, which must be
// called afterwards.
bool SetSyntax(CDicomFile& file, const std::string& uid)
{
    CDicomTag tag(0x0002, 0x0010, static_cast<unsigned int>(uid.size()),
                  reinterpret_cast<const unsigned char*>(uid.data()));
    tag.SetVR(CStringA("UI"));
    file.ValidateTag(&tag);
    if (!file.AddTag(&tag))
        return false;
    file.UpdateTransferSyntaxModule(&tag);
    return true;
}

// Reads src, re-encodes it in syntax and writes dst; false when any step fails.
bool Reencode(const std::string& src, const std::string& uid, const std::string& dst, int nQuality = -1)
{
    CDicomFile file;
    if (!file.ReadFile(CStringA(src.c_str()), true) || !SetSyntax(file, uid))
        return false;
    // The quality has to be set before RefreshImages, which does the coding. A negative value
    // leaves the default in place.
    if (nQuality >= 0)
        file.SetQuality(nQuality);
    return file.RefreshImages() && file.WriteFile(CStringA(dst.c_str())) == 1;
}

// Copies whole lines, GetLineWidth() bytes each, so any padding at the end of a row is included.
// Two results can be compared byte for byte when both images have the same line width. A missing
// image or one without bits gives an empty vector.
std::vector<uint8_t> Pixels(MCImage* lpImage)
{
    if (lpImage == nullptr || lpImage->GetImageBits() == nullptr)
        return {};
    const uint8_t* p = lpImage->GetImageBits();
    return std::vector<uint8_t>(p, p + static_cast<size_t>(lpImage->GetLineWidth()) * lpImage->GetHeight());
}

// The frame images our reader makes of a file, frame after frame.
std::vector<uint8_t> OurPixels(const std::string& path, uint32_t nFrames)
{
    CDicomFile file;
    // A wrong frame count, like a failed read or a missing frame further down, gives an empty
    // result rather than a partial one.
    if (!file.ReadFile(CStringA(path.c_str()), true) || file.m_nFrameCount != nFrames)
        return {};
    std::vector<uint8_t> all;
    for (uint32_t k = 0; k < nFrames; k++)
    {
        std::vector<uint8_t> p = Pixels(file.GetImage(k));
        if (p.empty())
            return {};
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

// Text of an element without its padding. DICOM values have an even length, so the 19 characters
// of the RLE syntax UID are stored with a trailing null, which must go before comparing. A missing
// element and an empty one both give "".
std::string Value(CDicomHeader& h, uint16_t g, uint16_t e)
{
    CDicomTag* lpTag = h.GetTag(g, e);
    if (lpTag == nullptr || lpTag->GetData() == nullptr)
        return "";
    std::string s(reinterpret_cast<const char*>(lpTag->GetData()), lpTag->GetDataSize());
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0'))
        s.pop_back();
    return s;
}

// Reads a 16-bit value in the host's byte order; memcpy avoids any demand on alignment. A missing
// or too short element gives 0, so a result of 0 does not prove that the element is present.
uint16_t US(CDicomHeader& h, uint16_t g, uint16_t e)
{
    CDicomTag* lpTag = h.GetTag(g, e);
    uint16_t v = 0;
    if (lpTag != nullptr && lpTag->GetData() != nullptr && lpTag->GetDataSize() >= 2)
        memcpy(&v, lpTag->GetData(), 2);
    return v;
}

// The pixels of a judge's uncompressed output, pixel-interleaved whatever its planar configuration.
std::vector<uint8_t> JudgedPixels(const std::string& path, const Fixture& fx, size_t nSize)
{
    std::vector<uint8_t> p = ReadTrailingPixels(path, nSize);
    CDicomHeader h;
    if (p.empty() || !h.ReadFile(CStringA(path.c_str()), true))
        return {};
    // Planar configuration 1 stores all red, then all green, then all blue samples of a frame.
    // With P = 209 pixels, green of pixel 2 in frame 1 moves from byte 627 + 209 + 2 = 838 to byte
    // 627 + 6 + 1 = 634. The loops need p to hold 3 * P bytes for each frame.
    if (fx.spec.nSamples == 3 && US(h, 0x0028, 0x0006) == 1)
    {
        std::vector<uint8_t> out(p.size());
        const size_t P = static_cast<size_t>(fx.spec.nColumns) * fx.spec.nRows;
        for (size_t f = 0; f < static_cast<size_t>(fx.nFrames); f++)
            for (size_t i = 0; i < P; i++)
                for (size_t c = 0; c < 3; c++)
                    out[f * 3 * P + 3 * i + c] = p[f * 3 * P + c * P + i];
        return out;
    }
    return p;
}

struct Difference
{
    double dMean = 0;
    unsigned nMax = 0;
};

// Compares sample by sample. Words have to be joined first: 0x0100 and 0x00FF differ by 1, but
// their separate bytes differ by 1 and 255. Inputs that are empty or of unequal size give the
// largest possible nMax, which fails a check against 0.
Difference Compare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, bool bWords)
{
    Difference d;
    if (a.size() != b.size() || a.empty())
    {
        d.nMax = ~0u;
        return d;
    }
    const size_t step = bWords ? 2 : 1;
    double sum = 0;
    for (size_t i = 0; i + step <= a.size(); i += step)
    {
        int va = bWords ? a[i] | (a[i + 1] << 8) : a[i];
        int vb = bWords ? b[i] | (b[i + 1] << 8) : b[i];
        unsigned diff = static_cast<unsigned>(std::abs(va - vb));
        sum += diff;
        d.nMax = std::max(d.nMax, diff);
    }
    d.dMean = sum / static_cast<double>(a.size() / step);
    return d;
}

// The flat and ramp rows of every frame: the noise rows cannot keep a lossy error bound.
std::vector<uint8_t> SmoothRows(const std::vector<uint8_t>& p, const Fixture& fx, size_t nPixelBytes)
{
    // Keeps the first two thirds of the rows, rounded down: 14 of 21, or 11 of 17. A frame that is
    // not complete in p is left out. Rows are taken as tightly packed, with nPixelBytes covering
    // all samples of a pixel.
    const size_t row = static_cast<size_t>(fx.spec.nColumns) * nPixelBytes;
    const size_t frame = row * fx.spec.nRows;
    std::vector<uint8_t> out;
    for (size_t f = 0; f < static_cast<size_t>(fx.nFrames) && (f + 1) * frame <= p.size(); f++)
        out.insert(out.end(), p.begin() + static_cast<std::ptrdiff_t>(f * frame),
                   p.begin() + static_cast<std::ptrdiff_t>(f * frame + row * (2 * fx.spec.nRows / 3)));
    return out;
}

// One codec case. judge holds the decoder and its options; the test appends the input and output
// paths. dMeanError also decides which header values are expected, so jls_near_grey12, which
// leaves it at 0, must come back exact and without the lossy flag although its syntax permits
// loss.
struct EncodeCase
{
    const char* name;
    const char* syntax;
    std::vector<std::string> judge; // decompresses to native
    Fixture fx;
    // 0: lossless. Otherwise the mean error allowed over the smooth rows: JPEG at quality 96;
    // JPEG 2000 at its 4:1 ratio spends most bits on the noise rows of these small frames.
    double dMeanError = 0;
};

// GoogleTest builds the test name from this, so the names must be unique within a suite and
// consist of letters, digits and underscores.
std::string Describe(const ::testing::TestParamInfo<EncodeCase>& info)
{
    return info.param.name;
}

const char* const kRLE = "1.2.840.10008.1.2.5";
const char* const kJLS = "1.2.840.10008.1.2.4.80";
const char* const kJLSNear = "1.2.840.10008.1.2.4.81";
const char* const kJ2K = "1.2.840.10008.1.2.4.90";
const char* const kJ2KLossy = "1.2.840.10008.1.2.4.91";
const char* const kJPEGLossless = "1.2.840.10008.1.2.4.70";
const char* const kJPEGBaseline = "1.2.840.10008.1.2.4.50";
const char* const kJPEGExtended = "1.2.840.10008.1.2.4.51";

// The dimensions are odd on purpose of coverage: an 8-bit grey frame has 33 * 21 = 693 bytes and a
// colour frame 19 * 11 * 3 = 627, both odd counts, while DICOM elements and fragments need even
// lengths.
const FrameSpec kGrey8{33, 21, 8, 1};
const FrameSpec kGrey16{31, 17, 16, 1};
const FrameSpec kRGB{19, 11, 8, 3};

} // namespace

class CDicomFileEncode : public ::testing::TestWithParam<EncodeCase>
{
};

// What we encode decodes in the judge to the original pixels (lossless) or near them
// (lossy), reads back here to the same images, and adds no dciodvfy error.
TEST_P(CDicomFileEncode, JudgeDecodesWhatWeEncode)
{
    const EncodeCase& c = GetParam();
    TempDir dir;
    std::vector<uint8_t> pixels = FixturePixels(c.fx);
    std::string native = MakeNative(dir, c.fx, pixels);
    std::string ours = dir / "ours.dcm";
    ASSERT_TRUE(Reencode(native, c.syntax, ours));

    CDicomHeader h;
    ASSERT_TRUE(h.ReadFile(CStringA(ours.c_str()), true));
    std::string syntax = Value(h, 0x0002, 0x0010);
    // Baseline JPEG takes 8-bit samples, so deeper data is expected under the extended syntax
    // instead. c.syntax is wrapped in a std::string because comparing two char pointers would
    // compare addresses, not text.
    if (std::string(c.syntax) == kJPEGBaseline && c.fx.spec.nBits > 8)
        EXPECT_EQ(syntax, kJPEGExtended);
    else
        EXPECT_EQ(syntax, c.syntax);
    std::vector<std::vector<uint8_t>> items = ReadItems(ours);
    // Item 0 is the offset table and each frame must be exactly one fragment, so three frames make
    // four items.
    ASSERT_EQ(items.size(), static_cast<size_t>(c.fx.nFrames) + 1);
    uint32_t offset = 0;
    for (int k = 0; k < c.fx.nFrames; k++)
    {
        uint32_t entry = 0;
        // Guards the memcpy below against a table with fewer than k + 1 entries.
        ASSERT_GE(items[0].size(), 4u * (k + 1));
        memcpy(&entry, &items[0][4 * k], 4);
        EXPECT_EQ(entry, offset) << "offset of frame " << k;
        EXPECT_EQ(items[k + 1].size() % 2, 0u);
        // Offsets count from the start of the first fragment's item, and each item has an 8-byte
        // header (tag and length) before its data. Fragments of 100, 60 and 80 bytes therefore
        // start at 0, 108 and 176.
        offset += static_cast<uint32_t>(items[k + 1].size()) + 8;
    }
    if (c.fx.spec.nSamples == 3)
    {
        EXPECT_EQ(US(h, 0x0028, 0x0006), 0);
        std::string expected = "RGB";
        // The JPEG 2000 test must come first: j2k_lossy_rgb also has a mean error above 0 and
        // would otherwise be expected as YBR_FULL_422. Colour under RLE, JPEG-LS and lossless JPEG
        // stays RGB.
        if (syntax == kJ2K || syntax == kJ2KLossy)
            expected = syntax == kJ2K ? "YBR_RCT" : "YBR_ICT";
        else if (c.dMeanError > 0)
            expected = "YBR_FULL_422";
        EXPECT_EQ(Value(h, 0x0028, 0x0004), expected);
    }
    // Lossy Image Compression has to be "01" after a lossy coding. For exact cases Value returns
    // "" when the element is absent, which is what is wanted here.
    EXPECT_EQ(Value(h, 0x0028, 0x2110), c.dMeanError > 0 ? "01" : "");

    std::string judged = dir / "judged.dcm";
    std::vector<std::string> args = c.judge;
    args.push_back(ours);
    args.push_back(judged);
    std::string log;
    ASSERT_EQ(RunTool(args, &log), 0) << log;
    std::vector<uint8_t> decoded = JudgedPixels(judged, c.fx, pixels.size());
    const bool bWords = c.fx.spec.nBits > 8;
    const size_t nPixelBytes = static_cast<size_t>(c.fx.spec.nSamples) * (bWords ? 2 : 1);
    // Exact cases compare all rows, noise included. Lossy ones are held to a mean error over the
    // smooth rows, and the largest difference is only reported.
    if (c.dMeanError == 0)
        EXPECT_EQ(Compare(decoded, pixels, bWords).nMax, 0u) << "judge's pixels differ";
    else
    {
        Difference d = Compare(SmoothRows(decoded, c.fx, nPixelBytes), SmoothRows(pixels, c.fx, nPixelBytes), bWords);
        EXPECT_LE(d.dMean, c.dMeanError) << "max " << d.nMax;
    }

    // Both sides go through our reader, so whatever it does to pixels on loading affects them
    // alike.
    std::vector<uint8_t> mine = OurPixels(native, static_cast<uint32_t>(c.fx.nFrames));
    std::vector<uint8_t> back = OurPixels(ours, static_cast<uint32_t>(c.fx.nFrames));
    // Without this, two failed reads would give two empty vectors and count as equal.
    ASSERT_FALSE(mine.empty());
    if (c.dMeanError == 0)
        EXPECT_EQ(back, mine) << "our decoder";
    else
        EXPECT_LE(Compare(SmoothRows(back, c.fx, nPixelBytes), SmoothRows(mine, c.fx, nPixelBytes), bWords).dMean,
                  c.dMeanError);

    // The fixture's own dciodvfy errors show up for the native file as well, so they are not
    // blamed on the encoder.
    EXPECT_EQ(NewErrors(DciodvfyErrors(native), DciodvfyErrors(ours)), std::vector<std::string>{});
}

// Each of these macros expands to a braced list that initialises the judge vector: the program
// first, then its options. The paths are not part of it, since they are known only when the test
// runs.
#define LUMORA_JUDGE_DRLE                                                                                              \
    {                                                                                                                  \
        LUMORA_TOOL_DCMDRLE                                                                                            \
    }
#define LUMORA_JUDGE_DJPLS                                                                                             \
    {                                                                                                                  \
        LUMORA_TOOL_DCMDJPLS                                                                                           \
    }
#define LUMORA_JUDGE_DJPEG                                                                                             \
    {                                                                                                                  \
        LUMORA_TOOL_DCMDJPEG                                                                                           \
    }
#define LUMORA_JUDGE_GDCM                                                                                              \
    {                                                                                                                  \
        LUMORA_TOOL_GDCMCONV, "--raw"                                                                                  \
    }

// The cases cover 8, 12 and 16 stored bits, colour, and single and multiple frames. A trailing
// number is dMeanError in sample units, so the 8.0 for 12-bit data is measured on a scale of
// 0..4095, and the 2.0 for 8-bit grey on 0..255.
INSTANTIATE_TEST_SUITE_P(
    Codecs, CDicomFileEncode,
    ::testing::Values(EncodeCase{"rle_grey8", kRLE, LUMORA_JUDGE_DRLE, {kGrey8, 8, 1}},
                      EncodeCase{"rle_grey12_frames", kRLE, LUMORA_JUDGE_DRLE, {kGrey16, 12, 3}},
                      EncodeCase{"rle_grey16", kRLE, LUMORA_JUDGE_DRLE, {kGrey16, 16, 1}},
                      EncodeCase{"rle_rgb_frames", kRLE, LUMORA_JUDGE_DRLE, {kRGB, 8, 2}},
                      EncodeCase{"jls_grey8_frames", kJLS, LUMORA_JUDGE_DJPLS, {kGrey8, 8, 3}},
                      EncodeCase{"jls_grey12", kJLS, LUMORA_JUDGE_DJPLS, {kGrey16, 12, 1}},
                      EncodeCase{"jls_grey16_frames", kJLS, LUMORA_JUDGE_DJPLS, {kGrey16, 16, 2}},
                      EncodeCase{"jls_rgb", kJLS, LUMORA_JUDGE_DJPLS, {kRGB, 8, 1}},
                      EncodeCase{"jls_near_grey12", kJLSNear, LUMORA_JUDGE_DJPLS, {kGrey16, 12, 1}},
                      EncodeCase{"j2k_grey8", kJ2K, LUMORA_JUDGE_GDCM, {kGrey8, 8, 1}},
                      EncodeCase{"j2k_grey12_frames", kJ2K, LUMORA_JUDGE_GDCM, {kGrey16, 12, 3}},
                      EncodeCase{"j2k_grey16", kJ2K, LUMORA_JUDGE_GDCM, {kGrey16, 16, 1}},
                      EncodeCase{"j2k_rgb_frames", kJ2K, LUMORA_JUDGE_GDCM, {kRGB, 8, 2}},
                      EncodeCase{"j2k_lossy_grey8", kJ2KLossy, LUMORA_JUDGE_GDCM, {kGrey8, 8, 1}, 10.0},
                      EncodeCase{"j2k_lossy_rgb", kJ2KLossy, LUMORA_JUDGE_GDCM, {kRGB, 8, 1}, 16.0},
                      EncodeCase{"jpeg_lossless_grey8", kJPEGLossless, LUMORA_JUDGE_DJPEG, {kGrey8, 8, 1}},
                      EncodeCase{"jpeg_lossless_grey12_frames", kJPEGLossless, LUMORA_JUDGE_DJPEG, {kGrey16, 12, 3}},
                      EncodeCase{"jpeg_lossless_grey16", kJPEGLossless, LUMORA_JUDGE_DJPEG, {kGrey16, 16, 1}},
                      EncodeCase{"jpeg_lossless_rgb_frames", kJPEGLossless, LUMORA_JUDGE_DJPEG, {kRGB, 8, 2}},
                      EncodeCase{"jpeg_baseline_grey8_frames", kJPEGBaseline, LUMORA_JUDGE_DJPEG, {kGrey8, 8, 2}, 2.0},
                      EncodeCase{"jpeg_baseline_rgb", kJPEGBaseline, LUMORA_JUDGE_DJPEG, {kRGB, 8, 1}, 3.0},
                      EncodeCase{"jpeg_extended_grey12", kJPEGExtended, LUMORA_JUDGE_DJPEG, {kGrey16, 12, 1}, 8.0}),
    Describe);

namespace
{

// A smooth signed frame from about -70 % to +65 % of the range, with a fine texture: every
// lossy coder keeps it well, and half of it is negative.
std::vector<uint8_t> SignedPixels(const Fixture& fx)
{
    const FrameSpec& s = fx.spec;
    // Half the signed range: 2048 for 12 bits stored, which makes the allowed values -2048..2047.
    const double dHalf = std::ldexp(1.0, fx.nStored - 1);
    std::vector<uint8_t> out;
    for (int k = 0; k < fx.nFrames; k++)
        for (int y = 0; y < s.nRows; y++)
            for (int x = 0; x < s.nColumns; x++)
            {
                // A ramp along x and y that moves on by one step with each frame. At x = y = k = 0
                // and 12 bits, t is 0 and v is -0.7 * 2048 = -1433.6, which rounds to -1434.
                const double t = static_cast<double>(x + 2 * y + k) / (s.nColumns + 2 * s.nRows);
                const double v = dHalf * (-0.7 + 1.35 * t + 0.04 * std::sin(x * 0.9) * std::cos(y * 0.7));
                const int n =
                    std::clamp(static_cast<int>(std::lround(v)), static_cast<int>(-dHalf), static_cast<int>(dHalf) - 1);
                if (s.nBits > 8)
                    Put16(out, static_cast<uint16_t>(static_cast<int16_t>(n)));
                else
                    out.push_back(static_cast<uint8_t>(static_cast<int8_t>(n)));
            }
    return out;
}

// Falls back to dDefault when the element is missing or empty, which suits the rescale: slope 1
// and intercept 0 leave values unchanged. Text that does not start with a number makes std::stod
// throw.
double Number(CDicomHeader& h, uint16_t g, uint16_t e, double dDefault)
{
    std::string v = Value(h, g, e);
    return v.empty() ? dDefault : std::stod(v);
}

// The output values (stored values through the rescale) of an uncompressed file's frames,
// read as its own header describes them.
std::vector<double> OutputValues(const std::string& path, size_t nSamples)
{
    CDicomHeader h;
    if (!h.ReadFile(CStringA(path.c_str()), true))
        return {};
    // Depth, sign and rescale come from the file that is read, not from the fixture, because
    // encoder and judge may store the same values in another way. This lets signed samples be
    // compared with unsigned ones that carry a negative intercept.
    const int nAllocated = US(h, 0x0028, 0x0100), nStored = US(h, 0x0028, 0x0101);
    const bool bSigned = US(h, 0x0028, 0x0103) == 1;
    const double dSlope = Number(h, 0x0028, 0x1053, 1.0), dIntercept = Number(h, 0x0028, 0x1052, 0.0);
    const size_t nBytes = nAllocated > 8 ? 2 : 1;
    std::vector<uint8_t> p = ReadTrailingPixels(path, nSamples * nBytes);
    std::vector<double> out;
    for (size_t i = 0; i + nBytes <= p.size(); i += nBytes)
    {
        uint32_t u = nBytes == 2 ? p[i] | (p[i + 1] << 8u) : p[i];
        // Drops the bits above the high bit and then restores the sign from the top stored bit.
        // With 12 signed bits, 0xFA66 becomes 0xA66 = 2662, and 2662 - 4096 = -1434. Unsigned data
        // with intercept -2048 gets to the same value from a stored 614.
        u &= (1u << nStored) - 1;
        int v = static_cast<int>(u);
        if (bSigned && (u >> (nStored - 1)) != 0)
            v -= 1 << nStored;
        out.push_back(v * dSlope + dIntercept);
    }
    return out;
}

// Peak signal to noise ratio over the range of nStored bits; infinite when equal.
double PSNR(const std::vector<double>& a, const std::vector<double>& b, int nStored)
{
    // Nothing to compare, or unequal sizes, counts as 0 dB and so fails any positive limit.
    if (a.size() != b.size() || a.empty())
        return 0.0;
    double sum = 0;
    for (size_t i = 0; i < a.size(); i++)
        sum += (a[i] - b[i]) * (a[i] - b[i]);
    // Equal inputs would divide by zero below. Infinity passes every lower limit and is also what
    // the lossless check asks for.
    if (sum == 0)
        return INFINITY;
    // For 12 bits the peak is 4095, so 40 dB allows a root mean square error of one hundredth of
    // it, 40.95.
    const double dPeak = std::ldexp(1.0, nStored) - 1;
    return 10.0 * std::log10(dPeak * dPeak / (sum / static_cast<double>(a.size())));
}

// A codec case for signed data. bLossless states the result that is expected, not what the syntax
// allows: the near-lossless JPEG-LS cases set it to true.
struct SignedCase
{
    const char* name;
    const char* syntax;
    std::vector<std::string> judge; // decompresses to native
    Fixture fx;
    bool bLossless; // the judge's values equal the source's
};

std::string DescribeSigned(const ::testing::TestParamInfo<SignedCase>& info)
{
    return info.param.name;
}

} // namespace

class CDicomFileEncodeSigned : public ::testing::TestWithParam<SignedCase>
{
};

// Signed grey data re-encoded under every syntax decode in the judge to the source's values
// (the stored values through the rescale): equal when lossless, otherwise within 40 dB at the
// default quality, negatives kept. Our reader agrees, and dciodvfy finds nothing new.
TEST_P(CDicomFileEncodeSigned, JudgeKeepsNegativeValues)
{
    const SignedCase& c = GetParam();
    TempDir dir;
    std::vector<uint8_t> pixels = SignedPixels(c.fx);
    std::string native = MakeNative(dir, c.fx, pixels);
    std::string ours = dir / "ours.dcm";
    ASSERT_TRUE(Reencode(native, c.syntax, ours));
    const size_t nSamples = static_cast<size_t>(c.fx.spec.nColumns) * c.fx.spec.nRows * c.fx.nFrames;
    std::vector<double> source = OutputValues(native, nSamples);
    ASSERT_EQ(source.size(), nSamples);
    // Makes sure the source is a real trial of the sign: with 12 bits its minimum must lie below
    // -1024. Otherwise the checks that follow could pass without any clearly negative sample.
    ASSERT_LT(*std::min_element(source.begin(), source.end()), -0.5 * std::ldexp(1.0, c.fx.nStored - 1));

    std::string judged = dir / "judged.dcm";
    std::vector<std::string> args = c.judge;
    args.push_back(ours);
    args.push_back(judged);
    std::string log;
    ASSERT_EQ(RunTool(args, &log), 0) << log;
    std::vector<double> decoded = OutputValues(judged, nSamples);
    // The loop below indexes decoded up to nSamples, so the test has to stop here if the judge's
    // file gave fewer values.
    ASSERT_EQ(decoded.size(), nSamples);
    const double dPSNR = PSNR(source, decoded, c.fx.nStored);
    if (c.bLossless)
        EXPECT_EQ(decoded, source);
    else
        EXPECT_GE(dPSNR, 40.0);
    double dWorst = 0;
    for (size_t i = 0; i < nSamples; i++)
        dWorst = std::max(dWorst, std::abs(decoded[i] - source[i]));
    // A bound on each single sample, since an average can hide a few bad ones. For 12 bits it is
    // 256, whereas a negative value that lost its sign would be off by 4096.
    EXPECT_LT(dWorst, std::ldexp(1.0, c.fx.nStored - 4)) << "PSNR " << dPSNR;

    // Our reader: the images hold stored values, the header the rescale.
    CDicomFile file;
    ASSERT_TRUE(file.ReadFile(CStringA(ours.c_str()), true));
    std::vector<double> back;
    for (uint32_t k = 0; k < static_cast<uint32_t>(c.fx.nFrames); k++)
    {
        MCImage* lpImage = file.GetImage(k);
        ASSERT_NE(lpImage, nullptr);
        const uint8_t* p = lpImage->GetImageBits();
        const bool bWords = lpImage->GetImageBitCount() == 16;
        // The image gives the sample width but not the sign, so that is taken from the encoded
        // file's header.
        const bool bSigned = US(file, 0x0028, 0x0103) == 1;
        for (uint32_t y = 0; y < lpImage->GetHeight(); y++)
            for (uint32_t x = 0; x < lpImage->GetWidth(); x++)
            {
                // Rows are addressed through GetLineWidth(), because a line may be longer than its
                // pixels.
                const uint8_t* q = p + static_cast<size_t>(y) * lpImage->GetLineWidth() + x * (bWords ? 2 : 1);
                // The whole word is taken as signed, without masking to the stored bits, so the
                // reader has to supply sign-extended words: 0xFA66 gives -1434, while 0x0A66 would
                // give 2662.
                int v = bWords ? (bSigned ? static_cast<int16_t>(q[0] | (q[1] << 8)) : q[0] | (q[1] << 8))
                               : (bSigned ? static_cast<int8_t>(q[0]) : q[0]);
                back.push_back(v * Number(file, 0x0028, 0x1053, 1.0) + Number(file, 0x0028, 0x1052, 0.0));
            }
    }
    // PSNR returns INFINITY only if all values are equal, so this limit demands an exact match in
    // the lossless cases. If back has the wrong number of values the result is 0 and the check
    // fails.
    EXPECT_GE(PSNR(source, back, c.fx.nStored), c.bLossless ? INFINITY : 40.0) << "our reader";

    EXPECT_EQ(NewErrors(DciodvfyErrors(native), DciodvfyErrors(ours)), std::vector<std::string>{});
}

const FrameSpec kSigned8{64, 40, 8, 1};
const FrameSpec kSigned16{64, 40, 16, 1};

// The 12-bit extended case runs twice with different judges, so two independent decoders have to
// agree on how the sign is carried.
INSTANTIATE_TEST_SUITE_P(
    Codecs, CDicomFileEncodeSigned,
    ::testing::Values(
        SignedCase{"jpeg_extended_12", kJPEGExtended, LUMORA_JUDGE_DJPEG, {kSigned16, 12, 1, true}, false},
        SignedCase{"jpeg_extended_12_gdcm", kJPEGExtended, LUMORA_JUDGE_GDCM, {kSigned16, 12, 1, true}, false},
        // JPEG has no lossy process above 12 bits nor for signed bytes (which 8-bit images may not
        // offset through the rescale): those are coded losslessly only under a lossless syntax.
        SignedCase{"jpeg_lossless_16", kJPEGLossless, LUMORA_JUDGE_DJPEG, {kSigned16, 16, 1, true}, true},
        SignedCase{"jpeg_lossless_8", kJPEGLossless, LUMORA_JUDGE_DJPEG, {kSigned8, 8, 2, true}, true},
        SignedCase{"jls_near_8", kJLSNear, LUMORA_JUDGE_DJPLS, {kSigned8, 8, 1, true}, true},
        SignedCase{"jls_near_12", kJLSNear, LUMORA_JUDGE_DJPLS, {kSigned16, 12, 2, true}, true},
        SignedCase{"jls_near_16", kJLSNear, LUMORA_JUDGE_DJPLS, {kSigned16, 16, 1, true}, true},
        SignedCase{"j2k_lossy_8", kJ2KLossy, LUMORA_JUDGE_GDCM, {kSigned8, 8, 1, true}, false},
        SignedCase{"j2k_lossy_12", kJ2KLossy, LUMORA_JUDGE_GDCM, {kSigned16, 12, 2, true}, false},
        SignedCase{"j2k_lossy_16", kJ2KLossy, LUMORA_JUDGE_GDCM, {kSigned16, 16, 1, true}, false}),
    DescribeSigned);

namespace
{

// Holds no fixture, because the test works on the same three 8-bit grey frames under each syntax.
struct InsertCase
{
    const char* name;
    const char* syntax;
    std::vector<std::string> judge;
};

std::string DescribeInsert(const ::testing::TestParamInfo<InsertCase>& info)
{
    return info.param.name;
}

} // namespace

class CDicomFileInsertFrame : public ::testing::TestWithParam<InsertCase>
{
};

// One frame replaced in an encapsulated file: the judge sees the new frame between the old
// ones, and the offset table follows the new fragment length.
TEST_P(CDicomFileInsertFrame, ReplacesOneFragment)
{
    const InsertCase& c = GetParam();
    TempDir dir;
    Fixture fx{kGrey8, 8, 3};
    std::vector<uint8_t> pixels = FixturePixels(fx);
    std::string native = MakeNative(dir, fx, pixels);
    std::string packed = dir / "packed.dcm";
    ASSERT_TRUE(Reencode(native, c.syntax, packed));

    CDicomFile file;
    ASSERT_TRUE(file.ReadFile(CStringA(packed.c_str()), false));
    // The unique_ptr keeps ownership of the new frame; InsertFrame is handed a plain pointer. The
    // memset fills whole lines, padding included, so all pixels are 77.
    std::unique_ptr<MCImage> flat(MCImage::CreateEmptyImage(kGrey8.nColumns, kGrey8.nRows, 8, 77));
    ASSERT_NE(flat, nullptr);
    ASSERT_NE(flat->GetImageBits(), nullptr);
    memset(flat->GetImageBits(), 77, static_cast<size_t>(flat->GetLineWidth()) * flat->GetHeight());
    // Index 1 is the middle of the three frames, so there is an old neighbour on either side that
    // must survive.
    ASSERT_TRUE(file.InsertFrame(1, flat.get(), true, true));
    std::string changed = dir / "changed.dcm";
    ASSERT_EQ(file.WriteFile(CStringA(changed.c_str())), 1);

    std::vector<std::vector<uint8_t>> items = ReadItems(changed);
    ASSERT_EQ(items.size(), 4u);
    uint32_t offsets[3] = {};
    // Three offsets of 4 bytes each; the memcpy into offsets depends on this size.
    ASSERT_EQ(items[0].size(), 12u);
    memcpy(offsets, items[0].data(), 12);
    // Fragments of 300, 40 and 300 bytes would need offsets 0, 308 and 356. The third entry
    // depends on the length of the replaced fragment, so a table kept from before would show up
    // there.
    EXPECT_EQ(offsets[1], items[1].size() + 8);
    EXPECT_EQ(offsets[2], items[1].size() + items[2].size() + 16);

    std::string judged = dir / "judged.dcm";
    std::vector<std::string> args = c.judge;
    args.push_back(changed);
    args.push_back(judged);
    ASSERT_EQ(RunTool(args), 0);
    std::vector<uint8_t> expected = pixels;
    const size_t frame = static_cast<size_t>(kGrey8.nColumns) * kGrey8.nRows;
    // Frame 1 takes up bytes 693 to 1385 of the expected pixels; the bytes around it stay those of
    // the source.
    std::fill(expected.begin() + static_cast<std::ptrdiff_t>(frame),
              expected.begin() + static_cast<std::ptrdiff_t>(2 * frame), 77);
    std::vector<uint8_t> got = ReadTrailingPixels(judged, expected.size());
    ASSERT_EQ(got.size(), expected.size());
    // Looks for the first byte that differs, so a failure tells which frame is damaged: a position
    // from 693 to 1385 means the inserted one, any other an old neighbour.
    size_t nFirst = 0;
    while (nFirst < got.size() && got[nFirst] == expected[nFirst])
        nFirst++;
    EXPECT_EQ(nFirst, got.size()) << "first difference at byte " << nFirst << " of " << got.size() << ": "
                                  << int(got[std::min(nFirst, got.size() - 1)]);
}

// The judge's pixels are compared exactly, so these are all lossless syntaxes.
INSTANTIATE_TEST_SUITE_P(Codecs, CDicomFileInsertFrame,
                         ::testing::Values(InsertCase{"rle", kRLE, LUMORA_JUDGE_DRLE},
                                           InsertCase{"jls", kJLS, LUMORA_JUDGE_DJPLS},
                                           InsertCase{"j2k", kJ2K, LUMORA_JUDGE_GDCM},
                                           InsertCase{"jpeg_lossless", kJPEGLossless, LUMORA_JUDGE_DJPEG}),
                         DescribeInsert);

// Data a codec cannot code (four samples) give no element, and the header stays as it was.
TEST(CDicomFileEncodeFailure, LeavesTheFileAsItWas)
{
    TempDir dir;
    std::string raw = dir / "argb.raw";
    // 4 x 4 pixels of four 8-bit samples, 64 bytes in all.
    WriteBytes(raw, std::vector<uint8_t>(4 * 4 * 4, 9));
    WriteText(dir / "argb.dump", "(0002,0010) UI =LittleEndianExplicit\n"
                                 "(0008,0016) UI =SecondaryCaptureImageStorage\n"
                                 "(0008,0018) UI 1.2.826.0.1.3680043.2.1125.78.9\n"
                                 "(0028,0002) US 4\n(0028,0004) CS [ARGB]\n(0028,0006) US 0\n"
                                 "(0028,0010) US 4\n(0028,0011) US 4\n(0028,0100) US 8\n(0028,0101) US 8\n"
                                 "(0028,0102) US 7\n(0028,0103) US 0\n(7fe0,0010) OB =" +
                                     raw + "\n");
    std::string path = dir / "argb.dcm";
    ASSERT_EQ(RunTool({LUMORA_TOOL_DUMP2DCM, "-q", "+E", dir / "argb.dump", path}), 0);
    for (const char* syntax : {kRLE, kJLS, kJ2K, kJPEGLossless, kJPEGBaseline})
    {
        // Read afresh for each syntax, so that a failed attempt cannot influence the next one.
        CDicomFile file;
        ASSERT_TRUE(file.ReadFile(CStringA(path.c_str()), false));
        // Choosing the syntax has to succeed; it is the coding in RefreshImages that must report
        // failure.
        ASSERT_TRUE(SetSyntax(file, syntax));
        EXPECT_FALSE(file.RefreshImages()) << syntax;
        EXPECT_EQ(Value(file, 0x0028, 0x0004), "ARGB") << syntax;
        EXPECT_EQ(US(file, 0x0028, 0x0002), 4) << syntax;
        CDicomTag* lpPixel = file.CDicomHeader::GetTag(0x7FE0, 0x0010);
        ASSERT_NE(lpPixel, nullptr) << syntax;
        // No items under the pixel data element means that no offset table or fragment was left
        // behind by the failed coding.
        EXPECT_EQ(lpPixel->GetSQTagCount(), 0u) << syntax;
    }
}

// A file DCMTK compressed, re-encoded here into RLE and back into JPEG-LS, keeps every
// element but the meta group and the pixel data.
TEST(CDicomFileEncodeRoundTrip, DcmtkFileKeepsItsElements)
{
    TempDir dir;
    Fixture fx{kGrey16, 12, 2};
    std::string native = MakeNative(dir, fx, FixturePixels(fx));
    std::string dcmtk = dir / "dcmtk.dcm";
    // The starting point is compressed by DCMTK, not by our encoder, so Reencode first has to
    // decode foreign data. Comparing with this file rather than with native also keeps changes
    // made by dcmcjpls out of the result.
    ASSERT_EQ(RunTool({LUMORA_TOOL_DCMCJPLS, native, dcmtk}), 0);
    std::string rle = dir / "rle.dcm", back = dir / "back.dcm";
    ASSERT_TRUE(Reencode(dcmtk, kRLE, rle));
    ASSERT_TRUE(Reencode(rle, kJLS, back));
    CDicomHeader a, b;
    ASSERT_TRUE(a.ReadFile(CStringA(dcmtk.c_str()), true));
    ASSERT_TRUE(b.ReadFile(CStringA(back.c_str()), true));
    // Collects the elements by group and element number, so their order in the file plays no part
    // in the comparison. An element without data is entered as an empty vector and still has to
    // exist on both sides.
    auto elements = [](CDicomHeader& h)
    {
        std::map<std::pair<int, int>, std::vector<uint8_t>> out;
        for (unsigned long i = 0; i < h.size(); i++)
        {
            CDicomTag* t = h.GetTag(i);
            // The meta group describes the file's encoding, and the coded pixel bytes may differ
            // between two JPEG-LS encoders; the pixels are compared after decoding instead.
            if (t == nullptr || t->GetGroup() == 0x0002 || t->GetGroup() == 0x7FE0)
                continue;
            const uint8_t* p = t->GetData();
            out[{t->GetGroup(), t->GetElement()}] =
                p ? std::vector<uint8_t>(p, p + t->GetDataSize()) : std::vector<uint8_t>{};
        }
        return out;
    };
    EXPECT_EQ(elements(a), elements(b));
    // Two frames of 31 * 17 pixels at 2 bytes each make 2108 bytes. Both files go through the same
    // decoder, so a difference can only come from the re-encoding.
    std::vector<uint8_t> judgedA = JudgeDecode(dir, {LUMORA_TOOL_DCMDJPLS}, dcmtk, 2u * 31 * 17 * 2);
    std::vector<uint8_t> judgedB = JudgeDecode(dir, {LUMORA_TOOL_DCMDJPLS}, back, 2u * 31 * 17 * 2);
    EXPECT_EQ(judgedA, judgedB);
}
