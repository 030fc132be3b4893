// Encodings that other systems must read back: deflated data sets, UN sequences in big endian,
// the sign of "US or SS" values read without a VR, data sets that describe no image and frame
// counts far beyond the pixel data. DCMTK and pydicom judge.
#include "core/tests/Corpus.h"
#include "dicom/tests/CDicomHeaderTestTools.h"

#include "dicom/CDicomTag7FE0.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace dicomtest;

namespace
{

// dcmdump's listing of a file's data set, every line, values included.
std::vector<std::string> DumpedDataSet(const std::string& path, std::string* errors = nullptr)
{
    const testsupport::ToolResult result = testsupport::RunTool({LUMORA_TOOL_DCMDUMP, "-q", "+L", "+E", path});
    if (errors != nullptr)
        *errors = result.errors;
    std::vector<std::string> lines;
    std::istringstream in(result.output);
    bool bInDataSet = false;
    for (std::string line; std::getline(in, line);)
    {
        if (line.rfind("# Dicom-Data-Set", 0) == 0)
        {
            bInDataSet = true;
            continue;
        }
        // The syntax line names the encoding, which the copies change on purpose.
        if (bInDataSet && line.rfind("# Used TransferSyntax", 0) != 0)
            lines.push_back(line);
    }
    return lines;
}

std::string ComplaintLines(const std::string& text)
{
    std::string found;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("E:", 0) == 0 || line.rfind("W:", 0) == 0 || line.rfind("F:", 0) == 0)
            found += line + "\n";
    return found;
}

bool WriteByRoad(CDicomHeader& header, const std::string& road, const std::string& out)
{
    if (road == "WriteFile")
        return header.WriteFile(CStringA(out.c_str()));
    if (road == "WriteFileToDescriptor")
    {
        const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const bool bOk = fd >= 0 && header.WriteFileToDescriptor(fd);
        if (fd >= 0)
            close(fd);
        return bOk;
    }
    unsigned char* pBuffer = nullptr;
    unsigned long nSize = 0;
    if (!header.SerializeFile(pBuffer, nSize) || pBuffer == nullptr)
    {
        free(pBuffer);
        return false;
    }
    // The serialisation's exact size is what the buffer holds.
    const uint64_t nExpected = header.CalculateFileSize();
    WriteBytes(out, std::vector<unsigned char>(pBuffer, pBuffer + nExpected));
    free(pBuffer);
    return true;
}

// A file as this reader opens it, saved again in explicit VR little endian: dcmdump's listing
// of the copy is what a user who opened the file would see of it. "" when it cannot be read.
std::string ReadAndResaved(const std::string& path, const std::string& copy)
{
    CDicomHeader back;
    if (!back.ReadFile(CStringA(path.c_str()), true))
        return "";
    back.SetTransferSyntax(CStringA("1.2.840.10008.1.2.1"));
    return back.WriteFile(CStringA(copy.c_str())) ? copy : "";
}

const char* const kRoads[] = {"WriteFile", "WriteFileToDescriptor", "SerializeFile"};

} // namespace

// Saved under the deflated syntax by every writer, a data set is one raw deflate stream behind
// the meta group: dcmdump lists it as it lists the source, pydicom reads its pixels, and what
// we read of it, saved again, lists as the source does.
TEST(CDicomHeaderPeerEncoding, DeflatedDataSetsAreDeflatedOnEveryRoad)
{
    TempDir dir;
    for (const char* source :
         {"test_files/CT_small.dcm", "test_files/MR_small_bigendian.dcm", "test_files/image_dfl.dcm"})
    {
        const std::string path = corpus::Path(source);
        const std::vector<std::string> expected = DumpedDataSet(path);
        for (const char* road : kRoads)
        {
            SCOPED_TRACE(std::string(source) + " by " + road);
            CDicomHeader header;
            ASSERT_TRUE(header.ReadFile(CStringA(path.c_str()), true));
            header.SetTransferSyntax(CStringA("1.2.840.10008.1.2.1.99"));
            const std::string out = dir / "deflated.dcm";
            ASSERT_TRUE(WriteByRoad(header, road, out));
            std::string errors;
            EXPECT_EQ(DumpedDataSet(out, &errors), expected);
            EXPECT_EQ(ComplaintLines(errors), "");
            std::string python;
            EXPECT_EQ(RunTool({LUMORA_TOOL_PYTHON3, "-c",
                               "import sys, pydicom\n"
                               "a = pydicom.dcmread(sys.argv[1]); b = pydicom.dcmread(sys.argv[2])\n"
                               "assert a.file_meta.TransferSyntaxUID == '1.2.840.10008.1.2.1.99'\n"
                               "assert a.PixelData == b.PixelData or (a.pixel_array == b.pixel_array).all()\n",
                               out, path},
                              &python),
                      0)
                << python;
            EXPECT_EQ(DumpedDataSet(ReadAndResaved(out, dir / "resaved.dcm")), expected);
        }
    }
}

// A UN value is implicit VR little endian in every syntax: a data set with UN sequences saved
// in explicit VR big endian lists in dcmdump as the source does, and reads back here.
TEST(CDicomHeaderPeerEncoding, UnSequencesStayLittleEndianInBigEndianFiles)
{
    TempDir dir;
    const std::string path = corpus::Path("test_files/UN_sequence.dcm");
    CDicomHeader header;
    ASSERT_TRUE(header.ReadFile(CStringA(path.c_str()), true));
    // Encapsulated pixel data would have no big-endian form: the header is what counts.
    header.RemoveTag(static_cast<unsigned short>(0x7FE0), static_cast<unsigned short>(0x0010));
    const std::string stripped = dir / "stripped.dcm";
    header.SetTransferSyntax(CStringA("1.2.840.10008.1.2.1"));
    ASSERT_TRUE(header.WriteFile(CStringA(stripped.c_str())));
    for (const char* road : kRoads)
    {
        SCOPED_TRACE(road);
        CDicomHeader big;
        ASSERT_TRUE(big.ReadFile(CStringA(stripped.c_str()), true));
        big.SetTransferSyntax(CStringA("1.2.840.10008.1.2.2"));
        const std::string out = dir / "big.dcm";
        ASSERT_TRUE(WriteByRoad(big, road, out));
        std::string errors;
        EXPECT_EQ(DumpedDataSet(out, &errors), DumpedDataSet(stripped));
        EXPECT_EQ(ComplaintLines(errors), "");
        EXPECT_EQ(DumpedDataSet(ReadAndResaved(out, dir / "resaved.dcm")), DumpedDataSet(stripped));
    }
}

// Read without a VR, every element whose dictionary VR is "US or SS" takes the sign of the
// pixels of its own data set or item; saved explicit, it is what dcmconv +te writes.
TEST(CDicomHeaderPeerEncoding, UsOrSsValuesFollowPixelRepresentation)
{
    TempDir dir;
    const std::string signedPixels = "(0028,0002) US 1\n(0028,0004) CS [MONOCHROME2]\n(0028,0010) US 2\n"
                                     "(0028,0011) US 2\n(0028,0100) US 16\n(0028,0101) US 16\n(0028,0102) US 15\n";
    const std::string values = "(0028,0106) SS -2000\n(0028,0107) SS -100\n(0028,0120) SS -2000\n"
                               "(0028,0121) SS -1000\n(0028,1101) US 256\\65531\\16\n";
    const std::string item = "(0028,3010) SQ (Sequence with explicit length #=1)\n"
                             "  (fffe,e000) na (Item with explicit length #=2)\n"
                             "    (0028,3002) US 256\\65531\\16\n"
                             "    (0028,3006) US 1\\2\\3\n"
                             "  (fffe,e00d) na (ItemDelimitationItem)\n"
                             "(fffe,e0dd) na (SequenceDelimitationItem)\n"
                             "(0040,9096) SQ (Sequence with explicit length #=1)\n"
                             "  (fffe,e000) na (Item with explicit length #=2)\n"
                             "    (0040,9211) US 65533\n"
                             "    (0040,9216) US 65529\n"
                             "  (fffe,e00d) na (ItemDelimitationItem)\n"
                             "(fffe,e0dd) na (SequenceDelimitationItem)\n"
                             "(0060,3004) SS -9\n(0060,3006) SS -1\n";
    struct Case
    {
        const char* name;
        int nPixelRepresentation;
    };
    for (const Case c : {Case{"signed", 1}, Case{"unsigned", 0}})
    {
        SCOPED_TRACE(c.name);
        const std::string dump = "(0008,0016) UI =CTImageStorage\n(0008,0018) UI [1.2.3.4]\n(0008,0060) CS [CT]\n" +
                                 signedPixels + "(0028,0103) US " + std::to_string(c.nPixelRepresentation) + "\n" +
                                 values + item + "(7fe0,0010) OW 0001\\0002\\0003\\0004\n";
        const std::string implicitFile = dir / "implicit.dcm";
        ASSERT_TRUE(MakeFixture(dir, dump, {"+ti"}, implicitFile));
        const std::string judged = dir / "judged.dcm";
        ASSERT_EQ(RunTool({LUMORA_TOOL_DCMCONV, "-q", "+te", implicitFile, judged}), 0);
        CDicomHeader header;
        ASSERT_TRUE(header.ReadFile(CStringA(implicitFile.c_str()), true));
        header.SetTransferSyntax(CStringA("1.2.840.10008.1.2.1"));
        const std::string ours = dir / "ours.dcm";
        ASSERT_TRUE(header.WriteFile(CStringA(ours.c_str())));
        EXPECT_EQ(DumpedDataSet(ours), DumpedDataSet(judged));
    }
}

namespace
{
// Depth, tag and length of each listed element: the VR of a private element read without one
// is each reader's guess.
std::vector<std::string> WithoutVR(std::vector<std::string> lines)
{
    for (std::string& line : lines)
    {
        const size_t a = line.find(' ', line.find(' ') + 1);
        const size_t b = line.find(' ', a + 1);
        if (a != std::string::npos && b != std::string::npos)
            line.erase(a, b - a);
    }
    return lines;
}
} // namespace

// A data set that holds Pixel Data but no image pixel module is read whole: every element
// dcmdump lists, the Pixel Data value included.
TEST(CDicomHeaderPeerEncoding, PixelDataWithoutPixelModuleIsRead)
{
    for (const char* source : {"test_files/nested_priv_SQ.dcm", "test_files/meta_missing_tsyntax.dcm"})
    {
        SCOPED_TRACE(source);
        const std::string path = corpus::Path(source);
        const std::vector<std::string> expected = WithoutVR(DcmdumpListing(path));
        ASSERT_FALSE(expected.empty());
        // A header read stops before the pixel data.
        const std::vector<std::string> headerOnly(expected.begin(), expected.end() - 1);
        for (const bool bFull : {true, false})
        {
            SCOPED_TRACE(bFull ? "ReadFile" : "ReadHeader");
            CDicomHeader read;
            ASSERT_TRUE(bFull ? read.ReadFile(CStringA(path.c_str()), true)
                              : read.ReadHeader(CStringA(path.c_str()), true))
                << read.GetLastFailure().what;
            EXPECT_EQ(WithoutVR(OurListing(read)), bFull ? expected : headerOnly);
        }
        TempDir dir;
        CDicomHeader header;
        ASSERT_TRUE(header.ReadFile(CStringA(path.c_str()), true));
        const std::string out = dir / "saved.dcm";
        ASSERT_TRUE(header.WriteFile(CStringA(out.c_str())));
        // Saved, it lists in dcmdump as the source does, Pixel Data included.
        EXPECT_EQ(WithoutVR(DcmdumpListing(out)), expected);
    }
}

// A small file that declares 200,000,000 frames holds one: the per-frame tables of every read
// are as long as the frames the pixel data hold.
TEST(CDicomHeaderPeerEncoding, PerFrameTablesFollowTheFramesHeld)
{
    TempDir dir;
    const std::string dump = "(0008,0016) UI =SecondaryCaptureImageStorage\n(0008,0018) UI [1.2.3.4]\n"
                             "(0008,0060) CS [OT]\n(0028,0002) US 1\n(0028,0004) CS [MONOCHROME2]\n"
                             "(0028,0008) IS [200000000]\n(0028,0010) US 4\n(0028,0011) US 4\n"
                             "(0028,0100) US 8\n(0028,0101) US 8\n(0028,0102) US 7\n(0028,0103) US 0\n"
                             "(0028,1050) DS [40]\n(0028,1051) DS [400]\n"
                             "(7fe0,0010) OB 01\\02\\03\\04\\05\\06\\07\\08\\09\\0a\\0b\\0c\\0d\\0e\\0f\\10\n";
    const std::string path = dir / "many.dcm";
    ASSERT_TRUE(MakeFixture(dir, dump, {}, path));
    for (const bool bFull : {true, false})
    {
        SCOPED_TRACE(bFull ? "ReadFile" : "ReadHeader");
        CDicomHeader header;
        ASSERT_TRUE(bFull ? header.ReadFile(CStringA(path.c_str()), true)
                          : header.ReadHeader(CStringA(path.c_str()), true));
        // The header read knows the file's size only: no more frames than its bytes could hold.
        const uint64_t nBound = bFull ? 1 : 1024;
        EXPECT_LE(header.m_nFrameCount, nBound);
        EXPECT_LE(header.m_vDataWindow.size(), nBound);
        EXPECT_LE(header.m_vDataRescale.size(), nBound);
        EXPECT_TRUE(header.WindowExist(0));
        EXPECT_EQ(header.GetWindowWidth(0), 400);
    }
}
