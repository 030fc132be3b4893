/*
 * Tests how CFileNames gathers file names from a folder, keeps them as an editable list and
 * searches a folder for DICOM images. The collecting tests build a small tree in a temporary
 * directory and compare the result with the expected names. The list test needs no files, as its
 * names exist only as strings.
 */
#include "file/CFileNames.h"

#include "CDicomFileTestUtil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

using namespace dicomfile_test;

namespace
{

// Parent folders are made first because ofstream creates none, and a failed open here would go
// unreported.
void Touch(const std::string& path)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << "x";
}

// A set makes the comparison independent of listing order, but it also hides a name listed twice.
std::set<std::string> Names(const CFileNames& names)
{
    std::set<std::string> out;
    for (unsigned long i = 0; i < names.GetFileCount(); i++)
        out.insert(static_cast<const char*>(names.GetFileName(i)));
    return out;
}

} // namespace

TEST(CFileNames, CollectChoosesByNameAndExtensionWithoutChangingTheWorkingDirectory)
{
    TempDir dir;
    for (const char* name : {"IM0001", "image.dcm", "scan.CT", "notes.txt", "a.b", "x.001", "x.000", "DICOMDIR",
                             "dicomdir.old", "1.2.3/IM1", "study.old/IM1", "sub/IM2"})
        Touch(dir.File(name));
    CStringA before = CFileNames::GetCurrentDirectory();
    CFileNames flat;
    EXPECT_TRUE(flat.Collect(dir.Path().c_str(), false));
    EXPECT_EQ(Names(flat), (std::set<std::string>{"IM0001", "image.dcm", "scan.CT", "a.b", "x.001"}));
    CFileNames deep;
    EXPECT_TRUE(deep.Collect(dir.Path().c_str(), true));
    // Dots alone don't bar a folder: 1.2.3 is entered, study.old is not.
    EXPECT_EQ(Names(deep),
              (std::set<std::string>{"IM0001", "image.dcm", "scan.CT", "a.b", "x.001", "1.2.3/IM1", "sub/IM2"}));
    EXPECT_EQ(CFileNames::GetCurrentDirectory(), before);
    CFileNames dots;
    EXPECT_FALSE(dots.Collect(".", true));
    EXPECT_FALSE(dots.Collect(dir.File("missing").c_str(), true));
}

TEST(CFileNames, SortAddRemoveAndIndex)
{
    CFileNames names;
    for (const char* name : {"IM10", "IM2", "IM1", "A/IM3"})
        EXPECT_TRUE(names.Add(name));
    // Adding a duplicate still returns true, yet the count stays at 4.
    EXPECT_TRUE(names.Add("IM2"));
    EXPECT_EQ(names.GetFileCount(), 4u);
    // Digits compare as numbers, so IM2 precedes IM10, and the name in a subfolder comes last.
    names.Sort();
    EXPECT_EQ(names.GetFileName(0), "IM1");
    EXPECT_EQ(names.GetFileName(1), "IM2");
    EXPECT_EQ(names.GetFileName(2), "IM10");
    EXPECT_EQ(names.GetFileName(3), "A/IM3");
    names.Remove("IM2");
    EXPECT_EQ(names.GetFileName(1), "IM10");
    EXPECT_TRUE(names.GetFileName(9).IsEmpty());
}

TEST(CFileNames, SearchFolderFindsOnlyImagesAsAbsolutePaths)
{
    TempDir dir;
    std::filesystem::create_directories(dir.File("sub"));
    MakeDicom(dir, "sub/img", GreyLines(2, 2, 8, 8, 0), {1, 2, 3, 4});
    std::vector<CStringA> paths;
    CFileNames::SearchFolderForDicomFiles(dir.Path().c_str(), true, paths);
    // realpath allocates the resolved path, hence the free; a null result leaves expected empty
    // and fails the comparison.
    char* real = realpath(dir.File("sub/img.dcm").c_str(), nullptr);
    std::string expected = real != nullptr ? real : "";
    free(real);
    ASSERT_EQ(paths.size(), 1u); // the dump text and raw pixel files beside it are not images
    EXPECT_EQ(std::string(paths[0]), expected);
    paths.clear();
    CFileNames::SearchFolderForDicomFiles(dir.Path().c_str(), false, paths);
    EXPECT_TRUE(paths.empty());
}
