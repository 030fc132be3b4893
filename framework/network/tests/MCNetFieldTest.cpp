/*
 * Unit tests for the element class of the network layer, checked one field at a time and without
 * any socket or file. They build fields with AddField, AttachData and InsertSQField, then compare
 * lengths, bytes, encoded sizes and converted values through the public members. Nested sequences
 * are used to show that lengths add up through the levels and that copies share no storage. The
 * tests keep no common state, so they can run in any order.
 */
#include "network/MCNetField.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
// Only casts the literal, so the length has to be passed separately. That is what lets values such
// as "\x30\x00" carry NUL bytes.
const unsigned char* Bytes(const char* text)
{
    return reinterpret_cast<const unsigned char*>(text);
}
} // namespace

TEST(MCNetField, DictionaryGivesVRAndDescriptionByTag)
{
    struct Case
    {
        unsigned short group, element;
        const char* vr;
        const char* description;
    };
    const Case cases[] = {
        {0x0000, 0x0100, "US", "Command Field"},
        {0x0000, 0x1030, "AE", "Move Originator Application Entity Title"},
        {0x0010, 0x0010, "PN", "Patient's Name"},
        {0x0009, 0x0000, "UL", ""}, // a private group length
        {0x0009, 0x0010, "", ""},
        {0x6002, 0x3000, "OB", "Overlay Data"}, // overlay groups fold onto 6000
        {0x5002, 0x0005, "", ""},               // curve groups do not
        {0x5410, 0x0100, "SQ", "Waveform Sequence"},
        {0x0028, 0x0400, "LO", "Transform Label"}, // the first of two rows wins
        {0x0028, 0x0106, "US", "Smallest Image Pixel Value"},
        {0x0018, 0x9445, "UN", "No Name"},
        {0x0008, 0x0119, "UC", "Long Code Value"},
        {0x0008, 0x0120, "UR", "URN Code Value"},
        {0xFFFE, 0xE000, "", ""},
        {0xFFFF, 0xFFFF, "OB", "Unparsed Data"},
    };
    for (const Case& c : cases)
    {
        const MCNetField field(c.group, c.element);
        EXPECT_STREQ(field.GetVR(), c.vr) << std::hex << c.group << "," << c.element;
        EXPECT_STREQ(field.GetDescription(), c.description) << std::hex << c.group << "," << c.element;
    }
    // These counts and end rows pin the table layout: adding a row to the network dictionary means
    // changing the 46 here.
    EXPECT_EQ(GetNetDictElemCount(), 46u);
    EXPECT_EQ(DictElems[0].nGroup, 0x0002);
    EXPECT_EQ(DictElems[0].nElement, 0x0000);
    EXPECT_STREQ(DictElems[GetDictElemCount() - 1].szName, "Unparsed Data");
}

TEST(MCNetField, AddFieldPadsOddValuesAndPicksTheSizeMember)
{
    struct Case
    {
        unsigned short group, element;
        const char* value;
        unsigned int size;
        unsigned short shortSize;
        unsigned int longSize;
        char lastByte;
    };
    // After padding, the length lands in one of the two size members and the other stays 0.
    // "HELLO" has 5 bytes, so the short size becomes 6, while the OB value "abc" gives a long size
    // of 4.
    const Case cases[] = {
        {0x0000, 0x0002, "1.2.840.10008.1.1", 17, 18, 0, '\0'}, // UIDs pad with NUL
        {0x0008, 0x1030, "HELLO", 5, 6, 0, ' '},
        {0x0000, 0x0100, "\x30\x00", 2, 2, 0, '\0'},
        {0x0009, 0x1001, "ABC", 3, 4, 0, ' '}, // unknown VR: short form
        {0x0042, 0x0011, "abc", 3, 0, 4, ' '}, // OB
    };
    for (const Case& c : cases)
    {
        MCNetField field;
        // The pad argument is a space in every case, so a NUL as last byte of an odd UID shows
        // that the VR overrides it.
        field.AddField(c.group, c.element, c.size, Bytes(c.value), ' ');
        EXPECT_EQ(field.m_nShortSize, c.shortSize) << c.value;
        EXPECT_EQ(field.m_nLongSize, c.longSize) << c.value;
        ASSERT_NE(field.m_pData, nullptr);
        EXPECT_EQ(std::memcmp(field.m_pData, c.value, c.size), 0);
        EXPECT_EQ(static_cast<char>(field.m_pData[field.GetDataSize() - 1]), c.lastByte) << c.value;
    }
    MCNetField undefined;
    // The undefined length is a marker, not a byte count: it must be stored unchanged and must not
    // lead to an allocation.
    undefined.AddField(0x0008, 0x1115, MCNetField::UNDEFINED_LENGTH, nullptr, ' ');
    EXPECT_EQ(undefined.m_nLongSize, MCNetField::UNDEFINED_LENGTH);
    EXPECT_EQ(undefined.m_pData, nullptr);
}

TEST(MCNetField, EncodedSizesFollowTheSyntax)
{
    MCNetField us;
    us.AddField(0x0000, 0x0110, 2, Bytes("\x01\x00"), 0);
    MCNetField ob;
    ob.AddField(0x0042, 0x0011, 4, Bytes("abcd"), 0);
    MCNetField sequence;
    sequence.AddField(0x0008, 0x1115, MCNetField::UNDEFINED_LENGTH, nullptr, ' ');
    // Both forms have an 8-byte header here: tag plus 4-byte length in syntax 0, tag plus VR and
    // 2-byte length in syntax 1. Two value bytes make 10.
    EXPECT_EQ(us.GetSize(0), 10u);
    EXPECT_EQ(us.GetSize(1), 10u);
    EXPECT_EQ(ob.GetSize(0), 12u);
    // OB in explicit form has a 12-byte header (tag, VR, two reserved bytes, 4-byte length), so 4
    // value bytes give 16 instead of 12.
    EXPECT_EQ(ob.GetSize(1), 16u);
    // An undefined length needs an 8-byte sequence delimiter after the header: 8 + 8 and 12 + 8.
    EXPECT_EQ(sequence.GetSize(0), 16u);
    EXPECT_EQ(sequence.GetSize(1), 20u);

    // Items added one by one give the sequence the defined length of all of them.
    MCNetField uid;
    uid.AddField(0x0020, 0x000E, 5, Bytes("1.2.3"), ' ');
    MCNetField item(0xFFFE, 0xE000);
    item.InsertSQField(1, &uid);
    // The 5-byte UID is padded to 6 and has an 8-byte header, which gives 14.
    EXPECT_EQ(item.m_nLongSize, 14u);
    MCNetField defined;
    defined.AddField(0x0008, 0x1115, 0, nullptr, ' ');
    defined.InsertSQField(1, &item);
    defined.InsertSQField(1, &item);
    EXPECT_EQ(defined.m_nLongSize, 2u * (8 + 14));
    EXPECT_EQ(defined.GetSize(1), 12u + 44);
    EXPECT_FALSE(defined.InsertSQField(1, nullptr));
}

TEST(MCNetField, NumbersAndTextReadBack)
{
    MCNetField field;
    field.AddField(0x0000, 0x0800, 2, Bytes("\x20\x00"), 0);
    EXPECT_EQ(field.ToULong(), 32u);
    field.AddField(0x0000, 0x0000, 4, Bytes("\x38\x00\x00\x00"), 0);
    EXPECT_EQ(field.ToULong(), 56u);
    unsigned char* three = static_cast<unsigned char*>(malloc(3));
    std::memcpy(three, "abc", 3);
    field.AttachData(three, 3);
    EXPECT_EQ(field.ToULong(), 0u); // only 2 and 4 bytes are numbers
    field.AddField(0x0010, 0x0010, 8, Bytes("DOE\0JOHN"), ' ');
    EXPECT_STREQ(field.ToString(), "DOE"); // text ends at the first NUL
    // The single Latin-1 byte 0xFC comes back as the two UTF-8 bytes C3 BC, so the text grows from
    // 4 to 5 bytes.
    field.AddField(0x0010, 0x0010, 4, Bytes("M\xfcll"), ' ');
    EXPECT_STREQ(field.ToString(), "M\xc3\xbcll"); // ISO_IR 100 by default
    EXPECT_STREQ(MCNetField().ToString(), "");
}

TEST(MCNetField, CopiesAreDeep)
{
    MCNetField name;
    name.AddField(0x0010, 0x0010, 4, Bytes("ABCD"), ' ');
    MCNetField item(0xFFFE, 0xE000);
    item.InsertSQField(0, &name);
    MCNetField sequence;
    sequence.AddField(0x0008, 0x1115, 0, nullptr, ' ');
    sequence.InsertSQField(0, &item);
    sequence.InsertSQField(0, &item);

    MCNetField copy(sequence);
    MCNetField assigned;
    assigned = sequence;
    // The source is changed only after both copies exist, once deep inside an item and once in the
    // item count, so sharing at either level would show up below.
    sequence.m_vItems[0].m_vItems[0].m_pData[0] = 'X';
    sequence.m_vItems.pop_back();
    for (const MCNetField* other : {&copy, &assigned})
    {
        ASSERT_EQ(other->m_vItems.size(), 2u);
        EXPECT_EQ(other->m_vItems[0].m_vItems[0].m_pData[0], 'A');
        EXPECT_NE(other->m_vItems[0].m_vItems[0].m_pData, sequence.m_vItems[0].m_vItems[0].m_pData);
        EXPECT_EQ(other->m_nLongSize, sequence.m_nLongSize);
    }

    unsigned char* owned = static_cast<unsigned char*>(malloc(4));
    std::memcpy(owned, "WXYZ", 4);
    MCNetField attached(0x0042, 0x0011);
    attached.AttachData(owned, 4);
    EXPECT_EQ(attached.m_nLongSize, 4u);
    // Detaching returns the very block that was attached and leaves the field empty. Ownership
    // goes back to the caller, which is why the test frees it.
    unsigned char* back = attached.DetachData();
    EXPECT_EQ(back, owned);
    EXPECT_EQ(attached.GetDataSize(), 0u);
    free(back);
}
