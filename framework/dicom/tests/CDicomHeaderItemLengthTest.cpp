// Item and sequence lengths after edits and re-saves: every mix of defined and undefined lengths,
// nested two deep, in the three uncompressed syntaxes. The judge is dcmdump, and the intended data
// set is written byte for byte by the test with the same length forms.
#include "dicom/CDicomHeader.h"
#include "dicom/CDicomTag.h"

#include "CDicomHeaderTestTools.h"

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

using namespace dicomtest;

namespace
{

using Bytes = std::vector<unsigned char>;

enum class Syntax
{
    Explicit,
    Implicit,
    BigEndian
};

const char* SyntaxUID(Syntax s)
{
    switch (s)
    {
        case Syntax::Explicit: return "1.2.840.10008.1.2.1";
        case Syntax::Implicit: return "1.2.840.10008.1.2";
        case Syntax::BigEndian: return "1.2.840.10008.1.2.2";
    }
    return "";
}

const char* SyntaxName(Syntax s)
{
    switch (s)
    {
        case Syntax::Explicit: return "Explicit";
        case Syntax::Implicit: return "Implicit";
        case Syntax::BigEndian: return "BigEndian";
    }
    return "";
}

// A writer of data set bytes in one syntax, with the lengths the caller asks for.
struct Encoder
{
    // Decides both the byte order and whether VR codes are written, so one set of methods serves
    // all three syntaxes.
    Syntax syntax;

    bool Big() const { return syntax == Syntax::BigEndian; }
    bool ExplicitVR() const { return syntax != Syntax::Implicit; }

    void U16(Bytes& out, uint16_t v) const
    {
        if (Big())
            out.insert(out.end(), {static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)});
        else
            out.insert(out.end(), {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)});
    }
    // Built from two U16 calls that order their own bytes, so only the order of the halves is
    // chosen here. 0x0A0B0C0D comes out as 0A 0B 0C 0D in big endian and 0D 0C 0B 0A otherwise.
    void U32(Bytes& out, uint32_t v) const
    {
        if (Big())
        {
            U16(out, static_cast<uint16_t>(v >> 16));
            U16(out, static_cast<uint16_t>(v));
        }
        else
        {
            U16(out, static_cast<uint16_t>(v));
            U16(out, static_cast<uint16_t>(v >> 16));
        }
    }
    // A text element padded to even length, or with its value exactly as given when keepOdd.
    Bytes Text(uint16_t g, uint16_t e, const char* vr, std::string value, bool keepOdd = false) const
    {
        // UIDs are padded with NUL and other text with a space. An odd value is let through only
        // when a test wants a source file that breaks the even-length rule.
        if ((value.size() & 1) != 0 && !keepOdd)
            value.push_back(std::string(vr) == "UI" ? '\0' : ' ');
        Bytes out;
        U16(out, g);
        U16(out, e);
        if (ExplicitVR())
        {
            // This is the short explicit form, two letters and a 16-bit length. It suits the VRs
            // used here (UI, IS, LT, PN) but not those with a 32-bit length, and a value of 65536
            // bytes or more would have its length cut off. Either way the header takes 8 bytes, as
            // in implicit VR.
            out.insert(out.end(), vr, vr + 2);
            U16(out, static_cast<uint16_t>(value.size()));
        }
        else
            U32(out, static_cast<uint32_t>(value.size()));
        out.insert(out.end(), value.begin(), value.end());
        return out;
    }
    // Items carry no VR, even in explicit syntaxes. A defined length counts the content alone,
    // without the 8 header bytes; an undefined one is written as 0xFFFFFFFF and closed by an item
    // delimiter of length zero after the content.
    Bytes Item(const Bytes& content, bool defined) const
    {
        Bytes out;
        U16(out, 0xFFFE);
        U16(out, 0xE000);
        U32(out, defined ? static_cast<uint32_t>(content.size()) : 0xFFFFFFFF);
        out.insert(out.end(), content.begin(), content.end());
        if (!defined)
        {
            U16(out, 0xFFFE);
            U16(out, 0xE00D);
            U32(out, 0);
        }
        return out;
    }
    Bytes Sequence(uint16_t g, uint16_t e, const std::vector<Bytes>& items, bool defined) const
    {
        // The items arrive fully encoded, so the sequence length includes their headers and any
        // delimiters. That is why a change inside a nested item alters every defined length around
        // it.
        Bytes content;
        for (const Bytes& item : items)
            content.insert(content.end(), item.begin(), item.end());
        Bytes out;
        U16(out, g);
        U16(out, e);
        if (ExplicitVR())
        {
            // SQ takes the long explicit form: two reserved zero bytes, then a 32-bit length.
            // Implicit VR goes straight from the tag to that length.
            out.insert(out.end(), {'S', 'Q', 0, 0});
        }
        U32(out, defined ? static_cast<uint32_t>(content.size()) : 0xFFFFFFFF);
        out.insert(out.end(), content.begin(), content.end());
        if (!defined)
        {
            U16(out, 0xFFFE);
            U16(out, 0xE0DD);
            U32(out, 0);
        }
        return out;
    }
};

// A Part 10 file around a data set: the meta group is explicit VR little endian in every file.
Bytes Part10(Syntax syntax, const Bytes& dataSet)
{
    Encoder meta{Syntax::Explicit};
    auto uid = [](std::string s)
    {
        if (s.size() & 1)
            s.push_back('\0');
        return s;
    };
    // (0002,0001) OB, with its 32-bit length.
    Bytes group = {0x02, 0x00, 0x01, 0x00, 'O', 'B', 0, 0, 2, 0, 0, 0, 0x00, 0x01};
    for (const Bytes& b : {meta.Text(0x0002, 0x0002, "UI", uid("1.2.840.10008.5.1.4.1.1.7")),
                           meta.Text(0x0002, 0x0003, "UI", uid("1.2.3.4.5.6.7")),
                           meta.Text(0x0002, 0x0010, "UI", uid(SyntaxUID(syntax)))})
        group.insert(group.end(), b.begin(), b.end());
    // The file starts with a 128-byte preamble and the letters DICM, and offsets in the meta group
    // begin after them.
    Bytes out(128, 0);
    out.insert(out.end(), {'D', 'I', 'C', 'M'});
    // The group length counts the bytes that follow its own element up to the end of the meta
    // group, so the group has to be complete before this value can be written.
    Bytes length = {0x02, 0x00, 0x00, 0x00, 'U', 'L', 4, 0};
    meta.U32(length, static_cast<uint32_t>(group.size()));
    out.insert(out.end(), length.begin(), length.end());
    out.insert(out.end(), group.begin(), group.end());
    out.insert(out.end(), dataSet.begin(), dataSet.end());
    return out;
}

// The first three change the first inner item through the header. OddValueResaved changes nothing
// by hand: the file is read and saved, and the save has to pad an odd value.
enum class Edit
{
    Add,
    Remove,
    Modify,
    OddValueResaved
};

const char* EditName(Edit e)
{
    switch (e)
    {
        case Edit::Add: return "Add";
        case Edit::Remove: return "Remove";
        case Edit::Modify: return "Modify";
        case Edit::OddValueResaved: return "OddValueResaved";
    }
    return "";
}

// One combination under test. The two flags apply at both nesting levels alike, so a file never
// mixes length forms between its outer and inner sequence.
struct Case
{
    bool definedSequences;
    bool definedItems;
    Edit edit;
    Syntax syntax;
};

// GoogleTest finds this by its name and argument type and uses it to describe the parameter in
// failure messages, instead of dumping the bytes of the struct.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << (c.definedSequences ? "defined" : "undefined") << " sequences, "
        << (c.definedItems ? "defined" : "undefined") << " items, " << EditName(c.edit) << ", " << SyntaxName(c.syntax);
}

// The inner item's elements before (as read) and after (as intended) the edit.
struct InnerValues
{
    std::string instance = "1.2.3.4.5.6.7.8";
    std::string comments;    // (0020,4000), none when empty
    std::string frameNumber; // (0008,1160), none when empty
};

// Study: (0008,1115) Referenced Series Sequence, one item holding (0008,1140) Referenced Image
// Sequence (two items, the first one edited) and the Series Instance UID after it, then elements
// behind the sequence at the top level.
Bytes DataSet(const Encoder& enc, const Case& c, const InnerValues& first)
{
    auto cat = [](std::initializer_list<Bytes> parts)
    {
        Bytes out;
        for (const Bytes& p : parts)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    Bytes firstItem = cat(
        {enc.Text(0x0008, 0x1150, "UI", "1.2.840.10008.5.1.4.1.1.2"), enc.Text(0x0008, 0x1155, "UI", first.instance)});
    // Optional elements are appended in rising tag order, (0008,1160) before (0020,4000), as a
    // data set requires.
    if (!first.frameNumber.empty())
        firstItem = cat({firstItem, enc.Text(0x0008, 0x1160, "IS", first.frameNumber)});
    // Only the comments are written with their length untouched, which lets "abc" reach the source
    // file as three bytes.
    if (!first.comments.empty())
        firstItem = cat({firstItem, enc.Text(0x0020, 0x4000, "LT", first.comments, true)});
    Bytes secondItem = cat(
        {enc.Text(0x0008, 0x1150, "UI", "1.2.840.10008.5.1.4.1.1.2"), enc.Text(0x0008, 0x1155, "UI", "1.2.3.4.5.6.9")});
    Bytes inner =
        enc.Sequence(0x0008, 0x1140, {enc.Item(firstItem, c.definedItems), enc.Item(secondItem, c.definedItems)},
                     c.definedSequences);
    // The UID behind the inner sequence acts as a probe: if the inner length were wrong, a reader
    // would start this element at the wrong byte.
    Bytes outerItem = cat({inner, enc.Text(0x0020, 0x000E, "UI", "1.2.3.4.5.1")});
    Bytes outer = enc.Sequence(0x0008, 0x1115, {enc.Item(outerItem, c.definedItems)}, c.definedSequences);
    // The name and study UID after the sequence do the same for the outer length.
    return cat({enc.Text(0x0008, 0x0016, "UI", "1.2.840.10008.5.1.4.1.1.7"),
                enc.Text(0x0008, 0x0018, "UI", "1.2.3.4.5.6.7"), outer, enc.Text(0x0010, 0x0010, "PN", "Doe^Jane"),
                enc.Text(0x0020, 0x000D, "UI", "1.2.3.4.5.2")});
}

// The data set lines of dcmdump, without the meta group; with any message dcmdump gives.
std::string DcmdumpDataSet(const std::string& path, int& exitCode, std::string& messages)
{
    std::string out;
    exitCode = RunTool({LUMORA_TOOL_DCMDUMP, path}, &out);
    std::istringstream in(out);
    std::string line, dataSet;
    bool bDataSet = false;
    while (std::getline(in, line))
    {
        if (line.rfind("E: ", 0) == 0 || line.rfind("W: ", 0) == 0)
            messages += line + "\n";
        if (line.rfind("# Dicom-Data-Set", 0) == 0)
            bDataSet = true;
        else if (bDataSet && line.rfind("# Used TransferSyntax", 0) != 0)
            dataSet += line + "\n";
    }
    return dataSet;
}

// The length of the first item at a depth of a DcmdumpListing, "u/l" when undefined.
std::string ItemLength(const std::vector<std::string>& listing, int depth)
{
    const std::string start = std::to_string(depth) + " fffe,e000 na ";
    for (const std::string& line : listing)
        if (line.rfind(start, 0) == 0)
            return line.substr(start.size());
    return "(absent)";
}

// Puts a held length into the notation of the listing so that the two can be compared as strings.
std::string LengthText(unsigned int nLength)
{
    return nLength == 0xFFFFFFFF ? "u/l" : std::to_string(nLength);
}

class ItemLengths : public ::testing::TestWithParam<Case>
{
};

// Writes a source file and the file the edit should lead to, applies the edit to the source
// through CDicomHeader, saves it, and requires dcmdump to show the same data set for the saved and
// the intended file.
TEST_P(ItemLengths, EditedAndResavedFilesReadAsIntended)
{
    const Case c = GetParam();
    const Encoder enc{c.syntax};
    InnerValues before;
    InnerValues after;
    switch (c.edit)
    {
        case Edit::Add: after.frameNumber = "3 "; break;
        case Edit::Remove:
            // The comments stay on both sides, so the removed element has a neighbour behind it
            // that must survive and move up.
            before.frameNumber = "12";
            before.comments = "remove me please";
            after.comments = before.comments;
            break;
        // The UID grows from 15 characters, padded to 16, to 26, so each defined length around it
        // must rise by 10.
        case Edit::Modify: after.instance = "1.2.3.4.5.6.7.8.9.10.11.12"; break;
        case Edit::OddValueResaved:
            before.comments = "abc";
            after.comments = "abc ";
            break;
    }
    TempDir dir;
    const std::string source = dir / "source.dcm";
    const std::string intended = dir / "intended.dcm";
    const std::string saved = dir / "saved.dcm";
    WriteBytes(source, Part10(c.syntax, DataSet(enc, c, before)));
    WriteBytes(intended, Part10(c.syntax, DataSet(enc, c, after)));

    CDicomHeader h;
    // The file is read back rather than built in memory, so the header starts out with the length
    // forms found in the file.
    ASSERT_TRUE(h.ReadFile(CStringA(source.c_str()), true));
    CDicomTag* lpOuter = h.GetTag(static_cast<unsigned short>(0x0008), static_cast<unsigned short>(0x1115));
    ASSERT_NE(lpOuter, nullptr);
    ASSERT_EQ(lpOuter->GetSQTagCount(), 1u);
    CDicomTag* lpInner =
        lpOuter->GetSQTag(0)->GetSQTag(static_cast<unsigned short>(0x0008), static_cast<unsigned short>(0x1140));
    ASSERT_NE(lpInner, nullptr);
    ASSERT_EQ(lpInner->GetSQTagCount(), 2u);
    const CStringA charset("ISO_IR 100");
    switch (c.edit)
    {
        case Edit::Add:
        {
            CDicomTag frame(0x0008, 0x1160, "3");
            h.AddSQTag(lpInner, 0, &frame, charset);
            break;
        }
        case Edit::Remove: h.RemoveSQTag(lpInner, 0, 0x0008, 0x1160, charset); break;
        case Edit::Modify:
        {
            CDicomTag instance(0x0008, 0x1155, after.instance.c_str());
            // The item already has this element, so the call replaces its value instead of adding
            // a second one.
            h.AddSQTag(lpInner, 0, &instance, charset);
            break;
        }
        case Edit::OddValueResaved: break;
    }
    // The edit itself leaves the lengths held in step, before any save.
    const unsigned int nEditedItem = lpInner->GetSQTag(0)->GetLongSize();
    const unsigned int nEditedOuterItem = lpOuter->GetSQTag(0)->GetLongSize();
    ASSERT_TRUE(h.WriteFile(CStringA(saved.c_str())));

    int nIntendedExit = 0, nSavedExit = 0;
    std::string intendedMessages, savedMessages;
    // The reference is checked first and with ASSERT: if dcmdump found fault with the hand-written
    // file, comparing against it would prove nothing.
    const std::string wanted = DcmdumpDataSet(intended, nIntendedExit, intendedMessages);
    ASSERT_EQ(nIntendedExit, 0) << intendedMessages;
    ASSERT_EQ(intendedMessages, "");
    const std::string got = DcmdumpDataSet(saved, nSavedExit, savedMessages);
    EXPECT_EQ(nSavedExit, 0);
    EXPECT_EQ(savedMessages, "");
    // The listing shows lengths as well as values, so a length that is wrong, or that switched
    // between defined and undefined, fails here too.
    EXPECT_EQ(got, wanted);

    // Read here, the saved file has the elements, VRs and lengths dcmdump finds in the intended one.
    const std::vector<std::string> peer = DcmdumpListing(intended);
    CDicomHeader back;
    ASSERT_TRUE(back.ReadFile(CStringA(saved.c_str()), true));
    EXPECT_EQ(OurListing(back), peer);
    // In the excluded case no edit came before the lengths were taken, while the intended item is
    // one byte longer than the source one because "abc" became "abc ".
    if (c.edit != Edit::OddValueResaved)
    {
        // The lengths the edit held were the intended file's: its outer item and first inner item.
        EXPECT_EQ(ItemLength(peer, 1), LengthText(nEditedOuterItem));
        EXPECT_EQ(ItemLength(peer, 3), LengthText(nEditedItem));
    }
}

// Two sequence forms, two item forms, four edits and three syntaxes give 48 cases.
std::vector<Case> AllCases()
{
    std::vector<Case> cases;
    for (bool definedSequences : {true, false})
        for (bool definedItems : {true, false})
            for (Edit edit : {Edit::Add, Edit::Remove, Edit::Modify, Edit::OddValueResaved})
                for (Syntax syntax : {Syntax::Explicit, Syntax::Implicit, Syntax::BigEndian})
                    cases.push_back({definedSequences, definedItems, edit, syntax});
    return cases;
}

// GoogleTest wants parameter names that are unique and made of letters and digits, so the parts
// are joined without the spaces and commas that PrintTo uses.
std::string CaseName(const ::testing::TestParamInfo<Case>& info)
{
    const Case& c = info.param;
    return std::string(c.definedSequences ? "DefinedSeq" : "UndefinedSeq") +
           (c.definedItems ? "DefinedItems" : "UndefinedItems") + EditName(c.edit) + SyntaxName(c.syntax);
}

INSTANTIATE_TEST_SUITE_P(AllLengthForms, ItemLengths, ::testing::ValuesIn(AllCases()), CaseName);

} // namespace
