/*
 * Checks the text dump of a data set and the unpacking of 12-bit pixels. One dump test builds its
 * header by hand to pin down the exact line layout, the other reads a DCMTK file and compares
 * values and line count with dcmdump. Both read the dump back as raw bytes, so line ends and
 * encoding count.
 */
#include "dicom/CDicomLib.h"
#include "dicom/CDicomHeader.h"
#include "dicom/CDicomTag.h"
#include "dicom/NSDicomString.h"

#include "CDicomHeaderTestTools.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

using namespace dicomtest;

TEST(CDicomLib, TextDumpLineLayout)
{
    CDicomHeader h;
    h.m_bHasGroupLength = false;
    // ISO_IR 100 is Latin-1, in which the byte FC below is u with diaeresis. The dump is UTF-8, so
    // it must appear there as C3 BC.
    CDicomTag cs(0x0008, 0x0005, "ISO_IR 100");
    h.AddTag(&cs);
    CDicomTag pn(0x0010, 0x0010, "ABCD^EFG");
    h.AddTag(&pn);
    uint16_t us[3] = {1, 2, 3};
    CDicomTag rows(0x0028, 0x0010, 6, reinterpret_cast<unsigned char*>(us));
    rows.SetVR(CStringA("US"));
    h.AddTag(&rows);
    CDicomTag priv(0x0009, 0x0010, "X ");
    priv.SetVR(CStringA("LO"));
    h.AddTag(&priv);
    CDicomTag* lpSeq = new CDicomTag(0x0008, 0x1140);
    lpSeq->SetVR(CStringA("SQ"));
    // Length FFFFFFFF means undefined: the content is the nested items, with no value bytes of its
    // own.
    lpSeq->SetData(0, 0xFFFFFFFF, nullptr);
    CDicomTag* lpItem = new CDicomTag(0xFFFE, 0xE000);
    lpItem->SetData(0, 0xFFFFFFFF, nullptr);
    lpItem->InsertTag(new CDicomTag(0x0008, 0x0100, "M\xFC"));
    lpSeq->InsertTag(lpItem);
    h.ReplaceTag(lpSeq);

    TempDir dir;
    std::string path = dir / "dump.txt";
    NSDicomString::saveAsText(&h, path);
    std::vector<unsigned char> bytes = ReadBytes(path);
    std::string text(bytes.begin(), bytes.end());
    ASSERT_EQ(text.substr(0, 3), "\xEF\xBB\xBF");
    std::string desc = "Patient's Name";
    desc.resize(48, ' ');
    EXPECT_NE(text.find("(0010,0010)\t" + desc + "\tVR: PN\tLength: 8\t Value: ABCD^EFG\r\n"), std::string::npos)
        << text;
    // Each number is followed by a space, the last one too.
    EXPECT_NE(text.find("VR: US\tLength: 6\t Value: 1 2 3 \r\n"), std::string::npos);
    std::string unknown = "<Unknown Tag>";
    unknown.resize(48, ' ');
    EXPECT_NE(text.find("(0009,0010)\t" + unknown), std::string::npos);
    // The item gets no line of its own: its element follows the sequence directly, indented by one
    // tab.
    EXPECT_NE(text.find("VR: SQ\tLength: FFFFFFFF\t \r\n\t(0008,0100)"), std::string::npos) << text;
    EXPECT_NE(text.find("Value: M\xC3\xBC"), std::string::npos);
    EXPECT_EQ(text.find("(FFFE,E000)"), std::string::npos);
}

TEST(CDicomLib, DumpOfADcmtkFileListsWhatDcmdumpShows)
{
    TempDir dir;
    std::string path = dir / "f.dcm";
    ASSERT_TRUE(MakeFixture(dir,
                            "(0010,0010) PN [Doe^John]\n(0010,0020) LO [ID7]\n(0020,0013) IS [12]\n"
                            "(0028,0010) US 512\n(0028,0011) US 256\n(0028,0030) DS [0.5\\0.5]\n",
                            {"+te"}, path));
    CDicomHeader h;
    ASSERT_TRUE(h.ReadFile(CStringA(path.c_str()), true));
    std::string out = dir / "dump.txt";
    CDicomLib::saveAsText(&h, out);
    std::vector<unsigned char> bytes = ReadBytes(out);
    std::string text(bytes.begin(), bytes.end());
    for (const char* expected :
         {"VR: PN\tLength: 8\t Value: Doe^John", "VR: LO\tLength: 4\t Value: ID7 ", "VR: US\tLength: 2\t Value: 512 ",
          "VR: US\tLength: 2\t Value: 256 ", "VR: DS\tLength: 8\t Value: 0.5\\0.5", "VR: IS\tLength: 2\t Value: 12"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    std::vector<std::string> listing = DcmdumpListing(path, false);
    size_t nLines = 0;
    for (char ch : text)
        nLines += ch == '\n' ? 1 : 0;
    // One line per element, meta group included. This holds because the fixture has no sequences,
    // whose items dcmdump lists and the dump leaves out.
    EXPECT_EQ(nLines, listing.size());
}

TEST(CDicomLib, TwelveBitUnpacking)
{
    const unsigned char packed[3] = {0x21, 0x43, 0x65};
    unsigned short* p = Convert12To16Bits(packed, 2, 1);
    ASSERT_NE(p, nullptr);
    // Low bits come first: 0x21 plus the low half of 0x43 gives 0x321, and the high half of 0x43
    // below 0x65 gives 0x654.
    EXPECT_EQ(p[0], 0x321);
    EXPECT_EQ(p[1], 0x654);
    free(p);
    // A single sample takes only two bytes, so there is no third byte to read.
    const unsigned char one[2] = {0xFF, 0x0F};
    p = Convert12To16Bits(one, 1, 1);
    EXPECT_EQ(p[0], 0xFFF);
    free(p);
}
