/*
 * Pins down how CDicomVR settles on a value representation and what it answers about it. A table
 * of raw values runs through FindPossibleVR and GetVR to fix the guess for each; further tests fix
 * that a declared VR beats a guess, that a first guess sticks, and how codes are classed. Each
 * test builds its own CDicomVR, because an object remembers both its declared and its guessed VR.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "dicom/CDicomVR.h"

namespace
{
// One value and the VR expected for it. The name becomes part of the test's name, so it must be
// unique and hold only characters googletest accepts there.
struct GuessCase
{
    const char* name;
    std::vector<unsigned char> value;
    bool bLongLength;
    const char* expected;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// GuessCase; failures then show the name instead of the value's bytes.
void PrintTo(const GuessCase& c, std::ostream* os)
{
    *os << c.name;
}

// The terminator is left out, so Text("12") is exactly 2 bytes; the guess depends on the length.
std::vector<unsigned char> Text(const std::string& text)
{
    return {text.begin(), text.end()};
}

class GuessTest : public ::testing::TestWithParam<GuessCase>
{
};

TEST_P(GuessTest, GuessesFromValueBytes)
{
    const GuessCase& c = GetParam();
    CDicomVR clVR;
    ASSERT_TRUE(clVR.FindPossibleVR(c.value.data(), static_cast<unsigned int>(c.value.size()), c.bLongLength));
    EXPECT_EQ(std::string(clVR.GetVR()), c.expected);
}

// Neighbouring cases mark where a guess flips. Binary integers are little-endian and the top bit
// decides the sign: FF FF gives SS, 01 00 gives US. Eight digits are DA only as a real date in
// range, so 20200229 passes while 20210230 falls back to CS. Sixteen capitals are CS, seventeen
// LO. "\\" is one backslash, the DICOM value separator: 12.5\13.5 is DS, but 12\13 is CS. With the
// long length flag the choice here is between OB for binary and UT for text.
INSTANTIATE_TEST_SUITE_P(
    Values, GuessTest,
    ::testing::Values(
        GuessCase{"Empty", {}, false, "CS"}, GuessCase{"SignedShort", {0xFF, 0xFF}, false, "SS"},
        GuessCase{"UnsignedShort", {0x01, 0x00}, false, "US"}, GuessCase{"TwoDigits", Text("12"), false, "IS"},
        GuessCase{"TwoLetters", Text("AB"), false, "CS"},
        GuessCase{"DoubleWithZero", {0, 1, 2, 3, 4, 5, 6, 7}, false, "FD"},
        GuessCase{"FirstDate", Text("19000101"), false, "DA"}, GuessCase{"LastDate", Text("20991207"), false, "DA"},
        GuessCase{"DateBefore1900", Text("18991231"), false, "CS"}, GuessCase{"Month13", Text("20201301"), false, "CS"},
        GuessCase{"DayPastMonthEnd", Text("20210230"), false, "CS"},
        GuessCase{"LeapDay", Text("20200229"), false, "DA"},
        GuessCase{"DigitsWithSpace", Text("1234 678"), false, "IS"},
        GuessCase{"EightCharTime", Text("12:30:45"), false, "CS"}, GuessCase{"Age", Text("012Y"), false, "AS"},
        GuessCase{"FourDigits", Text("0123"), false, "IS"}, GuessCase{"NotAnAge", Text("012X"), false, "CS"},
        GuessCase{"NegativeLong", {0x00, 0x00, 0x00, 0x80}, false, "SL"},
        GuessCase{"PositiveLong", {0x01, 0x00, 0x00, 0x00}, false, "UL"},
        GuessCase{"SixDigitTime", Text("123456"), false, "TM"}, GuessCase{"HourTooLarge", Text("250000"), false, "IS"},
        GuessCase{"TimeWithFraction", Text("12:30:45.1"), false, "TM"},
        GuessCase{"ShortTime", Text("1:30:45"), false, "SH"}, GuessCase{"PersonName", Text("A^B"), false, "PN"},
        GuessCase{"Uid", Text("1.2.840.10008"), false, "UI"}, GuessCase{"Exponent", Text("1.5E3"), false, "DS"},
        GuessCase{"TwoDecimals", Text("12.5\\13.5"), false, "DS"},
        GuessCase{"TwoIntegers", Text("12\\13"), false, "CS"}, GuessCase{"Negative", Text("-12"), false, "IS"},
        GuessCase{"SeventeenLetters", Text("ABCDEFGHIJKLMNOPQ"), false, "LO"},
        GuessCase{"SixteenLetters", Text("ABCDEFGHIJKLMNOP"), false, "CS"},
        GuessCase{"DateTime", Text("2020.01.02"), false, "DT"}, GuessCase{"Spaces", Text("   "), false, "CS"},
        GuessCase{"Short", std::vector<unsigned char>(1000, 'a'), false, "ST"},
        GuessCase{"Long", std::vector<unsigned char>(5000, 'a'), false, "LT"},
        GuessCase{"Huge", std::vector<unsigned char>(20000, 'a'), false, "CS"},
        GuessCase{"LongLengthBinary", {'a', 0x00, 'b', 'c'}, true, "OB"},
        GuessCase{"LongLengthText", Text("abcd"), true, "UT"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CDicomVR, UndefinedLengthIsASequence)
{
    CDicomVR clVR;
    // 0xFFFFFFFF is DICOM's mark for an undefined length, not a byte count, so the null value must
    // not be read.
    clVR.FindPossibleVR(nullptr, 0xFFFFFFFF, true);
    EXPECT_EQ(std::string(clVR.GetVR()), "SQ");
}

TEST(CDicomVR, DeclaredVRWinsAndAGuessIsKept)
{
    const unsigned char binary[2] = {0xFF, 0xFF};
    const unsigned char digits[2] = {'1', '2'};
    CDicomVR clDeclared;
    clDeclared.SetVR("us");
    // Left to a guess these digits would be IS; the declared VR, upper-cased by SetVR, wins.
    EXPECT_EQ(std::string(clDeclared.GetPossibleVR(digits, 2, false)), "US");

    CDicomVR clGuessed;
    EXPECT_EQ(std::string(clGuessed.GetPossibleVR(binary, 2, false)), "SS");
    // The guess from the first call is kept, so the digits are not looked at afresh, and it does
    // not turn into a declared VR.
    EXPECT_EQ(std::string(clGuessed.GetPossibleVR(digits, 2, false)), "SS");
    EXPECT_TRUE(std::string(clGuessed.GetDeclaredVR()).empty());
}

TEST(CDicomVR, IntegerValueOnlyForIntegerOrMissingVR)
{
    // Little-endian, so the first 4, 2 or 1 bytes all read as -2 when sign-extended. A length of 3
    // is no integer size and gives 0.
    const unsigned char value[4] = {0xFE, 0xFF, 0xFF, 0xFF};
    CDicomVR clVR;
    EXPECT_EQ(clVR.GetIntegerValue(value, 4), -2);
    EXPECT_EQ(clVR.GetIntegerValue(value, 2), -2);
    EXPECT_EQ(clVR.GetIntegerValue(value, 1), -2);
    EXPECT_EQ(clVR.GetIntegerValue(value, 3), 0);
    clVR.SetVR("UL");
    // UL is read as signed too: these bits give -2, not 4294967294.
    EXPECT_EQ(clVR.GetIntegerValue(value, 4), -2);
    clVR.SetVR("FL");
    EXPECT_EQ(clVR.GetIntegerValue(value, 4), 0);
}

TEST(CDicomVR, KnownCodes)
{
    for (const char* code : {"AE", "SV", "UV", "OV", "OL", "OD", "UR", "UC", "SQ"})
        EXPECT_TRUE(CDicomVR::IsValidVR(code)) << code;
    // The static check is case-sensitive, unlike SetVR and IsEqual below, which accept "ov" and
    // "Ov".
    for (const char* code : {"ae", "", "XX", "O"})
        EXPECT_FALSE(CDicomVR::IsValidVR(code)) << code;
    CDicomVR clVR;
    clVR.SetVR("ov");
    EXPECT_TRUE(clVR.IsValidVR());
    EXPECT_TRUE(clVR.IsEqual("Ov"));
}

// In explicit VR encoding these codes carry a 4-byte length after two reserved bytes, the others a
// 2-byte one. A missing VR counts as long, and lower case is not matched.
TEST(CDicomVR, LongLengthVRs)
{
    for (const char* code : {"", "OB", "OD", "OF", "OL", "OV", "OW", "SQ", "SV", "UC", "UN", "UR", "UT", "UV"})
        EXPECT_TRUE(CDicomVR::IsLongLengthVR(code)) << code;
    for (const char* code : {"AE", "LT", "ST", "US", "UL", "FD", "AT", "ob"})
        EXPECT_FALSE(CDicomVR::IsLongLengthVR(code)) << code;
}

// Expected answers of the class tests for one declared VR. The table fills the flags by position,
// so their order here must match its columns.
struct ClassCase
{
    const char* vr;
    bool bText, bBinary, bNumber, bInteger, bSigned, bDecimal;
};

TEST(CDicomVR, ClassTestsOnDeclaredVRAndText)
{
    // Unknown and empty codes count as text. DS and IS are numbers held as text, so they are
    // neither integer nor decimal; decimal is kept for the binary floats FL, OF and FD. SQ, AT and
    // the last five codes belong to none of the classes.
    const ClassCase cases[] = {
        {"AE", true, false, false, false, false, false},  {"DS", true, false, true, false, false, false},
        {"IS", true, false, true, false, false, false},   {"UN", true, false, false, false, false, false},
        {"XY", true, false, false, false, false, false},  {"", true, false, false, false, false, false},
        {"US", false, false, true, true, false, false},   {"SS", false, false, true, true, true, false},
        {"SL", false, false, true, true, true, false},    {"UL", false, false, true, true, false, false},
        {"FL", false, false, true, false, false, true},   {"OF", false, false, true, false, false, true},
        {"FD", false, false, true, false, false, true},   {"OB", false, true, false, false, false, false},
        {"OW", false, true, false, false, false, false},  {"SQ", false, false, false, false, false, false},
        {"AT", false, false, false, false, false, false}, {"OD", false, false, false, false, false, false},
        {"OL", false, false, false, false, false, false}, {"OV", false, false, false, false, false, false},
        {"SV", false, false, false, false, false, false}, {"UV", false, false, false, false, false, false},
    };
    for (const ClassCase& c : cases)
    {
        CDicomVR clVR;
        clVR.SetVR(c.vr);
        EXPECT_EQ(clVR.IsAlphaNumeric(), c.bText) << c.vr;
        EXPECT_EQ(CDicomVR::IsAlphaNumeric(c.vr), c.bText) << c.vr;
        EXPECT_EQ(clVR.IsBinary(), c.bBinary) << c.vr;
        EXPECT_EQ(clVR.IsNumber(), c.bNumber) << c.vr;
        EXPECT_EQ(clVR.IsIntegerNumber(), c.bInteger) << c.vr;
        EXPECT_EQ(clVR.IsSignedNumber(), c.bSigned) << c.vr;
        EXPECT_EQ(clVR.IsDecimalNumber(), c.bDecimal) << c.vr;
    }
    // The statics upper-case their text; the possible VR never answers the members.
    EXPECT_TRUE(CDicomVR::IsDateTag("da"));
    EXPECT_TRUE(CDicomVR::IsSequence("sq"));
    CDicomVR clGuessed;
    // With nothing declared, GetVR falls back on the possible VR, upper-cased, while the member
    // class test still says no.
    clGuessed.SetPossibleVR("pn");
    EXPECT_EQ(std::string(clGuessed.GetVR()), "PN");
    EXPECT_FALSE(clGuessed.IsPersonNameTag());
}
} // namespace
