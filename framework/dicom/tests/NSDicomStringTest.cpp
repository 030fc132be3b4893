/*
 * Checks the conversion between DICOM character sets and UTF-8 text in both directions, including
 * ISO 2022 escape sequences. Tables pair bytes with the expected text, and the parameterized
 * suites also give many of the same values to an independent tool, dcmdump or Python's codecs. For
 * dcmdump a minimal DICOM file is assembled in memory and written to a temporary folder; for
 * Python the bytes travel as hex on the command line. The expected literals hold UTF-8, so the
 * source must be compiled with that encoding.
 */
#include "dicom/NSDicomString.h"

#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace
{

using Encoding = NSDicomString::Encoding;

// A backslash separates the values of the character set, and an empty first value means the
// default repertoire. The combination decides the result: "\ISO 2022 IR 87" gives 50222, but with
// "ISO 2022 IR 13" in front it gives 932.
TEST(NSDicomString, CodePagesOfCharacterSets)
{
    struct
    {
        const char* characterSet;
        // 0 goes with ASCII, which is also the answer for terms that are not recognised.
        unsigned int codePage;
        Encoding encoding;
    } cases[] = {
        {"", 0, Encoding::ASCII},
        {"ISO_IR 6", 0, Encoding::ASCII},
        {"ISO_IR 100", 28591, Encoding::ISOLatin1},
        {"ISO 2022 IR 100", 28591, Encoding::ISOLatin1},
        {"ISO_IR 126", 28597, Encoding::ISOLatinGreek},
        {"ISO_IR 144", 28595, Encoding::ISOLatinCyrillic},
        {"ISO_IR 148", 28599, Encoding::ISOLatin5},
        {"\\ISO 2022 IR 149", 949, Encoding::EUCKR},
        {"ISO_IR 192", 65001, Encoding::UTF8},
        {"GB18030", 54936, Encoding::GB18030},
        {"GBK", 936, Encoding::GBK},
        {"\\ISO 2022 IR 58", 20936, Encoding::GB2312},
        {"ISO_IR 166", 874, Encoding::ISOLatinThai},
        {"ISO 2022 IR 13\\ISO 2022 IR 87", 932, Encoding::ShiftJIS},
        {"\\ISO 2022 IR 87", 50222, Encoding::ISO2022JP},
        {"\\ISO 2022 IR 159", 50222, Encoding::ISO2022JP},
        {"ISO 2022 IR 6\\ISO 2022 IR 100", 28591, Encoding::ISOLatin1},
        {"iso_ir 100", 0, Encoding::ASCII}, // terms are case-sensitive
        {"ISO_IR 196", 0, Encoding::ASCII},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(NSDicomString::getCodePage(c.characterSet), c.codePage) << c.characterSet;
        EXPECT_EQ(NSDicomString::getNSEncoding(c.characterSet), c.encoding) << c.characterSet;
    }
    EXPECT_EQ(NSDicomString::getCodePage(nullptr), 0u);
    EXPECT_STREQ(NSDicomString::getEncodingName(NSDicomString::getEncodingOfCodePage(28597)), "ISO-8859-7");
    EXPECT_STREQ(NSDicomString::getEncodingName(NSDicomString::getEncodingOfCodePage(50222)), "ISO-2022-JP-2");
    // A code page without a mapping falls back to ASCII instead of failing.
    EXPECT_EQ(NSDicomString::getEncodingOfCodePage(1252), Encoding::ASCII);
}

// Person names of the standard's character-set examples, typed in byte for byte.
struct DecodeCase
{
    // Becomes part of the GoogleTest name, so it may hold only letters, digits and underscores.
    const char* name;
    const char* characterSet;
    // A C string, so a case cannot contain a NUL byte.
    const char* bytes;
    const char* expected;
    // DCMTK's iconv build cannot read ISO 2022 IR 87; Python's own codecs judge those, one per group.
    const char* pythonCodecs = nullptr;
};

// ESC $ B switches to two-byte kanji, and ESC ( B or ESC ( J switches back to single bytes before
// each ^ and = delimiter. ESC $ ) C and ESC $ ) A designate the Korean and Chinese sets, whose
// bytes have the high bit set, and are repeated after a delimiter. Bytes such as "B;3ED" are
// therefore kanji here, not ASCII text.
const DecodeCase s_decodeCases[] = {
    {"JapaneseKatakanaKanji", "ISO 2022 IR 13\\ISO 2022 IR 87",
     "\xD4\xCF\xC0\xDE^\xC0\xDB\xB3=\x1B$B;3ED\x1B(J^\x1B$BB@O:\x1B(J=\x1B$B$d$^$@\x1B(J^\x1B$B$?$m$&\x1B(J",
     "ﾔﾏﾀﾞ^ﾀﾛｳ=山田^太郎=やまだ^たろう", "shift_jis,iso2022_jp_2,iso2022_jp_2"},
    {"JapaneseKanji", "\\ISO 2022 IR 87",
     "Yamada^Tarou=\x1B$B;3ED\x1B(B^\x1B$BB@O:\x1B(B=\x1B$B$d$^$@\x1B(B^\x1B$B$?$m$&\x1B(B",
     "Yamada^Tarou=山田^太郎=やまだ^たろう", "latin-1,iso2022_jp_2,iso2022_jp_2"},
    {"JapaneseSupplementary", "\\ISO 2022 IR 87\\ISO 2022 IR 159", "Yamada=\x1B$(D\x30\x21\x1B(B=\x1B$(D\x2B\x21\x1B(B",
     "Yamada=丂=á", "latin-1,iso2022_jp_2,iso2022_jp_2"},
    {"Korean", "\\ISO 2022 IR 149",
     "Hong^Gildong=\x1B$)C\xFB\xF3^\x1B$)C\xD1\xCE\xD4\xD7=\x1B$)C\xC8\xAB^\x1B$)C\xB1\xE6\xB5\xBF",
     "Hong^Gildong=洪^吉洞=홍^길동"},
    {"KoreanText", "\\ISO 2022 IR 149", "\x1B$)C\xC8\xAB\xB1\xE6\xB5\xBF", "홍길동"},
    {"ChineseGB2312Text", "\\ISO 2022 IR 58", "\x1B$)A\xD0\xA1\xB6\xAB", "小东"},
    {"ChineseUTF8", "ISO_IR 192", "Wang^XiaoDong=\xE7\x8E\x8B^\xE5\xB0\x8F\xE6\x9D\xB1=", "Wang^XiaoDong=王^小東="},
    {"ChineseGB18030", "GB18030", "Wang^XiaoDong=\xCD\xF5^\xD0\xA1\xB6\xAB=", "Wang^XiaoDong=王^小东="},
    {"ChineseGBK", "GBK", "Wang^XiaoDong=\xCD\xF5^\xD0\xA1\xB6\xAB=", "Wang^XiaoDong=王^小东="},
    {"ChineseGB2312", "\\ISO 2022 IR 58",
     "Zhang^XiaoDong=\x1B$)A\xD5\xC5^\x1B$)A\xD0\xA1\xB6\xAB=", "Zhang^XiaoDong=张^小东="},
    {"Greek", "ISO_IR 126", "\xC4\xE9\xEF\xED\xF5\xF3\xE9\xEF\xF2", "Διονυσιος"},
    {"GreekAccentedCapital", "ISO_IR 126", "\xB6\xEB\xF6\xE1", "Άλφα"},
    {"Latin1", "ISO_IR 100", "Buc^J\xE9r\xF4me", "Buc^Jérôme"},
    {"Latin1Umlaut", "ISO_IR 100", "M\xFCller", "Müller"},
    {"Cyrillic", "ISO_IR 144", "\xBB\xEE\xDA\xE1\xD5\xDC\xD1\xE3\xE0\xD3", "Люксембург"},
    {"Hebrew", "ISO_IR 138", "\xF9\xF8\xE5\xEF^\xE3\xE1\xE5\xF8\xE4", "שרון^דבורה"},
    {"Arabic", "ISO_IR 127", "\xE2\xC8\xC7\xE6\xEA^\xE4\xE6\xD2\xC7\xD1", "قباني^لنزار"},
    {"Thai", "ISO_IR 166", "\xC0\xD2\xC9\xD2\xE4\xB7\xC2", "ภาษาไทย"},
};

// Values are split at = and must come back with each delimiter in place: a leading one, a doubled
// one for an empty middle group, and a fourth group beyond the three that DICOM defines.
TEST(NSDicomString, ComponentGroups)
{
    EXPECT_EQ(NSDicomString::getString("A=B", "ISO_IR 100"), "A=B");
    EXPECT_EQ(NSDicomString::getString("=B", "ISO_IR 100"), "=B");
    EXPECT_EQ(NSDicomString::getString("A==C", ""), "A==C");
    EXPECT_EQ(NSDicomString::getString("A=B=C=D", "ISO_IR 100"), "A=B=C=D");
    EXPECT_EQ(NSDicomString::getString(" Smith ", ""), " Smith "); // no groups: untrimmed
    EXPECT_EQ(NSDicomString::getString("", "ISO_IR 100"), "");
    EXPECT_EQ(NSDicomString::getString(nullptr, nullptr), "");
    // Latin-1 in the first group of a data set whose first character set value is empty.
    EXPECT_EQ(NSDicomString::getString("M\xFCller=\x1B$B;3ED\x1B(B", "\\ISO 2022 IR 87"), "Müller=山田");
}

// A byte that does not fit the character set appears as its Latin-1 character while its neighbours
// still decode: FF gives ÿ, and E7 8E 8B after it gives 王. The c there has a literal of its own,
// because \x8Bc would be read as one hex escape.
TEST(NSDicomString, UndecodableBytesStillShow)
{
    // No character set: ASCII, so the 0xFC falls back to Latin-1 instead of emptying the value.
    EXPECT_EQ(NSDicomString::getString("M\xFCller", ""), "Müller");
    EXPECT_EQ(NSDicomString::getStringSimple("M\xFCller", 0u), "Müller");
    // A broken UTF-8 sequence keeps the text around it.
    EXPECT_EQ(NSDicomString::getString("ab\xFF\xE7\x8E\x8B"
                                       "c",
                                       "ISO_IR 192"),
              "abÿ王c");
    // A three-byte sequence cut after two bytes: E7 becomes ç and 8E becomes U+008E, which is C2
    // 8E in UTF-8.
    EXPECT_EQ(NSDicomString::getString("ab\xE7\x8E", "ISO_IR 192"), "abç\xC2\x8E");
    // A lead byte with no valid trail in Shift-JIS.
    EXPECT_EQ(NSDicomString::getString("A\x81", "ISO_IR 13"), "A\xC2\x81");
    // The value contains a NUL, so the overload with an explicit length is needed, and the
    // expected string is built with a length too.
    const char bytes[] = "x\0y";
    EXPECT_EQ(NSDicomString::getStringSimple(bytes, 3, 28591), std::string("x\0y", 3));
}

// A text that the character set cannot hold must be reported as a failure, not written with
// substitutes.
TEST(NSDicomString, EncodingReportsFailure)
{
    struct
    {
        const char* text;
        const char* characterSet;
        const char* bytes; // null: not representable
    } cases[] = {
        {"Διονυσιος", "ISO_IR 126", "\xC4\xE9\xEF\xED\xF5\xF3\xE9\xEF\xF2"},
        {"Άλφα", "ISO_IR 126", "\xB6\xEB\xF6\xE1"},
        {"Διονυσιος", "ISO_IR 100", nullptr},
        {"Müller", "ISO_IR 100", "M\xFCller"},
        {"Müller", "", nullptr},
        {"Smith^John", "", "Smith^John"},
        {"王^小东", "GB18030", "\xCD\xF5^\xD0\xA1\xB6\xAB"},
        {"Hong^Gildong=洪", "\\ISO 2022 IR 149", "Hong^Gildong=\x1B$)C\xFB\xF3"},
        {"Yamada^Tarou=山田", "\\ISO 2022 IR 87", "Yamada^Tarou=\x1B$B;3ED\x1B(B"},
        {"", "ISO_IR 100", ""},
    };
    for (const auto& c : cases)
    {
        // The old content shows that a failed conversion empties the result instead of leaving it
        // untouched.
        CStringA result("old");
        bool bOK = NSDicomString::getCString(c.text, c.characterSet, result);
        EXPECT_EQ(bOK, c.bytes != nullptr) << c.text << " in " << c.characterSet;
        EXPECT_STREQ(static_cast<const char*>(result), c.bytes ? c.bytes : "") << c.text;
        // This overload returns an empty string on failure, so its caller cannot tell that from an
        // empty text.
        EXPECT_STREQ(static_cast<const char*>(NSDicomString::getCString(c.text, c.characterSet)),
                     c.bytes ? c.bytes : "");
    }
    CStringA result;
    EXPECT_FALSE(NSDicomString::getCString("ab\xFF", "ISO_IR 100", result)); // not UTF-8
    // The explicit length of 3 carries the NUL into the call, where the text must be refused
    // rather than cut to "a".
    EXPECT_FALSE(NSDicomString::getCString(std::string("a\0b", 3), "ISO_IR 100", result));
    // What is encoded decodes back to the same text.
    ASSERT_TRUE(NSDicomString::getCString("Yamada^Tarou=山田^太郎=やまだ^たろう", "\\ISO 2022 IR 87", result));
    EXPECT_EQ(NSDicomString::getString(result, "\\ISO 2022 IR 87"), "Yamada^Tarou=山田^太郎=やまだ^たろう");
}

TEST(NSDicomString, AddPathSymbol)
{
    EXPECT_EQ(NSDicomString::addPathSymbol("/tmp"), "/tmp/");
    EXPECT_EQ(NSDicomString::addPathSymbol("/tmp/"), "/tmp/");
}

// Runs the decoder from four threads at once to catch state shared between calls.
TEST(NSDicomString, ThreadsDecodeAtOnce)
{
    std::vector<std::thread> threads;
    // One counter per thread, so no lock is needed. The vector must keep its size while the
    // threads hold a reference to it.
    std::vector<int> failures(4, 0);
    for (size_t t = 0; t < failures.size(); ++t)
    {
        // t is captured by value, because the loop changes it while the threads run.
        threads.emplace_back(
            [t, &failures]
            {
                for (int i = 0; i < 200; ++i)
                {
                    // The start is shifted by the thread number, so the threads tend to decode
                    // different character sets at the same time; the modulo wraps round the table.
                    const DecodeCase& c = s_decodeCases[(t + static_cast<size_t>(i)) % std::size(s_decodeCases)];
                    if (NSDicomString::getString(c.bytes, c.characterSet) != c.expected)
                        ++failures[t];
                }
            });
    }
    // The counters may be read only after all threads have been joined.
    for (auto& thread : threads)
        thread.join();
    for (int count : failures)
        EXPECT_EQ(count, 0);
}

// --- the same bytes as DCMTK reads them -------------------------------------------------

void AppendElement(std::string& out, uint16_t group, uint16_t element, const char* vr, std::string value, char pad)
{
    // DICOM values have an even length. The caller picks the pad: NUL for UI and OB, a space for
    // text.
    if (value.size() % 2)
        value += pad;
    // Little endian, low byte first: 0x0010 is written as 10 00.
    auto put16 = [&out](uint16_t v)
    {
        out += static_cast<char>(v & 0xFF);
        out += static_cast<char>(v >> 8);
    };
    put16(group);
    put16(element);
    out += vr;
    // In explicit VR, OB has two reserved bytes and a 32-bit length, while the other VRs used here
    // have a 16-bit length. The upper half of the long form is written as 0, so this helper is
    // limited to values below 65536 bytes.
    if (strcmp(vr, "OB") == 0)
    {
        put16(0);
        put16(static_cast<uint16_t>(value.size()));
        put16(0);
    }
    else
        put16(static_cast<uint16_t>(value.size()));
    out += value;
}

// Lays out a file as 128 zero bytes, "DICM", the file meta group and a data set of two elements.
// The meta group is built apart, because its length has to be written in front of it.
std::string PatientNameFile(const char* characterSet, const char* name)
{
    std::string meta;
    // The length is given because the value begins with a NUL, which would otherwise end the
    // string at once.
    AppendElement(meta, 0x0002, 0x0001, "OB", std::string("\0\1", 2), 0);
    AppendElement(meta, 0x0002, 0x0002, "UI", "1.2.840.10008.5.1.4.1.1.7", 0);
    AppendElement(meta, 0x0002, 0x0003, "UI", "1.2.3.4", 0);
    // Explicit VR Little Endian, which is the form AppendElement writes; the two must be changed
    // together.
    AppendElement(meta, 0x0002, 0x0010, "UI", "1.2.840.10008.1.2.1", 0);
    std::string file(128, '\0');
    file += "DICM";
    std::string length(4, '\0');
    // Stores the number of bytes that follow the group length element, low byte first. The four
    // elements take 14 + 34 + 16 + 28 = 92 bytes, so the value is 5C 00 00 00.
    for (int i = 0; i < 4; ++i)
        length[static_cast<size_t>(i)] = static_cast<char>((meta.size() >> (8 * i)) & 0xFF);
    AppendElement(file, 0x0002, 0x0000, "UL", length, 0);
    file += meta;
    // Elements must ascend by tag, so the character set comes before the name it applies to.
    AppendElement(file, 0x0008, 0x0005, "CS", characterSet, ' ');
    AppendElement(file, 0x0010, 0x0010, "PN", name, ' ');
    return file;
}

// The exit code and error text are dropped, so a tool that fails shows up as a mismatch of its
// output.
std::string RunAndRead(const std::vector<std::string>& arguments)
{
    return testsupport::RunTool(arguments).output;
}

// Takes the bytes as hex and a comma-separated codec list. It splits at the first two = signs and
// decodes each group with its own codec; zip stops at the shorter list, so a name with two groups
// ignores the third codec. The result is written as raw UTF-8, so the locale does not matter.
const char s_pythonJudge[] =
    "import sys\n"
    "data = bytes.fromhex(sys.argv[1])\n"
    "codecs = sys.argv[2].split(',')\n"
    "groups = data.split(b'=', 2)\n"
    "sys.stdout.buffer.write('='.join(g.decode(c) for g, c in zip(groups, codecs)).encode('utf-8'))\n";

// Two hex digits per byte up to the first NUL, so that any byte can pass through a command-line
// argument.
std::string Hex(const char* bytes)
{
    std::string hex;
    char digits[3];
    for (const char* p = bytes; *p; ++p)
    {
        // Without the cast a negative char would be widened: E9 would print as ffffffe9 and be cut
        // to "ff".
        snprintf(digits, sizeof(digits), "%02x", static_cast<unsigned char>(*p));
        hex += digits;
    }
    return hex;
}

// Each example decodes to the text typed in from the standard, and to what an
// independent reader makes of the same bytes.
class Decode : public testing::TestWithParam<DecodeCase>
{
};

// Two comparisons: one with the typed text and one with the peer, which also catches a mistake in
// the table itself.
TEST_P(Decode, PersonNamesOfTheStandard)
{
    const DecodeCase& c = GetParam();
    std::string decoded = NSDicomString::getString(c.bytes, c.characterSet);
    EXPECT_EQ(decoded, c.expected);

    std::string peer;
    if (c.pythonCodecs)
        peer = RunAndRead({LUMORA_TOOL_PYTHON3, "-c", s_pythonJudge, Hex(c.bytes), c.pythonCodecs});
    else
    {
        // An empty tool path fails the test instead of skipping the peer comparison.
        ASSERT_STRNE(LUMORA_TOOL_DCMDUMP, "") << "dcmdump is missing";
        testsupport::TempFolder folder("lumora-charset");
        ASSERT_FALSE(folder.Path().empty());
        const std::string path = folder.File("name.dcm");
        // The temporary stream is destroyed at the end of this statement, so the file is flushed
        // and closed before dcmdump opens it.
        std::ofstream(path, std::ios::binary) << PatientNameFile(c.characterSet, c.bytes);
        // +U8 makes dcmdump convert its output to UTF-8, and +P limits it to the Patient's Name.
        std::string dump = RunAndRead({LUMORA_TOOL_DCMDUMP, "+U8", "+P", "0010,0010", path});
        // dcmdump prints the value between square brackets. Taking the first [ and the last ]
        // keeps brackets inside the value.
        size_t open = dump.find('['), close = dump.rfind(']');
        ASSERT_TRUE(open != std::string::npos && close != std::string::npos && close > open) << dump;
        // Length without either bracket: with [ at 3 and ] at 8, the four characters from 4 to 7
        // are taken.
        peer = dump.substr(open + 1, close - open - 1);
    }
    EXPECT_EQ(decoded, peer);
}

INSTANTIATE_TEST_SUITE_P(Examples, Decode, testing::ValuesIn(s_decodeCases),
                         [](const testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

// --- ISO 2022 code extensions --------------------------------------------------------

// Values with code extensions decode by their escape sequences, whatever their component
// groups: each value, component and line starts in the first character set.
struct EscapeCase
{
    const char* name;
    const char* characterSet;
    const char* bytes;
    const char* expected;
    const char* pythonCodec; // decodes the bytes as a whole; null: the standard's text alone
};

// In the Korean row the escape is repeated after the backslash, because a designation ends with
// its value. In the Chinese row a mere space does not end it, so 小东 follows without a new escape.
// ESC - F designates Greek for the high bytes, so C4 E9 EF reads as Διο while the A before it
// stays ASCII.
const EscapeCase s_escapeCases[] = {
    {"KanjiWithoutGroups", "ISO 2022 IR 13\\ISO 2022 IR 87", "\x1B$B;3EDIB1!\x1B(J", "山田病院", "iso2022_jp"},
    {"KanjiBesideAscii", "\\ISO 2022 IR 87", "Dr \x1B$B;3ED\x1B(B Clinic", "Dr 山田 Clinic", "iso2022_jp"},
    {"KanjiOnTwoLines", "\\ISO 2022 IR 87", "\x1B$B;3ED\x1B(B\r\n\x1B$BB@O:\x1B(B", "山田\r\n太郎", "iso2022_jp"},
    {"KatakanaAndKanjiValues", "ISO 2022 IR 13\\ISO 2022 IR 87", "\xB1\xB2\\\x1B$B;3ED\x1B(J", "ｱｲ\\山田", nullptr},
    {"KoreanValues", "\\ISO 2022 IR 149", "\x1B$)C\xC8\xAB\\\x1B$)C\xB1\xE6\xB5\xBF", "홍\\길동", nullptr},
    {"ChineseText", "\\ISO 2022 IR 58", "\x1B$)A\xD5\xC5 \xD0\xA1\xB6\xAB", "张 小东", nullptr},
    {"GreekByEscape", "ISO 2022 IR 6\\ISO 2022 IR 126", "A \x1B-F\xC4\xE9\xEF", "A Διο", nullptr},
    {"Latin1Extension", "ISO 2022 IR 100", "M\xFCller", "Müller", "latin-1"},
};

class DecodeEscapes : public testing::TestWithParam<EscapeCase>
{
};

TEST_P(DecodeEscapes, FollowTheEscapeSequences)
{
    const EscapeCase& c = GetParam();
    const std::string decoded = NSDicomString::getString(c.bytes, c.characterSet);
    EXPECT_EQ(decoded, c.expected);
    // Rows without a codec are checked against the table alone.
    if (c.pythonCodec)
    {
        // One codec decodes the whole value here, without the split into component groups that
        // s_pythonJudge makes.
        const std::string peer = RunAndRead(
            {LUMORA_TOOL_PYTHON3, "-c",
             "import sys\nsys.stdout.buffer.write(bytes.fromhex(sys.argv[1]).decode(sys.argv[2]).encode('utf-8'))\n",
             Hex(c.bytes), c.pythonCodec});
        EXPECT_EQ(decoded, peer);
    }
}

INSTANTIATE_TEST_SUITE_P(Examples, DecodeEscapes, testing::ValuesIn(s_escapeCases),
                         [](const testing::TestParamInfo<EscapeCase>& info) { return std::string(info.param.name); });

// What the encoder writes for a character set with code extensions: the standard's bytes,
// and the bytes Python's codecs give (ISO 2022 JP as a whole; Korean and Chinese part by part,
// in 8-bit form, each part designating its set before its first character of it).
struct EscapeEncodeCase
{
    const char* name;
    const char* text;
    const char* characterSet;
    const char* bytes;  // the standard's example, or null when the text cannot be written
    const char* python; // how Python's codecs write it; null: judged by decoding it back
};

// Korean and Chinese text is split at the delimiters, which are kept as ASCII, and each part is
// encoded afresh so that it designates its set again. For Korean the shift bytes 14 and 15 are
// dropped and the bytes between them get the high bit: 48 2B becomes C8 AB. For Chinese the escape
// is added once, before the first non-ASCII character of a part. Other kinds name a codec that
// encodes the whole text. The output is lower-case hex, to match Hex.
const char s_pythonEncoder[] =
    "import re, sys\n"
    "text, kind = sys.argv[1], sys.argv[2]\n"
    "def per_part(enc):\n"
    "    return b''.join(p.encode('ascii') if re.fullmatch(r'[\\\\^=\\r\\n\\t\\f]', p) else enc(p)\n"
    "                    for p in re.split(r'([\\\\^=\\r\\n\\t\\f])', text))\n"
    "def kr(p):\n"
    "    out, shifted = bytearray(), False\n"
    "    for c in p.encode('iso2022_kr'):\n"
    "        if c in (14, 15): shifted = c == 14\n"
    "        else: out.append(c | 0x80 if shifted else c)\n"
    "    return bytes(out)\n"
    "def cn(p):\n"
    "    out, designated = b'', False\n"
    "    for ch in p:\n"
    "        if ord(ch) >= 0x80 and not designated: out, designated = out + b'\\x1b$)A', True\n"
    "        out += ch.encode('gb2312' if ord(ch) >= 0x80 else 'ascii')\n"
    "    return out\n"
    "out = per_part(kr) if kind == 'kr' else per_part(cn) if kind == 'cn' else text.encode(kind)\n"
    "sys.stdout.write(out.hex())\n";

// The way back to single bytes depends on the first character set: ESC ( J when it is ISO 2022 IR
// 13, ESC ( B when it is empty. In "Dr 홍" the escape stands directly before the Korean character,
// not at the start. The last two texts have no place in the sets offered and must be refused.
const EscapeEncodeCase s_escapeEncodeCases[] = {
    {"JapaneseKanji", "Yamada^Tarou=山田^太郎=やまだ^たろう", "\\ISO 2022 IR 87",
     "Yamada^Tarou=\x1B$B;3ED\x1B(B^\x1B$BB@O:\x1B(B=\x1B$B$d$^$@\x1B(B^\x1B$B$?$m$&\x1B(B", "iso2022_jp"},
    {"JapaneseKatakanaKanji", "ﾔﾏﾀﾞ^ﾀﾛｳ=山田^太郎=やまだ^たろう", "ISO 2022 IR 13\\ISO 2022 IR 87",
     "\xD4\xCF\xC0\xDE^\xC0\xDB\xB3=\x1B$B;3ED\x1B(J^\x1B$BB@O:\x1B(J=\x1B$B$d$^$@\x1B(J^\x1B$B$?$m$&\x1B(J", nullptr},
    {"InstitutionKanji", "山田病院", "ISO 2022 IR 13\\ISO 2022 IR 87", "\x1B$B;3EDIB1!\x1B(J", nullptr},
    {"JapaneseSupplementary", "Yamada=丂", "\\ISO 2022 IR 87\\ISO 2022 IR 159", "Yamada=\x1B$(D0!\x1B(B",
     "iso2022_jp_2"},
    {"Korean", "Hong^Gildong=洪^吉洞=홍^길동", "\\ISO 2022 IR 149",
     "Hong^Gildong=\x1B$)C\xFB\xF3^\x1B$)C\xD1\xCE\xD4\xD7=\x1B$)C\xC8\xAB^\x1B$)C\xB1\xE6\xB5\xBF", "kr"},
    {"KoreanBesideAscii", "Dr 홍", "\\ISO 2022 IR 149", "Dr \x1B$)C\xC8\xAB", "kr"},
    {"Chinese", "Zhang^XiaoDong=张^小东=", "\\ISO 2022 IR 58",
     "Zhang^XiaoDong=\x1B$)A\xD5\xC5^\x1B$)A\xD0\xA1\xB6\xAB=", "cn"},
    {"KoreanInJapanese", "홍", "\\ISO 2022 IR 87", nullptr, nullptr},
    {"SimplifiedInKorean", "张", "\\ISO 2022 IR 149", nullptr, nullptr},
};

class EncodeEscapes : public testing::TestWithParam<EscapeEncodeCase>
{
};

TEST_P(EncodeEscapes, WriteTheEscapesTheStandardAsks)
{
    const EscapeEncodeCase& c = GetParam();
    CStringA result("old");
    const bool bOK = NSDicomString::getCString(c.text, c.characterSet, result);
    // Asserted, because the bytes below mean nothing when success and expectation differ.
    ASSERT_EQ(bOK, c.bytes != nullptr);
    // For a text that cannot be written, the refusal is the whole test.
    if (c.bytes == nullptr)
        return;
    EXPECT_EQ(std::string(result), std::string(c.bytes));
    // Decoding the fresh bytes must restore the text, which also covers rows without a Python
    // codec.
    EXPECT_EQ(NSDicomString::getString(result, c.characterSet), c.text);
    if (c.python)
    {
        // Compared as hex, because the output holds escape and high bytes that are not valid text.
        EXPECT_EQ(RunAndRead({LUMORA_TOOL_PYTHON3, "-c", s_pythonEncoder, c.text, c.python}), Hex(result));
    }
}

INSTANTIATE_TEST_SUITE_P(Examples, EncodeEscapes, testing::ValuesIn(s_escapeEncodeCases),
                         [](const testing::TestParamInfo<EscapeEncodeCase>& info)
                         { return std::string(info.param.name); });

} // namespace
