#include "file/CDicomFile.h"

#include "dicom/CDicomTag.h"
#include "image/MCImage.h"

#include "CodecTestTools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

extern "C" unsigned char g_uAnonOptions[41];

using namespace codectest;

namespace
{

// Element, VR and an identifying value that must not survive anonymisation.
struct Identifying
{
    const char* tag;
    const char* vr;
    const char* value;
};

const Identifying kIdentifying[] = {
    {"0008,0050", "SH", "ACCSECRET1"},   {"0008,0080", "LO", "INSTSECRET"},  {"0008,0081", "ST", "ADDRSECRET"},
    {"0008,0090", "PN", "REF^SECRET"},   {"0008,1010", "SH", "STATSECRET"},  {"0008,1030", "LO", "STUDYSECRET"},
    {"0008,103e", "LO", "SERIESSECRET"}, {"0008,1040", "LO", "DEPTSECRET"},  {"0008,1048", "PN", "RECORD^SECRET"},
    {"0008,1050", "PN", "PERF^SECRET"},  {"0008,1060", "PN", "READ^SECRET"}, {"0008,1070", "PN", "OPER^SECRET"},
    {"0008,1080", "LO", "DIAGSECRET"},   {"0008,2111", "ST", "DERIVSECRET"}, {"0010,0010", "PN", "PAT^SECRET"},
    {"0010,0020", "LO", "PIDSECRET"},    {"0010,0030", "DA", "19710203"},    {"0010,0032", "TM", "112233"},
    {"0010,0040", "CS", "SEXSECRET"},    {"0010,1000", "LO", "OPIDSECRET"},  {"0010,1001", "PN", "OTHER^SECRET"},
    {"0010,1005", "PN", "BIRTH^SECRET"}, {"0010,1010", "AS", "047Y"},        {"0010,1020", "DS", "1.8765"},
    {"0010,1030", "DS", "87.654"},       {"0010,1040", "LO", "HOMESECRET"},  {"0010,1060", "PN", "MOTHER^SECRET"},
    {"0010,2154", "SH", "5550199"},      {"0010,2160", "SH", "ETHNSECRET"},  {"0010,2180", "SH", "OCCUSECRET"},
    {"0010,21b0", "LT", "HISTSECRET"},   {"0010,4000", "LT", "COMMSECRET"},  {"0018,1000", "LO", "SERIALSECRET"},
    {"0018,1030", "LO", "PROTOSECRET"},  {"0020,0010", "SH", "SIDSECRET"},   {"0020,4000", "LT", "IMGCOMMSECRET"}};

// Names inside a standard sequence and in a private element.
const char* const kNested[] = {"INNER^SECRET", "INNERID", "PRIVATE^SECRET"};

std::string MakeIdentifyingFile(const TempDir& dir, const std::vector<uint8_t>& pixels, int nSide)
{
    std::string d = "(0002,0010) UI =LittleEndianExplicit\n"
                    "(0008,0016) UI =SecondaryCaptureImageStorage\n"
                    "(0008,0018) UI 1.2.826.0.1.3680043.2.1125.79.1\n"
                    "(0008,0060) CS [OT]\n";
    for (const Identifying& i : kIdentifying)
        d += std::string("(") + i.tag + ") " + i.vr + " [" + i.value + "]\n";
    d += "(0008,1120) SQ (Sequence with undefined length #=1)\n"
         "(fffe,e000) na (Item with undefined length #=2)\n"
         "(0010,0010) PN [INNER^SECRET]\n"
         "(0010,0020) LO [INNERID]\n"
         "(fffe,e00d) na (ItemDelimitationItem)\n"
         "(fffe,e0dd) na (SequenceDelimitationItem)\n";
    d += "(0020,000d) UI 1.2.826.0.1.3680043.2.1125.79.2\n(0020,000e) UI 1.2.826.0.1.3680043.2.1125.79.3\n";
    d += "(0028,0002) US 1\n(0028,0004) CS [MONOCHROME2]\n(0028,0010) US " + std::to_string(nSide) +
         "\n(0028,0011) US " + std::to_string(nSide) +
         "\n(0028,0100) US 8\n(0028,0101) US 8\n(0028,0102) US 7\n(0028,0103) US 0\n";
    d += "(0029,0010) LO [LUMORA TEST]\n(0029,1010) PN [PRIVATE^SECRET]\n";
    WriteBytes(dir / "id.raw", pixels);
    d += "(7fe0,0010) OB =" + (dir / "id.raw") + "\n";
    WriteText(dir / "id.dump", d);
    std::string path = dir / "id.dcm";
    EXPECT_EQ(RunTool({LUMORA_TOOL_DUMP2DCM, "-q", "+E", dir / "id.dump", path}), 0);
    return path;
}

bool Contains(const std::vector<uint8_t>& bytes, const std::string& text)
{
    return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

} // namespace

// With every option on, no identifying value is left anywhere in the written file (top
// level, inside a sequence, a private name), the burned-in corner is painted in the pixel
// data itself, and DCMTK reads the result.
TEST(CDicomFileAnonymize, WritesNoIdentifyingValue)
{
    TempDir dir;
    const int nSide = 16;
    std::vector<uint8_t> pixels(nSide * nSide);
    for (size_t i = 0; i < pixels.size(); i++)
        pixels[i] = static_cast<uint8_t>(i * 7 + 3);
    std::string source = MakeIdentifyingFile(dir, pixels, nSide);
    std::vector<uint8_t> before = ReadBytes(source);
    for (const Identifying& i : kIdentifying)
        ASSERT_TRUE(Contains(before, i.value)) << i.tag;

    std::memset(g_uAnonOptions, 1, sizeof g_uAnonOptions);
    CDicomFile file;
    ASSERT_TRUE(file.ReadFile(CStringA(source.c_str()), false));
    CRect rects[8] = {};
    rects[0] = CRect(0, 0, 3, 3);
    file.Anonymize(0, nullptr, rects, false, true);
    std::string out = dir / "anon.dcm";
    ASSERT_EQ(file.WriteFile(CStringA(out.c_str())), 1);
    std::memset(g_uAnonOptions, 0, sizeof g_uAnonOptions);

    std::vector<uint8_t> after = ReadBytes(out);
    for (const Identifying& i : kIdentifying)
        EXPECT_FALSE(Contains(after, i.value)) << i.tag;
    EXPECT_FALSE(Contains(after, kNested[0])) << "name in a sequence";
    EXPECT_FALSE(Contains(after, kNested[1])) << "listed element in a sequence";
    EXPECT_FALSE(Contains(after, kNested[2])) << "private name";
    std::string log;
    EXPECT_EQ(RunTool({LUMORA_TOOL_DCMDUMP, "-q", out}, &log), 0) << log;

    std::vector<uint8_t> painted = ReadTrailingPixels(out, pixels.size());
    ASSERT_EQ(painted.size(), pixels.size());
    for (int y = 0; y < nSide; y++)
        for (int x = 0; x < nSide; x++)
        {
            const size_t i = static_cast<size_t>(y * nSide + x);
            EXPECT_EQ(painted[i], x <= 3 && y <= 3 ? pixels[0] : pixels[i]) << x << "," << y;
        }
}

// Options pick exactly their own elements; a template replaces values this file has.
TEST(CDicomFileAnonymize, OptionsAndTemplate)
{
    TempDir dir;
    std::string source = MakeIdentifyingFile(dir, std::vector<uint8_t>(16, 1), 4);
    std::memset(g_uAnonOptions, 0, sizeof g_uAnonOptions);
    g_uAnonOptions[20] = 1; // Patient ID only
    CDicomFile file;
    ASSERT_TRUE(file.ReadFile(CStringA(source.c_str()), false));
    CDicomFile templ;
    for (auto [e, text] :
         {std::pair<uint32_t, const char*>{0x00080018, "1.2.3"}, {0x00080080, "NEW INST"}, {0x00102297, "ABSENT"}})
    {
        CDicomTag tag(static_cast<unsigned short>(e >> 16), static_cast<unsigned short>(e & 0xFFFF), text);
        templ.ValidateTag(&tag);
        templ.AddTag(&tag);
    }
    file.Anonymize(4, &templ, nullptr, false, true);
    g_uAnonOptions[20] = 0;
    auto text = [&](unsigned short g, unsigned short e)
    {
        CDicomTag* t = file.CDicomHeader::GetTag(g, e);
        return t && t->GetData() ? std::string(reinterpret_cast<const char*>(t->GetData()), t->GetDataSize())
                                 : std::string("<none>");
    };
    EXPECT_EQ(text(0x0010, 0x0020), std::string(10, ' '));
    EXPECT_EQ(text(0x0010, 0x0010), "PAT^SECRET");
    EXPECT_EQ(text(0x0008, 0x0018).substr(0, 7), "1.2.3.5");
    EXPECT_EQ(text(0x0002, 0x0003).substr(0, 7), "1.2.3.5");
    EXPECT_EQ(text(0x0008, 0x0080), "NEW INST");
    EXPECT_EQ(text(0x0010, 0x2297), "<none>");
}

// Pairs of files and the answer: same file, a value changed, an element missing, pixels
// changed, a file that cannot be read.
TEST(CDicomFileCompare, TableOfPairs)
{
    TempDir dir;
    std::vector<uint8_t> pixels(64, 5);
    std::string a = MakeIdentifyingFile(dir, pixels, 8);
    auto copyTo = [&](const std::string& name)
    {
        std::string p = dir / name;
        WriteBytes(p, ReadBytes(a));
        return p;
    };
    std::string same = copyTo("same.dcm");
    std::string changed = copyTo("changed.dcm");
    ASSERT_EQ(RunTool({LUMORA_TOOL_DCMODIFY, "-nb", "-m", "(0010,0010)=PAT^SECREU", changed}), 0);
    std::string missing = copyTo("missing.dcm");
    ASSERT_EQ(RunTool({LUMORA_TOOL_DCMODIFY, "-nb", "-e", "(0008,1010)", missing}), 0);
    std::string privateChanged = copyTo("private.dcm");
    ASSERT_EQ(RunTool({LUMORA_TOOL_DCMODIFY, "-nb", "-m", "(0029,1010)=PRIVATE^SECREU", privateChanged}), 0);
    std::vector<uint8_t> bytes = ReadBytes(a);
    bytes[bytes.size() - 1] ^= 1; // the last pixel
    std::string pixelsChanged = dir / "pixels.dcm";
    WriteBytes(pixelsChanged, bytes);
    std::string garbage = dir / "garbage.dcm";
    WriteBytes(garbage, std::vector<uint8_t>(400, 0x5A));

    const struct
    {
        std::string path;
        bool bEqual;
    } cases[] = {{same, true},           {changed, false}, {missing, false},           {privateChanged, false},
                 {pixelsChanged, false}, {garbage, false}, {dir / "absent.dcm", false}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(CDicomFile::CompareFiles(CStringA(a.c_str()), CStringA(c.path.c_str())), c.bEqual) << c.path;
        EXPECT_EQ(CDicomFile::CompareFiles(CStringA(c.path.c_str()), CStringA(a.c_str())), c.bEqual) << c.path;
    }
    EXPECT_FALSE(CDicomFile::CompareFiles(CStringA(garbage.c_str()), CStringA(garbage.c_str())));

    CDicomFile fa, fb;
    ASSERT_TRUE(fa.ReadFile(CStringA(a.c_str()), false));
    ASSERT_TRUE(fb.ReadFile(CStringA(changed.c_str()), false));
    CDicomTag* na = fa.CDicomHeader::GetTag(0x0010, 0x0010);
    CDicomTag* nb = fb.CDicomHeader::GetTag(0x0010, 0x0010);
    EXPECT_FALSE(CDicomFile::IsEqualTags(&fa, na, &fb, nb));
    CDicomTag copy(*na);
    EXPECT_TRUE(CDicomFile::IsEqualTags(&fa, na, &fb, &copy));
    EXPECT_FALSE(CDicomFile::IsEqualTags(nullptr, na, &fb, &copy));
    EXPECT_TRUE(CDicomFile::IsEqualTags(&fa, fa.CDicomHeader::GetTag(0x0008, 0x1120), &fb,
                                        fb.CDicomHeader::GetTag(0x0008, 0x1120)));
}
