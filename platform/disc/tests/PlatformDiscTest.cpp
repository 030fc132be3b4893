// Disc images made here, as image files and burned onto a file-backed drive, read back by
// xorriso and isoinfo: every file there under its Rock Ridge and Joliet name and equal to the
// one staged.

#include "PlatformDisc.h"

#include "../../tests/FolderTree.h"
#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

namespace fs = std::filesystem;
using foldertree::Count;
using foldertree::Tree;
using foldertree::Write;
using testsupport::ReadText;
using testsupport::RunTool;
using testsupport::TempFolder;

namespace
{
// A staged disc folder: a DICOMDIR, the viewer files and two series.
std::string Stage(const TempFolder& dir)
{
    const std::string staging = dir.File("CDR0001");
    Write(staging + "/DICOMDIR", std::string(3000, 'D'));
    Write(staging + "/Autorun.inf", "[autorun]\n");
    Write(staging + "/Data/Series0001/File0001.dcm", std::string(70000, 'x') + "tail");
    Write(staging + "/Data/Series0001/File0002.dcm", "two");
    Write(staging + "/Data/Series0002/File0001.dcm", "other series");
    return staging;
}

// The image's files, extracted by xorriso.
std::map<std::string, std::string> Extracted(const TempFolder& dir, const std::string& image)
{
    const std::string out = dir.File("extracted");
    fs::remove_all(out);
    const auto run = RunTool({LUMORA_TOOL_XORRISO, "-osirrox", "on", "-indev", image, "-extract", "/", out});
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    // xorriso leaves the extracted tree read-only, as on the disc.
    fs::permissions(out, fs::perms::owner_write, fs::perm_options::add);
    for (const auto& entry : fs::recursive_directory_iterator(out))
        fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add);
    return fs::exists(out) ? Tree(out) : std::map<std::string, std::string>{};
}

void ExpectNamesOf(const std::string& image)
{
    // Rock Ridge and Joliet both carry the names as staged.
    for (const char* option : {"-R", "-J"})
    {
        const auto listing = RunTool({LUMORA_TOOL_ISOINFO, option, "-f", "-i", image});
        ASSERT_EQ(listing.exitCode, 0) << listing.errors;
        for (const char* name : {"/DICOMDIR", "/Autorun.inf", "/Data/Series0001/File0001.dcm",
                                 "/Data/Series0001/File0002.dcm", "/Data/Series0002/File0001.dcm"})
            EXPECT_NE(listing.output.find(std::string(name) + "\n"), std::string::npos) << option << " " << name << "\n"
                                                                                        << listing.output;
    }
    const auto volume = RunTool({LUMORA_TOOL_ISOINFO, "-d", "-i", image});
    EXPECT_NE(volume.output.find("Volume id: VISTREL_DISC"), std::string::npos) << volume.output;
}
} // namespace

TEST(PlatformDisc, ImageHoldsEveryStagedFile)
{
    TempFolder dir;
    const std::string staging = Stage(dir);
    const std::string image = dir.File("disc.iso");
    std::string error;
    std::vector<double> shares;
    ASSERT_TRUE(PlatformDisc::CreateImage(staging, image, "Vistrel disc", error,
                                          [&](double share)
                                          {
                                              shares.push_back(share);
                                              return true;
                                          }))
        << error;
    ExpectNamesOf(image);
    EXPECT_EQ(Extracted(dir, image), Tree(staging));
    ASSERT_FALSE(shares.empty());
    EXPECT_DOUBLE_EQ(shares.back(), 1.0);
}

TEST(PlatformDisc, CancelledOrFailedImageLeavesTheOldFile)
{
    TempFolder dir;
    const std::string staging = Stage(dir);
    const std::string image = dir.File("disc.iso");
    Write(image, "old");
    std::string error;
    EXPECT_FALSE(PlatformDisc::CreateImage(staging, image, "x", error, [](double) { return false; }));
    EXPECT_EQ(error, "Cancelled.");
    EXPECT_FALSE(PlatformDisc::CreateImage(dir.File("missing"), image, "x", error));
    EXPECT_EQ(ReadText(image), "old");
    EXPECT_EQ(Count(dir.Path()), 2u); // the staging folder and the old image, no temporary file
}

TEST(PlatformDisc, BurnOntoFileDriveReadsBack)
{
    TempFolder dir;
    const std::string staging = Stage(dir);
    const std::string medium = dir.File("medium.iso");
    std::string error;
    // A drive scan first, as the burn set-up makes one.
    PlatformDisc::ListDrives();
    std::vector<double> shares;
    ASSERT_TRUE(PlatformDisc::Burn(staging, "stdio:" + medium, "Vistrel disc", error,
                                   [&](double share)
                                   {
                                       shares.push_back(share);
                                       return true;
                                   }))
        << error;
    ASSERT_FALSE(shares.empty());
    EXPECT_DOUBLE_EQ(shares.back(), 1.0);
    ExpectNamesOf(medium);
    EXPECT_EQ(Extracted(dir, medium), Tree(staging));
}

// A staging folder and an image named relative to the working folder make the same disc as
// their full paths, written as an image file and burned onto a file drive.
TEST(PlatformDisc, RelativeFolderAndImageMakeTheSameDisc)
{
    TempFolder dir;
    const std::string staging = fs::relative(Stage(dir), fs::current_path()).string();
    ASSERT_TRUE(fs::path(staging).is_relative()) << staging;
    for (const bool bBurn : {false, true})
    {
        const std::string image =
            fs::relative(dir.File(bBurn ? "burned.iso" : "image.iso"), fs::current_path()).string();
        std::string error;
        const bool made = bBurn ? PlatformDisc::Burn(staging, "stdio:" + image, "Vistrel disc", error)
                                : PlatformDisc::CreateImage(staging, image, "Vistrel disc", error);
        ASSERT_TRUE(made) << (bBurn ? "burned: " : "image: ") << error;
        ExpectNamesOf(dir.File(bBurn ? "burned.iso" : "image.iso"));
        EXPECT_EQ(Extracted(dir, dir.File(bBurn ? "burned.iso" : "image.iso")), Tree(dir.File("CDR0001")));
    }
}

TEST(PlatformDisc, BurnReportsAnUnusableDrive)
{
    TempFolder dir;
    const std::string staging = Stage(dir);
    std::string error;
    EXPECT_FALSE(PlatformDisc::Burn(staging, "stdio:" + dir.File("no/such/folder/medium.iso"), "x", error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(PlatformDisc::Burn(staging, "", "x", error));
    EXPECT_EQ(error, "No drive was chosen.");
}

TEST(PlatformDisc, VolumeIdKeepsIsoLetters)
{
    EXPECT_EQ(PlatformDisc::VolumeId("Vistrel disc"), "VISTREL_DISC");
    EXPECT_EQ(PlatformDisc::VolumeId("ä/\\*"), "DICOM");
    EXPECT_EQ(PlatformDisc::VolumeId(std::string(40, 'a')), std::string(32, 'A'));
}
