#pragma once

// Other systems' files as the suite's corpus: Debian's python3-pydicom ships real DICOM files
// written by many systems and toolkits (pydicom/data/test_files and charset_files: every codec,
// big endian, deflated, SR, RT, SEG, US palettes, waveforms, character sets, damaged files).
// Tests run one road over every file and let a peer (dcmdump, dcm2pnm, gdcmconv, dciodvfy,
// dcdirdmp) judge the result. A corpus that cannot be found fails the calling test: a machine
// without the package must show it, never skip.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace corpus
{

// Where the package puts its data; LUMORA_CORPUS_DIR overrides it (a folder holding
// test_files/ and charset_files/).
inline std::string Root()
{
    if (const char* over = std::getenv("LUMORA_CORPUS_DIR"); over && *over)
        return over;
    return "/usr/lib/python3/dist-packages/pydicom/data";
}

// The full path of one corpus file, given below the root ("test_files/CT_small.dcm"); fails
// the calling test when the file is not there.
inline std::string Path(const std::string& relative)
{
    std::string path = Root() + "/" + relative;
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
    {
        ADD_FAILURE() << "corpus file missing: " << path << " (install python3-pydicom)";
        return {};
    }
    return path;
}

// Every DICOM file of the corpus below the root's test_files/ and charset_files/ (DICOMDIR file
// sets included, their referenced files too), as paths relative to the root, sorted. What is not
// DICOM (the package's JSON, dumps, READMEs and the gzip) is left out by name. Fails the calling
// test when the corpus is missing or holds fewer files than the package ships.
inline std::vector<std::string> Files()
{
    std::vector<std::string> files;
    const std::string root = Root();
    for (const char* folder : {"test_files", "charset_files"})
    {
        std::error_code error;
        std::filesystem::recursive_directory_iterator it(root + "/" + folder, error), end;
        for (; !error && it != end; it.increment(error))
        {
            if (!it->is_regular_file(error))
                continue;
            const std::string name = it->path().filename().string();
            const std::string ext = it->path().extension().string();
            if (ext == ".json" || ext == ".txt" || ext == ".dump" || ext == ".gz" || ext == ".py" || ext == ".pyc")
                continue;
            files.push_back(std::filesystem::relative(it->path(), root, error).string());
        }
    }
    std::sort(files.begin(), files.end());
    if (files.size() < 150)
        ADD_FAILURE() << "corpus below " << root << " holds " << files.size()
                      << " files; expected the python3-pydicom data (install python3-pydicom)";
    return files;
}

// The files of one folder of the corpus ("test_files", "charset_files"), as Files() gives them.
inline std::vector<std::string> FilesBelow(const std::string& folder)
{
    std::vector<std::string> all = Files(), below;
    for (const std::string& f : all)
        if (f.rfind(folder + "/", 0) == 0)
            below.push_back(f);
    return below;
}

} // namespace corpus
