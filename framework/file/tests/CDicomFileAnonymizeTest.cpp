/*
 * Builds small DICOM files, anonymises or compares them through CDicomFile, and judges the outcome
 * largely with outside tools. The fixture helpers write a text dump and let dump2dcm encode it,
 * and results are read back through dcmdump, so the program's own reader and writer do not vouch
 * for themselves. An anonymising test builds its source, sets the global option array, then calls
 * ReadFile, Anonymize and WriteFile in that order before it inspects the written file. Tests that
 * depend on new UIDs agreeing between files open a run with deidentification::BeginRun first.
 * Expectations come from tables of attributes, checked against the source as well, so that a
 * missing value proves it was removed.
 */
#include "file/CDicomFile.h"

#include "dicom/CDicomDictionary.h"
#include "dicom/CDicomTag.h"
#include "file/DeidentificationProfile.h"
#include "image/MCImage.h"

#include "CodecTestTools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>

// Process-wide switches that Anonymize works under, one byte per option. Because the array
// outlives a test, the tests that anonymise fill the whole of it before they start and zero what
// they set afterwards.
extern "C" unsigned char g_uAnonOptions[41];

using namespace codectest;
using dicomtest::DciodvfyErrors;
using dicomtest::NewErrors;

namespace
{

// Element, VR and an identifying value that must not survive anonymisation.
struct Identifying
{
    // Group and element as "gggg,eeee" without parentheses; the fixture builder adds those.
    const char* tag;
    const char* vr;
    // Searched for as plain text later, so it has to be distinctive enough not to turn up in
    // unrelated output. That is why the numeric entries have odd digits, such as 1.8765 and
    // 87.654.
    const char* value;
};

// Covers text, names, dates, times, ages and decimals, so that removal is tried on VRs with
// different formats. An entry added here is written into the fixture and checked before and after
// without further code.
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

// Turns the tables into a dump, encodes it with dump2dcm and returns the path of the DICOM file.
// The names id.raw, id.dump and id.dcm are fixed, so a second call in the same directory
// overwrites the first file; copy or convert that one beforehand. The pixels must hold nSide *
// nSide bytes, since the header describes a square image with one byte per pixel.
std::string MakeIdentifyingFile(const TempDir& dir, const std::vector<uint8_t>& pixels, int nSide)
{
    // In dump2dcm's input a leading "=" on a UI value is a UID name to look up, while a plain
    // number is taken as it stands.
    std::string d = "(0002,0010) UI =LittleEndianExplicit\n"
                    "(0008,0016) UI =SecondaryCaptureImageStorage\n"
                    "(0008,0018) UI 1.2.826.0.1.3680043.2.1125.79.1\n"
                    "(0008,0060) CS [OT]\n";
    // Yields one line per entry, for example "(0010,0020) LO [PIDSECRET]". The brackets delimit a
    // string value.
    for (const Identifying& i : kIdentifying)
        d += std::string("(") + i.tag + ") " + i.vr + " [" + i.value + "]\n";
    // Repeats patient name and ID one level down, so a pass over the top-level elements alone
    // would leave them behind. The sequence comes after higher tags in the text, which is fine
    // because DCMTK inserts elements into a dataset in tag order.
    d += "(0008,1120) SQ (Sequence with undefined length #=1)\n"
         "(fffe,e000) na (Item with undefined length #=2)\n"
         "(0010,0010) PN [INNER^SECRET]\n"
         "(0010,0020) LO [INNERID]\n"
         "(fffe,e00d) na (ItemDelimitationItem)\n"
         "(fffe,e0dd) na (SequenceDelimitationItem)\n";
    d += "(0020,000d) UI 1.2.826.0.1.3680043.2.1125.79.2\n(0020,000e) UI 1.2.826.0.1.3680043.2.1125.79.3\n";
    // Eight bits stored in eight allocated, with high bit 7 and unsigned samples, so a byte in the
    // raw file is exactly one pixel.
    d += "(0028,0002) US 1\n(0028,0004) CS [MONOCHROME2]\n(0028,0010) US " + std::to_string(nSide) +
         "\n(0028,0011) US " + std::to_string(nSide) +
         "\n(0028,0100) US 8\n(0028,0101) US 8\n(0028,0102) US 7\n(0028,0103) US 0\n";
    // The creator element (0029,0010) reserves block 10 of the group, which makes (0029,1010) an
    // element of that creator. Without the creator line the name would be an orphan in a private
    // group.
    d += "(0029,0010) LO [LUMORA TEST]\n(0029,1010) PN [PRIVATE^SECRET]\n";
    WriteBytes(dir / "id.raw", pixels);
    // For pixel data the "=" names a file to load. This is the highest tag in the fixture, so the
    // pixels end the file; the tests that read trailing bytes or flip the last one rely on that.
    d += "(7fe0,0010) OB =" + (dir / "id.raw") + "\n";
    WriteText(dir / "id.dump", d);
    std::string path = dir / "id.dcm";
    // EXPECT rather than ASSERT, because gtest's fatal assertions need a function returning void.
    // A failed conversion is reported here and the path is still returned.
    EXPECT_EQ(RunTool({LUMORA_TOOL_DUMP2DCM, "-q", "+E", dir / "id.dump", path}), 0);
    return path;
}

// Looks for the text as a run of bytes, so a value is also found when it is padded or embedded in
// a longer one.
bool Contains(const std::vector<uint8_t>& bytes, const std::string& text)
{
    return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

// Every value as DCMTK reads it, long ones whole. New UIDs are random digits and may hold a
// number such as "112233" by chance, so UID lines are left out.
std::vector<uint8_t> ValuesOutsideUIDs(const std::string& path)
{
    std::string log;
    // The log doubles as the failure message, so a dcmdump error shows up in the test output.
    EXPECT_EQ(RunTool({LUMORA_TOOL_DCMDUMP, "-q", "+L", path}, &log), 0) << log;
    std::string values;
    std::istringstream lines(log);
    // Sequence contents are printed on indented lines of their own, so nested values pass through
    // this filter just like top-level ones.
    for (std::string line; std::getline(lines, line);)
        if (line.find(") UI ") == std::string::npos)
            values += line + "\n";
    // Handed back as bytes so that Contains can search it in the same way as raw file contents.
    return {values.begin(), values.end()};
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
    // Since 7 is odd, the 256 pixels take 256 different values modulo 256: pixel 0 is 3, pixel 1
    // is 10. A pixel that moved or was overwritten therefore shows.
    for (size_t i = 0; i < pixels.size(); i++)
        pixels[i] = static_cast<uint8_t>(i * 7 + 3);
    std::string source = MakeIdentifyingFile(dir, pixels, nSide);
    // The source goes through the same dump and search as the result. If a value could not be
    // found even here, its absence after anonymisation would prove nothing, hence the ASSERTs.
    const std::vector<uint8_t> before = ValuesOutsideUIDs(source);
    for (const Identifying& i : kIdentifying)
        ASSERT_TRUE(Contains(before, i.value)) << i.tag;
    for (const char* nested : kNested)
        ASSERT_TRUE(Contains(before, nested)) << nested;

    std::memset(g_uAnonOptions, 1, sizeof g_uAnonOptions);
    CDicomFile file;
    ASSERT_TRUE(file.ReadFile(CStringA(source.c_str()), false));
    // One rectangle is filled in and the other seven stay zero. The checks below treat its right
    // and bottom edges as inside, so (0, 0, 3, 3) covers 4 by 4 pixels.
    CRect rects[8] = {};
    rects[0] = CRect(0, 0, 3, 3);
    file.Anonymize(0, nullptr, rects, false, true);
    std::string out = dir / "anon.dcm";
    // WriteFile reports success as 1, so the return value is compared instead of being taken as a
    // truth value.
    ASSERT_EQ(file.WriteFile(CStringA(out.c_str())), 1);
    std::memset(g_uAnonOptions, 0, sizeof g_uAnonOptions);

    // Read from the written file and not from the object in memory, since what counts is what
    // leaves the program.
    const std::vector<uint8_t> after = ValuesOutsideUIDs(out);
    for (const Identifying& i : kIdentifying)
        EXPECT_FALSE(Contains(after, i.value)) << i.tag;
    // The inner name and ID share their tags with top-level elements but hold other values, so
    // these checks fail on their own if sequences are not entered.
    EXPECT_FALSE(Contains(after, kNested[0])) << "name in a sequence";
    EXPECT_FALSE(Contains(after, kNested[1])) << "listed element in a sequence";
    EXPECT_FALSE(Contains(after, kNested[2])) << "private name";

    std::vector<uint8_t> painted = ReadTrailingPixels(out, pixels.size());
    // Must be fatal: the loop below indexes the painted pixels by position.
    ASSERT_EQ(painted.size(), pixels.size());
    for (int y = 0; y < nSide; y++)
        for (int x = 0; x < nSide; x++)
        {
            // Row-major index. At x = 3, y = 3 it is 51, whose original value 104 must have become
            // pixel 0's value, 3. At x = 4, y = 3 it is 52, just outside the rectangle, and must
            // still be 111.
            const size_t i = static_cast<size_t>(y * nSide + x);
            EXPECT_EQ(painted[i], x <= 3 && y <= 3 ? pixels[0] : pixels[i]) << x << "," << y;
        }
}

// Options blank their own elements, the profile empties what identifies the patient whatever
// the options, and a template replaces values this file has.
TEST(CDicomFileAnonymize, OptionsAndTemplate)
{
    TempDir dir;
    std::string source = MakeIdentifyingFile(dir, std::vector<uint8_t>(16, 1), 4);
    std::memset(g_uAnonOptions, 0, sizeof g_uAnonOptions);
    // With the other options off, the emptied patient name checked further down can't be the work
    // of its own option and has to come from the profile.
    g_uAnonOptions[20] = 1; // Patient ID only
    CDicomFile file;
    ASSERT_TRUE(file.ReadFile(CStringA(source.c_str()), false));
    CDicomFile templ;
    // Group and element are packed into one number and split again in the loop: 0x00080018 becomes
    // 0x0008 and 0x0018. The first two exist in the source file; (0010,2297) does not, which tests
    // that a template replaces values but adds no element.
    for (auto [e, text] :
         {std::pair<uint32_t, const char*>{0x00080018, "1.2.3"}, {0x00080080, "NEW INST"}, {0x00102297, "ABSENT"}})
    {
        CDicomTag tag(static_cast<unsigned short>(e >> 16), static_cast<unsigned short>(e & 0xFFFF), text);
        templ.ValidateTag(&tag);
        templ.AddTag(&tag);
    }
    // The index 4 reappears in the expected UIDs as index plus one: the template's 1.2.3 becomes
    // 1.2.3.5.
    file.Anonymize(4, &templ, nullptr, false, true);
    g_uAnonOptions[20] = 0;
    auto text = [&](unsigned short g, unsigned short e)
    {
        CDicomTag* t = file.CDicomHeader::GetTag(g, e);
        return t && t->GetData() ? std::string(reinterpret_cast<const char*>(t->GetData()), t->GetDataSize())
                                 : std::string("<none>");
    };
    for (unsigned short e : {0x0010, 0x0020})
    {
        // Separates "present but empty" from "removed": the element has to exist and have length
        // zero. It also guards the dereference that follows.
        ASSERT_NE(file.CDicomHeader::GetTag(0x0010, e), nullptr);
        EXPECT_EQ(file.CDicomHeader::GetTag(0x0010, e)->GetDataSize(), 0u);
    }
    // Cut to seven characters because a UID of odd length is padded to an even one in a DICOM
    // file, and the stored bytes may include that pad.
    EXPECT_EQ(text(0x0008, 0x0018).substr(0, 7), "1.2.3.5");
    // The media storage instance UID in the meta header has to name the same instance as
    // (0008,0018), so a UID taken from the template must reach both places.
    EXPECT_EQ(text(0x0002, 0x0003).substr(0, 7), "1.2.3.5");
    // Eight characters is an even length, so no padding interferes with an exact comparison.
    EXPECT_EQ(text(0x0008, 0x0080), "NEW INST");
    EXPECT_EQ(text(0x0010, 0x2297), "<none>");
}

// A template read from another file gives values about the instance only: this file keeps
// its transfer syntax and pixel description, and a JPEG-LS file read without decoding still
// decodes in DCMTK after anonymisation.
TEST(CDicomFileAnonymize, TemplateKeepsTheFilesOwnEncoding)
{
    TempDir dir;
    std::vector<uint8_t> pixels(64);
    // As 5 is odd, the 64 values differ from one another, and a wrong or shifted decode can't
    // match by luck.
    for (size_t i = 0; i < pixels.size(); i++)
        pixels[i] = static_cast<uint8_t>(i * 5 + 1);
    std::string source = MakeIdentifyingFile(dir, pixels, 8);
    std::string packed = dir / "packed.dcm";
    // The default mode of dcmcjpls is lossless, which is what allows the exact pixel comparison at
    // the end.
    ASSERT_EQ(RunTool({LUMORA_TOOL_DCMCJPLS, source, packed}), 0);
    // Has to follow the compression, since it overwrites id.dcm. The template is uncompressed and
    // 4 by 4 where the file is JPEG-LS and 8 by 8, so a copied transfer syntax or image size would
    // make the result undecodable or the wrong size.
    std::string other = MakeIdentifyingFile(dir, std::vector<uint8_t>(16, 1), 4);
    std::memset(g_uAnonOptions, 0, sizeof g_uAnonOptions);
    CDicomFile templ;
    ASSERT_TRUE(templ.ReadFile(CStringA(other.c_str()), false));
    CDicomFile file;
    ASSERT_TRUE(file.ReadFile(CStringA(packed.c_str()), false));
    // No rectangles are passed, so nothing asks for the compressed pixels to be repainted.
    file.Anonymize(0, &templ, nullptr, false, true);
    std::string out = dir / "anon.dcm";
    ASSERT_EQ(file.WriteFile(CStringA(out.c_str())), 1);
    CDicomHeader h;
    ASSERT_TRUE(h.ReadFile(CStringA(out.c_str()), true));
    // The UID expected here, that of lossless JPEG-LS, is 22 characters long; taking that many
    // leaves out whatever follows it in the buffer.
    CDicomTag* lpSyntax = h.GetTag(0x0002, 0x0010);
    ASSERT_NE(lpSyntax, nullptr);
    EXPECT_EQ(std::string(lpSyntax->GetAsciiString()).substr(0, 22), "1.2.840.10008.1.2.4.80");
    // The decoder is DCMTK's, which needs syntax, rows, columns and bit depth to agree with the
    // compressed stream. Equality with the original pixels covers them together.
    EXPECT_EQ(JudgeDecode(dir, {LUMORA_TOOL_DCMDJPLS}, out, pixels.size()), pixels);
}

namespace
{

// Outcomes as seen in the written file. They are spelled out by hand in the table below,
// independently of the actions the program looks up for itself.
enum class Expect
{
    Gone,   // removed
    Empty,  // present without a value
    Dummy,  // present with another value
    NewUID, // replaced by a new UID, the same in every file of the run
    Kept,   // unchanged
};

// One attribute with a source value and the outcome to expect. The value is also the baseline for
// telling "changed" from "kept".
struct ProfileRow
{
    // Doubles as the key into DumpedValues, so hex digits have to be lower case, as dcmdump prints
    // them.
    const char* tag;
    const char* vr;
    const char* value;
    Expect expect;
};

// Attributes of the confidentiality profile's table with the outcome its code gives, and a
// few it keeps.
const ProfileRow kProfileRows[] = {
    {"0008,0012", "DA", "20240101", Expect::Gone},
    {"0008,0013", "TM", "101009", Expect::Empty},
    {"0008,0014", "UI", "1.2.826.0.1.3680043.2.1125.80.14", Expect::NewUID},
    {"0008,0020", "DA", "20240102", Expect::Empty},
    {"0008,0021", "DA", "20240103", Expect::Gone},
    {"0008,0022", "DA", "20240104", Expect::Empty},
    {"0008,0023", "DA", "20240105", Expect::Empty},
    {"0008,002a", "DT", "20240106101010", Expect::Empty},
    {"0008,0030", "TM", "101011", Expect::Empty},
    {"0008,0031", "TM", "101012", Expect::Gone},
    {"0008,0032", "TM", "101013", Expect::Empty},
    {"0008,0033", "TM", "101014", Expect::Empty},
    {"0008,0050", "SH", "ACC4711", Expect::Empty},
    {"0008,0054", "AE", "RETRIEVEAE", Expect::Gone},
    {"0008,0060", "CS", "OT", Expect::Kept},
    {"0008,0064", "CS", "WSD", Expect::Kept},
    {"0008,0070", "LO", "MAKER", Expect::Kept},
    {"0008,0080", "LO", "INSTNAME", Expect::Empty},
    {"0008,0081", "ST", "INSTADDR", Expect::Gone},
    {"0008,0090", "PN", "REF^DOC", Expect::Empty},
    {"0008,0092", "ST", "REFADDR", Expect::Gone},
    {"0008,0094", "SH", "REFPHONE", Expect::Gone},
    {"0008,009c", "PN", "CONS^DOC", Expect::Empty},
    {"0008,0201", "SH", "+0100", Expect::Gone},
    {"0008,1010", "SH", "STATION", Expect::Empty},
    {"0008,1030", "LO", "STUDYDESC", Expect::Gone},
    {"0008,103e", "LO", "SERIESDESC", Expect::Gone},
    {"0008,1040", "LO", "DEPARTMENT", Expect::Gone},
    {"0008,1048", "PN", "RECORD^DOC", Expect::Gone},
    {"0008,1050", "PN", "PERF^DOC", Expect::Gone},
    {"0008,1060", "PN", "READ^DOC", Expect::Gone},
    {"0008,1070", "PN", "OPER^ATOR", Expect::Empty},
    {"0008,1080", "LO", "ADMITDIAG", Expect::Gone},
    {"0008,2111", "ST", "DERIVDESC", Expect::Gone},
    {"0008,4000", "LT", "IDCOMMENTS", Expect::Gone},
    {"0010,0010", "PN", "PAT^NAME", Expect::Empty},
    {"0010,0020", "LO", "PID42", Expect::Empty},
    {"0010,0021", "LO", "PIDISSUER", Expect::Gone},
    {"0010,0030", "DA", "19700102", Expect::Empty},
    {"0010,0032", "TM", "121212", Expect::Gone},
    {"0010,0040", "CS", "F", Expect::Empty},
    {"0010,1000", "LO", "OTHERPID", Expect::Gone},
    {"0010,1001", "PN", "OTHER^NAME", Expect::Gone},
    {"0010,1005", "PN", "BIRTH^NAME", Expect::Gone},
    {"0010,1010", "AS", "054Y", Expect::Gone},
    {"0010,1020", "DS", "1.75", Expect::Gone},
    {"0010,1030", "DS", "70.5", Expect::Gone},
    {"0010,1040", "LO", "HOMEADDR", Expect::Gone},
    {"0010,1060", "PN", "MOTHER^NAME", Expect::Gone},
    {"0010,1080", "LO", "RANK", Expect::Gone},
    {"0010,1081", "LO", "BRANCH", Expect::Gone},
    {"0010,1090", "LO", "LOCATOR", Expect::Gone},
    {"0010,2000", "LO", "ALERTS", Expect::Gone},
    {"0010,2110", "LO", "ALLERGIES", Expect::Gone},
    {"0010,2150", "LO", "COUNTRY", Expect::Gone},
    {"0010,2152", "LO", "REGION", Expect::Gone},
    {"0010,2154", "SH", "5550199", Expect::Gone},
    {"0010,2160", "SH", "ETHNIC", Expect::Gone},
    {"0010,2180", "SH", "OCCUPATION", Expect::Gone},
    {"0010,21a0", "CS", "NO", Expect::Gone},
    {"0010,21b0", "LT", "HISTORY", Expect::Gone},
    {"0010,21c0", "US", "4", Expect::Gone},
    {"0010,21f0", "LO", "RELIGION", Expect::Gone},
    {"0010,4000", "LT", "PATCOMMENTS", Expect::Gone},
    {"0012,0010", "LO", "SPONSOR", Expect::Dummy},
    {"0018,1000", "LO", "SERIAL", Expect::Empty},
    {"0018,1002", "UI", "1.2.826.0.1.3680043.2.1125.80.18", Expect::NewUID},
    {"0018,1004", "LO", "PLATE", Expect::Gone},
    {"0018,1012", "DA", "20240107", Expect::Gone},
    {"0018,1030", "LO", "PROTOCOL", Expect::Gone},
    {"0018,1200", "DA", "20240109", Expect::Gone},
    {"0018,1203", "DT", "20240110101010", Expect::Empty},
    {"0018,4000", "LT", "ACQCOMMENTS", Expect::Gone},
    {"0020,000d", "UI", "1.2.826.0.1.3680043.2.1125.80.2", Expect::NewUID},
    {"0020,000e", "UI", "1.2.826.0.1.3680043.2.1125.80.3", Expect::NewUID},
    {"0020,0010", "SH", "STUDYID", Expect::Empty},
    {"0020,0011", "IS", "7", Expect::Kept},
    {"0020,0052", "UI", "1.2.826.0.1.3680043.2.1125.80.4", Expect::NewUID},
    {"0020,0200", "UI", "1.2.826.0.1.3680043.2.1125.80.5", Expect::NewUID},
    {"0020,4000", "LT", "IMGCOMMENTS", Expect::Gone},
    {"0020,9161", "UI", "1.2.826.0.1.3680043.2.1125.80.6", Expect::NewUID},
    {"0032,1000", "DA", "20240111", Expect::Gone},
    {"0032,1032", "PN", "REQ^DOC", Expect::Gone},
    {"0032,1060", "LO", "REQPROC", Expect::Empty},
    {"0032,4000", "LT", "STUDYCOMMENTS", Expect::Gone},
    {"0038,0010", "LO", "ADMISSION", Expect::Gone},
    {"0038,0500", "LO", "STATE", Expect::Gone},
    {"0040,0244", "DA", "20240108", Expect::Gone},
    {"0040,0253", "SH", "PPSID", Expect::Gone},
    {"0040,2016", "LO", "PLACER", Expect::Empty},
    {"0040,2017", "LO", "FILLER", Expect::Empty},
    {"0040,a027", "LO", "VERIFORG", Expect::Dummy},
    {"0040,a121", "DA", "20240112", Expect::Dummy},
    {"0040,a124", "UI", "1.2.826.0.1.3680043.2.1125.80.7", Expect::NewUID},
    {"0044,0010", "DT", "20240113101010", Expect::Gone},
    {"0044,0104", "DT", "20240114101010", Expect::Dummy},
    {"0072,005e", "AE", "SELECTORAE", Expect::Dummy},
    {"0400,0100", "UI", "1.2.826.0.1.3680043.2.1125.80.8", Expect::NewUID},
    {"300a,00b2", "SH", "MACHINE", Expect::Empty},
    {"4008,0300", "ST", "IMPRESSIONS", Expect::Gone},
    {"6000,4000", "LT", "OVERLAYCOMMENT", Expect::Gone},
};

// The top-level elements of a file as dcmdump shows them: tag to value text ("" empty).
std::map<std::string, std::string> DumpedValues(const std::string& path)
{
    std::string out;
    // Pixel data and other very long values may stay unloaded with -M, as no caller compares them
    // through this map.
    RunTool({LUMORA_TOOL_DCMDUMP, "-q", "+L", "-M", path}, &out);
    std::map<std::string, std::string> values;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line))
    {
        // A line looks like "(0010,0010) PN [PAT^NAME]  # ...": tag at columns 1 to 9, VR at 12,
        // value from 15. Elements inside sequences are indented and so do not start with "(",
        // which keeps them from overwriting a top-level element of the same tag.
        if (line.size() < 15 || line[0] != '(')
            continue;
        std::string tag = line.substr(1, 9);
        std::string value;
        // Takes the first "[" after the tag and the last "]" on the line, so a value that contains
        // brackets itself comes through whole.
        const size_t open = line.find('[', 12), close = line.rfind(']');
        if (open != std::string::npos && close != std::string::npos && close > open &&
            line.find("(no value") == std::string::npos)
            value = line.substr(open + 1, close - open - 1);
        else if (line.find("(no value") == std::string::npos)
        {
            // Numbers and named UIDs have no brackets; their text runs up to the "#" that starts
            // dcmdump's remark. "(0010,21c0) US 4   # ..." gives "4" once the trailing blanks are
            // dropped.
            const size_t hash = line.find('#');
            value = line.substr(15, hash == std::string::npos ? std::string::npos : hash - 15);
            while (!value.empty() && value.back() == ' ')
                value.pop_back();
        }
        // An element without a value is stored as "", so callers use count() to tell an empty
        // element from an absent one.
        values[tag] = value;
    }
    return values;
}

// A Secondary Capture file holding every attribute of the table, a private block, and a
// source image reference to another instance.
std::string MakeProfileFile(const TempDir& dir, const std::string& name, const std::string& sop,
                            const std::string& referenced)
{
    std::string d = "(0002,0010) UI =LittleEndianExplicit\n"
                    "(0008,0016) UI =SecondaryCaptureImageStorage\n"
                    "(0008,0018) UI " +
                    sop + "\n";
    // String values go in brackets and US numbers stand bare, giving "LO [PID42]" but "US 4".
    for (const ProfileRow& r : kProfileRows)
        d += std::string("(") + r.tag + ") " + r.vr + (std::string(r.vr) == "US" ? " " : " [") + r.value +
             (std::string(r.vr) == "US" ? "" : "]") + "\n";
    // The item names another instance by class and UID. Passing the UID of another generated file
    // as the referenced one shows whether references are renamed along with their target.
    d += "(0008,2112) SQ (Sequence with undefined length #=1)\n"
         "(fffe,e000) na (Item with undefined length #=2)\n"
         "(0008,1150) UI =SecondaryCaptureImageStorage\n"
         "(0008,1155) UI " +
         referenced +
         "\n"
         "(fffe,e00d) na (ItemDelimitationItem)\n"
         "(fffe,e0dd) na (SequenceDelimitationItem)\n";
    d += "(0028,0002) US 1\n(0028,0004) CS [MONOCHROME2]\n(0028,0010) US 4\n(0028,0011) US 4\n"
         "(0028,0100) US 8\n(0028,0101) US 8\n(0028,0102) US 7\n(0028,0103) US 0\n";
    // The private element repeats the patient ID PID42 from the table. Emptying (0010,0020) alone
    // would thus leave the ID in the file.
    d += "(0029,0010) LO [LUMORA TEST]\n(0029,1010) LO [PID42]\n(0029,1011) PN [PRIVATE^NAME]\n";
    // File names are derived from the given name, so several profile files can share one
    // directory.
    WriteBytes(dir / (name + ".raw"), std::vector<uint8_t>(16, 9));
    d += "(7fe0,0010) OB =" + (dir / (name + ".raw")) + "\n";
    WriteText(dir / (name + ".dump"), d);
    std::string path = dir / (name + ".dcm");
    EXPECT_EQ(RunTool({LUMORA_TOOL_DUMP2DCM, "-q", "+E", dir / (name + ".dump"), path}), 0);
    return path;
}

} // namespace

// Two files of one run, the second referring to the first: what DCMTK reads back follows the
// profile's table row by row, private attributes are gone, UIDs are new and the same in both
// files (the reference follows its instance), the file says its identity was removed, and
// dciodvfy finds no new error.
TEST(CDicomFileAnonymize, FollowsTheConfidentialityProfile)
{
    TempDir dir;
    // The first file refers to a UID outside the run, the second to the first file's instance.
    const std::string sopA = "1.2.826.0.1.3680043.2.1125.80.10", sopB = "1.2.826.0.1.3680043.2.1125.80.11";
    const std::string sources[2] = {MakeProfileFile(dir, "a", sopA, "1.2.826.0.1.3680043.2.1125.80.99"),
                                    MakeProfileFile(dir, "b", sopB, sopA)};
    std::memset(g_uAnonOptions, 0, sizeof g_uAnonOptions);
    g_uAnonOptions[39] = 1; // private attributes go
    // Called once, ahead of the loop: the two files have to belong to one run for an old UID to
    // get the same new one in both.
    deidentification::BeginRun();
    std::map<std::string, std::string> before[2], after[2];
    std::string outs[2];
    for (int i = 0; i < 2; i++)
    {
        CDicomFile file;
        ASSERT_TRUE(file.ReadFile(CStringA(sources[i].c_str()), false));
        // The files go through in order with their own index, and a fresh CDicomFile each time, so
        // agreement between their UIDs can't come from a reused object.
        file.Anonymize(static_cast<uint32_t>(i), nullptr, nullptr, false, true);
        outs[i] = dir / ("anon" + std::to_string(i) + ".dcm");
        ASSERT_EQ(file.WriteFile(CStringA(outs[i].c_str())), 1);
        before[i] = DumpedValues(sources[i]);
        after[i] = DumpedValues(outs[i]);
    }
    std::memset(g_uAnonOptions, 0, sizeof g_uAnonOptions);

    for (const ProfileRow& r : kProfileRows)
    {
        SCOPED_TRACE(r.tag);
        // Ensures that the fixture holds the row, otherwise "gone" would pass for an attribute
        // that was never written.
        ASSERT_EQ(before[0].count(r.tag), 1u);
        for (int i = 0; i < 2; i++)
            switch (r.expect)
            {
                case Expect::Gone: EXPECT_EQ(after[i].count(r.tag), 0u); break;
                case Expect::Empty: EXPECT_EQ(after[i][r.tag], ""); break;
                // Two conditions: the old value has been replaced, and by something other than an
                // empty one.
                case Expect::Dummy:
                    EXPECT_NE(after[i][r.tag], before[i][r.tag]);
                    EXPECT_NE(after[i][r.tag], "");
                    break;
                case Expect::NewUID:
                    EXPECT_NE(after[i][r.tag], before[i][r.tag]);
                    EXPECT_FALSE(after[i][r.tag].empty());
                    // Both files carry the same old UID for this row, so file 1's new UID is held
                    // against file 0's. For i = 0 this compares a value with itself.
                    EXPECT_EQ(after[i][r.tag], after[0][r.tag]) << "same old UID, same new one";
                    break;
                case Expect::Kept: EXPECT_EQ(after[i][r.tag], before[i][r.tag]); break;
            }
    }
    for (int i = 0; i < 2; i++)
    {
        EXPECT_EQ(after[i]["0012,0062"], "YES");
        EXPECT_FALSE(after[i]["0012,0063"].empty());
        // The method as a code too: one item naming the basic profile.
        std::string dump;
        // A second dump is needed because DumpedValues leaves out nested elements, and the code
        // sits inside the sequence item.
        RunTool({LUMORA_TOOL_DCMDUMP, "-q", "+L", outs[i]}, &dump);
        const size_t codes = dump.find("(0012,0064) SQ");
        ASSERT_NE(codes, std::string::npos);
        // The searches start at the sequence's own position, so matches from earlier in the dump
        // do not count.
        EXPECT_NE(dump.find("#=1", codes), std::string::npos);
        EXPECT_NE(dump.find("(0008,0100) SH [113100]", codes), std::string::npos);
        EXPECT_NE(dump.find("(0008,0102) SH [DCM]", codes), std::string::npos);
        EXPECT_EQ(after[i].count("0029,0010"), 0u);
        EXPECT_EQ(after[i].count("0029,1010"), 0u);
        // The instance UID is written apart from the table, so the loop over the rows does not
        // cover it.
        EXPECT_NE(after[i]["0008,0018"], i == 0 ? sopA : sopB);
        EXPECT_EQ(after[i]["0002,0003"], after[i]["0008,0018"]);
        // The class UID says what kind of object this is and identifies nobody. A new one here
        // would make the file unreadable as a Secondary Capture image.
        EXPECT_EQ(after[i]["0008,0016"], before[i]["0008,0016"]);
        // The raw bytes include places a dump line might not show. UIDs need no exclusion here,
        // because these strings contain letters and random digits can't produce them.
        std::vector<uint8_t> bytes = ReadBytes(outs[i]);
        for (const char* secret : {"PID42", "PRIVATE^NAME", "PAT^NAME", "REF^DOC"})
            EXPECT_FALSE(Contains(bytes, secret)) << secret;
        // Compares against the source's own errors, so a fixture that is not fully conformant does
        // not fail the test; an error that anonymisation introduced does.
        EXPECT_EQ(NewErrors(DciodvfyErrors(sources[i]), DciodvfyErrors(outs[i])), std::vector<std::string>{});
    }
    // The second file's reference names the first file's new instance.
    CDicomHeader b;
    ASSERT_TRUE(b.ReadFile(CStringA(outs[1].c_str()), true));
    CDicomTag* lpSequence = b.GetTag(0x0008, 0x2112);
    ASSERT_NE(lpSequence, nullptr);
    ASSERT_EQ(lpSequence->GetSQTagCount(), 1u);
    // The first GetSQTag picks the item at index 0, the second finds the element within that item
    // by group and element number.
    CDicomTag* lpReference =
        lpSequence->GetSQTag(0ul)->GetSQTag(static_cast<unsigned short>(0x0008), static_cast<unsigned short>(0x1155));
    ASSERT_NE(lpReference, nullptr);
    std::string reference(static_cast<const char*>(lpReference->GetAsciiString()));
    // A UID of odd length is stored with a trailing NUL, which the dumped text lacks, so the
    // padding is dropped before the comparison.
    while (!reference.empty() && (reference.back() == '\0' || reference.back() == ' '))
        reference.pop_back();
    EXPECT_EQ(reference, after[0]["0008,0018"]);
}

namespace
{

// A value of the VR that names the attribute, so that it can be looked for in the result.
std::string MarkedValue(uint16_t g, uint16_t e, const CStringA& vr, int n)
{
    // Gives, for instance, S00100010 for (0010,0010): nine characters, short and upper case enough
    // for code strings and other tightly limited text VRs.
    char marker[16];
    snprintf(marker, sizeof marker, "S%04X%04X", g, e);
    // Dates, times, ages and numbers have a fixed format that can't hold the marker. They get a
    // valid constant, and a change is detected by comparing values.
    if (vr == "DA")
        return "[20240102]";
    if (vr == "TM")
        return "[101010]";
    if (vr == "DT")
        return "[20240102101010]";
    if (vr == "AS")
        return "[047Y]";
    if (vr == "DS" || vr == "IS")
        return "[7]";
    if (vr == "US")
        return "4";
    // The counter makes UIDs differ between attributes, so two unrelated ones are not mapped to
    // the same new UID.
    if (vr == "UI")
        return "[1.2.826.0.1.3680043.2.1125.81." + std::to_string(n) + "]";
    // Binary values are written as hex bytes separated by a backslash; two of them keep the length
    // even.
    if (vr == "OB" || vr == "UN")
        return "53\\41";
    return std::string("[") + marker + "]";
}

} // namespace

// A file holding every attribute of the profile's table that the dictionary knows (each
// sequence with one item whose code value names it): what DCMTK reads back follows the
// action the table's code gives, no marked text value survives anywhere in the file except
// inside the sequences the profile keeps, and dciodvfy finds no new error.
TEST(CDicomFileAnonymize, ActsOnEveryAttributeOfTheProfile)
{
    TempDir dir;
    std::string d = "(0002,0010) UI =LittleEndianExplicit\n"
                    "(0008,0016) UI =SecondaryCaptureImageStorage\n"
                    "(0008,0018) UI 1.2.826.0.1.3680043.2.1125.81.1\n"
                    "(0008,0060) CS [OT]\n(0020,000d) UI 1.2.826.0.1.3680043.2.1125.81.2\n"
                    "(0020,000e) UI 1.2.826.0.1.3680043.2.1125.81.3\n";
    // What the checks need to remember about an attribute once it has been written to the dump.
    struct Listed
    {
        std::string tag;
        CStringA vr;
        // The action the program's own table gives. This test therefore checks that actions are
        // carried out, while the hand-written rows above check which outcome is right.
        deidentification::Action action;
        std::string marker;
    };
    std::vector<Listed> listed;
    // Starts at 10 to stay clear of the UIDs ending in 1, 2 and 3 used in the fixed part of the
    // dump.
    int n = 10;
    for (const auto& [g, e] : deidentification::ListedAttributes())
    {
        const CStringA vr = g_clDicomDictionary.GetVR(g, e);
        // The meta group, padding and signatures are the writer's; command elements are not
        // file content; a VR the dictionary does not know cannot be written here.
        if (g <= 0x0002 || g >= 0xFFFA || vr.IsEmpty())
            continue;
        // These four UIDs, here and in the next check, are already in the fixed part above;
        // listing them again would write them twice.
        if (g == 0x0008 && (e == 0x0018 || e == 0x0016))
            continue;
        if (g == 0x0020 && (e == 0x000D || e == 0x000E))
            continue;
        // Palette UIDs are written only with a palette, which this grey image has not.
        if (g == 0x0028 && (e == 0x1199 || e == 0x1214))
            continue;
        // "gggg,eeee" is nine characters, so ten is exactly enough with the terminator.
        char tag[10], marker[16];
        snprintf(tag, sizeof tag, "%04x,%04x", g, e);
        snprintf(marker, sizeof marker, "S%04X%04X", g, e);
        // The action may depend on whether the attribute is a sequence, so that is passed along
        // with the tag.
        listed.push_back({tag, vr, deidentification::ActionFor(g, e, vr == "SQ"), marker});
        // A sequence can't hold text itself, so its marker goes into a code value inside a single
        // item. That gives both an item count and a string to look for afterwards.
        if (vr == "SQ")
            d += std::string("(") + tag + ") SQ (Sequence with undefined length #=1)\n" +
                 "(fffe,e000) na (Item with undefined length #=1)\n(0008,0100) SH [" + marker +
                 "]\n(fffe,e00d) na (ItemDelimitationItem)\n(fffe,e0dd) na (SequenceDelimitationItem)\n";
        else
            d += std::string("(") + tag + ") " + static_cast<const char*>(vr) + " " + MarkedValue(g, e, vr, n++) + "\n";
    }
    // Guards against an empty or heavily filtered list, with which the loop over the attributes
    // would pass without checking much.
    ASSERT_GT(listed.size(), 550u);
    d += "(0028,0002) US 1\n(0028,0004) CS [MONOCHROME2]\n(0028,0010) US 4\n(0028,0011) US 4\n"
         "(0028,0100) US 8\n(0028,0101) US 8\n(0028,0102) US 7\n(0028,0103) US 0\n";
    WriteBytes(dir / "all.raw", std::vector<uint8_t>(16, 9));
    d += "(7fe0,0010) OB =" + (dir / "all.raw") + "\n";
    WriteText(dir / "all.dump", d);
    const std::string source = dir / "all.dcm", out = dir / "anon.dcm";
    ASSERT_EQ(RunTool({LUMORA_TOOL_DUMP2DCM, "-q", "+E", dir / "all.dump", source}), 0);

    std::memset(g_uAnonOptions, 0, sizeof g_uAnonOptions);
    g_uAnonOptions[39] = 1;
    deidentification::BeginRun();
    {
        // The inner scope ends the object's life before the written file is read back.
        CDicomFile file;
        ASSERT_TRUE(file.ReadFile(CStringA(source.c_str()), false));
        file.Anonymize(0, nullptr, nullptr, false, true);
        ASSERT_EQ(file.WriteFile(CStringA(out.c_str())), 1);
    }
    std::memset(g_uAnonOptions, 0, sizeof g_uAnonOptions);

    const std::map<std::string, std::string> before = DumpedValues(source), after = DumpedValues(out);
    // Supplies what the dump text does not: the stored length of an element and the number of
    // items in a sequence.
    CDicomHeader result;
    ASSERT_TRUE(result.ReadFile(CStringA(out.c_str()), true));
    const std::vector<uint8_t> bytes = ReadBytes(out);
    using deidentification::Action;
    for (const Listed& l : listed)
    {
        SCOPED_TRACE(l.tag + " " + static_cast<const char*>(l.vr));
        ASSERT_EQ(before.count(l.tag), 1u) << "the fixture holds it";
        const bool bPresent = after.count(l.tag) != 0;
        // Parses the tag text back into numbers: in "0010,0020" characters 0 to 3 are the group
        // and 5 to 8 the element.
        const uint16_t g = static_cast<uint16_t>(std::stoul(l.tag.substr(0, 4), nullptr, 16));
        const uint16_t e = static_cast<uint16_t>(std::stoul(l.tag.substr(5, 4), nullptr, 16));
        CDicomTag* lpTag = result.GetTag(g, e);
        switch (l.action)
        {
            case Action::Remove: EXPECT_FALSE(bPresent); break;
            // Serves plain elements and sequences alike: an emptied sequence stays in the file
            // with no items, an emptied element with no bytes.
            case Action::Empty:
                ASSERT_TRUE(bPresent);
                ASSERT_NE(lpTag, nullptr);
                EXPECT_EQ(lpTag->GetDataSize(), 0u);
                EXPECT_EQ(lpTag->GetSQTagCount(), 0u);
                break;
            // The three actions leave the same visible trace: the element is still there, with a
            // different, non-empty value. For a sequence the item count is checked instead, and
            // its contents by the marker search below.
            case Action::Dummy:
            case Action::Replace:
            case Action::Clean:
                ASSERT_TRUE(bPresent);
                ASSERT_NE(lpTag, nullptr);
                if (l.vr == "SQ")
                    EXPECT_EQ(lpTag->GetSQTagCount(), 1u) << "the item stays";
                else
                {
                    EXPECT_NE(after.at(l.tag), "");
                    EXPECT_NE(after.at(l.tag), before.at(l.tag));
                }
                break;
            case Action::Keep: ADD_FAILURE() << "listed, yet kept"; break;
        }
        // A cleaned sequence keeps its item contents, so its marker may remain. With Dummy or
        // Replace the item stays too, but its marker has to be gone. OB and UN elements were given
        // plain bytes and no marker.
        const bool bKeptInside = l.vr == "SQ" && l.action == Action::Clean;
        if (l.vr != "OB" && l.vr != "UN" && !bKeptInside)
        {
            EXPECT_FALSE(Contains(bytes, l.marker));
        }
    }
    EXPECT_EQ(NewErrors(DciodvfyErrors(source), DciodvfyErrors(out)), std::vector<std::string>{});
}

// With private attributes kept, they stay and the recorded method says they were kept.
TEST(CDicomFileAnonymize, KeptPrivateAttributesAreRecorded)
{
    TempDir dir;
    const std::string source =
        MakeProfileFile(dir, "p", "1.2.826.0.1.3680043.2.1125.82.1", "1.2.826.0.1.3680043.2.1125.82.2");
    const std::string out = dir / "kept.dcm";
    // Leaves option 39 at zero, the one the two tests before this set to have private attributes
    // removed.
    std::memset(g_uAnonOptions, 0, sizeof g_uAnonOptions);
    deidentification::BeginRun();
    {
        CDicomFile file;
        ASSERT_TRUE(file.ReadFile(CStringA(source.c_str()), false));
        file.Anonymize(0, nullptr, nullptr, false, true);
        ASSERT_EQ(file.WriteFile(CStringA(out.c_str())), 1);
    }
    std::map<std::string, std::string> after = DumpedValues(out);
    // The same text is emptied in (0010,0020) but stays here: keeping private attributes means
    // keeping whatever they hold.
    EXPECT_EQ(after["0029,1010"], "PID42");
    // The doubled backslash is a single one in the file, DICOM's separator between values, so the
    // method has two entries.
    EXPECT_EQ(after["0012,0063"], "Basic Application Confidentiality Profile\\Private attributes kept");
    EXPECT_EQ(after["0010,0010"], "");
}

// Pairs of files and the answer: same file, a value changed, an element missing, pixels
// changed, a file that cannot be read.
TEST(CDicomFileCompare, TableOfPairs)
{
    TempDir dir;
    std::vector<uint8_t> pixels(64, 5);
    std::string a = MakeIdentifyingFile(dir, pixels, 8);
    // Clones the base file byte for byte, so a variant differs from it just by the edit made
    // afterwards.
    auto copyTo = [&](const std::string& name)
    {
        std::string p = dir / name;
        WriteBytes(p, ReadBytes(a));
        return p;
    };
    std::string same = copyTo("same.dcm");
    std::string changed = copyTo("changed.dcm");
    // One letter changes and the length stays the same, so a comparison of sizes alone would miss
    // it. -nb stops dcmodify from leaving a backup file.
    ASSERT_EQ(RunTool({LUMORA_TOOL_DCMODIFY, "-nb", "-m", "(0010,0010)=PAT^SECREU", changed}), 0);
    std::string missing = copyTo("missing.dcm");
    ASSERT_EQ(RunTool({LUMORA_TOOL_DCMODIFY, "-nb", "-e", "(0008,1010)", missing}), 0);
    std::string privateChanged = copyTo("private.dcm");
    ASSERT_EQ(RunTool({LUMORA_TOOL_DCMODIFY, "-nb", "-m", "(0029,1010)=PRIVATE^SECREU", privateChanged}), 0);
    std::vector<uint8_t> bytes = ReadBytes(a);
    // The pixel data ends the file and has an even length, so the last byte is a real pixel and
    // not padding. Flipping its lowest bit turns 5 into 4, the smallest possible difference.
    bytes[bytes.size() - 1] ^= 1; // the last pixel
    std::string pixelsChanged = dir / "pixels.dcm";
    WriteBytes(pixelsChanged, bytes);
    std::string garbage = dir / "garbage.dcm";
    // Long enough to reach past the 128-byte preamble, yet with no "DICM" mark after it.
    WriteBytes(garbage, std::vector<uint8_t>(400, 0x5A));

    const struct
    {
        std::string path;
        bool bEqual;
    } cases[] = {{same, true},           {changed, false}, {missing, false},           {privateChanged, false},
                 {pixelsChanged, false}, {garbage, false}, {dir / "absent.dcm", false}};
    for (const auto& c : cases)
    {
        // Compared in both directions, because an element missing from one file is easily
        // overlooked when just the other file's elements are walked.
        EXPECT_EQ(CDicomFile::CompareFiles(CStringA(a.c_str()), CStringA(c.path.c_str())), c.bEqual) << c.path;
        EXPECT_EQ(CDicomFile::CompareFiles(CStringA(c.path.c_str()), CStringA(a.c_str())), c.bEqual) << c.path;
    }
    // Identical bytes are not enough: files that can't be read as DICOM do not count as equal,
    // even to themselves.
    EXPECT_FALSE(CDicomFile::CompareFiles(CStringA(garbage.c_str()), CStringA(garbage.c_str())));

    // Both files stay loaded while their tags are compared, since the tag pointers below come from
    // them.
    CDicomFile fa, fb;
    ASSERT_TRUE(fa.ReadFile(CStringA(a.c_str()), false));
    ASSERT_TRUE(fb.ReadFile(CStringA(changed.c_str()), false));
    CDicomTag* na = fa.CDicomHeader::GetTag(0x0010, 0x0010);
    CDicomTag* nb = fb.CDicomHeader::GetTag(0x0010, 0x0010);
    EXPECT_FALSE(CDicomFile::IsEqualTags(&fa, na, &fb, nb));
    // The copy has the value of the first file's tag but is compared as if it belonged to the
    // second, which shows that the value decides and not the object's address.
    CDicomTag copy(*na);
    EXPECT_TRUE(CDicomFile::IsEqualTags(&fa, na, &fb, &copy));
    // A missing file makes the answer false even though the two tags match.
    EXPECT_FALSE(CDicomFile::IsEqualTags(nullptr, na, &fb, &copy));
    // dcmodify changed the patient name alone, so the sequence is the same in both files and has
    // to compare equal as a whole, item contents included.
    EXPECT_TRUE(CDicomFile::IsEqualTags(&fa, fa.CDicomHeader::GetTag(0x0008, 0x1120), &fb,
                                        fb.CDicomHeader::GetTag(0x0008, 0x1120)));
}
