#pragma once

// A small file set written for the DICOMDIR window tests: one patient with two studies, the
// first with a CT series of two files and an MR series of one, the second with one CT file.
// DCMTK writes the DICOMDIR (dcmmkdir), so the windows read a file set they did not make.
// Every file has one flat grey value of its own, so what opens can be told apart.

#include "file/tests/CDicomFileTestUtil.h"

#include <filesystem>
#include <string>
#include <vector>

namespace dicomdir_test
{
using namespace dicomfile_test;

struct FixtureFile
{
    const char* name;  // below the set's folder, as dcmmkdir wants it (short upper-case parts)
    const char* study; // Study Instance UID
    const char* description;
    const char* date;
    const char* series; // Series Instance UID
    const char* modality;
    int seriesNumber;
    int instance;
    int value; // every pixel
};

inline const std::vector<FixtureFile>& FixtureFiles()
{
    static const std::vector<FixtureFile> files = {
        {"IMG/S1/I1", "1.2.826.0.1.1", "HEAD", "20240101", "1.2.826.0.1.1.1", "CT", 1, 1, 100},
        {"IMG/S1/I2", "1.2.826.0.1.1", "HEAD", "20240101", "1.2.826.0.1.1.1", "CT", 1, 2, 200},
        {"IMG/S2/I1", "1.2.826.0.1.1", "HEAD", "20240101", "1.2.826.0.1.1.2", "MR", 2, 1, 300},
        {"IMG/S3/I1", "1.2.826.0.1.2", "CHEST", "20240202", "1.2.826.0.1.2.1", "CT", 1, 1, 400},
    };
    return files;
}

// Writes one grey file of a set at dir/<name> from its element lines and pixel values, then
// sets the elements given as "(gggg,eeee)=value" with dcmodify; leaves none of the dump's files.
inline void WriteSetFile(const TempDir& dir, const std::string& name, const std::string& lines,
                         const std::vector<int>& pixels, const std::vector<std::string>& elements)
{
    std::filesystem::create_directories(std::filesystem::path(dir.File(name)).parent_path());
    const std::string made = MakeDicom(dir, name, lines, Words(pixels));
    std::vector<std::string> modify = {LUMORA_TOOL_DCMODIFY, "-nb"};
    for (const std::string& element : elements)
    {
        modify.push_back("-m");
        modify.push_back(element);
    }
    modify.push_back(made);
    RunTool(modify);
    std::filesystem::rename(made, dir.File(name));
    std::filesystem::remove(dir.File(name + ".raw"));
    std::filesystem::remove(dir.File(name + ".txt"));
}

// The DICOMDIR dcmmkdir writes for the files below dir/<folder>/IMG; answers the folder with a "/".
inline std::string WriteDicomDir(const TempDir& dir, const std::string& folder)
{
    const std::string root = dir.File(folder);
    EXPECT_EQ(RunTool({LUMORA_TOOL_DCMMKDIR, "-q", "+I", "+id", root, "+D", root + "/DICOMDIR", "+r", "IMG"}), 0);
    return root + "/";
}

// Writes the files and their DICOMDIR into dir/<folder>; answers the folder with a "/".
inline std::string MakeFileSet(const TempDir& dir, const std::string& folder = "set")
{
    for (const FixtureFile& f : FixtureFiles())
    {
        const std::string lines = GreyLines(16, 16, 16, 12, 0) + "(0008,0020) DA [" + f.date +
                                  "]\n(0008,0030) TM [120000]\n" + "(0008,1030) LO [" + f.description +
                                  "]\n(0020,0010) SH [" + std::string(f.study).substr(std::string(f.study).size() - 1) +
                                  "]\n(0020,0011) IS [" + std::to_string(f.seriesNumber) + "]\n(0020,0013) IS [" +
                                  std::to_string(f.instance) + "]\n(0010,0030) DA [19700101]\n(0010,0040) CS [F]\n";
        WriteSetFile(dir, folder + "/" + f.name, lines, std::vector<int>(256, f.value),
                     {std::string("(0008,0018)=") + f.series + "." + std::to_string(f.instance),
                      std::string("(0020,000d)=") + f.study, std::string("(0020,000e)=") + f.series,
                      std::string("(0008,0060)=") + f.modality, "(0010,0010)=Doe^Jane"});
    }
    return WriteDicomDir(dir, folder);
}

// Two slices of one CT series whose pixels rise from left to right (Invert changes them), below
// <folder>/IMG, with the DICOMDIR dcmmkdir writes for them; answers the folder with a "/".
inline std::string MakeRampFileSet(const TempDir& dir, const std::string& folder)
{
    for (int n = 1; n <= 2; ++n)
    {
        std::vector<int> ramp;
        for (int i = 0; i < 256; ++i)
            ramp.push_back((i % 16) * 100 + n);
        WriteSetFile(dir, folder + "/IMG/R" + std::to_string(n),
                     GreyLines(16, 16, 16, 12, 0) + "(0020,0013) IS [" + std::to_string(n) + "]\n", ramp,
                     {"(0008,0060)=CT", "(0008,0018)=1.2.826.0.1.9." + std::to_string(n)});
    }
    return WriteDicomDir(dir, folder);
}
} // namespace dicomdir_test
