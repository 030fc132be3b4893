// The engine's file utilities: DICOMDIRs for folders and files rewritten in another transfer
// syntax, judged by DCMTK.

#include "core/tests/TestSupport.h"
#include "network/NetRequests.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

namespace
{
using testsupport::RunTool;
using testsupport::TempFolder;

// An 8 x 8 CT image of 8 bits (or 12 in 16) in explicit VR little endian, made with dump2dcm.
std::string MakeImage(const TempFolder& folder, const std::string& name, int bits = 8)
{
    std::string pixels;
    // Backslashes separate the values in a dump. The steps keep the last pixel within its depth:
    // 63 x 4 = 252 for 8 bits and 63 x 60 = 3780 for 12 bits.
    for (int i = 0; i < 64; ++i)
        pixels += (i ? "\\" : "") + std::to_string(i * (bits == 8 ? 4 : 60));
    const std::string allocated = bits == 8 ? "8" : "16";
    // The SOP Instance UID ends in the length of the name, so "plain" gives 1.2.3.77.5. Two images
    // that must be told apart in one folder need names of different lengths.
    const std::string dump = "(0008,0016) UI [1.2.840.10008.5.1.4.1.1.2]\n"
                             "(0008,0018) UI [1.2.3.77." +
                             std::to_string(name.size()) +
                             "]\n(0008,0060) CS [CT]\n(0010,0010) PN [DOE^JOHN]\n(0010,0020) LO [P1]\n"
                             "(0020,000d) UI [1.2.3.77]\n(0020,000e) UI [1.2.3.77.1]\n"
                             "(0028,0002) US 1\n(0028,0004) CS [MONOCHROME2]\n(0028,0010) US 8\n(0028,0011) US 8\n"
                             "(0028,0100) US " +
                             allocated + "\n(0028,0101) US " + std::to_string(bits) + "\n(0028,0102) US " +
                             std::to_string(bits - 1) + "\n(0028,0103) US 0\n(7fe0,0010) " +
                             (bits == 8 ? "OB " : "OW ") + pixels + "\n";
    testsupport::WriteBytes(folder.File(name + ".txt"), dump);
    const std::string path = folder.File(name + ".dcm");
    const auto made = RunTool({LUMORA_TOOL_DUMP2DCM, "--write-xfer-little", folder.File(name + ".txt"), path});
    // An EXPECT in a helper that returns a value: the test goes on with the path, but the tool's
    // error output is kept in the failure.
    EXPECT_EQ(made.exitCode, 0) << made.errors;
    return path;
}

std::string SyntaxOf(const std::string& path)
{
    // -Un keeps the UID as a number instead of a name, and +P prints just this tag, so the value
    // is what stands between the brackets. Without brackets the result is empty and matches no
    // syntax.
    const std::string out = RunTool({LUMORA_TOOL_DCMDUMP, "-Un", "+P", "0002,0010", path}).output;
    const size_t open = out.find('['), close = out.find(']');
    return open == std::string::npos || close == std::string::npos ? "" : out.substr(open + 1, close - open - 1);
}

// Rewrites go to a new file renamed over the old one, so a rewritten file has a new inode.
ino_t InodeOf(const std::string& path)
{
    struct stat info = {};
    return stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}
} // namespace

TEST(NetFiles, RewritesFollowTheModeAndLeaveWhatIsAlreadyThere)
{
    TempFolder folder("netcore-files");
    const std::string plain = MakeImage(folder, "plain");
    const std::string baseline = folder.File("baseline.dcm");
    ASSERT_EQ(RunTool({LUMORA_TOOL_DCMCJPEG, "+eb", plain, baseline}).exitCode, 0);
    ASSERT_EQ(SyntaxOf(baseline), "1.2.840.10008.1.2.4.50");
    const std::string copy = folder.File("copy.dcm");
    // Mode 7 on the plain file is rewritten although its syntax stays the same, which is why the
    // inode is compared as well as the syntax. Modes 2 and 0 show the opposite: the file is left
    // alone.
    struct
    {
        int mode;
        const std::string& source;
        bool rewritten;
        const char* syntax;
    } cases[] = {
        {2, baseline, false, "1.2.840.10008.1.2.4.50"}, {1, baseline, true, "1.2.840.10008.1.2.4.70"},
        {7, plain, true, "1.2.840.10008.1.2.1"},        {0, plain, false, "1.2.840.10008.1.2.1"},
        {3, plain, true, "1.2.840.10008.1.2.4.90"},
    };
    for (const auto& c : cases)
    {
        std::filesystem::copy_file(c.source, copy, std::filesystem::copy_options::overwrite_existing);
        // Taken after the copy, so that a change can come from the engine alone.
        const ino_t before = InodeOf(copy);
        // The path that does not exist must not keep the other file from being handled.
        std::vector<CStringA> paths = {copy.c_str(), folder.File("missing.dcm").c_str()};
        DNL_CompressFilesToJpeg(paths, c.mode);
        EXPECT_EQ(InodeOf(copy) != before, c.rewritten) << c.mode;
        EXPECT_EQ(SyntaxOf(copy), c.syntax) << c.mode;
        // What we wrote decodes in GDCM's hands.
        const auto decoded = RunTool({LUMORA_TOOL_GDCMCONV, "--raw", copy, folder.File("raw.dcm")});
        EXPECT_EQ(decoded.exitCode, 0) << c.mode << decoded.errors;
    }

    std::filesystem::copy_file(plain, copy, std::filesystem::copy_options::overwrite_existing);
    const ino_t before = InodeOf(copy);
    std::vector<CStringA> paths = {copy.c_str()};
    DNL_UncompressFiles(paths);
    // The plain file is already uncompressed, so it must not be rewritten.
    EXPECT_EQ(InodeOf(copy), before);
    std::filesystem::copy_file(baseline, copy, std::filesystem::copy_options::overwrite_existing);
    // The folder holds both compressed files, copy.dcm and baseline.dcm, beside a text file, and
    // the call has to convert both.
    DNL_UncompressFolder(folder.Path().c_str());
    EXPECT_EQ(SyntaxOf(copy), "1.2.840.10008.1.2.1");
    EXPECT_EQ(SyntaxOf(baseline), "1.2.840.10008.1.2.1");
}

// JPEG Baseline holds 8-bit samples only: a 12-bit file stays as it is and is named with the
// reason, where JPEG Lossless takes it.
TEST(NetFiles, TwelveBitFilesStayOutOfJpegBaselineAndAreNamed)
{
    TempFolder folder("netcore-files");
    const std::string twelve = MakeImage(folder, "twelve", 12);
    struct
    {
        int mode;
        const char* syntax;
        // How many paths the engine must hand back as not compressed.
        size_t leftOut;
    } cases[] = {{2, "1.2.840.10008.1.2.1", 1}, {1, "1.2.840.10008.1.2.4.70", 0}};
    // The order matters: both cases use the same file, and the baseline case has to leave it
    // uncompressed for the lossless case to start from.
    for (const auto& c : cases)
    {
        std::vector<CStringA> paths = {twelve.c_str()};
        std::vector<CStringA> leftOut;
        DNL_CompressFilesToJpeg(paths, c.mode, &leftOut);
        EXPECT_EQ(SyntaxOf(twelve), c.syntax) << c.mode;
        ASSERT_EQ(leftOut.size(), c.leftOut) << c.mode;
        if (c.leftOut != 0)
        {
            // An entry is the path, a colon and a space, then the reason. Only the prefix is
            // checked, so the wording may change.
            EXPECT_EQ(std::string(leftOut[0]).rfind(twelve + ": ", 0), 0u) << leftOut[0];
        }
    }
}

TEST(NetFiles, DICOMDIRNeedsAPatient)
{
    TempFolder empty("netcore-empty");
    // A folder without images gives -2, and no DICOMDIR may be left behind.
    EXPECT_EQ(DNL_CreateDICOMDIR(empty.Path().c_str(), false, false), -2);
    EXPECT_FALSE(std::filesystem::exists(empty.File("DICOMDIR")));

    TempFolder folder("netcore-dicomdir");
    MakeImage(folder, "one");
    EXPECT_EQ(DNL_CreateDICOMDIR(folder.Path().c_str(), false, false), 1);
    const auto dump = RunTool({LUMORA_TOOL_DCMDUMP, folder.File("DICOMDIR")});
    EXPECT_EQ(dump.exitCode, 0) << dump.errors;
    // The patient's name in the dump shows that the directory was built from the image and is not
    // just an empty shell.
    EXPECT_NE(dump.output.find("DOE^JOHN"), std::string::npos) << dump.output;
}
