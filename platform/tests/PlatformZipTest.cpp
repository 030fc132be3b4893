// Archives packed here are read by unzip and python's zipfile; archives they would accept are
// unpacked here without leaving the destination.

#include "PlatformZip.h"

#include "FolderTree.h"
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
// The files below a folder with their contents, by relative path.
const char* kListing = "import sys, zipfile\n"
                       "z = zipfile.ZipFile(sys.argv[1])\n"
                       "assert z.testzip() is None\n"
                       "for i in sorted(z.infolist(), key=lambda i: i.filename):\n"
                       "    print(i.filename, i.file_size, i.compress_size < i.file_size)\n";
} // namespace

TEST(PlatformZip, PackedFolderIsReadByUnzipAndPython)
{
    TempFolder dir;
    const std::string staging = dir.File("Zip0001");
    Write(staging + "/DICOMDIR", std::string(600, 'D'));
    Write(staging + "/Series0001/File0001.dcm", std::string(5000, 'a') + "end");
    Write(staging + "/Series0002/File0001.dcm", "second");
    fs::create_symlink("/etc/passwd", staging + "/link");
    const std::string zip = dir.File("Compressed.zip");
    ASSERT_TRUE(PlatformZip::CreateFromFolder(staging, zip));

    EXPECT_EQ(RunTool({LUMORA_TOOL_UNZIP, "-tq", zip}).exitCode, 0);
    const auto listing = RunTool({LUMORA_TOOL_PYTHON3, "-c", kListing, zip});
    ASSERT_EQ(listing.exitCode, 0) << listing.errors;
    // No level for the staging folder, folders as entries, no link, large files compressed.
    EXPECT_EQ(listing.output, "DICOMDIR 600 True\nSeries0001/ 0 False\nSeries0001/File0001.dcm 5003 True\n"
                              "Series0002/ 0 False\nSeries0002/File0001.dcm 6 False\n");
    const std::string out = dir.File("out");
    ASSERT_EQ(RunTool({LUMORA_TOOL_UNZIP, "-q", zip, "-d", out}).exitCode, 0);
    std::map<std::string, std::string> expected = Tree(staging);
    EXPECT_EQ(Tree(out), expected);

    // And back through our own reader.
    const std::string again = dir.File("again");
    fs::create_directories(again);
    ASSERT_TRUE(PlatformZip::ExtractToFolder(zip, again));
    EXPECT_EQ(Tree(again), expected);
}

TEST(PlatformZip, FailureLeavesTheOldArchiveAndNoTemporaryFile)
{
    TempFolder dir;
    const std::string zip = dir.File("old.zip");
    Write(zip, "old archive");
    fs::create_directories(dir.File("empty"));
    EXPECT_FALSE(PlatformZip::CreateFromFolder(dir.File("missing"), zip));
    EXPECT_FALSE(PlatformZip::CreateFromFolder(dir.File("empty"), zip));
    // An archive inside the folder it packs would contain itself.
    Write(dir.File("self/a.txt"), "a");
    EXPECT_FALSE(PlatformZip::CreateFromFolder(dir.File("self"), dir.File("self/inner.zip")));
    EXPECT_FALSE(fs::exists(dir.File("self/inner.zip")));
    EXPECT_EQ(ReadText(zip), "old archive");
    EXPECT_EQ(Count(dir.Path()), 3u); // old.zip, empty, self and nothing left over
}

TEST(PlatformZip, EntryNamesCannotLeaveTheDestination)
{
    const struct
    {
        const char* name;
        const char* path;
    } cases[] = {
        {"a.dcm", "a.dcm"},   {"Series0001/File0001.dcm", "Series0001/File0001.dcm"},
        {"dir/", "dir"},      {"../evil", ""},
        {"a/../../evil", ""}, {"/etc/passwd", ""},
        {"a//b", ""},         {"./a", ""},
        {"a\\..\\b", ""},     {"", ""},
        {"bad\x01name", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PlatformZip::SafeEntryPath(c.name), c.path) << c.name;

    // A hostile archive made by python: only the harmless entry arrives.
    TempFolder dir;
    const std::string zip = dir.File("evil.zip");
    const char* script = "import sys, zipfile\n"
                         "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
                         "z.writestr('../outside.txt', 'x')\n"
                         "z.writestr('/abs.txt', 'x')\n"
                         "z.writestr('ok/inside.txt', 'fine')\n"
                         "z.close()\n";
    ASSERT_EQ(RunTool({LUMORA_TOOL_PYTHON3, "-c", script, zip}).exitCode, 0);
    const std::string out = dir.File("dest");
    fs::create_directories(out);
    PlatformZip::ExtractToFolder(zip, out);
    EXPECT_EQ(Tree(out), (std::map<std::string, std::string>{{"ok/inside.txt", "fine"}}));
    EXPECT_FALSE(fs::exists(dir.File("outside.txt")));
}
