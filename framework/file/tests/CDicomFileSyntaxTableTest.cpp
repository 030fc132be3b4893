// Every transfer syntax the choosers offer, for every kind of pixel data: the frames are written
// in exactly the form the syntax names, judged by the peers (dcmdrle, dcmdjpeg, dcmdjpls, gdcmconv
// --raw, dcmconv, then pydicom for the samples and the JPEG stream's frame and scan markers), or the
// change is refused with its reason and the file keeps its syntax.
#include "file/CDicomFile.h"

#include "core/tests/Corpus.h"
#include "dicom/DicomDefinitions.h"

#include "CodecTestTools.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

using namespace codectest;

namespace
{

// pixels REF OUT: the largest and mean difference of the two files' modality values (colour
// compared as RGB); sof OUT: the frame marker of every JPEG frame and whether a scan refines
// coefficients by successive approximation.
const char* const kJudge = R"PY(
import sys
import numpy as np
import pydicom
from pydicom.pixel_data_handlers.util import apply_modality_lut, convert_color_space
from pydicom.encaps import generate_pixel_data_frame

def values(path):
    ds = pydicom.dcmread(path)
    a = ds.pixel_array
    pi = str(ds.get('PhotometricInterpretation', '')).strip()
    if pi.startswith('YBR'):
        a = convert_color_space(a, pi, 'RGB')
    if 'FloatPixelData' not in ds and 'DoubleFloatPixelData' not in ds and int(ds.get('SamplesPerPixel', 1)) == 1:
        a = apply_modality_lut(a, ds)
    return np.asarray(a, dtype=np.float64)

def markers(stream):
    sof, approx, i = None, 0, 2
    while i + 4 <= len(stream):
        if stream[i] != 0xFF:
            i += 1
            continue
        m = stream[i + 1]
        if m in (0xD8, 0x01) or 0xD0 <= m <= 0xD7 or m == 0xFF:
            i += 1 if m == 0xFF else 2
            continue
        n = (stream[i + 2] << 8) | stream[i + 3]
        if 0xC0 <= m <= 0xCF and m not in (0xC4, 0xC8, 0xCC) and sof is None:
            sof = m
        if m == 0xDA:
            seg = stream[i + 4:i + 2 + n]
            if seg and seg[-1] != 0 and sof != 0xC3:
                approx = 1
            i += 2 + n
            # entropy-coded data up to the next marker that is not a stuffed byte or a restart
            while i + 1 < len(stream) and not (stream[i] == 0xFF and stream[i + 1] not in (0x00,) and not 0xD0 <= stream[i + 1] <= 0xD7):
                i += 1
            continue
        i += 2 + n
    return '%02x.%d' % (sof or 0, approx)

if sys.argv[1] == 'length':
    print(len(pydicom.dcmread(sys.argv[2]).PixelData))
elif sys.argv[1] == 'pixels':
    a, b = values(sys.argv[2]), values(sys.argv[3])
    if a.shape != b.shape:
        print('shape %s %s' % (a.shape, b.shape))
    else:
        d = np.abs(a - b)
        print('diff %.4f %.4f' % (d.max(), d.mean()))
else:
    ds = pydicom.dcmread(sys.argv[2])
    n = int(ds.get('NumberOfFrames', 1) or 1)
    print(' '.join(sorted(set(markers(f) for f in generate_pixel_data_frame(ds.PixelData, n)))))
)PY";

struct Kind
{
    const char* name;
    const char* corpus; // a corpus file, or null for a fixture made here
    int nSamples = 1, nAllocated = 8, nStored = 8, nSigned = 0;
    const char* photometric = "MONOCHROME2";
    bool bFloat = false;
    double dLossy = 0; // largest difference a lossy row may leave, in modality units
};

// 32 x 24, two frames of smooth ramps (the second one moved), signed ones around zero.
const Kind kKinds[] = {
    {"grey8", nullptr, 1, 8, 8, 0, "MONOCHROME2", false, 12},
    {"grey8signed", nullptr, 1, 8, 8, 1, "MONOCHROME2", false, 4},
    {"grey12", nullptr, 1, 16, 12, 0, "MONOCHROME2", false, 80},
    {"grey12signed", nullptr, 1, 16, 12, 1, "MONOCHROME2", false, 80},
    {"grey16", nullptr, 1, 16, 16, 0, "MONOCHROME2", false, 64},
    {"grey16signed", nullptr, 1, 16, 16, 1, "MONOCHROME2", false, 64},
    {"ybrfull", nullptr, 3, 8, 8, 0, "YBR_FULL", false, 16},
    {"float", nullptr, 1, 32, 32, 0, "MONOCHROME2", true},
    {"rgb8rle", "test_files/SC_rgb_rle_2frame.dcm", 3, 8, 8, 0, "RGB", false, 16},
    {"rgb16rle", "test_files/SC_rgb_rle_16bit_2frame.dcm", 3, 16},
    {"rgb32rle", "test_files/SC_rgb_rle_32bit_2frame.dcm", 3, 32},
    {"grey32rle", "test_files/rtdose_rle.dcm", 1, 32},
    {"ybr422", "test_files/SC_ybr_full_422_uncompressed.dcm", 3, 8, 8, 0, "YBR_FULL_422", false, 16},
    {"onebit", "test_files/liver_1frame.dcm", 1, 1},
};

std::string Row(int n)
{
    return syntax[n][0];
}

bool IsNative(const std::string& uid)
{
    return uid == "1.2.840.10008.1.2" || uid == "1.2.840.10008.1.2.1" || uid == "1.2.840.10008.1.2.1.99" ||
           uid == "1.2.840.10008.1.2.2";
}

std::string Last(const std::string& uid)
{
    return uid.substr(uid.rfind('.') + 1);
}

bool IsLossy(const std::string& uid)
{
    static const std::set<std::string> lossy = {"50", "51", "53", "55", "91"};
    return !IsNative(uid) && uid != "1.2.840.10008.1.2.5" && lossy.count(Last(uid)) != 0;
}

// The rows each kind can be written in: every native one; RLE for samples of 8, 16 or 32 bits;
// the other lossless codecs for 8- and 16-bit grey and 8-bit colour; the lossy JPEG processes for
// unsigned 8-bit and 12-bit samples (baseline 8 only); never an arithmetic or hierarchical one,
// nor any encapsulated form for 1-bit or float data.
bool Writable(const Kind& k, const std::string& uid)
{
    if (IsNative(uid))
        return true;
    if (k.bFloat || k.nAllocated == 1)
        return false;
    if (uid == "1.2.840.10008.1.2.5")
        return true;
    const std::string row = Last(uid);
    const bool bCodable = k.nAllocated == 8 || (k.nSamples == 1 && k.nAllocated == 16);
    if (row == "57" || row == "70" || row == "80" || row == "81" || row == "90" || row == "91")
        return bCodable;
    if (row == "50")
        return k.nAllocated == 8 && k.nSigned == 0;
    if (row == "51" || row == "53" || row == "55")
        return (k.nAllocated == 8 && k.nSigned == 0) || (k.nSamples == 1 && k.nStored == 12);
    return false;
}

// Pixels of one frame of a fixture.
std::vector<uint8_t> FixtureFrame(const Kind& k, int nFrame)
{
    std::vector<uint8_t> out;
    for (int y = 0; y < 24; y++)
        for (int x = 0; x < 32; x++)
            for (int s = 0; s < k.nSamples; s++)
            {
                const int t = x + y + 5 * nFrame;
                if (k.bFloat)
                {
                    const float f = static_cast<float>(t) * 0.25f - 3.5f;
                    uint8_t b[4];
                    memcpy(b, &f, 4);
                    out.insert(out.end(), b, b + 4);
                }
                else if (k.nAllocated == 8)
                {
                    int v = k.nSamples == 3 ? 60 + 2 * x + y + 30 * s * (s == 1 ? 1 : -1) / 2 + 5 * nFrame
                                            : 3 * x + 2 * y + 5 * nFrame;
                    if (k.nSigned)
                        v -= 90;
                    out.push_back(static_cast<uint8_t>(v));
                }
                else
                {
                    int v = k.nStored == 12 ? 40 * x + 30 * y + 50 * nFrame : 900 * x + 800 * y + 300 * nFrame;
                    if (k.nSigned)
                        v -= k.nStored == 12 ? 1100 : 26000;
                    Put16(out, static_cast<uint16_t>(v));
                }
            }
    return out;
}

std::string MakeFixture(const TempDir& dir, const Kind& k)
{
    std::vector<uint8_t> pixels = FixtureFrame(k, 0), second = FixtureFrame(k, 1);
    pixels.insert(pixels.end(), second.begin(), second.end());
    const std::string raw = dir / "source.raw";
    WriteBytes(raw, pixels);
    std::string d;
    d += "(0002,0010) UI =LittleEndianExplicit\n";
    // A multi-frame class: GDCM will not write two frames of a single-frame one.
    d += "(0008,0016) UI 1.2.840.10008.5.1.4.1.1.2.1\n";
    d += "(0008,0018) UI 1.2.826.0.1.3680043.2.1125.78.1\n";
    d += "(0008,0060) CS [OT]\n";
    d += "(0010,0010) PN [Syntax^Table]\n";
    d += "(0020,000d) UI 1.2.826.0.1.3680043.2.1125.78.2\n";
    d += "(0020,000e) UI 1.2.826.0.1.3680043.2.1125.78.3\n";
    d += "(0028,0002) US " + std::to_string(k.nSamples) + "\n";
    d += std::string("(0028,0004) CS [") + k.photometric + "]\n";
    if (k.nSamples == 3)
        d += "(0028,0006) US 0\n";
    d += "(0028,0008) IS 2\n";
    d += "(0028,0010) US 24\n(0028,0011) US 32\n";
    d += "(0028,0100) US " + std::to_string(k.nAllocated) + "\n";
    if (!k.bFloat)
    {
        d += "(0028,0101) US " + std::to_string(k.nStored) + "\n";
        d += "(0028,0102) US " + std::to_string(k.nStored - 1) + "\n";
        d += "(0028,0103) US " + std::to_string(k.nSigned) + "\n";
        d += std::string("(7fe0,0010) ") + (k.nAllocated > 8 ? "OW" : "OB") + " =" + raw + "\n";
    }
    else
    {
        // dump2dcm reads float values from the dump, not from a file.
        d += "(7fe0,0008) OF ";
        for (size_t i = 0; i < pixels.size(); i += 4)
        {
            float f = 0;
            memcpy(&f, &pixels[i], 4);
            char value[32];
            std::snprintf(value, sizeof value, "%s%g", i == 0 ? "" : "\\", static_cast<double>(f));
            d += value;
        }
        d += "\n";
    }
    const std::string dump = dir / "source.dump";
    WriteText(dump, d);
    const std::string path = dir / "source.dcm";
    std::string log;
    EXPECT_EQ(RunTool({LUMORA_TOOL_DUMP2DCM, "-q", "+E", "+l", "100000", dump, path}, &log), 0) << log;
    return path;
}

// A native explicit little-endian copy made by the peer that reads the syntax.
std::string PeerNative(const TempDir& dir, const std::string& in, const std::string& uid, const std::string& name)
{
    if (uid == "1.2.840.10008.1.2.1")
        return in;
    std::vector<std::string> args;
    const std::string row = Last(uid);
    if (IsNative(uid))
        args = {LUMORA_TOOL_DCMCONV, "+te"};
    else if (uid == "1.2.840.10008.1.2.5")
        args = {LUMORA_TOOL_DCMDRLE};
    else if (row == "80" || row == "81")
        args = {LUMORA_TOOL_DCMDJPLS};
    else if (row == "90" || row == "91")
        args = {LUMORA_TOOL_GDCMCONV, "--raw"};
    else
        args = {LUMORA_TOOL_DCMDJPEG};
    const std::string out = dir / name;
    args.push_back(in);
    args.push_back(out);
    std::string log;
    EXPECT_EQ(RunTool(args, &log), 0) << log;
    return out;
}

std::string Python(const TempDir& dir, const std::vector<std::string>& args)
{
    const std::string script = dir / "judge.py";
    WriteText(script, kJudge);
    std::vector<std::string> command = {LUMORA_TOOL_PYTHON3, script};
    command.insert(command.end(), args.begin(), args.end());
    std::string out;
    EXPECT_EQ(RunTool(command, &out), 0) << out;
    return out;
}

// The frame marker and refinement flag the row's process has.
std::string ProcessMarkers(const std::string& uid, const Kind& k)
{
    const std::string row = Last(uid);
    if (row == "57" || row == "70")
        return "c3.0";
    if (row == "53")
        return "c2.0";
    if (row == "55")
        return "c2.1";
    // Extended sequential: 12-bit samples need the extended frame; 8-bit ones are coded as the
    // baseline, which every extended decoder reads.
    if (row == "51" && k.nStored == 12)
        return "c1.0";
    return "c0.0";
}

using Case = std::tuple<int, int>; // kind, row of the syntax table

// The deflated data set and the float object's native saves are the data-set writer's and the
// copy roads' to judge (their own tables); here each is only asked whether it may be chosen.
bool JudgedHere(const Kind& k, const std::string& uid)
{
    return uid != "1.2.840.10008.1.2.1.99" && !(k.bFloat && IsNative(uid));
}

class SyntaxTable : public ::testing::TestWithParam<Case>
{
};

std::string CaseName(const ::testing::TestParamInfo<Case>& info)
{
    std::string uid = Row(std::get<1>(info.param));
    for (char& c : uid)
        if (c == '.')
            c = '_';
    return std::string(kKinds[std::get<0>(info.param)].name) + "_" + uid.substr(std::strlen("1_2_840_10008_"));
}

} // namespace

TEST_P(SyntaxTable, WritesTheNamedFormOrRefusesWithAReason)
{
    const Kind& k = kKinds[std::get<0>(GetParam())];
    const std::string uid = Row(std::get<1>(GetParam()));
    TempDir dir;
    const std::string source = k.corpus != nullptr ? corpus::Path(k.corpus) : MakeFixture(dir, k);
    ASSERT_FALSE(source.empty());
    CDicomFile file;
    ASSERT_TRUE(file.ReadFile(CStringA(source.c_str()), false));
    const std::string before = static_cast<const char*>(file.GetTransferSyntax());

    CStringA strAsked, strReason;
    const bool bOffered = file.CanWriteTransferSyntax(CStringA(uid.c_str()), strAsked);
    if (!JudgedHere(k, uid))
    {
        EXPECT_TRUE(bOffered) << static_cast<const char*>(strAsked);
        return;
    }
    const bool bChanged = file.ChangeTransferSyntax(CStringA(uid.c_str()), strReason);
    EXPECT_EQ(bOffered, Writable(k, uid)) << static_cast<const char*>(strAsked);
    EXPECT_EQ(bChanged, Writable(k, uid)) << static_cast<const char*>(strReason);
    if (!bChanged)
    {
        EXPECT_NE(
            std::string(static_cast<const char*>(strReason)).find("cannot be encoded in the chosen transfer syntax"),
            std::string::npos)
            << static_cast<const char*>(strReason);
        EXPECT_EQ(std::string(static_cast<const char*>(file.GetTransferSyntax())), before);
        return;
    }
    const std::string ours = dir / "ours.dcm";
    ASSERT_EQ(file.WriteFile(CStringA(ours.c_str())), 1);

    const std::string reference = PeerNative(dir, source, before, "reference.dcm");
    const std::string judged = PeerNative(dir, ours, uid, "judged.dcm");
    const std::string diff = Python(dir, {"pixels", reference, judged});
    double dMax = -1, dMean = -1;
    ASSERT_EQ(std::sscanf(diff.c_str(), "diff %lf %lf", &dMax, &dMean), 2) << diff;
    // The image model holds YBR colour as RGB: the colour transform may round once.
    const bool bRgbRounding =
        std::string(k.photometric).rfind("YBR", 0) == 0 && !IsNative(uid) && uid != "1.2.840.10008.1.2.5";
    const double dAllowed = IsLossy(uid) ? k.dLossy : (bRgbRounding ? 2.0 : 0.0);
    EXPECT_LE(dMax, dAllowed) << diff;

    if (!IsNative(uid) && uid != "1.2.840.10008.1.2.5" && Last(uid)[0] != '8' && Last(uid)[0] != '9')
    {
        EXPECT_EQ(Python(dir, {"sof", ours}), ProcessMarkers(uid, k) + "\n");
    }
}

INSTANTIATE_TEST_SUITE_P(EveryKindEveryRow, SyntaxTable,
                         ::testing::Combine(::testing::Range(0, static_cast<int>(std::size(kKinds))),
                                            ::testing::Range(0, GetSyntaxTagsCount())),
                         CaseName);

// The roads that relabel the file and rebuild its pixel data from its images (sends, requests)
// never report success with fewer bytes than the header describes: wide RLE colour either keeps
// every byte or the rebuild fails.
TEST(SyntaxTableImages, RebuiltNativePixelDataIsWholeOrRefused)
{
    for (const char* name : {"test_files/SC_rgb_rle_16bit_2frame.dcm", "test_files/SC_rgb_rle_32bit_2frame.dcm",
                             "test_files/rtdose_rle.dcm"})
    {
        SCOPED_TRACE(name);
        const std::string path = corpus::Path(name);
        ASSERT_FALSE(path.empty());
        CDicomFile file;
        ASSERT_TRUE(file.ReadFile(CStringA(path.c_str()), true));
        const uint64_t nWant = static_cast<uint64_t>(file.m_nRows) * file.m_nColumns * file.m_nSamplesPerPixel *
                               (file.m_nBitsAllocated / 8) * file.m_nFrameCount;
        file.SetTransferSyntax(CStringA("1.2.840.10008.1.2.1"));
        if (!file.RefreshImages())
            continue;
        TempDir dir;
        const std::string ours = dir / "ours.dcm";
        ASSERT_EQ(file.WriteFile(CStringA(ours.c_str())), 1);
        const std::string dump = Python(dir, {"length", ours});
        EXPECT_EQ(dump, std::to_string(nWant) + "\n");
    }
}
