/*
 * Checks how a CTagData value behaves when it is padded, moved between its 16-bit and 32-bit
 * length fields, copied, appended to and replaced. The parameterized suite gives one value to one
 * Validate call per case and compares the bytes and both lengths. The plain tests cover lengths
 * without bytes, the 0xFFFF limit and sizes from 1 to 200 bytes. Block supplies the buffers handed
 * to Set, and Bytes reads the result back for comparison.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>

#include "dicom/CTagData.h"

namespace
{
// An empty string still gets one byte, because malloc(0) may return null. The tests do not free
// the block after handing it to Set.
unsigned char* Block(const std::string& bytes)
{
    auto* p = static_cast<unsigned char*>(std::malloc(bytes.size() ? bytes.size() : 1));
    std::memcpy(p, bytes.data(), bytes.size());
    return p;
}

// The explicit size keeps NUL bytes, so a NUL pad counts in comparisons. Null data also reads as
// "", so tests that must tell absent from empty check GetData themselves.
std::string Bytes(const CTagData& data)
{
    return data.GetData() ? std::string(reinterpret_cast<const char*>(data.GetData()), data.GetDataSize()) : "";
}

struct PadCase
{
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*check)(CTagData&);
    std::string value;
    // Picks the length field that Set fills: "ABC" goes in as Set(3, 0, block) when true and as
    // Set(0, 3, block) when false.
    bool bShort;
    std::string expected;
    // Expected fields after the check; in each case exactly one of the two is non-zero.
    unsigned short nShort;
    unsigned int nLong;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name instead of
// the raw bytes of the struct.
void PrintTo(const PadCase& c, std::ostream* os)
{
    *os << c.name;
}

class PadTest : public ::testing::TestWithParam<PadCase>
{
};

// Both length fields are compared, so a length left in the wrong field fails even when the bytes
// are right.
TEST_P(PadTest, BringsValueToItsLength)
{
    const PadCase& c = GetParam();
    CTagData data;
    const auto nSize = static_cast<unsigned int>(c.value.size());
    data.Set(c.bShort ? static_cast<unsigned short>(nSize) : 0, c.bShort ? 0 : nSize, Block(c.value));
    c.check(data);
    EXPECT_EQ(Bytes(data), c.expected);
    EXPECT_EQ(data.GetShortSize(), c.nShort);
    EXPECT_EQ(data.GetLongSize(), c.nLong);
}

using namespace std::string_literals;
// The s suffix keeps the trailing NUL: "abc\0"s has four characters, while a plain literal would
// end at the NUL. The OB, OW and UN cases start in the short field and must end in the long one:
// "abcde" goes from 5 short to 6 long. Dates are filled with blanks to eight bytes, and longer
// ones get one blank only when odd: "202" grows to 8, eleven bytes grow to 12, and 16 or 18 stay.
INSTANTIATE_TEST_SUITE_P(
    Checks, PadTest,
    ::testing::Values(
        PadCase{"CSPadsWithSpace", [](CTagData& d) { d.ValidateCSTag(' '); }, "ABC", true, "ABC ", 4, 0},
        PadCase{"EvenUnchanged", [](CTagData& d) { d.ValidateLOTag(' '); }, "ABCD", true, "ABCD", 4, 0},
        PadCase{"LongFieldPadded", [](CTagData& d) { d.ValidateUTTag(' '); }, "ABC", false, "ABC ", 0, 4},
        PadCase{"UIPadsWithNul", [](CTagData& d) { d.ValidateUITag('\0'); }, "1.2.840.10008", true, "1.2.840.10008\0"s,
                14, 0},
        PadCase{"ASAlwaysSpace", [](CTagData& d) { d.ValidateASTag(); }, "12Y", true, "12Y ", 4, 0},
        PadCase{"ATAlwaysNul", [](CTagData& d) { d.ValidateATTag(); }, "abc", true, "abc\0"s, 4, 0},
        PadCase{"OBMovesAndPads", [](CTagData& d) { d.ValidateOBTag('\0'); }, "abcde", true, "abcde\0"s, 0, 6},
        PadCase{"OWMovesAndPads", [](CTagData& d) { d.ValidateOWTag('\0'); }, "abc", true, "abc\0"s, 0, 4},
        PadCase{"UNMovesOnly", [](CTagData& d) { d.ValidateUNTag(); }, "abc", true, "abc", 0, 3},
        PadCase{"UNWithPadding", [](CTagData& d) { d.ValidateUNTag('x'); }, "abc", true, "abcx", 0, 4},
        PadCase{"ShortDateToEight", [](CTagData& d) { d.ValidateDATag(); }, "202", true, "202     ", 8, 0},
        PadCase{"SevenByteDate", [](CTagData& d) { d.ValidateDATag(); }, "2020010", true, "2020010 ", 8, 0},
        PadCase{"DottedDate", [](CTagData& d) { d.ValidateDATag(); }, "2020.01.0", true, "2020.01.0 ", 10, 0},
        PadCase{"DateRangeKeepsAllBytes", [](CTagData& d) { d.ValidateDATag(); }, "20200101-20201231-", true,
                "20200101-20201231-", 18, 0},
        PadCase{"EvenDateRangeUnchanged", [](CTagData& d) { d.ValidateDATag(); }, "20200101-2020123", true,
                "20200101-2020123", 16, 0},
        PadCase{"LongOddDateList", [](CTagData& d) { d.ValidateDATag(); }, "20200101\\2020123", true,
                "20200101\\2020123", 16, 0},
        PadCase{"ElevenByteDate", [](CTagData& d) { d.ValidateDATag(); }, "20200101-20", true, "20200101-20 ", 12, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CTagData, BinaryNumbersAndUndefinedLengthsStayAlone)
{
    CTagData data;
    // 0xFFFFFFFF marks an undefined length and is no byte count. It is odd, so padding it like a
    // number would wrap it to 0.
    data.Set(0, 0xFFFFFFFF, nullptr);
    data.ValidateOBTag('\0');
    EXPECT_EQ(data.GetLongSize(), 0xFFFFFFFFu);
    EXPECT_EQ(data.GetData(), nullptr);

    CTagData sequence;
    // The length changes fields even without bytes: 10 short and 0 long become 0 short and 10
    // long.
    sequence.Set(10, 0, nullptr);
    sequence.ValidateSQTag();
    EXPECT_EQ(sequence.GetShortSize(), 0);
    EXPECT_EQ(sequence.GetLongSize(), 10u);
    EXPECT_EQ(sequence.GetData(), nullptr);

    // A length without bytes is never padded (nothing to grow).
    CTagData noBytes;
    noBytes.Set(3, 0, nullptr);
    noBytes.ValidateCSTag(' ');
    // The size stays 3 although there is no buffer, so a non-zero GetDataSize does not prove that
    // GetData is non-null.
    EXPECT_EQ(noBytes.GetDataSize(), 3u);
    EXPECT_EQ(noBytes.GetData(), nullptr);
}

TEST(CTagData, FullShortLengthMovesToLongFieldWhenPadded)
{
    CTagData data;
    // 0xFFFF is odd and the largest 16-bit length. One pad byte makes 0x10000, which would be cut
    // to 0 in the short field.
    data.Set(0xFFFF, 0, Block(std::string(0xFFFF, 'a')));
    data.ValidateLTTag(' ');
    EXPECT_EQ(data.GetShortSize(), 0);
    EXPECT_EQ(data.GetLongSize(), 0x10000u);
    EXPECT_EQ(data.GetData()[0xFFFF], ' ');
}

TEST(CTagData, CopyAndAppend)
{
    CTagData source;
    source.Set(0, 6, Block("abcdef"));
    CTagData copy;
    copy = source;
    EXPECT_EQ(Bytes(copy), "abcdef");
    // Different pointers show that the copy holds its own bytes, so the append below cannot reach
    // the source.
    EXPECT_NE(copy.GetData(), source.GetData());

    ASSERT_TRUE(copy.InsertAdditionalData(reinterpret_cast<const unsigned char*>("ghij"), 4));
    EXPECT_EQ(Bytes(copy), "abcdefghij");
    EXPECT_EQ(copy.GetLongSize(), 10u);
    // A null source and a zero length are both refused, and the length stays at 10.
    EXPECT_FALSE(copy.InsertAdditionalData(nullptr, 4));
    EXPECT_FALSE(copy.InsertAdditionalData(reinterpret_cast<const unsigned char*>("x"), 0));
    EXPECT_EQ(copy.GetLongSize(), 10u);

    // A value in the 16-bit field is appended to, not overwritten.
    CTagData shortForm;
    shortForm.Set(2, 0, Block("ab"));
    ASSERT_TRUE(shortForm.InsertAdditionalData(reinterpret_cast<const unsigned char*>("cd"), 2));
    EXPECT_EQ(Bytes(shortForm), "abcd");

    CTagData undefined;
    undefined.Set(0, 0xFFFFFFFF, nullptr);
    CTagData undefinedCopy;
    undefinedCopy = undefined;
    EXPECT_EQ(undefinedCopy.GetLongSize(), 0xFFFFFFFFu);
    EXPECT_EQ(undefinedCopy.GetData(), nullptr);
    // Nothing can be appended to an undefined length: 0xFFFFFFFF + 2 would wrap to 1.
    EXPECT_FALSE(undefinedCopy.InsertAdditionalData(reinterpret_cast<const unsigned char*>("ab"), 2));
}

TEST(CTagData, UpdateOnlyWithTheSameSize)
{
    CTagData data;
    data.Set(4, 0, Block("abcd"));
    // Three bytes against a held four, and then a null source, must both leave the value as it
    // was.
    data.Update("wxyz", 3);
    data.Update(nullptr, 4);
    EXPECT_EQ(Bytes(data), "abcd");
    data.Update("wxyz", 4);
    EXPECT_EQ(Bytes(data), "wxyz");
}
// Short values are held inside the object: every change of size and owner keeps the bytes,
// on both sides of the size that fits inside.
TEST(CTagData, ValuesOfEverySizeSurviveGrowthCopyAndReplacement)
{
    // The odd sizes also take the padding path below; 31, 32 and 33 differ by one byte each, to
    // catch an off-by-one at a storage limit.
    for (unsigned int nSize : {1u, 2u, 15u, 31u, 32u, 33u, 63u, 200u})
    {
        SCOPED_TRACE(nSize);
        std::string value;
        for (unsigned int i = 0; i < nSize; i++)
            value += static_cast<char>('a' + i % 26);
        CTagData data;
        // Allocate records the length and returns room that the caller fills, so the pointer is
        // asserted before the memcpy.
        unsigned char* p = data.Allocate(static_cast<unsigned short>(nSize), 0);
        ASSERT_NE(p, nullptr);
        std::memcpy(p, value.data(), nSize);
        EXPECT_EQ(data.GetShortSize(), nSize);
        EXPECT_EQ(Bytes(data), value);

        CTagData copy;
        copy = data;
        // This must hold for values kept inside the object too: a copied pointer would lead into
        // the other object's storage.
        EXPECT_NE(copy.GetData(), data.GetData());
        EXPECT_EQ(Bytes(copy), value);
        // Self-assignment would lose the value if the old bytes were released before being copied.
        copy = copy;
        EXPECT_EQ(Bytes(copy), value);

        // Padding an odd value and appending to it may move it out of the object.
        copy.ValidateLOTag(' ');
        // 15 bytes become 16, while 2 bytes stay 2.
        const std::string padded = nSize % 2 ? value + " " : value;
        EXPECT_EQ(Bytes(copy), padded);
        ASSERT_TRUE(copy.InsertAdditionalData(reinterpret_cast<const unsigned char*>("0123456789"), 10));
        EXPECT_EQ(Bytes(copy), padded + "0123456789");
        // Appending leaves the length in the 32-bit field although the value began in the short
        // one: size 1 is padded to 2 and ends as 12.
        EXPECT_EQ(copy.GetLongSize(), padded.size() + 10);

        // A block of the caller replaces a value held inside, and the other way round.
        data.Set(3, 0, Block("xyz"));
        EXPECT_EQ(Bytes(data), "xyz");
        std::memcpy(data.Allocate(0, 4), "wxyz", 4);
        EXPECT_EQ(data.GetLongSize(), 4u);
        EXPECT_EQ(Bytes(data), "wxyz");
        data.Clear();
        EXPECT_EQ(data.GetData(), nullptr);
        EXPECT_EQ(data.GetDataSize(), 0u);
    }

    // No room is made for an empty or undefined value.
    CTagData none;
    EXPECT_EQ(none.Allocate(0, 0), nullptr);
    // The undefined length is not recorded either, since the size stays 0; the tests above use Set
    // to store that marker.
    EXPECT_EQ(none.Allocate(0, 0xFFFFFFFF), nullptr);
    EXPECT_EQ(none.GetDataSize(), 0u);
}
} // namespace
