#pragma once

// Fixtures for the file object tests: a per-test folder, data sets written by DCMTK's
// dump2dcm from dump text, and tool runs without a shell.

#include "core/tests/TestSupport.h"
#include "dicom/CDicomTag.h"
#include "file/CDicomFile.h"
#include "image/MCImage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace dicomfile_test
{

// A per-test folder, removed with everything in it.
class TempDir : public testsupport::TempFolder
{
public:
    TempDir() : testsupport::TempFolder("lumora_file") { EXPECT_FALSE(Path().empty()); }
};

inline void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

using testsupport::ReadBytes;

// Runs a tool without a shell; its standard output goes to outPath when given.
inline int RunTool(const std::vector<std::string>& args, const std::string& outPath = "")
{
    return testsupport::RunTool(args, outPath).exitCode;
}

// A Part 10 file made by dump2dcm from the header lines and the pixel bytes (none: no
// Pixel Data element). The transfer syntax defaults to explicit VR little endian.
inline std::string MakeDicom(const TempDir& dir, const std::string& name, const std::string& lines,
                             const std::vector<unsigned char>& pixels, const char* szPixelVR = "OW")
{
    std::string dump = "(0002,0010) UI =LittleEndianExplicit\n"
                       "(0008,0016) UI =SecondaryCaptureImageStorage\n"
                       "(0008,0018) UI [1.2.3.4.5.6.7]\n"
                       "(0008,0060) CS [OT]\n"
                       "(0010,0010) PN [Test^Patient]\n"
                       "(0010,0020) LO [ID1]\n"
                       "(0020,000d) UI [1.2.3.4.5]\n"
                       "(0020,000e) UI [1.2.3.4.5.1]\n" +
                       lines;
    if (!pixels.empty())
    {
        WriteBytes(dir.File(name + ".raw"), pixels);
        dump += std::string("(7fe0,0010) ") + szPixelVR + " =" + dir.File(name + ".raw") + "\n";
    }
    std::ofstream(dir.File(name + ".txt")) << dump;
    std::string out = dir.File(name + ".dcm");
    EXPECT_EQ(RunTool({LUMORA_TOOL_DUMP2DCM, "-q", dir.File(name + ".txt"), out}), 0) << dump;
    return out;
}

// dump2dcm of header lines followed by the pixel bytes as OW, written to base.dcm below dir;
// the intermediate dump and raw files are removed, so a folder holds only the DICOM files.
inline std::string DumpedPixelFile(const TempDir& dir, const std::string& base, const std::string& lines,
                                   const std::vector<unsigned char>& pixels)
{
    WriteBytes(dir.File(base + ".raw"), pixels);
    const std::string dump = lines + "(7fe0,0010) OW =" + dir.File(base + ".raw") + "\n";
    std::ofstream(dir.File(base + ".txt")) << dump;
    const std::string out = dir.File(base + ".dcm");
    EXPECT_EQ(RunTool({LUMORA_TOOL_DUMP2DCM, "-q", dir.File(base + ".txt"), out}), 0) << dump;
    std::filesystem::remove(dir.File(base + ".raw"));
    std::filesystem::remove(dir.File(base + ".txt"));
    return out;
}

// One row of a table of files the test makes: a name, header lines and pixel bytes (stored as
// OB, so that the reader sees them as written).
struct DumpedFile
{
    const char* name;
    std::string lines;
    std::vector<unsigned char> pixels;
};

inline std::string MakeDicom(const TempDir& dir, const DumpedFile& f)
{
    return MakeDicom(dir, f.name, f.lines, f.pixels, "OB");
}

// The pixel data of a native file as DCMTK reads it (dcmdump +W: every frame, words in host
// order); empty when dcmdump fails.
inline std::vector<unsigned char> DcmtkPixelBytes(const TempDir& dir, const std::string& path)
{
    const std::string folder = dir.File("dcmdump_raw");
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    if (RunTool({LUMORA_TOOL_DCMDUMP, "-q", "+W", folder, path}, dir.File("dcmdump_raw.txt")) != 0)
        return {};
    std::vector<std::string> raws;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        raws.push_back(entry.path().string());
    return raws.size() == 1 ? ReadBytes(raws[0]) : std::vector<unsigned char>();
}

// The dcmdump text of a file ("" when dcmdump fails).
inline std::string DumpText(const TempDir& dir, const std::string& path)
{
    std::string out = dir.File("dump.out");
    if (RunTool({LUMORA_TOOL_DCMDUMP, "-q", "+L", path}, out) != 0)
        return "";
    return testsupport::ReadText(out);
}

inline std::string GreyLines(int rows, int cols, int bits, int stored, int pixelRep,
                             const char* photometric = "MONOCHROME2", int frames = 1)
{
    return "(0028,0002) US 1\n(0028,0004) CS [" + std::string(photometric) + "]\n(0028,0008) IS [" +
           std::to_string(frames) + "]\n(0028,0010) US " + std::to_string(rows) + "\n(0028,0011) US " +
           std::to_string(cols) + "\n(0028,0100) US " + std::to_string(bits) + "\n(0028,0101) US " +
           std::to_string(stored) + "\n(0028,0102) US " + std::to_string(stored - 1) + "\n(0028,0103) US " +
           std::to_string(pixelRep) + "\n";
}

inline std::vector<unsigned char> Words(const std::vector<int>& values)
{
    std::vector<unsigned char> out;
    for (int v : values)
    {
        out.push_back(static_cast<unsigned char>(v & 0xFF));
        out.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
    }
    return out;
}

// The value text of an element without its padding ("" when absent).
inline std::string ElementText(CDicomHeader& h, uint16_t g, uint16_t e)
{
    CDicomTag* lpTag = h.GetTag(g, e);
    if (lpTag == nullptr || lpTag->GetData() == nullptr)
        return "";
    std::string s(reinterpret_cast<const char*>(lpTag->GetData()), lpTag->GetDataSize());
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0'))
        s.pop_back();
    return s;
}

// The error lines of dciodvfy's report; a verifier that gives no verdict fails the test.
inline std::set<std::string> VerifiedErrors(const std::string& path)
{
    const std::vector<std::string> lines = testsupport::VerifierErrorLines(LUMORA_TOOL_DCIODVFY, path);
    return std::set<std::string>(lines.begin(), lines.end());
}

} // namespace dicomfile_test
