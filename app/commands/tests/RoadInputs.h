#pragma once

// The kinds of file every road that writes or sends a series is tried with, made by DCMTK,
// GDCM and our own annotation writer, and the judges of what a road wrote: dcmdump's error and
// warning lines, the dciodvfy errors the source lacks, and the pixels GDCM decodes.

#include "file/tests/CDicomFileTestUtil.h"

#include "core/CPoint.h"
#include "dicom/CDicomTag.h"
#include "file/CDicomFile.h"
#include "series/CAnnotationStorage.h"
#include "series/CAnnotations.h"
#include "series/CCobbAngles.h"
#include "series/CPolylines.h"
#include "series/CRoi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace roadinputs
{
using dicomfile_test::TempDir;

// The pixel bytes GDCM decodes from a file, as dcmdump writes them out (empty when either fails).
inline std::vector<unsigned char> GdcmPixels(const TempDir& dir, const std::string& path, const std::string& work)
{
    std::filesystem::create_directories(dir.File(work));
    const std::string plain = dir.File(work + "/plain.dcm");
    if (testsupport::RunTool({LUMORA_TOOL_GDCMCONV, "--raw", path, plain}).exitCode != 0)
        return {};
    if (testsupport::RunTool({LUMORA_TOOL_DCMDUMP, "-q", "+W", dir.File(work), plain}).exitCode != 0)
        return {};
    for (const auto& entry : std::filesystem::directory_iterator(dir.File(work)))
        if (entry.path().extension() == ".raw")
            return dicomfile_test::ReadBytes(entry.path().string());
    return {};
}

// What dcmdump says beyond the dump itself: its error and warning lines, or how it ended.
inline std::string DumpComplaints(const std::string& path)
{
    const auto dumped = testsupport::RunTool({LUMORA_TOOL_DCMDUMP, path});
    std::string complaints = dumped.exitCode == 0 ? "" : "exit " + std::to_string(dumped.exitCode) + "\n";
    std::istringstream lines(dumped.output + dumped.errors);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("E: ", 0) == 0 || line.rfind("W: ", 0) == 0 || line.rfind("F: ", 0) == 0)
            complaints += line + "\n";
    return complaints;
}

// The dciodvfy errors of the copy that the source does not have.
inline std::vector<std::string> NewVerifierErrors(const std::vector<std::string>& source, const std::string& copy)
{
    std::vector<std::string> added;
    std::vector<std::string> known = source;
    for (const std::string& line : testsupport::VerifierErrorLines(LUMORA_TOOL_DCIODVFY, copy))
    {
        auto it = std::find(known.begin(), known.end(), line);
        if (it != known.end())
            known.erase(it);
        else
            added.push_back(line);
    }
    return added;
}

// Frames of 32 x 32 samples of the given stored bits.
inline std::vector<unsigned char> Samples(int bits, int frames)
{
    std::vector<int> values;
    const int top = (1 << bits) - 1;
    for (int f = 0; f < frames; ++f)
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                values.push_back(((x * 7 + y * 13) * (f + 3) + (x * y) % 17) % (top + 1));
    if (bits == 8)
        return std::vector<unsigned char>(values.begin(), values.end());
    return dicomfile_test::Words(values);
}

inline std::string Native(const TempDir& dir, const std::string& name, int bits, int frames)
{
    return dicomfile_test::MakeDicom(
        dir, name, dicomfile_test::GreyLines(32, 32, bits == 8 ? 8 : 16, bits, 0, "MONOCHROME2", frames),
        Samples(bits, frames), bits == 8 ? "OB" : "OW");
}

// Two native frames compressed by another toolkit's tool.
inline std::string Converted(const TempDir& dir, const std::string& name, int bits, std::vector<std::string> tool)
{
    const std::string source = Native(dir, name + "-native", bits, 2);
    const std::string out = dir.File(name + ".dcm");
    tool.push_back(source);
    tool.push_back(out);
    const auto made = testsupport::RunTool(tool);
    EXPECT_EQ(made.exitCode, 0) << name << made.errors;
    return out;
}

// An enhanced CT of two frames with shared and per-frame functional groups.
inline std::string Enhanced(const TempDir& dir)
{
    dicomfile_test::WriteBytes(dir.File("enhanced.raw"), Samples(12, 2));
    std::string dump = "(0002,0010) UI =LittleEndianExplicit\n(0008,0008) CS [ORIGINAL\\PRIMARY\\AXIAL\\NONE]\n"
                       "(0008,0016) UI =EnhancedCTImageStorage\n(0008,0018) UI [1.2.3.4.5.6.8]\n"
                       "(0008,0060) CS [CT]\n(0010,0010) PN [Test^Patient]\n(0010,0020) LO [ID1]\n"
                       "(0020,000d) UI [1.2.3.4.5]\n(0020,000e) UI [1.2.3.4.5.2]\n"
                       "(0020,0013) IS [1]\n(0028,0002) US 1\n(0028,0004) CS [MONOCHROME2]\n"
                       "(0028,0008) IS [2]\n(0028,0010) US 32\n(0028,0011) US 32\n(0028,0100) US 16\n"
                       "(0028,0101) US 12\n(0028,0102) US 11\n(0028,0103) US 0\n"
                       "(5200,9229) SQ\n(fffe,e000) na\n"
                       "(0020,9116) SQ\n(fffe,e000) na\n(0020,0037) DS [1\\0\\0\\0\\1\\0]\n(fffe,e00d) na\n"
                       "(fffe,e0dd) na\n"
                       "(0028,9110) SQ\n(fffe,e000) na\n(0018,0050) DS [1.5]\n(0028,0030) DS [0.5\\0.5]\n"
                       "(fffe,e00d) na\n(fffe,e0dd) na\n(fffe,e00d) na\n(fffe,e0dd) na\n"
                       "(5200,9230) SQ\n";
    for (int f = 0; f < 2; ++f)
        dump += "(fffe,e000) na\n(0020,9111) SQ\n(fffe,e000) na\n(0020,9157) UL " + std::to_string(f + 1) +
                "\n(fffe,e00d) na\n(fffe,e0dd) na\n(0020,9113) SQ\n(fffe,e000) na\n(0020,0032) DS [0\\0\\" +
                std::to_string(f * 1.5) + "]\n(fffe,e00d) na\n(fffe,e0dd) na\n(fffe,e00d) na\n";
    dump += "(fffe,e0dd) na\n(7fe0,0010) OW =" + dir.File("enhanced.raw") + "\n";
    std::ofstream(dir.File("enhanced.txt")) << dump;
    const std::string out = dir.File("enhanced.dcm");
    EXPECT_EQ(testsupport::RunTool({LUMORA_TOOL_DUMP2DCM, "-q", dir.File("enhanced.txt"), out}).exitCode, 0);
    return out;
}

// The beginning of a pydicom script that makes an Enhanced MR: its imports and a data set `ds`
// with its file meta group and SOP Class and Instance UIDs; the script goes on from there.
inline std::string PydicomEnhancedMR()
{
    return R"(
import sys, numpy as np, pydicom
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.sequence import Sequence
from pydicom.uid import ExplicitVRLittleEndian, generate_uid
meta = FileMetaDataset()
meta.MediaStorageSOPClassUID = '1.2.840.10008.5.1.4.1.1.4.1'
meta.MediaStorageSOPInstanceUID = generate_uid()
meta.TransferSyntaxUID = ExplicitVRLittleEndian
ds = Dataset(); ds.file_meta = meta
ds.SOPClassUID = meta.MediaStorageSOPClassUID; ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
)";
}

// A text and an arrow stored by our own annotation writer.
inline std::string Annotated(const TempDir& dir)
{
    CDicomFile file;
    EXPECT_TRUE(file.ReadFile(CStringA(Native(dir, "plain", 12, 1).c_str()), false));
    CAnnotations annotations;
    annotations.SetImageSizes(32, 32);
    annotations.CreateTextAnnotation("note");
    annotations.CreateArrowAnnotation(CPoint(1, 2), CPoint(20, 24));
    std::unique_ptr<CDicomTag> item(
        CAnnotationStorage::CreateFrameItem(0, annotations, {}, CPolylines(), CCobbAngles(), "ISO_IR 100"));
    EXPECT_TRUE(CAnnotationStorage::SetAnnotationSequence(file, {item.get()}));
    const std::string out = dir.File("annotated.dcm");
    EXPECT_TRUE(file.WriteFile(CStringA(out.c_str())));
    return out;
}

struct Input
{
    const char* name;
    std::function<std::string(const TempDir&)> make;
};

inline const std::vector<Input>& Inputs()
{
    static const std::vector<Input> inputs = {
        {"native", [](const TempDir& dir) { return Native(dir, "native", 12, 2); }},
        {"JPEG baseline",
         [](const TempDir& dir) {
             return Converted(dir, "baseline", 8, {LUMORA_TOOL_DCMCJPEG, "+eb"});
         }},
        {"JPEG 12-bit",
         [](const TempDir& dir) {
             return Converted(dir, "extended", 12, {LUMORA_TOOL_DCMCJPEG, "+ee"});
         }},
        {"JPEG-LS", [](const TempDir& dir) { return Converted(dir, "jpegls", 12, {LUMORA_TOOL_DCMCJPLS}); }},
        {"JPEG 2000",
         [](const TempDir& dir) {
             return Converted(dir, "j2k", 12, {LUMORA_TOOL_GDCMCONV, "--j2k"});
         }},
        {"RLE", [](const TempDir& dir) { return Converted(dir, "rle", 12, {LUMORA_TOOL_DCMCRLE}); }},
        {"enhanced multi-frame", Enhanced},
        {"annotated", Annotated},
    };
    return inputs;
}

// Whether dcmdump finds our annotations' private creator in the file.
inline bool HoldsAnnotations(const TempDir& dir, const std::string& path)
{
    return dicomfile_test::DumpText(dir, path).find("KORVALINT ANNOTATIONS") != std::string::npos;
}

// A source as the judges read it before any road: its dciodvfy errors, the pixels GDCM decodes
// and whether it holds our annotations.
struct Reference
{
    std::string path;
    std::vector<std::string> errors;
    std::vector<unsigned char> pixels;
    bool annotated = false;
};

inline Reference ReadReference(const TempDir& dir, const std::string& path, const std::string& work)
{
    return {path, testsupport::VerifierErrorLines(LUMORA_TOOL_DCIODVFY, path), GdcmPixels(dir, path, work),
            HoldsAnnotations(dir, path)};
}

// What the judges say of a road's copy against its source.
struct Verdict
{
    std::string complaints;
    std::vector<std::string> addedErrors;
    bool samePixels = false;
    bool annotated = false;
};

inline Verdict Judge(const TempDir& dir, const Reference& source, const std::string& copy, const std::string& work)
{
    return {DumpComplaints(copy), NewVerifierErrors(source.errors, copy), GdcmPixels(dir, copy, work) == source.pixels,
            HoldsAnnotations(dir, copy)};
}

// A copy that reads clean, adds no verifier error, keeps the pixels and the annotations.
inline void ExpectFaithful(const Verdict& verdict, const Reference& source)
{
    EXPECT_EQ(verdict.complaints, "");
    EXPECT_EQ(verdict.addedErrors, std::vector<std::string>{});
    EXPECT_TRUE(verdict.samePixels);
    EXPECT_EQ(verdict.annotated, source.annotated);
}
} // namespace roadinputs
