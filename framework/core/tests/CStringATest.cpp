/*
 * Pins down how CStringA treats ordinary and odd input: indexes out of range, null pointers, NUL
 * characters inside the text, arguments that point into the string's own block, and blocks shared
 * between copies. Tests with many similar inputs hold them in a local table and run it through one
 * loop, printing the row's text or name when a check fails. Results are read through the
 * conversion to a C string, which stops at the first NUL, so tests of edits also compare
 * GetLength. The tests share no state and can run in any order.
 */
#include "core/CStringA.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <utility>

namespace
{

// One row of the extraction table. The field b counts for kind 'm' alone; rows of the other kinds
// set it to 0.
struct ExtractCase
{
    const char* text;
    char kind; // 'L' Left, 'R' Right, 'M' Mid(start), 'm' Mid(start, count)
    int a;
    int b;
    const char* expected;
};

// Turns a row into the matching call. A kind other than 'L', 'R' or 'M' ends in the two-argument
// Mid, so a mistyped letter in the table would not be reported as such.
CStringA Extract(const ExtractCase& c)
{
    const CStringA s(c.text);
    switch (c.kind)
    {
        case 'L': return s.Left(c.a);
        case 'R': return s.Right(c.a);
        case 'M': return s.Mid(c.a);
        default: return s.Mid(c.a, c.b);
    }
}

} // namespace

TEST(CStringATest, ExtractionEdges)
{
    // Counts outside the text are not treated alike: on six characters Left(-1) gives the whole
    // text, while Right(7) gives an empty one. Mid with a count of -1 runs to the end, and a count
    // of 0 gives nothing.
    const ExtractCase cases[] = {
        {"abcdef", 'L', -1, 0, "abcdef"}, {"abcdef", 'L', 6, 0, "abcdef"}, {"abcdef", 'L', 0, 0, ""},
        {"abcdef", 'L', 2, 0, "ab"},      {"abcdef", 'R', 7, 0, ""},       {"abcdef", 'R', 6, 0, "abcdef"},
        {"abcdef", 'R', 0, 0, ""},        {"abcdef", 'R', 2, 0, "ef"},     {"abcdef", 'M', 6, 0, ""},
        {"abcdef", 'M', 2, 0, "cdef"},    {"abcdef", 'm', 2, -1, "cdef"},  {"abcdef", 'm', 2, 3, "cde"},
        {"abcdef", 'm', 2, 4, "cdef"},    {"abcdef", 'm', 2, 0, ""},       {"", 'L', 3, 0, ""},
    };
    for (const ExtractCase& c : cases)
    {
        const CStringA result = Extract(c);
        EXPECT_STREQ(result, c.expected) << c.text << ' ' << c.kind << c.a << ',' << c.b;
    }
}

TEST(CStringATest, Construction)
{
    EXPECT_STREQ(CStringA(static_cast<const char*>(nullptr)), "");
    EXPECT_STREQ(CStringA("abcdef", 3ul), "abc");
    // The length is an upper bound: copying stops at the NUL, so asking for 10 of "ab" gives two
    // characters.
    EXPECT_STREQ(CStringA("ab", 10ul), "ab");
    EXPECT_STREQ(CStringA(static_cast<const char*>(nullptr), 4ul), "");
    EXPECT_STREQ(CStringA('x', 3), "xxx");
    EXPECT_STREQ(CStringA('x', -3), "");
    // Five NULs make an empty string, because the length ends at the first NUL.
    EXPECT_EQ(CStringA('\0', 5).GetLength(), 0);
    // The object is one pointer wide. A further data member would fail here at compile time.
    static_assert(sizeof(CStringA) == sizeof(char*));
}

TEST(CStringATest, AccessAndSetAt)
{
    CStringA s("abc");
    EXPECT_EQ(s.GetAt(0), 'a');
    EXPECT_EQ(s[2], 'c');
    // Reading at the length or at a negative index gives 0, and writing outside the text below
    // changes nothing, not even the length.
    EXPECT_EQ(s.GetAt(3), 0);
    EXPECT_EQ(s[-1], 0);
    s.SetAt(5, 'z');
    s.SetAt(-1, 'z');
    EXPECT_STREQ(s, "abc");
    s.SetAt(1, 'B');
    EXPECT_STREQ(s, "aBc");
    // Writing a NUL inside the text cuts it there, and the length must follow: "aBc" becomes "a"
    // with length 1.
    s.SetAt(1, 0);
    EXPECT_STREQ(s, "a");
    EXPECT_EQ(s.GetLength(), 1);
    s.Empty();
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_NE(static_cast<const char*>(s), nullptr);
}

TEST(CStringATest, AssignmentAndAliasing)
{
    CStringA s("hello world");
    s = s;
    EXPECT_STREQ(s, "hello world");
    // The source lies inside the block being replaced, so the old text must stay readable until
    // the new one is built.
    s = static_cast<const char*>(s) + 6; // a pointer into its own text
    EXPECT_STREQ(s, "world");
    s = '\0';
    EXPECT_STREQ(s, "");
    s = 'q';
    EXPECT_STREQ(s, "q");
    s = static_cast<const char*>(nullptr);
    EXPECT_STREQ(s, "");
}

TEST(CStringATest, Concatenation)
{
    CStringA s("ab");
    // The source grows along with the target here, so its length has to be fixed before copying
    // starts: "ab" must give "abab".
    s += s;
    EXPECT_STREQ(s, "abab");
    s += static_cast<const char*>(s) + 2; // own tail
    EXPECT_STREQ(s, "ababab");
    // Null, an empty text and a NUL character each append nothing.
    s += static_cast<const char*>(nullptr);
    s += "";
    s += '\0';
    EXPECT_STREQ(s, "ababab");
    s.AppendChar('!');
    EXPECT_STREQ(s, "ababab!");

    CStringA empty;
    empty += "xy";
    EXPECT_STREQ(empty, "xy");
    EXPECT_STREQ(CStringA("a") + CStringA("b") + "c" + 'd', "abcd");
    EXPECT_STREQ("x" + CStringA("y"), "xy");
    CStringA loop;
    for (int i = 0; i < 100; ++i)
        loop += 'z';
    EXPECT_EQ(loop.GetLength(), 100);
}

// Every edit that shortens the text in place must leave the kept length right, or the next
// append would land behind a NUL.
TEST(CStringATest, AppendAfterShorteningEdits)
{
    struct Case
    {
        const char* name;
        void (*edit)(CStringA&);
        const char* expected; // after the edit and += "+"
    };
    // With SetAt(2, NUL) the text reads "ab". Were the kept length still 6, the "+" would go to
    // index 6, behind the NUL, and the text would still read "ab".
    const Case cases[] = {
        {"SetAt NUL", [](CStringA& s) { s.SetAt(2, '\0'); }, "ab+"},
        {"Replace to NUL", [](CStringA& s) { s.Replace('c', '\0'); }, "ab+"},
        {"Insert NUL", [](CStringA& s) { s.Insert(1, '\0'); }, "a+"},
        {"Delete", [](CStringA& s) { s.Delete(0, 2); }, "cdef+"},
        {"Remove", [](CStringA& s) { s.Remove('b'); }, "acdef+"},
        {"TrimRight set", [](CStringA& s) { s.TrimRight("fe"); }, "abcd+"},
        {"TrimLeft char", [](CStringA& s) { s.TrimLeft('a'); }, "bcdef+"},
        {"Replace text", [](CStringA& s) { s.Replace("cd", "X"); }, "abXef+"},
    };
    for (const Case& c : cases)
    {
        CStringA s("abcdef");
        s += ""; // an append first, so the block has room to spare
        c.edit(s);
        s += "+";
        EXPECT_STREQ(s, c.expected) << c.name;
        EXPECT_EQ(s.GetLength(), static_cast<int>(std::strlen(c.expected))) << c.name;
    }
    CStringA cut = CStringA("abcdef").Left(2) + CStringA("wxyz").Mid(1, 2);
    EXPECT_STREQ(cut, "abxy");
    EXPECT_EQ(cut.GetLength(), 4);
}

// A long text built line by line, reading its own text while it grows.
TEST(CStringATest, LongAppendsKeepEveryByte)
{
    CStringA log;
    std::string expected;
    for (int i = 0; i < 20000; ++i)
    {
        const std::string line = "line " + std::to_string(i) + "\r\n";
        log += line.c_str();
        expected += line;
        // True for i = 0, 4999, 9998, 14997 and 19996, so the self-append meets the block at five
        // different sizes.
        if (i % 4999 == 0)
        {
            log += static_cast<const char*>(log) + log.GetLength() - 3; // its own last bytes
            // substr returns a separate string, so the reference text never appends from its own
            // storage.
            expected += expected.substr(expected.size() - 3);
        }
    }
    EXPECT_EQ(log.GetLength(), static_cast<int>(expected.size()));
    EXPECT_EQ(std::string(log), expected);
    CStringA copy(log);
    copy += "!";
    EXPECT_EQ(std::string(copy), expected + "!");
}

TEST(CStringATest, Comparisons)
{
    EXPECT_EQ(CStringA("abc").CompareNoCase("ABC"), 0);
    EXPECT_LT(CStringA("a").Compare("b"), 0);
    // Bytes compare as unsigned. As a signed char, 0x80 would be negative and sort before 'z'.
    EXPECT_GT(CStringA("\x80").Compare("z"), 0); // high bytes order after ASCII
    EXPECT_LT(CStringA("z"), CStringA("\xE9"));
    EXPECT_GT(CStringA("b").CompareNoCase("A"), 0);
    EXPECT_TRUE(CStringA("abc") == "abc");
    EXPECT_TRUE("abc" == CStringA("abc"));
    EXPECT_TRUE("abd" != CStringA("abc"));
    EXPECT_TRUE("abb" < CStringA("abc"));
    EXPECT_TRUE(CStringA("abc") <= "abc");
    EXPECT_TRUE(CStringA("b") > CStringA("a"));
    EXPECT_TRUE(CStringA("b") >= "b");
    // Compares signs alone, since the size of a comparison result carries no meaning. 'Z' (90)
    // comes before 'a' (97) in strcmp.
    EXPECT_EQ(CStringA("Zeta").Collate("alpha") < 0, std::strcmp("Zeta", "alpha") < 0);
    EXPECT_EQ(CStringA("Zeta").CollateNoCase("alpha"), CStringA("Zeta").CompareNoCase("alpha"));
    EXPECT_LT(CStringA("ab").CompareNoCase("ABC"), 0);
    EXPECT_GT(CStringA("abc").CompareNoCase("AB"), 0);
    EXPECT_GT(CStringA("\xE9").CompareNoCase("Z"), 0);

    // The map orders its keys with operator<, which is case-sensitive: "b" and "B" stay separate
    // keys, and "B" (66) comes before "a" (97).
    std::map<CStringA, int> keys{{"b", 2}, {"a", 1}, {"B", 3}};
    EXPECT_STREQ(keys.begin()->first, "B");
    EXPECT_EQ(keys.at("a"), 1);
}

TEST(CStringATest, CaseAndReverse)
{
    // The byte 0xE9 has to pass both case changes untouched; just the ASCII letters change.
    CStringA s("aB\xE9z1");
    s.MakeUpper();
    EXPECT_STREQ(s, "AB\xE9Z1");
    s.MakeLower();
    EXPECT_STREQ(s, "ab\xE9z1");
    s.MakeReverse();
    // The literal is split because a hex escape takes every hex digit that follows: in one piece,
    // 'b' and 'a' would become part of the escape.
    EXPECT_STREQ(s, "1z\xE9"
                    "ba");
}

TEST(CStringATest, ReplaceAndRemove)
{
    struct Case
    {
        const char* text;
        const char* from;
        const char* to;
        int count;
        const char* expected;
    } const cases[] = {
        {"it's Bob's", "'", "''", 2, "it''s Bob''s"},
        {"a\r\n\r\nb\r\n\r\n", "\r\n\r\n", "\n\n", 2, "a\n\nb\n\n"},
        {"xaxbx", "x", "", 3, "ab"},
        {"abc", "abc", "abc", 0, "abc"},
        {"aaaa", "aa", "b", 2, "bb"},
        {"aaa", "aa", "b", 1, "ba"},
        {"", "a", "b", 0, ""},
        {"abc", "", "x", 0, "abc"},
        {"abc", "zz", "x", 0, "abc"},
    };
    // Matches are taken from left to right without overlap, so "aaa" with "aa" to "b" gives one
    // replacement and "ba". Inserted text is not searched again, or "'" to "''" would never end.
    // Replacing a text by itself counts as 0.
    for (const Case& c : cases)
    {
        CStringA s(c.text);
        EXPECT_EQ(s.Replace(c.from, c.to), c.count) << c.text;
        EXPECT_STREQ(s, c.expected) << c.text;
    }
    CStringA s("abc");
    // A null argument on either side means no replacement, unlike Find and Compare, which stop the
    // program on null.
    EXPECT_EQ(s.Replace(nullptr, "x"), 0);
    EXPECT_EQ(s.Replace("a", nullptr), 0);
    EXPECT_STREQ(s, "abc");

    CStringA chars("a.b.c");
    chars.Replace('.', '/');
    EXPECT_STREQ(chars, "a/b/c");
    chars.Replace('/', '\0');
    EXPECT_STREQ(chars, "a");

    CStringA amp("a&&&b");
    // The character after a removed one is kept even if it is the same. In "a&&&b" the first '&'
    // goes, the second stays and the third goes, which gives "a&b" and a count of 2. A doubled '&'
    // in a menu text thus becomes a single one.
    EXPECT_EQ(amp.Remove('&'), 2);
    EXPECT_STREQ(amp, "a&b");
    CStringA menu("Pixel &Spacing && Slice Thickness Setup...");
    menu.Remove('&');
    EXPECT_STREQ(menu, "Pixel Spacing & Slice Thickness Setup...");
    CStringA tail("ab&");
    EXPECT_EQ(tail.Remove('&'), 1);
    EXPECT_STREQ(tail, "ab");
}

TEST(CStringATest, InsertAndDelete)
{
    CStringA date("20240131");
    date.Insert(4, ".");
    // Index 7 already counts the first dot: "2024.0131" becomes "2024.01.31". The result is the
    // new length, 10.
    EXPECT_EQ(date.Insert(7, "."), 10);
    EXPECT_STREQ(date, "2024.01.31");
    CStringA s("abc");
    EXPECT_EQ(s.Insert(3, "de"), 5);
    EXPECT_STREQ(s, "abcde");
    EXPECT_EQ(s.Insert(0, 'X'), 6);
    EXPECT_STREQ(s, "Xabcde");
    EXPECT_EQ(s.Insert(2, static_cast<const char*>(nullptr)), 6);
    // Offset 4 of "Xabcde" is "de". Making room at index 1 moves those bytes, so they must be
    // saved or found again before they are copied.
    s.Insert(1, static_cast<const char*>(s) + 4); // own text
    EXPECT_STREQ(s, "Xdeabcde");
    // Inserting a NUL cuts the text at that index, and the returned length is 3.
    EXPECT_EQ(s.Insert(3, '\0'), 3);
    EXPECT_STREQ(s, "Xde");

    struct Case
    {
        const char* text;
        int index;
        int count;
        const char* expected;
    } const cases[] = {
        {"abcde", 2, 3, "ab"}, {"abc", 1, 100, "a"}, {"abc", 1, 0, "abc"}, {"abc", 1, -2, "abc"}, {"abc", 0, 1, "bc"},
    };
    for (const Case& c : cases)
    {
        CStringA d(c.text);
        // Delete returns the new length. A count past the end is cut to what is there, and zero or
        // a negative count deletes nothing.
        EXPECT_EQ(d.Delete(c.index, c.count), static_cast<int>(std::strlen(c.expected)));
        EXPECT_STREQ(d, c.expected) << c.text << ' ' << c.index << ' ' << c.count;
    }
}

TEST(CStringATest, Trimming)
{
    CStringA s(" \t\n a \r");
    // Trim strips the front alone; the trailing blank and carriage return stay.
    s.Trim();
    EXPECT_STREQ(s, "a \r");
    CStringA set("xyxabc");
    set.TrimLeft("xy");
    EXPECT_STREQ(set, "abc");
    CStringA all("xxyy");
    all.TrimRight("xy");
    EXPECT_STREQ(all, "");
    CStringA none("xab");
    // An empty set matches no character, so nothing is trimmed.
    none.TrimLeft("");
    none.TrimRight("");
    EXPECT_STREQ(none, "xab");
    CStringA ch("__a__");
    ch.TrimLeft('_');
    EXPECT_STREQ(ch, "a__");
    ch.TrimRight('_');
    EXPECT_STREQ(ch, "a");
    CStringA blanks(" \t ");
    blanks.TrimLeft();
    EXPECT_STREQ(blanks, "");
}

TEST(CStringATest, Searching)
{
    const CStringA abc("abc");
    // An empty search text is found at the end, not at the start: 3 for "abc", whatever valid
    // start is given. A start beyond the length gives -1.
    EXPECT_EQ(abc.Find(""), 3);
    EXPECT_EQ(abc.Find("", 1), 3);
    EXPECT_EQ(abc.Find("", 4), -1);
    EXPECT_EQ(CStringA().Find(""), 0);
    EXPECT_EQ(abc.Find('c', 5), -1);
    EXPECT_EQ(abc.Find('c', 1), 2);
    // The terminating NUL is not part of the text and cannot be found.
    EXPECT_EQ(abc.Find('\0'), -1);
    EXPECT_EQ(abc.Find("bc", 2), -1);
    EXPECT_EQ(abc.Find("bc", 1), 1);
    EXPECT_EQ(abc.Find("abcd"), -1);
    const CStringA path("a/b/c");
    EXPECT_EQ(path.Find("/", 2), 3);
    EXPECT_EQ(path.ReverseFind('/'), 3);
    EXPECT_EQ(path.ReverseFind('x'), -1);
    // The earliest position in the text wins, not the order of the set: 'b' at 2 comes before 'c'
    // at 4.
    EXPECT_EQ(path.FindOneOf("cb"), 2);
    EXPECT_EQ(path.FindOneOf(""), -1);
    EXPECT_EQ(path.FindOneOf("xyz"), -1);
}

TEST(CStringATest, FormatGrowsAndReadsOwnText)
{
    CStringA s;
    for (const int length : {0, 255, 256, 300, 10000})
    {
        // The temporary std::string lives until the end of the full expression, so its pointer
        // stays valid during Format.
        s.Format("%s", std::string(static_cast<size_t>(length), 'q').c_str());
        EXPECT_EQ(s.GetLength(), length);
    }
    s = "ab";
    // Both arguments point into the string being written, so the output must be complete before
    // the old text is overwritten or freed.
    s.Format("%s-%s", static_cast<const char*>(s), static_cast<const char*>(s));
    EXPECT_STREQ(s, "ab-ab");
    s.Format("%d %05.2f %x", -7, 3.14159, 255u);
    EXPECT_STREQ(s, "-7 03.14 ff");
}

TEST(CStringADeathTest, NullArgumentsOfSearchesAreProgrammingErrors)
{
    const CStringA s("abc");
    // The pattern is a regular expression, which is why the parentheses and the dot are escaped.
    EXPECT_DEATH(s.Find(static_cast<const char*>(nullptr)),
                 "Assertion failed: \\(text != nullptr\\), file CStringA\\.cpp");
    EXPECT_DEATH(s.Compare(nullptr), "CStringA\\.cpp");
}

// Empty strings and constants share blocks that copies share too; every edit of a copy must
// leave the shared text as it was and give the same result as on a string of its own.
TEST(CStringATest, EditsOfSharedTextsLeaveTheSharedBlockAlone)
{
    struct Edit
    {
        const char* name;
        void (*apply)(CStringA&);
    };
    // The GetBuffer row writes 0 into an empty string, so the text stays terminated and its length
    // right. On "" many rows change nothing or meet an index out of range, and both strings must
    // still agree.
    const Edit edits[] = {
        {"MakeUpper", [](CStringA& s) { s.MakeUpper(); }},
        {"MakeLower", [](CStringA& s) { s.MakeLower(); }},
        {"MakeReverse", [](CStringA& s) { s.MakeReverse(); }},
        {"SetAt", [](CStringA& s) { s.SetAt(0, 'x'); }},
        {"SetAt NUL", [](CStringA& s) { s.SetAt(1, 0); }},
        {"GetBuffer", [](CStringA& s) { s.GetBuffer()[0] = s.IsEmpty() ? 0 : 'y'; }},
        {"append", [](CStringA& s) { s += "tail"; }},
        {"append own text", [](CStringA& s) { s += s; }},
        {"append char", [](CStringA& s) { s.AppendChar('!'); }},
        {"Replace char", [](CStringA& s) { s.Replace(' ', '_'); }},
        {"Replace char by NUL", [](CStringA& s) { s.Replace('b', 0); }},
        {"Replace text", [](CStringA& s) { s.Replace("b", "BBB"); }},
        {"Remove", [](CStringA& s) { s.Remove(' '); }},
        {"Insert", [](CStringA& s) { s.Insert(1, "--"); }},
        {"Insert NUL", [](CStringA& s) { s.Insert(1, '\0'); }},
        {"Delete", [](CStringA& s) { s.Delete(0, 2); }},
        {"Trim", [](CStringA& s) { s.Trim(); }},
        {"TrimLeft char", [](CStringA& s) { s.TrimLeft(' '); }},
        {"TrimRight char", [](CStringA& s) { s.TrimRight(' '); }},
        {"TrimLeft set", [](CStringA& s) { s.TrimLeft(" a"); }},
        {"TrimRight set", [](CStringA& s) { s.TrimRight(" c"); }},
        {"Left", [](CStringA& s) { s = s.Left(1); }},
        {"Mid", [](CStringA& s) { s = s.Mid(1, 1); }},
        {"Empty", [](CStringA& s) { s.Empty(); }},
        {"assign", [](CStringA& s) { s = "other"; }},
        {"Format", [](CStringA& s) { s.Format("%s-%d", static_cast<const char*>(s), 7); }},
    };
    for (const char* text : {"", " ab c ", "OB", "ab"})
    {
        const CStringA constant = CStringA::Shared(text);
        const CStringA copy = constant; // shares the block
        for (const Edit& edit : edits)
        {
            // The same edit runs on a sharing copy and on a string built separately, so no table
            // of expected results is needed. Both are made anew for each edit, so one edit cannot
            // affect the next.
            CStringA shared = constant;
            CStringA own(text);
            edit.apply(shared);
            edit.apply(own);
            EXPECT_STREQ(shared, own) << edit.name << " on \"" << text << "\"";
            EXPECT_EQ(shared.GetLength(), own.GetLength()) << edit.name;
            // Had the edit written into the shared block, the constant and the untouched copy
            // would show it.
            EXPECT_STREQ(constant, text) << edit.name << " changed the constant";
            EXPECT_EQ(constant.GetLength(), static_cast<int>(strlen(text))) << edit.name;
            EXPECT_STREQ(copy, text) << edit.name;
        }
        // An empty string and a moved-from one share the empty block; edits of them are their own.
        CStringA moved = constant;
        CStringA target(std::move(moved));
        EXPECT_STREQ(target, text);
        // The standard does not promise in general that a moved-from object is empty; this check
        // makes it a rule for CStringA.
        EXPECT_TRUE(moved.IsEmpty());
        moved += "x";
        CStringA fresh;
        // Had the append above written into the shared empty block, a new string would now read
        // "x".
        EXPECT_TRUE(fresh.IsEmpty());
        EXPECT_EQ(fresh.GetLength(), 0);
        target = std::move(moved);
        EXPECT_STREQ(target, "x");
        EXPECT_STREQ(constant, text);
    }
}
