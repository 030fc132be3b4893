/*
 * Checks how values are turned into text and numbers and how typed changes are stored. A helper
 * builds elements with exact bytes, bypassing padding, and tables then compare the display text,
 * the compact number text, the parsers and the read-out by VR. Further tests cover a fixed-size
 * output buffer, the process locale, character set names and modification calls that are refused
 * when the VR does not fit.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "dicom/CDicomTag.h"

namespace
{
using namespace std::string_literals;

// Reads up to the first NUL, so NUL padding does not show in the compared text.
std::string Str(const CStringA& text)
{
    return std::string(static_cast<const char*>(text));
}

// An element with the given declared VR (empty for none) holding exactly these bytes.
CDicomTag Element(const char* szVR, const std::string& bytes, unsigned short nGroup = 0x0009,
                  unsigned short nElement = 0x1001)
{
    CDicomTag clTag;
    clTag.Create(nGroup, nElement, szVR, 0, static_cast<unsigned short>(bytes.size()), 0,
                 reinterpret_cast<const unsigned char*>(bytes.data()));
    // Create pads by VR; the cases here want the bytes as given.
    auto* pCopy = static_cast<unsigned char*>(std::malloc(bytes.size() + 1));
    // The block is one byte larger than the value, so an empty value still gets a real allocation.
    std::memcpy(pCopy, bytes.data(), bytes.size());
    // The element takes over the block, and the length is set to the unpadded count. This replaces
    // what Create stored.
    clTag.SetData(static_cast<unsigned short>(bytes.size()), 0, pCopy);
    return clTag;
}

// Uses the byte order of the machine, so the tables match stored values on a little-endian
// machine.
template <typename T> std::string Raw(std::initializer_list<T> values)
{
    std::string bytes;
    for (T value : values)
        bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
    return bytes;
}

struct DisplayCase
{
    const char* name;
    const char* vr;
    std::string bytes;
    const char* text;
    // Null means that the full-size text is the same as the short one.
    const char* fullText;
};

// Lets GoogleTest show the case name in messages instead of the raw bytes of the struct.
void PrintTo(const DisplayCase& c, std::ostream* os)
{
    *os << c.name;
}

class DisplayTest : public ::testing::TestWithParam<DisplayCase>
{
};

TEST_P(DisplayTest, ShowsValue)
{
    const DisplayCase& c = GetParam();
    const CDicomTag clTag = Element(c.vr, c.bytes);
    EXPECT_EQ(Str(clTag.DataToCString("ISO_IR 100")), c.text);
    EXPECT_EQ(Str(clTag.DataToCStringFullSize("ISO_IR 100")), c.fullText ? c.fullText : c.text);
}

// Long enough for the short display to give a placeholder, while the full-size display returns all
// 200 characters.
const std::string kLongText(200, 'a');

// Numbers are followed by a blank, and values are separated by a backslash, or by a slash for US.
// Without a VR the bytes decide: 01 00 is shown as the number 1, but "AB" as text.
INSTANTIATE_TEST_SUITE_P(
    Values, DisplayTest,
    ::testing::Values(DisplayCase{"US", "US", Raw<uint16_t>({512, 512}), "512 /512 ", nullptr},
                      DisplayCase{"SS", "SS", Raw<int16_t>({1, -2, 3}), "1 \\-2 \\3 ", nullptr},
                      DisplayCase{"UL", "UL", Raw<uint32_t>({7, 0xFFFFFFFF}), "7 \\-1 ", nullptr},
                      DisplayCase{"SL", "SL", Raw<int32_t>({-5}), "-5 ", nullptr},
                      DisplayCase{"FL", "FL", Raw<float>({1.5f, -2.0f}), "1.500000 \\-2.000000 ", nullptr},
                      DisplayCase{"FD", "FD", Raw<double>({0.25}), "0.250000 ", nullptr},
                      DisplayCase{"FDNan", "FD", Raw<double>({1.0, std::numeric_limits<double>::quiet_NaN()}),
                                  "1.000000 \\0.0", "1.000000 \\nan "},
                      DisplayCase{"SV", "SV", Raw<int64_t>({-3, 5000000000}), "-3 \\5000000000 ", nullptr},
                      DisplayCase{"UV", "UV", Raw<uint64_t>({18446744073709551615ULL}), "18446744073709551615 ",
                                  nullptr},
                      DisplayCase{"AT", "AT", Raw<uint16_t>({0x0010, 0x0010}), "0010, 0010", nullptr},
                      DisplayCase{"OB", "OB", "\x01\x02\x03\x04"s, "0", nullptr},
                      DisplayCase{"OL", "OL", Raw<uint32_t>({9}), "0", nullptr},
                      DisplayCase{"LongText", "LO", kLongText, "(Long Size Data)", kLongText.c_str()},
                      DisplayCase{"UIStopsAtNul", "UI", "1.2.3\0"s, "1.2.3", nullptr},
                      DisplayCase{"SpacePadKept", "CS", "AB "s, "AB ", nullptr},
                      DisplayCase{"NoVRBinary", "", "\x01\x00"s, "1", nullptr},
                      DisplayCase{"NoVRText", "", "AB"s, "AB", nullptr},
                      DisplayCase{"NoVREightBinary", "", "\x01\x00\x00\x00\x00\x00\x00\x00"s, "0", nullptr},
                      DisplayCase{"Empty", "US", "", "", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// Text to element and back for every VR; the private tag has no dictionary VR, so
// padding is a space for all.
TEST(CDicomTagValues, TextRoundTripForEveryVR)
{
    struct Case
    {
        const char* vr;
        const char* text;
        // Empty for VRs that the text constructor does not convert.
        const char* shown;
        double dNumber;
    };
    // The texts have even lengths, so no padding blank appears in the expected display. Binary
    // numbers do show a trailing blank, and floating-point ones six decimals.
    const Case cases[] = {
        {"AE", "STORESCP", "STORESCP", 0},
        {"AS", "012Y", "012Y", 0},
        {"CS", "ORIGINAL", "ORIGINAL", 0},
        {"DA", "20200101", "20200101", 0},
        {"DS", "-1.5", "-1.5", -1.5},
        {"DT", "2020010112", "2020010112", 0},
        {"IS", "42", "42", 42},
        {"LO", "Lo", "Lo", 0},
        {"LT", "Lt", "Lt", 0},
        {"PN", "Doe^Jo", "Doe^Jo", 0},
        {"SH", "Sh", "Sh", 0},
        {"ST", "St", "St", 0},
        {"TM", "123000", "123000", 0},
        {"UC", "Uc", "Uc", 0},
        {"UI", "1.23", "1.23", 0},
        {"UN", "Un", "Un", 0},
        {"UR", "http", "http", 0},
        {"UT", "Ut", "Ut", 0},
        {"US", "512", "512 ", 512},
        {"SS", "-2", "-2 ", -2},
        {"UL", "70000", "70000 ", 70000},
        {"SL", "-70000", "-70000 ", -70000},
        {"FL", "1.5", "1.500000 ", 1.5},
        {"OF", "2", "2.000000 ", 2},
        {"FD", "-0.25", "-0.250000 ", -0.25},
        {"AT", "1", "", 0},
        {"OB", "1", "", 0},
        {"OD", "1", "", 0},
        {"OL", "1", "", 0},
        {"OV", "1", "", 0},
        {"OW", "1", "", 0},
        {"SQ", "1", "", 0},
        {"SV", "1", "", 0},
        {"UV", "1", "", 0},
    };
    for (const Case& c : cases)
    {
        const CDicomTag clTag(0x0009, 0x1001, CStringA(c.vr), CStringA(c.text), CStringA("ISO_IR 100"));
        EXPECT_EQ(Str(clTag.DataToCString("ISO_IR 100")), c.shown) << c.vr;
        // Each VR is read by the method that fits it: binary decimals directly, decimal strings by
        // parsing, and the rest as integers. Reading DS "-1.5" as an integer would lose the
        // fraction.
        const double dRead = CDicomVR::IsDecimalNumber(c.vr)   ? clTag.GetDecimalValue()
                             : CDicomVR::IsDecimalString(c.vr) ? clTag.AsciiToDouble()
                                                               : clTag.GetIntegerValue();
        EXPECT_DOUBLE_EQ(dRead, c.dNumber) << c.vr;
    }
}

TEST(CDicomTagValues, GuessedBinaryVRsShowPlaceholders)
{
    CDicomTag clPixels = Element("", std::string(300, '\0'), 0x7FE0, 0x0010);
    clPixels.SetVR("");
    // A standard group's element the dictionary lacks: its VR is guessed from the bytes
    // (private data the dictionary lacks is UN instead).
    CDicomTag clOther = Element("", std::string(300, '\0'), 0x0070, 0x9999);
    // The helper put the length in the 16-bit field. It is moved to the 32-bit field before the VR
    // is guessed.
    clPixels.SetLongSize(300);
    clPixels.SetShortSize(0);
    clOther.SetLongSize(300);
    clOther.SetShortSize(0);
    // The guess is stored in the element, and the display below depends on it. The same 300 zero
    // bytes lead to different placeholders because the tags differ.
    clPixels.GetPossibleVR();
    clOther.GetPossibleVR();
    EXPECT_EQ(Str(clPixels.GetVR()), "OB");
    EXPECT_EQ(Str(clPixels.DataToCString("")), "(Frame Data)");
    EXPECT_EQ(Str(clOther.DataToCString("")), "(Sequence Data)");

    CDicomTag clSequence(0x0008, 0x1140);
    clSequence.SetData(0, 0xFFFFFFFF, nullptr);
    EXPECT_EQ(Str(clSequence.DataToCString("")), "(Sequence Data)");
    char szBuffer[8];
    ASSERT_TRUE(clSequence.GetTagData(szBuffer, sizeof szBuffer));
    // The buffer has 8 bytes and receives 6 characters, so the limit is the buffer size less 2.
    // The placeholder comes without its parentheses here.
    EXPECT_STREQ(szBuffer, "Sequen");
}

TEST(CDicomTagValues, NumberStrings)
{
    struct Case
    {
        const char* vr;
        std::string bytes;
        const char* expected;
    };
    // Decimal strings are shortened to at most two decimals without trailing zeros, so 1.005
    // becomes 1. FL and FD always show two decimals, as in 2.50. A trailing backslash adds no
    // empty value, and a text VR gives an empty result.
    const Case cases[] = {
        {"DS", "1.005\\2\\3.14159 ", "1\\2\\3.14"},
        {"IS", " 7\\8 ", "7\\8"},
        {"IS", "7\\", "7"},
        {"IS", "", ""},
        {"US", Raw<uint16_t>({1, 65535}), "65535"},
        {"SS", Raw<int16_t>({1, -2}), "-2"},
        {"FL", Raw<float>({1.256f}), "1.26"},
        {"FD", Raw<double>({2.5}), "2.50"},
        {"LO", "12", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Str(Element(c.vr, c.bytes).NumberStringToCSting()), c.expected) << c.vr << " " << c.bytes;
}

TEST(CDicomTagValues, ParsersOfText)
{
    struct Case
    {
        const char* text;
        int nInteger;
        unsigned int nUnsigned;
        double dDouble;
    };
    // Parsing ends at the first backslash, so "12\13" gives 12. Fractions are cut toward zero:
    // -3.9 becomes -3, which as an unsigned number is 4294967296 - 3 = 4294967293. Values too
    // large for an int stop at 2147483647, and text that is no number gives 0.
    const Case cases[] = {
        {"12\\13", 12, 12, 12.0},
        {"1.5", 1, 1, 1.5},
        {"-3.9", -3, 4294967293u, -3.9},
        {"2E2", 200, 200, 200.0},
        {"   ", 0, 0, 0.0},
        {"", 0, 0, 0.0},
        {" 42 ", 42, 42, 42.0},
        {"abc", 0, 0, 0.0},
        {"99999999999", 2147483647, 4294967295u, 99999999999.0},
        {"1e300", 2147483647, static_cast<unsigned int>(INT64_MAX), 1e300},
    };
    for (const Case& c : cases)
    {
        // The parsers take a writable pointer, so each one gets a fresh copy of the text.
        std::string text = c.text;
        EXPECT_EQ(CDicomTag::AsciiToInteger(text.data()), c.nInteger) << c.text;
        text = c.text;
        EXPECT_EQ(CDicomTag::AsciiToUInteger(text.data()), c.nUnsigned) << c.text;
        text = c.text;
        EXPECT_DOUBLE_EQ(CDicomTag::AsciiToDouble(text.data()), c.dDouble) << c.text;
    }
    EXPECT_EQ(CDicomTag::AsciiToInteger(static_cast<char*>(nullptr)), 0);
}

TEST(CDicomTagValues, NumberReadOut)
{
    EXPECT_EQ(Element("IS", " 42 ").GetIntegerValue(), 42);
    EXPECT_EQ(Element("DS", "3.99").GetIntegerValue(), 3);
    EXPECT_EQ(Element("DS", "1e30").GetIntegerValue(), 2147483647);
    // The same two bytes give -1 through the signed read-out and 65535 through the unsigned one.
    EXPECT_EQ(Element("US", "\xFF\xFF"s).GetIntegerValue(), -1);
    EXPECT_EQ(Element("US", "\xFF\xFF"s).GetUIntegerValue(), 65535u);
    EXPECT_EQ(Element("", "\xFF"s).GetIntegerValue(), -1);
    // The text looks like a number, but LO is not a numeric VR, so the result is 0.
    EXPECT_EQ(Element("LO", "42").GetIntegerValue(), 0);
    EXPECT_DOUBLE_EQ(Element("FD", Raw<double>({2.25})).GetDecimalValue(), 2.25);
    EXPECT_DOUBLE_EQ(Element("FL", Raw<float>({0.5f})).GetDecimalValue(), 0.5);
    // GetDecimalValue reads binary decimals only. Decimal strings need AsciiToDouble, as in the
    // next check.
    EXPECT_DOUBLE_EQ(Element("DS", "0.5").GetDecimalValue(), 0.0);
    EXPECT_DOUBLE_EQ(Element("DS", "-0.5\\1").AsciiToDouble(), -0.5);
    // 70000 does not fit in 16 bits and is narrowed to 70000 - 65536 = 4464.
    EXPECT_EQ(Element("SH", "70000").AsciiToShort(), static_cast<short>(70000));
    int nValue = 0;
    // This form reports through its return value whether the VR was accepted; IS is, DS is not.
    EXPECT_TRUE(Element("IS", "17").AsciiToInteger(nValue));
    EXPECT_EQ(nValue, 17);
    EXPECT_FALSE(Element("DS", "17").AsciiToInteger(nValue));
    EXPECT_EQ(Element("DS", "-1").AsciiToUInteger(), 4294967295u);
}

TEST(CDicomTagValues, NumbersIgnoreTheProcessLocale)
{
    // Copied into a string, because a later setlocale call may overwrite the text behind the
    // returned pointer.
    const std::string strOld = std::setlocale(LC_ALL, nullptr);
    // German uses a decimal comma. Code that follows the locale would print "1,500000" and stop
    // parsing "2.5" after the 2.
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "locale de_DE.UTF-8 is needed";
    const std::string strDisplay = Str(Element("FL", Raw<float>({1.5f})).DataToCString(""));
    const double dValue = Element("DS", "2.5").AsciiToDouble();
    const std::string strCompact = Str(Element("DS", "2.25").NumberStringToCSting());
    const CDicomTag clParsed(0x0018, 0x0050, CStringA("FD"), CStringA("0.75"), CStringA(""));
    // The old locale is restored before the checks, so that later tests and the printed messages
    // do not run under the German one.
    std::setlocale(LC_ALL, strOld.c_str());
    EXPECT_EQ(strDisplay, "1.500000 ");
    EXPECT_DOUBLE_EQ(dValue, 2.5);
    EXPECT_EQ(strCompact, "2.25");
    EXPECT_DOUBLE_EQ(clParsed.GetDecimalValue(), 0.75);
}

TEST(CDicomTagValues, TagDataIntoBuffer)
{
    char szBuffer[16];
    EXPECT_TRUE(Element("US", Raw<uint16_t>({512})).GetTagData(szBuffer, sizeof szBuffer));
    EXPECT_STREQ(szBuffer, "512");
    EXPECT_TRUE(Element("LO", "abcdefghijklmnopqrstuvwxyz").GetTagData(szBuffer, sizeof szBuffer));
    // Of the 26 letters 14 fit, again the buffer size of 16 less 2.
    EXPECT_STREQ(szBuffer, "abcdefghijklmn");
    EXPECT_TRUE(Element("OB", "\x01\x02"s, 0x7FE0, 0x0010).GetTagData(szBuffer, 4));
    EXPECT_STREQ(szBuffer, "Im");
    EXPECT_TRUE(Element("OW", "\x01\x02"s).GetTagData(szBuffer, sizeof szBuffer));
    EXPECT_STREQ(szBuffer, "Binary Data");
    EXPECT_TRUE(Element("AT", Raw<uint16_t>({0x0010, 0x0020})).GetTagData(szBuffer, sizeof szBuffer));
    // The two 16-bit halves are read as one 32-bit number: 0x00200010 is 2097152 + 16.
    EXPECT_STREQ(szBuffer, "2097168");
    // One byte is too short for a 16-bit number, so the call fails. It also fails for OD, for a
    // buffer of one byte and for an element without a value.
    EXPECT_FALSE(Element("SS", "\x01"s).GetTagData(szBuffer, sizeof szBuffer));
    EXPECT_FALSE(Element("OD", Raw<double>({1.0})).GetTagData(szBuffer, sizeof szBuffer));
    EXPECT_FALSE(Element("US", Raw<uint16_t>({1})).GetTagData(szBuffer, 1));
    EXPECT_FALSE(CDicomTag(0x0010, 0x0010).GetTagData(szBuffer, sizeof szBuffer));
}

TEST(CDicomTagValues, PersonNameText)
{
    // The caret between the names becomes a blank, and the closing "^ " is reduced to a single
    // blank.
    char* pText = CDicomTag::DataToChar(8, reinterpret_cast<const unsigned char*>("Doe^Jo^ "), true);
    ASSERT_NE(pText, nullptr);
    EXPECT_STREQ(pText, "Doe Jo ");
    // The text is allocated for the caller, who has to release it with free.
    std::free(pText);
    pText = CDicomTag::DataToChar(4, nullptr, false);
    // A null source still gives an allocated, empty string, which must be freed as well.
    EXPECT_STREQ(pText, "");
    std::free(pText);
    EXPECT_EQ(Str(Element("UI", "1.2\0"s).GetAsciiString()), "1.2");
}

TEST(CDicomTagValues, CodePageNumbers)
{
    // 0 stands for an empty or unknown name. If the first of two values is empty or is ISO 2022 IR
    // 6, the second one decides, as in the row that gives 28591.
    const std::pair<const char*, unsigned int> cases[] = {
        {"", 0},
        {"NO SUCH TERM", 0},
        {"ISO_IR 192", 65001},
        {"ISO 2022 IR 196", 28598},
        {"\\ISO 2022 IR 149", 949},
        {"ISO 2022 IR 6\\ISO 2022 IR 100", 28591},
        {"ISO_IR 13", 932},
        {"ISO 2022 IR 159", 50222},
        {"GB18030", 54936},
        {"GBK", 936},
        {"\\ISO 2022 IR 58", 20936},
    };
    for (const auto& [szSet, nCodePage] : cases)
        EXPECT_EQ(CDicomTag::CStringCodePageToUINTCodePage(szSet), nCodePage) << szSet;
}

TEST(CDicomTagValues, TypedModifications)
{
    CDicomTag clDouble = Element("FD", Raw<double>({1.0}));
    ASSERT_TRUE(clDouble.ModifyValue(2.5));
    EXPECT_DOUBLE_EQ(clDouble.GetDecimalValue(), 2.5);
    EXPECT_EQ(clDouble.GetShortSize(), 8);
    // The C++ type of the argument must match the VR: double goes with FD, and DS is text.
    EXPECT_FALSE(Element("DS", "1.0").ModifyValue(2.5));
    EXPECT_FALSE(CDicomTag(0x0028, 0x0010).ModifyValue(static_cast<unsigned short>(5))); // no value yet

    CDicomTag clRows(0x0028, 0x0010, CStringA("US"), CStringA("512"), CStringA(""));
    // The cast selects the unsigned short form, which is the one for US.
    ASSERT_TRUE(clRows.ModifyValue(static_cast<unsigned short>(256)));
    EXPECT_EQ(clRows.GetIntegerValue(), 256);
    EXPECT_FALSE(clRows.ModifyValue(7)); // int is SL

    CDicomTag clText = Element("LO", "old");
    ASSERT_TRUE(clText.ModifyValue("new!!", 5));
    EXPECT_EQ(clText.GetDataSize(), 5u); // no padding
    EXPECT_FALSE(Element("US", "ab").ModifyValue("12", 2));

    CDicomTag clBinary = Element("OB", "ab");
    auto* pBlock = static_cast<unsigned char*>(std::malloc(4));
    std::memcpy(pBlock, "wxyz", 4);
    // The element takes over the block, so the test does not free it.
    ASSERT_TRUE(clBinary.ReplaceValue(pBlock, 4));
    EXPECT_EQ(clBinary.GetLongSize(), 4u);
    // The bytes are appended to the existing value, giving 4 + 2 = 6.
    ASSERT_TRUE(clBinary.InsertAdditionalData(reinterpret_cast<const unsigned char*>("12"), 2));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(clBinary.GetData()), 6), "wxyz12");
    // The block already belongs to clBinary, so a refused call must neither keep nor free it.
    EXPECT_FALSE(clText.ReplaceValue(pBlock, 4));
    EXPECT_FALSE(clText.InsertAdditionalData(reinterpret_cast<const unsigned char*>("12"), 2));

    clBinary.UpdateData("abcdef", 6);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(clBinary.GetData()), 6), "abcdef");
}
} // namespace
