// Changes of transfer syntax that must keep what the data set says: the colours of native
// YBR_FULL pixels in implicit VR, and the VRs of private elements that an implicit VR file
// does not carry.
#include "dicom/CDicomHeader.h"
#include "dicom/CDicomTag.h"

#include "CDicomHeaderTestTools.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace dicomtest;

namespace
{

// The image dcm2pnm makes of a file, as PPM bytes.
std::vector<unsigned char> Rendered(const TempDir& dir, const std::string& path, const std::string& name)
{
    const std::string out = dir / (name + ".ppm");
    std::string log;
    EXPECT_EQ(RunTool({LUMORA_TOOL_DCM2PNM, "--write-raw-pnm", path, out}, &log), 0) << log;
    return ReadBytes(out);
}

} // namespace

// A native YBR_FULL (or YBR_FULL_422) image stored in implicit VR, as a store over an implicit
// context or the database does, shows the colours it had.
TEST(CDicomHeaderSyntaxChange, Nema2KeepsTheColoursOfYbrPixels)
{
    struct Case
    {
        const char* photometric;
        std::vector<unsigned char> pixels; // 2 x 2 pixels
    } cases[] = {
        // Red, green, blue and grey in YCbCr.
        {"YBR_FULL", {76, 85, 255, 150, 44, 21, 29, 255, 107, 128, 128, 128}},
        // Two pixels share Cb and Cr: Y Y Cb Cr per pair.
        {"YBR_FULL_422", {76, 80, 85, 255, 29, 35, 255, 107}},
    };
    for (const Case& c : cases)
    {
        TempDir dir;
        WriteBytes(dir / "pixels.raw", c.pixels);
        const std::string dump = std::string("(0008,0016) UI =SecondaryCaptureImageStorage\n"
                                             "(0008,0018) UI [1.2.3.4.5.6]\n(0008,0060) CS [OT]\n"
                                             "(0028,0002) US 3\n(0028,0004) CS [") +
                                 c.photometric +
                                 "]\n(0028,0006) US 0\n(0028,0010) US 2\n(0028,0011) US 2\n"
                                 "(0028,0100) US 8\n(0028,0101) US 8\n(0028,0102) US 7\n(0028,0103) US 0\n"
                                 "(7fe0,0010) OB =" +
                                 (dir / "pixels.raw") + "\n";
        const std::string source = dir / "source.dcm";
        ASSERT_TRUE(MakeFixture(dir, dump, {"+te"}, source)) << c.photometric;

        CDicomHeader h;
        ASSERT_TRUE(h.ReadFile(CStringA(source.c_str()), true));
        ASSERT_TRUE(h.ConvertToNema2());
        const std::string saved = dir / "nema2.dcm";
        ASSERT_TRUE(h.WriteFile(CStringA(saved.c_str())));
        const std::vector<unsigned char> before = Rendered(dir, source, "source");
        ASSERT_FALSE(before.empty());
        EXPECT_EQ(Rendered(dir, saved, "saved"), before) << c.photometric;
    }
}

// Implicit VR to explicit VR: a private creator is LO, private data without a dictionary entry is
// UN whatever its bytes look like, and a private element the dictionary knows keeps its VR.
TEST(CDicomHeaderSyntaxChange, PrivateElementsGetTheirVRsInExplicitVR)
{
    TempDir dir;
    const std::string dump = "(0008,0016) UI =SecondaryCaptureImageStorage\n"
                             "(0008,0018) UI [1.2.3.4.5.6]\n(0008,0060) CS [OT]\n"
                             "(0010,0010) PN [Doe^Jane]\n(0010,0020) LO [ID7]\n"
                             "(0019,0010) LO [LUMORA TEST CREATOR]\n"
                             "(0019,0011) LO [SECOND CREATOR]\n"
                             "(0019,1001) LT [some private text]\n"
                             "(0019,1002) OB 01\\02\\03\\04\\fe\\ff\n"
                             "(0019,1103) LO [more text]\n";
    const std::string source = dir / "implicit.dcm";
    ASSERT_TRUE(MakeFixture(dir, dump, {"+ti"}, source));
    CDicomHeader h;
    ASSERT_TRUE(h.ReadFile(CStringA(source.c_str()), true));
    ASSERT_TRUE(h.IsImplicitVR());
    h.SetImplicitVR(false);
    h.SetTransferSyntax(CStringA("1.2.840.10008.1.2.1"));
    const std::string saved = dir / "explicit.dcm";
    ASSERT_TRUE(h.WriteFile(CStringA(saved.c_str())));

    std::string log;
    ASSERT_EQ(RunTool({LUMORA_TOOL_DCMDUMP, "-q", "+L", saved}, &log), 0) << log;
    const std::vector<std::string> listing = DcmdumpListing(saved);
    auto vrOf = [&listing](const std::string& tag)
    {
        for (const std::string& line : listing)
            if (line.compare(2, tag.size(), tag) == 0)
                return line.substr(2 + tag.size() + 1, 2);
        return std::string("absent");
    };
    EXPECT_EQ(vrOf("0019,0010"), "LO");
    EXPECT_EQ(vrOf("0019,0011"), "LO");
    EXPECT_EQ(vrOf("0019,1001"), "UN");
    EXPECT_EQ(vrOf("0019,1002"), "UN");
    EXPECT_EQ(vrOf("0019,1103"), "UN");
    EXPECT_EQ(vrOf("0010,0020"), "LO");
    // The values are the ones read.
    EXPECT_NE(log.find("LUMORA TEST CREATOR"), std::string::npos) << log;

    std::string report;
    const int nExit = RunTool({LUMORA_TOOL_DCIODVFY, saved}, &report);
    EXPECT_NE(report, "") << "dciodvfy gave no report, exit " << nExit;
    EXPECT_EQ(report.find("Private creator is not LO"), std::string::npos) << report;
    EXPECT_EQ(report.find("Abort"), std::string::npos) << report;
}
