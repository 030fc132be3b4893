#pragma once

// Fixtures for the series writing and editing tests: small CT slices made by dump2dcm, and
// the judgements of DCMTK and dicom3tools over written files.

#include "../../file/tests/CDicomFileTestUtil.h"

#include "series/CDicomSeries.h"

#include <algorithm>
#include <set>
#include <sstream>

namespace seriesfiles_test
{

using namespace dicomfile_test;

// A 4 x 4 CT slice whose pixels hold instance * 10 + their index, with its own instance UID.
inline std::string Slice(const TempDir& dir, const std::string& folder, int instance, const std::string& extra = "")
{
    std::filesystem::create_directories(dir.File(folder));
    std::vector<int> values(16);
    for (int i = 0; i < 16; ++i)
        values[static_cast<size_t>(i)] = instance * 10 + i;
    const std::string name = folder + "/s" + std::to_string(instance);
    const std::string uid = "1.2.3.4.5.6.7." + std::to_string(instance);
    const std::string path =
        MakeDicom(dir, name,
                  GreyLines(4, 4, 16, 12, 0) +
                      "(0008,0008) CS [ORIGINAL\\PRIMARY\\AXIAL]\n(0008,0060) CS [CT]\n"
                      "(0020,0013) IS [" +
                      std::to_string(instance) + "]\n(0020,0032) DS [0\\0\\" + std::to_string(instance) +
                      "]\n(0020,0037) DS [1\\0\\0\\0\\1\\0]\n(0020,0052) UI [1.2.3.9]\n"
                      "(0028,0030) DS [0.5\\0.5]\n(0028,1052) DS [-1024]\n(0028,1053) DS [1]\n" +
                      extra,
                  Words(values));
    RunTool({LUMORA_TOOL_DCMODIFY, "-nb", "-m", "(0008,0018)=" + uid, path});
    return path;
}

// A CT file of frames of rows x cols whose stored value at (x, y) of frame f is
// base + x + cols * y + 100 f, so that every statistic over it can be worked out by hand.
inline std::string Grid(const TempDir& dir, const std::string& name, int rows, int cols, int frames, int base,
                        const std::string& extra)
{
    std::vector<int> values;
    for (int f = 0; f < frames; ++f)
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < cols; ++x)
                values.push_back(base + x + cols * y + 100 * f);
    return MakeDicom(dir, name,
                     GreyLines(rows, cols, 16, 12, 0, "MONOCHROME2", frames) + "(0008,0060) CS [CT]\n" + extra,
                     Words(values));
}

// The lines of dciodvfy's report that name an error.
inline std::set<std::string> VerifierErrors(const std::string& path)
{
    const std::vector<std::string> lines = testsupport::VerifierErrorLines(LUMORA_TOOL_DCIODVFY, path);
    return std::set<std::string>(lines.begin(), lines.end());
}

// Errors of the written file that its source did not have.
inline std::vector<std::string> NewVerifierErrors(const std::string& source, const std::string& written)
{
    const std::set<std::string> before = VerifierErrors(source), after = VerifierErrors(written);
    std::vector<std::string> added;
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(added));
    return added;
}

inline std::vector<uint16_t> Samples(MCImage* image)
{
    if (image == nullptr || image->GetImageBits() == nullptr)
        return {};
    const auto* p = reinterpret_cast<const uint16_t*>(image->GetImageBits());
    return std::vector<uint16_t>(p, p + static_cast<size_t>(image->GetWidth()) * image->GetHeight());
}

// The pixels of frame k of a file read back from disk.
inline std::vector<uint16_t> FileSamples(const std::string& path, uint32_t k = 0)
{
    CDicomFile file;
    if (!file.ReadFile(CStringA(path.c_str()), true))
        return {};
    return Samples(file.GetImage(k));
}

inline std::vector<std::string> FolderNames(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace seriesfiles_test
