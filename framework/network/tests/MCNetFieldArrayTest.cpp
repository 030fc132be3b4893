/*
 * Checks the encoding and decoding of DICOM element lists against hand-written byte streams and
 * against DCMTK's command-line tools. Small helpers build elements, items and sequences in memory;
 * a list of them is encoded to bytes, decoded again and compared, with the comparison descending
 * into nested items. The syntax code passed around is 0 for implicit VR little endian, 1 for
 * explicit little endian and 2 for explicit big endian. Further tests feed the decoder malformed
 * streams and pin down how a list orders, replaces, copies and moves its elements.
 */
#include "network/MCNetFieldArray.h"

#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace
{
using Bytes = std::vector<unsigned char>;

const unsigned char* Raw(const char* text)
{
    return reinterpret_cast<const unsigned char*>(text);
}

// The value comes in a std::string so that it can hold zero bytes, provided the caller gives the
// length explicitly. Odd-length values end up padded with the space passed last: "A" is stored as
// "A ", and five OB bytes gain a sixth, 0x20.
MCNetField Field(unsigned short group, unsigned short element, const std::string& value)
{
    MCNetField field;
    field.AddField(group, element, static_cast<unsigned int>(value.size()), Raw(value.data()), ' ');
    return field;
}

// Builds an item, tag (FFFE,E000), by inserting the elements in the order given. The syntax code
// goes along with each insert because header sizes differ between syntaxes: an implicit VR header
// takes 8 bytes, an explicit one 8 or 12 depending on the VR.
MCNetField Item(std::initializer_list<MCNetField> elements, unsigned char syntax, bool undefined)
{
    MCNetField item(0xFFFE, 0xE000);
    for (const MCNetField& element : elements)
        item.InsertSQField(syntax, &element);
    // The marker is written after the inserts so that it is the final value of the length field.
    // An item without it keeps whatever length the inserts left.
    if (undefined)
        item.m_nLongSize = MCNetField::UNDEFINED_LENGTH;
    return item;
}

// A sequence starts with no value bytes of its own; its content is the list of items. An empty
// list together with undefined gives a sequence that consists of just an open header and its
// closing delimiter.
MCNetField Sequence(unsigned short group, unsigned short element, std::initializer_list<MCNetField> items,
                    unsigned char syntax, bool undefined)
{
    MCNetField sequence;
    sequence.AddField(group, element, 0, nullptr, ' ');
    for (const MCNetField& item : items)
        sequence.InsertSQField(syntax, &item);
    if (undefined)
        sequence.m_nLongSize = MCNetField::UNDEFINED_LENGTH;
    return sequence;
}

// Takes the list by non-const reference because encoding can change it: CommandGroupLengthAndDump
// reads the computed group length back from the list afterwards. The check is EXPECT and not
// ASSERT since GoogleTest allows ASSERT only in functions that return void.
Bytes Encode(MCNetFieldArray& list, unsigned char syntax)
{
    // These start values make a failed call that leaves them untouched yield an empty result, not
    // a copy from an uninitialised pointer.
    unsigned char* buffer = nullptr;
    unsigned long length = 0;
    EXPECT_TRUE(list.ToBuffer(syntax, buffer, length));
    Bytes bytes(buffer, buffer + length);
    // The buffer is owned by the caller and released with free, so delete[] would be the wrong
    // match. The bytes were copied out just before.
    free(buffer);
    return bytes;
}

// A data set with a value of each kind the codec treats differently, and nested sequences.
MCNetFieldArray SampleDataSet(unsigned char syntax)
{
    MCNetFieldArray list;
    // Binary values are written in little endian order whatever the syntax: 00 01 02 00 03 00 04
    // 01 is 256, 2, 3, 260. They need the length argument because a plain literal would stop at
    // the first zero byte. The tags are deliberately not in ascending order here; the list sorts
    // them.
    MCNetField fields[] = {
        Field(0x0008, 0x0005, "ISO_IR 100"),
        Field(0x0008, 0x0016, "1.2.840.10008.5.1.4.1.1.7"),
        Field(0x0008, 0x0052, "STUDY"),
        Field(0x0010, 0x0010, "M\xfcller^Hans"),
        Field(0x0018, 0x1310, std::string("\x00\x01\x02\x00\x03\x00\x04\x01", 8)), // US, 4 values
        Field(0x0018, 0x9087, std::string("\x9a\x99\x99\x99\x99\x99\xf1\x3f", 8)), // FD 1.1
        Field(0x0028, 0x0009, std::string("\x18\x00\x63\x10", 4)),                 // AT (0018,1063)
        Field(0x0028, 0x0010, std::string("\x00\x02", 2)),                         // US 512
        Field(0x0042, 0x0011, std::string("\x01\x02\x03\x04\x05", 5)),             // OB, padded
        Field(0x0020, 0x0013, "7"),
        Sequence(
            0x0008, 0x1115,
            {Item({Sequence(0x0008, 0x1140, {Item({Field(0x0008, 0x1155, "1.2.3.4.5")}, syntax, false)}, syntax, false),
                   Field(0x0020, 0x000E, "1.2.3.4")},
                  syntax, false),
             Item({Field(0x0020, 0x000E, "1.2.3.5")}, syntax, false)},
            syntax, false),
        Sequence(0x0040, 0x0275, {Item({Field(0x0040, 0x0009, "SPS1")}, syntax, true)}, syntax, true),
        Sequence(0x0040, 0x0260, {}, syntax, true),
    };
    for (MCNetField& field : fields)
        list.AddReplace(field);
    return list;
}

// Compares tag, VR, size and value, then calls itself for the elements inside each item. A failed
// ASSERT leaves just the current call, so a caller carries on with its next element and one run
// can report several differences.
void ExpectSameField(const MCNetField& a, const MCNetField& b)
{
    EXPECT_EQ(a.m_nGroup, b.m_nGroup);
    EXPECT_EQ(a.m_nElement, b.m_nElement);
    EXPECT_STREQ(a.m_szVR, b.m_szVR) << std::hex << a.m_nGroup << "," << a.m_nElement;
    // Equal sizes must be established before the memcmp below, which reads that many bytes from
    // both sides.
    ASSERT_EQ(a.GetDataSize(), b.GetDataSize()) << std::hex << a.m_nGroup << "," << a.m_nElement;
    // The undefined length is a marker and not a byte count, so it must not reach memcmp.
    // Sequences of that kind are compared through their items instead.
    if (a.m_pData && a.GetDataSize() != MCNetField::UNDEFINED_LENGTH)
    {
        ASSERT_NE(b.m_pData, nullptr);
        EXPECT_EQ(std::memcmp(a.m_pData, b.m_pData, a.GetDataSize()), 0)
            << std::hex << a.m_nGroup << "," << a.m_nElement;
    }
    ASSERT_EQ(a.m_vItems.size(), b.m_vItems.size());
    for (size_t i = 0; i < a.m_vItems.size(); ++i)
    {
        // The item's own length is compared as well, so a defined-length item that came back as
        // undefined, or the reverse, counts as a difference.
        EXPECT_EQ(a.m_vItems[i].m_nLongSize, b.m_vItems[i].m_nLongSize);
        ASSERT_EQ(a.m_vItems[i].m_vItems.size(), b.m_vItems[i].m_vItems.size());
        for (size_t j = 0; j < a.m_vItems[i].m_vItems.size(); ++j)
            ExpectSameField(a.m_vItems[i].m_vItems[j], b.m_vItems[i].m_vItems[j]);
    }
}

// Pairs the elements by position, which relies on both lists being in the same order. The count
// check comes first because GetField gives null past the end and the loop dereferences its result.
void ExpectSameList(const MCNetFieldArray& a, const MCNetFieldArray& b)
{
    ASSERT_EQ(a.GetFieldCount(), b.GetFieldCount());
    for (unsigned long i = 0; i < a.GetFieldCount(); ++i)
        ExpectSameField(*a.GetField(i), *b.GetField(i));
}

struct SyntaxCase
{
    // Passed unchanged to the codec, and also used as the name of the test instance.
    unsigned char code;
    const char* readOption;  // how dcmdump reads this transfer syntax
    const char* writeOption; // how dump2dcm writes it
};

// GoogleTest finds this overload by argument type and uses it when it prints the parameter of a
// test; otherwise it would show the raw bytes of the struct, pointers included.
void PrintTo(const SyntaxCase& c, std::ostream* out)
{
    *out << "code " << static_cast<int>(c.code);
}

// Carries nothing but the parameter, so each TEST_P below runs once per syntax with no state
// shared between runs.
class MCNetFieldArraySyntax : public ::testing::TestWithParam<SyntaxCase>
{
};

// Our bytes decode back to the same elements, and DCMTK reads them as the same values.
TEST_P(MCNetFieldArraySyntax, RoundTripsAndDcmtkReadsWhatWeWrite)
{
    const unsigned char syntax = GetParam().code;
    MCNetFieldArray list = SampleDataSet(syntax);
    const Bytes bytes = Encode(list, syntax);
    MCNetFieldArray decoded;
    ASSERT_TRUE(decoded.FillFromBuffer(syntax, bytes.data(), static_cast<unsigned long>(bytes.size())));
    ExpectSameList(list, decoded);
    // Encoding the decoded list again must give identical bytes, which also catches differences
    // that the field comparison does not look at, such as header layout.
    EXPECT_EQ(Encode(decoded, syntax), bytes);

    testsupport::TempFolder folder;
    ASSERT_TRUE(testsupport::WriteBytes(folder.File("set.raw"), bytes));
    // The -f option tells dcmdump that the file is a bare data set without a meta header, so the
    // transfer syntax has to be named. +E makes it print even when the data is damaged, and +L
    // prints long values in full.
    const auto dump =
        testsupport::RunTool({LUMORA_TOOL_DCMDUMP, "-f", GetParam().readOption, "+E", "+L", folder.File("set.raw")});
    ASSERT_EQ(dump.exitCode, 0) << dump.errors;
    // Since +E lets the dump continue past damage, the exit code alone is not enough; complaints
    // on the error stream must be absent too.
    EXPECT_EQ(dump.errors, "");
    // The expected text is the same for the three syntaxes, so big endian output has to have its
    // numbers swapped on writing. The trailing \20 of the OB value is the pad byte added to its
    // five bytes.
    for (const char* expected :
         {"(0008,0052) CS [STUDY]", "(0018,1310) US 256\\2\\3\\260", "(0018,9087) FD 1.1", "(0028,0009) AT (0018,1063)",
          "(0028,0010) US 512", "(0042,0011) OB 01\\02\\03\\04\\05\\20", "(0008,1155) UI [1.2.3.4.5]",
          "(0040,0009) SH [SPS1]", "(0020,000e) UI [1.2.3.5]"})
        EXPECT_NE(dump.output.find(expected), std::string::npos) << expected << "\n" << dump.output;
}

// What DCMTK writes from a dump decodes here to the same elements.
TEST_P(MCNetFieldArraySyntax, DecodesWhatDcmtkWrites)
{
    testsupport::TempFolder folder;
    const std::string text = "(0008,0005) CS [ISO_IR 100]\n"
                             "(0008,0052) CS [SERIES]\n"
                             "(0010,0010) PN [DOE^JOHN]\n"
                             "(0018,1310) US 256\\2\\3\\260\n"
                             "(0018,9087) FD 1.1\n"
                             "(0028,0009) AT (0018,1063)\n"
                             "(0008,1115) SQ (Sequence with explicit length #=1)\n"
                             "  (fffe,e000) na (Item with explicit length #=1)\n"
                             "    (0020,000e) UI [1.2.3.4]\n"
                             "  (fffe,e00d) na (ItemDelimitationItem for re-encoding)\n"
                             "(fffe,e0dd) na (SequenceDelimitationItem for re-encod.)\n"
                             "(0042,0011) OB 01\\02\\03\\04\n";
    ASSERT_TRUE(testsupport::WriteBytes(folder.File("set.txt"), text.data(), text.size()));
    // dump2dcm writes defined lengths for sequences and items with +e, and undefined lengths
    // closed by delimiters with -e. Both forms must decode to the same elements.
    for (const char* lengths : {"+e", "-e"})
    {
        const auto made = testsupport::RunTool({LUMORA_TOOL_DUMP2DCM, "-F", GetParam().writeOption, lengths,
                                                folder.File("set.txt"), folder.File("set.raw")});
        ASSERT_EQ(made.exitCode, 0) << made.errors;
        const Bytes bytes = testsupport::ReadBytes(folder.File("set.raw"));
        MCNetFieldArray list;
        ASSERT_TRUE(list.FillFromBuffer(GetParam().code, bytes.data(), static_cast<unsigned long>(bytes.size())))
            << lengths;
        // Counts top-level elements: the dump has eight, and the UID inside the item belongs to
        // the sequence.
        ASSERT_EQ(list.GetFieldCount(), 8u);
        EXPECT_STREQ(list.GetField(0x0008, 0x0052)->ToString(), "SERIES");
        EXPECT_STREQ(list.GetField(0x0010, 0x0010)->ToString(), "DOE^JOHN");
        const MCNetField* us = list.GetField(0x0018, 0x1310);
        ASSERT_EQ(us->GetDataSize(), 8u);
        // The expected bytes are little endian even when the stream was big endian, because
        // decoding brings numbers into that order in memory.
        EXPECT_EQ(std::memcmp(us->m_pData, "\x00\x01\x02\x00\x03\x00\x04\x01", 8), 0);
        const MCNetField* fd = list.GetField(0x0018, 0x9087);
        double value = 0;
        ASSERT_EQ(fd->GetDataSize(), 8u);
        std::memcpy(&value, fd->m_pData, 8);
        EXPECT_DOUBLE_EQ(value, 1.1);
        // The tag (0018,1063) is held as two 16-bit numbers, 18 00 63 10. Read as one little
        // endian 32-bit number, that puts the element in the upper half: 0x10630018.
        EXPECT_EQ(list.GetField(0x0028, 0x0009)->ToULong(), 0x10630018u);
        const MCNetField* sequence = list.GetField(0x0008, 0x1115);
        EXPECT_STREQ(sequence->m_szVR, "SQ");
        ASSERT_EQ(sequence->m_vItems.size(), 1u);
        ASSERT_EQ(sequence->m_vItems[0].m_vItems.size(), 1u);
        // The UID has seven characters, so DICOM pads it with a zero byte. The string comparison
        // ends at that byte and sees no padding.
        EXPECT_STREQ(sequence->m_vItems[0].m_vItems[0].ToString(), "1.2.3.4");
        EXPECT_EQ(std::memcmp(list.GetField(0x0042, 0x0011)->m_pData, "\x01\x02\x03\x04", 4), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Syntaxes, MCNetFieldArraySyntax,
                         ::testing::Values(SyntaxCase{0, "-ti", "+ti"}, SyntaxCase{1, "-te", "+te"},
                                           SyntaxCase{2, "-tb", "+tb"}),
                         [](const auto& info) { return std::to_string(info.param.code); });

// Explicit VR little endian bytes of one element with a 4-byte (long form) or 2-byte length.
Bytes ExplicitElement(unsigned short group, unsigned short element, const char* vr, const Bytes& value)
{
    // Tag and lengths are put together byte by byte with shifts, so the result does not depend on
    // the byte order of the machine.
    Bytes out = {static_cast<unsigned char>(group),   static_cast<unsigned char>(group >> 8),
                 static_cast<unsigned char>(element), static_cast<unsigned char>(element >> 8),
                 static_cast<unsigned char>(vr[0]),   static_cast<unsigned char>(vr[1])};
    const uint32_t size = static_cast<uint32_t>(value.size());
    // Long form VRs have two reserved bytes and a 4-byte length, a 12-byte header in total; the
    // others have a 2-byte length and an 8-byte header. In the short form the value must stay
    // below 65536 bytes.
    if (MCNetField::IsLongFormVR(vr))
        out.insert(out.end(), {0, 0, static_cast<unsigned char>(size), static_cast<unsigned char>(size >> 8),
                               static_cast<unsigned char>(size >> 16), static_cast<unsigned char>(size >> 24)});
    else
        out.insert(out.end(), {static_cast<unsigned char>(size), static_cast<unsigned char>(size >> 8)});
    // The value is appended as it is, so callers supply an even number of bytes themselves.
    out.insert(out.end(), value.begin(), value.end());
    return out;
}

// An element that came with another VR than the dictionary's, inside a defined-length item of
// a defined-length sequence: its re-encoding (with the dictionary's VR, so another header
// size) carries lengths that fit, and DCMTK reads it whole.
TEST(MCNetFieldArray, ReencodedItemsGetTheLengthsOfWhatIsWritten)
{
    struct Case
    {
        unsigned short group, element;
        const char* streamVR;
        std::string value;
        const char* dumped; // as dcmdump shows the element
    };
    const Case cases[] = {
        {0x0018, 0x0080, "UN", "12.5", "(0018,0080) DS [12.5]"},
        {0x0028, 0x0010, "UN", std::string("\x00\x02", 2), "(0028,0010) US 512"},
        {0x0010, 0x0020, "UN", "PID1", "(0010,0020) LO [PID1]"},
        {0x0020, 0x0013, "UN", "7 ", "(0020,0013) IS [7]"},
        {0x0008, 0x0060, "LO", "CT", "(0008,0060) CS [CT]"},
    };
    testsupport::TempFolder folder;
    for (const Case& c : cases)
    {
        // With "12.5" sent as UN, the element takes 12 + 4 = 16 bytes. Written back as DS it takes
        // 8 + 4 = 12, so the item length has to drop from 16 to 12 and the sequence length from 24
        // to 20. The LO to CS case changes the VR but not the header size.
        const Bytes inner = ExplicitElement(c.group, c.element, c.streamVR, Bytes(c.value.begin(), c.value.end()));
        Bytes item = {0xFE, 0xFF, 0x00, 0xE0};
        const uint32_t itemLength = static_cast<uint32_t>(inner.size());
        // Just the low two bytes of the length are filled in, which is enough for these small
        // elements.
        item.insert(item.end(),
                    {static_cast<unsigned char>(itemLength), static_cast<unsigned char>(itemLength >> 8), 0, 0});
        item.insert(item.end(), inner.begin(), inner.end());
        Bytes stream = ExplicitElement(0x0008, 0x1140, "SQ", item);
        // This element follows the sequence to reveal a stale length: a sequence claiming four
        // bytes too many would swallow the start of it, and dcmdump would not show it intact.
        const Bytes after = ExplicitElement(0x0020, 0x000D, "UI", {'1', '.', '2', '.', '3', 0});
        stream.insert(stream.end(), after.begin(), after.end());

        MCNetFieldArray list;
        ASSERT_TRUE(list.FillFromBuffer(1, stream.data(), static_cast<unsigned long>(stream.size()))) << c.dumped;
        const Bytes written = Encode(list, 1);
        MCNetFieldArray again;
        EXPECT_TRUE(again.FillFromBuffer(1, written.data(), static_cast<unsigned long>(written.size()))) << c.dumped;
        ASSERT_TRUE(testsupport::WriteBytes(folder.File("set.raw"), written));
        const auto dump = testsupport::RunTool({LUMORA_TOOL_DCMDUMP, "-f", "-te", "+E", "+L", folder.File("set.raw")});
        EXPECT_EQ(dump.exitCode, 0) << c.dumped << dump.errors;
        EXPECT_EQ(dump.errors, "") << c.dumped;
        EXPECT_NE(dump.output.find(c.dumped), std::string::npos) << dump.output;
        EXPECT_NE(dump.output.find("(0020,000d) UI [1.2.3]"), std::string::npos) << dump.output;
    }
}

// The group length (0000,0000) starts as four zero bytes, a placeholder that encoding fills in.
MCNetFieldArray EchoCommand()
{
    MCNetFieldArray command;
    MCNetField fields[] = {Field(0x0000, 0x0000, std::string(4, '\0')), Field(0x0000, 0x0002, "1.2.840.10008.1.1"),
                           Field(0x0000, 0x0100, std::string("\x30\x00", 2)),
                           Field(0x0000, 0x0110, std::string("\x01\x00", 2)),
                           Field(0x0000, 0x0800, std::string("\x01\x01", 2))};
    for (MCNetField& field : fields)
        command.AddReplace(field);
    return command;
}

TEST(MCNetFieldArray, CommandGroupLengthAndDump)
{
    MCNetFieldArray command = EchoCommand();
    const Bytes bytes = Encode(command, 0);
    // Under implicit VR the UID takes 8 + 18 bytes, its 17 characters being padded, and the three
    // US elements 10 each, together 56. The group length element itself adds 12, giving 68, but is
    // not part of its own value.
    EXPECT_EQ(bytes.size(), 68u);
    EXPECT_EQ(command.GetField(0x0000, 0x0000)->ToULong(), 56u);
    const std::string dump = static_cast<const char*>(command.ToString());
    // rfind with start position 0 can match only at the beginning, so this tests that the dump
    // starts with the heading.
    EXPECT_EQ(dump.rfind("        - Message Contents:\r\n          Group\t Elem\t VR\t Size\t Data\r\n", 0), 0u);
    EXPECT_NE(dump.find("          0000\t 0000\t UL\t 4\t 56\r\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("          0000\t 0002\t UI\t 18\t 1.2.840.10008.1.1\r\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("          0000\t 0100\t US\t 2\t 30H\r\n"), std::string::npos) << dump;

    // The odd start values show that ToBuffer sets its outputs. For an unknown syntax code it
    // reports success with length 0, and it has to replace the pointer, or free would be handed
    // the address 1.
    unsigned char* buffer = reinterpret_cast<unsigned char*>(1);
    unsigned long length = 1;
    EXPECT_TRUE(command.ToBuffer(9, buffer, length));
    EXPECT_EQ(length, 0u);
    free(buffer);
    MCNetFieldArray empty;
    EXPECT_FALSE(empty.ToBuffer(0, buffer, length));
    // Empty input is accepted even with an unknown code and a null pointer, while four real bytes
    // under that code are refused.
    EXPECT_TRUE(empty.FillFromBuffer(9, nullptr, 0));
    EXPECT_FALSE(empty.FillFromBuffer(9, bytes.data(), 4));
}

TEST(MCNetFieldArray, ListOrderAndReplacement)
{
    MCNetFieldArray list;
    MCNetField name = Field(0x0010, 0x0010, "A");
    MCNetField other = Field(0x0010, 0x0010, "B");
    MCNetField uid = Field(0x0008, 0x0016, "1.2");
    list.Add(name);
    list.Add(other); // Add keeps duplicates, after the first
    // Added last but with the lowest tag, so it moves to index 0 and the two names shift to 1 and
    // 2.
    list.Add(uid);
    ASSERT_EQ(list.GetFieldCount(), 3u);
    EXPECT_EQ(list.GetField(0ul)->m_nGroup, 0x0008);
    EXPECT_STREQ(list.GetField(1ul)->ToString(), "A ");
    EXPECT_STREQ(list.GetField(2ul)->ToString(), "B ");
    MCNetField third = Field(0x0010, 0x0010, "CC");
    // Where a tag occurs twice, the first occurrence is replaced and the second stays: "A "
    // becomes "CC" while "B " remains at index 2.
    list.AddReplace(third);
    EXPECT_STREQ(list.GetField(1ul)->ToString(), "CC");
    EXPECT_EQ(list.GetFieldCount(), 3u);
    EXPECT_EQ(list.GetField(5ul), nullptr);

    // Element number 0000 marks a group length. Inserting these two brings the count to five, and
    // RemoveGroupLength must take away exactly them.
    MCNetField lengths[] = {Field(0x0008, 0x0000, std::string(4, '\0')), Field(0x0010, 0x0000, std::string(4, '\0'))};
    for (MCNetField& length : lengths)
        list.Insert(length);
    list.RemoveGroupLength();
    EXPECT_EQ(list.GetFieldCount(), 3u);
    EXPECT_NE(list.GetField(0x0008, 0x0016), nullptr);

    list.m_strHost = "127.0.0.1";
    list.m_nPort = 104;
    MCNetFieldArray copy(list);
    EXPECT_STREQ(copy.m_strHost, "127.0.0.1");
    EXPECT_EQ(copy.m_nPort, 104u);
    // Writing into the copy must not reach the source, which shows that a copy has value buffers
    // of its own.
    copy.GetField(0ul)->m_pData[0] = 'X';
    EXPECT_EQ(list.GetField(0ul)->m_pData[0], '1');
    // Three elements are written, with "CC" and then "B " under the same tag, so decoding leaves
    // two.
    const Bytes bytes = Encode(list, 1);
    EXPECT_TRUE(copy.FillFromBuffer(1, bytes.data(), static_cast<unsigned long>(bytes.size())));
    EXPECT_STREQ(copy.m_strHost, ""); // decoding starts from an empty list
    // Two elements with one tag in a stream: the second value stays.
    EXPECT_EQ(copy.GetFieldCount(), 2u);
    EXPECT_STREQ(copy.GetField(0x0010, 0x0010)->ToString(), "B ");

    // A move takes what a copy takes (the elements themselves, not copies of them) and leaves
    // the other list as Clear does; each list keeps its own character set, as copies do.
    list.m_strCharacterSet = "ISO_IR 192";
    // The address is taken before the move so that it can be compared afterwards; equal pointers
    // prove that the element itself was handed over. Reading from the moved-from lists further
    // down is intended, as their state is part of what is tested.
    MCNetField* const first = list.GetField(0ul);
    MCNetFieldArray moved(std::move(list));
    EXPECT_EQ(moved.GetField(0ul), first);
    EXPECT_EQ(moved.GetFieldCount(), 3u);
    EXPECT_STREQ(moved.m_strHost, "127.0.0.1");
    EXPECT_EQ(moved.m_nPort, 104u);
    EXPECT_STREQ(moved.m_strCharacterSet, "");
    EXPECT_EQ(list.GetFieldCount(), 0u);
    EXPECT_STREQ(list.m_strHost, "");
    EXPECT_STREQ(list.m_strCharacterSet, "ISO_IR 192");
    copy.m_strCharacterSet = "ISO_IR 100";
    copy = std::move(moved);
    EXPECT_EQ(copy.GetField(0ul), first);
    EXPECT_STREQ(copy.m_strCharacterSet, "ISO_IR 100");
    EXPECT_EQ(moved.GetFieldCount(), 0u);
}

Bytes Hex(std::initializer_list<int> values)
{
    Bytes bytes;
    for (int v : values)
        bytes.push_back(static_cast<unsigned char>(v));
    return bytes;
}

TEST(MCNetFieldArray, ImplicitUndefinedLengthSequenceReencodesToTheSameBytes)
{
    // (0008,1115) undefined { item undefined { (0020,000E) "1.2" NUL } }
    const Bytes stream = Hex({0x08, 0x00, 0x15, 0x11, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0xE0, 0xFF, 0xFF, 0xFF,
                              0xFF, 0x20, 0x00, 0x0E, 0x00, 0x04, 0x00, 0x00, 0x00, '1',  '.',  '2',  0x00, 0xFE, 0xFF,
                              0x0D, 0xE0, 0x00, 0x00, 0x00, 0x00, 0xFE, 0xFF, 0xDD, 0xE0, 0x00, 0x00, 0x00, 0x00});
    MCNetFieldArray list;
    ASSERT_TRUE(list.FillFromBuffer(0, stream.data(), static_cast<unsigned long>(stream.size())));
    const MCNetField* sequence = list.GetField(0x0008, 0x1115);
    ASSERT_NE(sequence, nullptr);
    // Implicit VR streams carry no VR letters, so the decoder has to supply "SQ" itself.
    EXPECT_STREQ(sequence->m_szVR, "SQ");
    EXPECT_EQ(sequence->m_nLongSize, MCNetField::UNDEFINED_LENGTH);
    ASSERT_EQ(sequence->m_vItems.size(), 1u);
    EXPECT_EQ(sequence->m_vItems[0].m_nLongSize, MCNetField::UNDEFINED_LENGTH);
    ASSERT_EQ(sequence->m_vItems[0].m_vItems.size(), 1u);
    EXPECT_EQ(Encode(list, 0), stream);

    // Big endian writes the same delimiters most significant byte first.
    const Bytes big = Encode(list, 2);
    const Bytes itemEnd = Hex({0xFF, 0xFE, 0xE0, 0x0D, 0, 0, 0, 0, 0xFF, 0xFE, 0xE0, 0xDD, 0, 0, 0, 0});
    // Guards the subtraction below, which would otherwise step before the beginning of a shorter
    // result.
    ASSERT_GE(big.size(), itemEnd.size());
    EXPECT_TRUE(std::equal(itemEnd.begin(), itemEnd.end(), big.end() - static_cast<long>(itemEnd.size())));
}

TEST(MCNetFieldArray, ExplicitLayoutsAndByteOrder)
{
    MCNetFieldArray list;
    // Given with element 0010 ahead of 0000 to show that the output is in tag order.
    MCNetField fields[] = {Field(0x0028, 0x0010, std::string("\x34\x12", 2)),
                           Field(0x0028, 0x0000, std::string("\x02\x01\x00\x00", 4)),
                           Field(0x0042, 0x0011, std::string("abc"))};
    for (MCNetField& field : fields)
        list.AddReplace(field);
    // The group length keeps its given value 0x102 although the rest of group 0028 takes 10 bytes;
    // it is not recomputed here, unlike the command group length. OB has the 12-byte header, and
    // "abc" is padded to four bytes.
    EXPECT_EQ(Encode(list, 1),
              Hex({0x28, 0,    0,    0,    'U', 'L',  4, 0,   2,   1, 0, 0, 0x28, 0, 0x10, 0,   'U', 'S', 2,
                   0,    0x34, 0x12, 0x42, 0,   0x11, 0, 'O', 'B', 0, 0, 4, 0,    0, 0,    'a', 'b', 'c', ' '}));
    // Tags, lengths and the US and UL values are reversed, but the OB bytes stay in their order
    // because they are not multi-byte numbers.
    EXPECT_EQ(Encode(list, 2),
              Hex({0, 0x28, 0,    0, 'U',  'L', 0,    4,   0,   0, 1, 2, 0, 0x28, 0, 0x10, 'U', 'S', 0,
                   2, 0x12, 0x34, 0, 0x42, 0,   0x11, 'O', 'B', 0, 0, 0, 0, 0,    4, 'a',  'b', 'c', ' '}));
    const Bytes big = Encode(list, 2);
    MCNetFieldArray back;
    ASSERT_TRUE(back.FillFromBuffer(2, big.data(), static_cast<unsigned long>(big.size())));
    EXPECT_EQ(back.GetField(0x0028, 0x0010)->ToULong(), 0x1234u);
    EXPECT_EQ(back.GetField(0x0028, 0x0000)->ToULong(), 0x102u);
    EXPECT_STREQ(back.GetField(0x0042, 0x0011)->ToString(), "abc ");

    // An OB inside an item keeps its long header under explicit VR.
    MCNetFieldArray nested;
    MCNetField sequence = Sequence(0x0008, 0x1115, {Item({Field(0x0042, 0x0011, "wxyz")}, 1, false)}, 1, false);
    nested.Add(sequence);
    const Bytes bytes = Encode(nested, 1);
    const Bytes inner = Hex({0x42, 0, 0x11, 0, 'O', 'B', 0, 0, 4, 0, 0, 0, 'w', 'x', 'y', 'z'});
    // Defined-length items and sequences have no closing delimiters, so the OB element is the last
    // thing in the stream and can be compared from the end.
    EXPECT_TRUE(std::equal(inner.begin(), inner.end(), bytes.end() - static_cast<long>(inner.size())));
    MCNetFieldArray again;
    ASSERT_TRUE(again.FillFromBuffer(1, bytes.data(), static_cast<unsigned long>(bytes.size())));
    ExpectSameList(nested, again);
}

TEST(MCNetFieldArray, SequenceSpecialForms)
{
    // A defined-length sequence of 8 bytes holding only a delimiter is empty.
    const Bytes empty = Hex({0x08, 0x00, 0x15, 0x11, 'S', 'Q', 0, 0, 8, 0, 0, 0, 0xFE, 0xFF, 0xDD, 0xE0, 0, 0, 0, 0});
    MCNetFieldArray list;
    ASSERT_TRUE(list.FillFromBuffer(1, empty.data(), static_cast<unsigned long>(empty.size())));
    // The stated length was 8, the size of the delimiter alone. After decoding it is 0, so the
    // delimiter is not counted as content.
    EXPECT_EQ(list.GetField(0x0008, 0x1115)->m_nLongSize, 0u);
    EXPECT_TRUE(list.GetField(0x0008, 0x1115)->m_vItems.empty());

    // A UN element of undefined length inside an item holds implicit-VR items even under
    // explicit VR.
    const Bytes un = Hex(
        {0x08, 0x00, 0x15, 0x11, 'S',  'Q',  0,    0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0xE0, 0xFF, 0xFF, 0xFF,
         0xFF, 0x09, 0x00, 0x10, 0x10, 'U',  'N',  0, 0,    0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0xE0, 0x0C, 0,
         0,    0,    0x10, 0x00, 0x10, 0x00, 4,    0, 0,    0,    'A',  '^',  'B',  ' ',  0xFE, 0xFF, 0xDD, 0xE0, 0,
         0,    0,    0,    0xFE, 0xFF, 0x0D, 0xE0, 0, 0,    0,    0,    0xFE, 0xFF, 0xDD, 0xE0, 0,    0,    0,    0});
    ASSERT_TRUE(list.FillFromBuffer(1, un.data(), static_cast<unsigned long>(un.size())));
    // Using at() turns a missing item into an exception that fails the test, where operator[]
    // would read out of bounds. The reference points into the list, so it holds only until the
    // list is filled again.
    const MCNetField& inner = list.GetField(0x0008, 0x1115)->m_vItems.at(0).m_vItems.at(0);
    EXPECT_STREQ(inner.m_szVR, "UN");
    ASSERT_EQ(inner.m_vItems.size(), 1u);
    ASSERT_EQ(inner.m_vItems[0].m_vItems.size(), 1u);
    EXPECT_STREQ(inner.m_vItems[0].m_vItems[0].ToString(), "A^B ");
    // The encoder has to switch to implicit VR inside the UN element as well, or these bytes would
    // differ.
    EXPECT_EQ(Encode(list, 1), un);
}

// Streams a peer might send that must be refused without reading past their end. Each is
// also tried cut short at every length, which must fail the same way.
TEST(MCNetFieldArray, RefusesMalformedStreams)
{
    struct Case
    {
        const char* name;
        unsigned char syntax;
        Bytes stream;
    };
    // The lengths are chosen to catch particular mistakes. 0xFFFFFFFE is one below the undefined
    // marker, and adding an 8-byte header to it in 32 bits wraps round to 6, which would pass a
    // careless bounds check. In the item that outgrows its sequence, the 8 bytes it claims do
    // exist in the stream, so the check has to use the end of the sequence and not the end of the
    // buffer.
    const Case cases[] = {
        {"value one byte short", 0, Hex({0x10, 0, 0x10, 0, 4, 0, 0, 0, 'A', 'B', 'C'})},
        {"huge implicit length", 0, Hex({0x10, 0, 0x10, 0, 0xFE, 0xFF, 0xFF, 0xFF, 'A', 'B'})},
        {"explicit long length past end", 1, Hex({0x42, 0, 0x11, 0, 'O', 'B', 0, 0, 0, 0, 0, 0x80, 1, 2})},
        {"tag only", 1, Hex({0x10, 0, 0x10})},
        {"sequence delimiter with a length", 1,
         Hex({0x08, 0, 0x15, 0x11, 'S', 'Q', 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xDD, 0xE0, 1, 0, 0, 0})},
        {"item delimiter with a length", 0, Hex({0x08, 0,    0x15, 0x11, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0xE0,
                                                 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x0D, 0xE0, 4,    0,    0,    0})},
        {"item longer than its sequence", 1,
         Hex({0x08, 0,    0x15, 0x11, 'S', 'Q', 0,    0, 8,    0, 0,   0,   0xFE, 0xFF,
              0x00, 0xE0, 8,    0,    0,   0,   0x20, 0, 0x0E, 0, 'U', 'I', 0,    0})},
        {"element longer than its item", 1,
         Hex({0x08, 0,  0x15, 0x11, 'S', 'Q',  0, 0,    18, 0,   0,   0, 0xFE, 0xFF, 0x00,
              0xE0, 10, 0,    0,    0,   0x20, 0, 0x0E, 0,  'U', 'I', 4, 0,    '1',  '.'})},
        {"no item tag in a sequence", 1,
         Hex({0x08, 0, 0x15, 0x11, 'S', 'Q', 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x10, 0, 0x10, 0, 0, 0, 0, 0})},
        {"undefined-length OB at the top without items", 1,
         Hex({0xE0, 0x7F, 0x10, 0, 'O', 'B', 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4})},
    };
    for (const Case& c : cases)
    {
        MCNetFieldArray list;
        EXPECT_FALSE(list.FillFromBuffer(c.syntax, c.stream.data(), static_cast<unsigned long>(c.stream.size())))
            << c.name;
        for (size_t cut = 1; cut < c.stream.size(); ++cut)
        {
            // A copy of exactly the cut length, so that the sanitizer sees any read beyond it.
            const Bytes part(c.stream.begin(), c.stream.begin() + static_cast<long>(cut));
            MCNetFieldArray partial;
            partial.FillFromBuffer(c.syntax, part.data(), static_cast<unsigned long>(part.size()));
        }
    }

    // A failed decode keeps the elements read before the fault.
    const Bytes stream = Hex({0x08, 0, 0x52, 0, 2, 0, 0, 0, 'S', 'T', 0x10, 0, 0x10, 0, 4, 0, 0, 0, 'A', 'B', 'C'});
    MCNetFieldArray list;
    // The first element, 10 bytes with the value "ST", is complete; the second announces four
    // bytes and has three. Callers must therefore go by the return value, since a list that is not
    // empty does not mean success.
    EXPECT_FALSE(list.FillFromBuffer(0, stream.data(), static_cast<unsigned long>(stream.size())));
    ASSERT_EQ(list.GetFieldCount(), 1u);
    EXPECT_STREQ(list.GetField(0ul)->ToString(), "ST");

    // Sequences nested deeper than any real data set are refused rather than recursed into.
    Bytes deep;
    // Each level adds 16 bytes, a sequence header and an item header, both of undefined length, so
    // 200 levels make a stream of just 3200 bytes.
    for (int level = 0; level < 200; ++level)
        for (int b : {0x08, 0x00, 0x15, 0x11, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0xE0, 0xFF, 0xFF, 0xFF, 0xFF})
            deep.push_back(static_cast<unsigned char>(b));
    EXPECT_FALSE(list.FillFromBuffer(0, deep.data(), static_cast<unsigned long>(deep.size())));
}
} // namespace
