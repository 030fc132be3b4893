// What a file holds beyond what its image uses is kept on every read and save: Pixel Data past
// its frames, a data set that describes no image, a compressed file whose data set is in the
// other VR mode. DCMTK, GDCM and pydicom judge.
#include "core/tests/Corpus.h"
#include "file/tests/CDicomFileTestUtil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace dicomfile_test;

namespace
{

// The roads a file takes to disk: a plain save, a save after a change of native syntax, and
// the memory serialisation the copies and sends use.
const char* const kRoads[] = {"save", "bigendian", "implicit", "serialise"};

bool SaveByRoad(CDicomFile& file, const std::string& road, const std::string& out)
{
    CStringA reason;
    if (road == "bigendian" && !file.ChangeTransferSyntax(CStringA("1.2.840.10008.1.2.2"), reason))
        return false;
    if (road == "implicit" && !file.ChangeTransferSyntax(CStringA("1.2.840.10008.1.2"), reason))
        return false;
    if (road != "serialise")
        return file.WriteFile(CStringA(out.c_str()));
    unsigned char* pBuffer = nullptr;
    uint64_t nSize = 0;
    const bool bOk = file.SerializeFile(pBuffer, nSize) && pBuffer != nullptr;
    if (bOk)
        WriteBytes(out, std::vector<unsigned char>(pBuffer, pBuffer + nSize));
    free(pBuffer);
    return bOk;
}

} // namespace

// Pixel Data longer than Number of Frames × frame size, or with no Number of Frames, or with
// one that does not parse, is the user's data: every road writes the whole value, read with or
// without its images, as DCMTK reads it from the source.
TEST(CDicomFileKeptValues, PixelDataPastTheFramesIsKeptOnEveryRoad)
{
    TempDir dir;
    std::vector<unsigned char> bytes48(48);
    for (size_t i = 0; i < bytes48.size(); i++)
        bytes48[i] = static_cast<unsigned char>(i * 5 + 1);
    std::string noFrames = GreyLines(4, 4, 8, 8, 0);
    noFrames.erase(noFrames.find("(0028,0008)"), std::string("(0028,0008) IS [1]\n").size());
    std::vector<std::string> sources = {MakeDicom(dir, "oneFrame", GreyLines(4, 4, 8, 8, 0), bytes48, "OB"),
                                        MakeDicom(dir, "noFrames", noFrames, bytes48, "OB"),
                                        corpus::Path("test_files/badVR.dcm"),
                                        corpus::Path("test_files/MR_small_padded.dcm")};
    for (const std::string& source : sources)
    {
        const std::vector<unsigned char> expected = DcmtkPixelBytes(dir, source);
        ASSERT_FALSE(expected.empty()) << source;
        for (const bool bImages : {false, true})
            for (const char* road : kRoads)
            {
                SCOPED_TRACE(source + (bImages ? " with images, " : " without images, ") + road);
                CDicomFile file;
                ASSERT_TRUE(file.ReadFile(CStringA(source.c_str()), bImages));
                const std::string out = dir.File("saved.dcm");
                std::filesystem::remove(out);
                ASSERT_TRUE(SaveByRoad(file, road, out));
                EXPECT_TRUE(DcmtkPixelBytes(dir, out) == expected) << "Pixel Data bytes differ";
            }
    }
}

// A data set with Pixel Data but no image pixel module reads (header and value), says that its
// image cannot be made, and saves as dcmdump lists the source.
TEST(CDicomFileKeptValues, PixelDataWithoutPixelModuleReadsAndSaves)
{
    TempDir dir;
    for (const char* name : {"test_files/nested_priv_SQ.dcm", "test_files/meta_missing_tsyntax.dcm"})
    {
        SCOPED_TRACE(name);
        const std::string source = corpus::Path(name);
        for (const bool bImages : {false, true})
        {
            CDicomFile file;
            ASSERT_TRUE(file.ReadFile(CStringA(source.c_str()), bImages)) << file.GetLastFailure().what;
            EXPECT_EQ(file.GetImage(0), nullptr);
            const std::string out = dir.File("saved.dcm");
            ASSERT_TRUE(file.WriteFile(CStringA(out.c_str())));
            EXPECT_TRUE(DcmtkPixelBytes(dir, out) == DcmtkPixelBytes(dir, source));
        }
    }
}

// pydicom's SC_rgb_jpeg.dcm holds JPEG Baseline fragments behind a data set in implicit VR:
// the syntax stays with the pixel data, the image decodes as GDCM decodes it, and a save is a
// file DCMTK reads in the syntax it names.
TEST(CDicomFileKeptValues, CompressedFileInTheOtherVrModeKeepsItsSyntax)
{
    TempDir dir;
    const std::string source = corpus::Path("test_files/SC_rgb_jpeg.dcm");
    const std::string raw = dir.File("gdcm_raw.dcm");
    ASSERT_EQ(RunTool({LUMORA_TOOL_GDCMCONV, "--raw", source, raw}), 0);
    CDicomFile peer;
    ASSERT_TRUE(peer.ReadFile(CStringA(raw.c_str()), true));
    ASSERT_NE(peer.GetImage(0), nullptr);
    CDicomFile file;
    ASSERT_TRUE(file.ReadFile(CStringA(source.c_str()), true)) << file.GetLastFailure().what;
    EXPECT_EQ(std::string(static_cast<const char*>(file.GetTransferSyntax())).substr(0, 22), "1.2.840.10008.1.2.4.50");
    MCImage* lpOurs = file.GetImage(0);
    ASSERT_NE(lpOurs, nullptr);
    MCImage* lpPeer = peer.GetImage(0);
    ASSERT_EQ(lpOurs->GetWidth(), lpPeer->GetWidth());
    ASSERT_EQ(lpOurs->GetHeight(), lpPeer->GetHeight());
    ASSERT_EQ(lpOurs->GetImageBitCount(), lpPeer->GetImageBitCount());
    const uint64_t n =
        static_cast<uint64_t>(lpOurs->GetWidth()) * lpOurs->GetHeight() * (lpOurs->GetImageBitCount() / 8);
    EXPECT_EQ(std::vector<unsigned char>(lpOurs->GetImageBits(), lpOurs->GetImageBits() + n),
              std::vector<unsigned char>(lpPeer->GetImageBits(), lpPeer->GetImageBits() + n));
    const std::string out = dir.File("saved.dcm");
    ASSERT_TRUE(file.WriteFile(CStringA(out.c_str())));
    const testsupport::ToolResult dump = testsupport::RunTool({LUMORA_TOOL_DCMDUMP, "-q", out});
    EXPECT_EQ(dump.exitCode, 0) << dump.errors;
    EXPECT_NE(dump.output.find("=JPEGBaseline"), std::string::npos) << dump.output;
    EXPECT_EQ(dump.errors, "");
    // GDCM decodes our save to the pixels it decodes from the source.
    const std::string again = dir.File("gdcm_again.dcm");
    ASSERT_EQ(RunTool({LUMORA_TOOL_GDCMCONV, "--raw", out, again}), 0);
    EXPECT_TRUE(DcmtkPixelBytes(dir, again) == DcmtkPixelBytes(dir, raw));
}
