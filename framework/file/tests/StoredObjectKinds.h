#pragma once

// The kinds of object that every road copying, staging or sending a file is tried with: files
// of pydicom's corpus and small fixtures made by DCMTK, GDCM and pydicom. And the judges of
// what a road wrote, read from the output alone: dcmdump's complaints, the pixel elements'
// bytes as pydicom reads them, and the pixels GDCM decodes.

#include "core/tests/Corpus.h"
#include "file/tests/CDicomFileTestUtil.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace storedkinds
{
using dicomfile_test::TempDir;

struct Kind
{
    const char* name;
    std::function<std::string(const TempDir&)> make;
    // Our frame images hold the stored samples exactly (8- or 16-bit grey): a lossless
    // encoding of them keeps the pixels. Every other unedited object keeps its stored bytes on
    // every road.
    bool exact;
    // An encoded form of its own: every road keeps its bytes.
    bool encoded;
    // The toolkit makes an image of it (the others open with their header alone).
    bool shown = true;
};

// Two frames of 32 x 32 samples of the given stored bits, native.
inline std::string Native(const TempDir& dir, const std::string& name, int bits)
{
    std::vector<int> values;
    const int top = (1 << bits) - 1;
    for (int f = 0; f < 2; ++f)
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                values.push_back(((x * 7 + y * 13) * (f + 3) + (x * y) % 17) % (top + 1));
    std::vector<unsigned char> pixels =
        bits == 8 ? std::vector<unsigned char>(values.begin(), values.end()) : dicomfile_test::Words(values);
    return dicomfile_test::MakeDicom(dir, name,
                                     dicomfile_test::GreyLines(32, 32, bits == 8 ? 8 : 16, bits, 0, "MONOCHROME2", 2) +
                                         "(0008,0008) CS [DERIVED\\SECONDARY]\n(0020,0013) IS [1]\n",
                                     pixels, bits == 8 ? "OB" : "OW");
}

// A native file compressed by another toolkit's tool.
inline std::string Converted(const TempDir& dir, const std::string& name, int bits, std::vector<std::string> tool)
{
    const std::string source = Native(dir, name + "-native", bits);
    std::filesystem::create_directories(dir.File("kinds"));
    const std::string out = dir.File("kinds/" + name + ".dcm");
    tool.push_back(source);
    tool.push_back(out);
    const auto made = testsupport::RunTool(tool);
    EXPECT_EQ(made.exitCode, 0) << name << made.errors;
    std::filesystem::remove(source);
    return out;
}

// A corpus file, copied so that the road's folder names are the test's own.
inline std::string Corpus(const TempDir& dir, const std::string& relative)
{
    const std::string source = corpus::Path(relative);
    std::filesystem::create_directories(dir.File("kinds"));
    const std::string out = dir.File("kinds/" + std::filesystem::path(relative).filename().string());
    std::error_code error;
    std::filesystem::copy_file(source, out, std::filesystem::copy_options::overwrite_existing, error);
    EXPECT_FALSE(error) << relative;
    return out;
}

// A Parametric Map of 32-bit float samples, made by pydicom.
inline std::string FloatMap(const TempDir& dir)
{
    std::filesystem::create_directories(dir.File("kinds"));
    const std::string out = dir.File("kinds/float_map.dcm");
    const auto made =
        testsupport::RunTool({LUMORA_TOOL_PYTHON3, "-c",
                              "import sys, numpy\n"
                              "from pydicom.dataset import Dataset, FileMetaDataset\n"
                              "meta = FileMetaDataset()\n"
                              "meta.MediaStorageSOPClassUID = '1.2.840.10008.5.1.4.1.1.30'\n"
                              "meta.MediaStorageSOPInstanceUID = '1.2.3.4.5.30.1'\n"
                              "meta.TransferSyntaxUID = '1.2.840.10008.1.2.1'\n"
                              "ds = Dataset()\n"
                              "ds.file_meta = meta\n"
                              "ds.is_little_endian = True\n"
                              "ds.is_implicit_VR = False\n"
                              "ds.SOPClassUID = meta.MediaStorageSOPClassUID\n"
                              "ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID\n"
                              "ds.PatientName = 'Test^Float'\n"
                              "ds.PatientID = 'F1'\n"
                              "ds.StudyInstanceUID = '1.2.3.4.5'\n"
                              "ds.SeriesInstanceUID = '1.2.3.4.5.30'\n"
                              "ds.Modality = 'MR'\n"
                              "ds.InstanceNumber = 1\n"
                              "ds.Rows = 8\n"
                              "ds.Columns = 8\n"
                              "ds.SamplesPerPixel = 1\n"
                              "ds.PhotometricInterpretation = 'MONOCHROME2'\n"
                              "ds.BitsAllocated = 32\n"
                              "ds.NumberOfFrames = 1\n"
                              "ds.FloatPixelData = (numpy.arange(64, dtype='<f4') * 0.5 - 3.25).tobytes()\n"
                              "ds.save_as(sys.argv[1], write_like_original=False)\n",
                              out});
    EXPECT_EQ(made.exitCode, 0) << made.errors;
    return out;
}

// A CR whose data set describes an image but holds no Pixel Data.
inline std::string WithoutPixelData(const TempDir& dir)
{
    std::filesystem::create_directories(dir.File("kinds"));
    const std::string path = dicomfile_test::MakeDicom(
        dir, "kinds/cr_without_pixels",
        "(0008,0060) CS [CR]\n(0020,0013) IS [1]\n" + dicomfile_test::GreyLines(32, 32, 16, 12, 0), {});
    // dcmodify keeps the meta group's class in step.
    EXPECT_EQ(
        dicomfile_test::RunTool({LUMORA_TOOL_DCMODIFY, "-nb", "-m", "(0008,0016)=1.2.840.10008.5.1.4.1.1.1", path}), 0);
    return path;
}

// Every kind; a road's table runs over these. Fixtures are made in the test's folder.
inline const std::vector<Kind>& Kinds()
{
    static const std::vector<Kind> kinds = {
        {"native 12-bit", [](const TempDir& dir) { return Native(dir, "native", 12); }, true, false},
        {"JPEG baseline",
         [](const TempDir& dir) {
             return Converted(dir, "baseline", 8, {LUMORA_TOOL_DCMCJPEG, "+eb"});
         },
         true, true},
        {"JPEG-LS near-lossless",
         [](const TempDir& dir) {
             return Converted(dir, "near", 8, {LUMORA_TOOL_DCMCJPLS, "+en"});
         },
         true, true},
        {"JPEG 2000 lossy",
         [](const TempDir& dir) {
             return Converted(dir, "j2k", 12, {LUMORA_TOOL_GDCMCONV, "--j2k", "--lossy", "-q", "30"});
         },
         true, true},
        {"JPEG 12-bit with a warned scan header",
         [](const TempDir& dir) { return Corpus(dir, "test_files/JPEG-lossy.dcm"); }, true, true},
        {"RGB RLE 16-bit", [](const TempDir& dir) { return Corpus(dir, "test_files/SC_rgb_rle_16bit.dcm"); }, false,
         true},
        {"RGB RLE 32-bit", [](const TempDir& dir) { return Corpus(dir, "test_files/SC_rgb_rle_32bit.dcm"); }, false,
         true},
        {"YBR_FULL_422 native",
         [](const TempDir& dir) { return Corpus(dir, "test_files/SC_ybr_full_422_uncompressed.dcm"); }, false, false},
        {"1-bit Segmentation", [](const TempDir& dir) { return Corpus(dir, "test_files/liver_1frame.dcm"); }, false,
         false},
        {"float Parametric Map", FloatMap, false, false, false},
        {"32-bit RT Dose", [](const TempDir& dir) { return Corpus(dir, "test_files/rtdose.dcm"); }, false, false},
        {"RT Dose RLE", [](const TempDir& dir) { return Corpus(dir, "test_files/rtdose_rle_1frame.dcm"); }, false,
         true},
        {"CR without Pixel Data", WithoutPixelData, false, false, false},
    };
    return kinds;
}

// dcmdump's error and warning lines about a file, or how it ended.
inline std::vector<std::string> Complaints(const std::string& path)
{
    const auto dumped = testsupport::RunTool({LUMORA_TOOL_DCMDUMP, path});
    std::vector<std::string> complaints;
    if (dumped.exitCode != 0)
        complaints.push_back("exit " + std::to_string(dumped.exitCode));
    std::istringstream lines(dumped.output + dumped.errors);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("E: ", 0) == 0 || line.rfind("W: ", 0) == 0 || line.rfind("F: ", 0) == 0)
            complaints.push_back(line);
    return complaints;
}

// What pydicom reads of a file's pixels: the transfer syntax, then a digest of each pixel
// element's value bytes as stored (native or encapsulated), "none" for an absent one.
inline std::string StoredPixels(const std::string& path)
{
    const auto read =
        testsupport::RunTool({LUMORA_TOOL_PYTHON3, "-c",
                              "import sys, hashlib, pydicom\n"
                              "ds = pydicom.dcmread(sys.argv[1], force=True)\n"
                              "out = [str(ds.file_meta.get('TransferSyntaxUID', ''))]\n"
                              "for tag in (0x7FE00010, 0x7FE00008, 0x7FE00009):\n"
                              "    out.append(hashlib.sha1(ds[tag].value).hexdigest() if tag in ds else 'none')\n"
                              "print(' '.join(out))\n",
                              path});
    return read.exitCode == 0 ? read.output : "pydicom failed: " + read.errors;
}

// The pixel element's digest alone, whatever syntax holds it.
inline std::string PixelsOnly(const std::string& stored)
{
    const size_t space = stored.find(' ');
    return space == std::string::npos ? stored : stored.substr(space + 1);
}

// The pixels GDCM decodes, as pydicom reads the native file it writes ("" when either fails).
inline std::string DecodedPixels(const TempDir& dir, const std::string& path)
{
    const std::string plain = dir.File("gdcm_plain.dcm");
    std::filesystem::remove(plain);
    if (testsupport::RunTool({LUMORA_TOOL_GDCMCONV, "--raw", path, plain}).exitCode != 0)
        return "";
    return PixelsOnly(StoredPixels(plain));
}

// A source as the judges read it before any road: dcmdump's complaints, its stored pixel
// bytes, and (for exact kinds) the pixels GDCM decodes.
struct Reference
{
    std::string path;
    std::vector<std::string> complaints;
    std::string stored;
    std::string decoded;
};

inline Reference Refer(const TempDir& dir, const std::string& path, const Kind& kind)
{
    return {path, Complaints(path), PixelsOnly(StoredPixels(path)),
            kind.exact && !kind.encoded ? DecodedPixels(dir, path) : ""};
}

// A road's output judged against its source: dcmdump complains of nothing the source does not
// have; the pixel elements are the stored ones byte for byte (keepBytes), or GDCM decodes the
// source's pixels from them.
inline void ExpectFaithful(const TempDir& dir, const Reference& source, const std::string& output, bool keepBytes)
{
    ASSERT_TRUE(std::filesystem::is_regular_file(output)) << output;
    std::vector<std::string> added;
    for (const std::string& line : Complaints(output))
        if (std::find(source.complaints.begin(), source.complaints.end(), line) == source.complaints.end())
            added.push_back(line);
    EXPECT_EQ(added, std::vector<std::string>{});
    if (keepBytes)
        EXPECT_EQ(PixelsOnly(StoredPixels(output)), source.stored);
    else
    {
        ASSERT_FALSE(source.decoded.empty());
        EXPECT_EQ(DecodedPixels(dir, output), source.decoded);
    }
}

} // namespace storedkinds
