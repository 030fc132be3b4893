/*
 * Tests the dictionary in three states: with its built-in records alone, with a text file loaded
 * over them, and with single records added by SetRecord. The process-wide instance is only read
 * here; tests that load or add something do so on a dictionary of their own, so no change reaches
 * another test. The table tests walk the built-in list by index and compare it with look-ups by
 * tag, while the fixture tests write small dictionary files into a temporary folder and load them.
 * The last tests cover look-ups that overlap or follow changes made on other threads.
 */
#include "dicom/CDicomDictionary.h"

#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ios>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{

// One tag and the answers expected for it. Empty strings for both stand for a tag without a
// record, because GetVR and GetDescription answer such a tag with an empty string.
struct LookupCase
{
    unsigned short group;
    unsigned short element;
    const char* vr;
    const char* description;
};

class DictionaryLookup : public testing::TestWithParam<LookupCase>
{
};

TEST_P(DictionaryLookup, BuiltInAnswers)
{
    const LookupCase& c = GetParam();
    // A newly constructed dictionary must answer from the built-in records without any call of
    // InitializeDictionary.
    CDicomDictionary dictionary;
    EXPECT_STREQ(static_cast<const char*>(dictionary.GetVR(c.group, c.element)), c.vr);
    EXPECT_STREQ(static_cast<const char*>(dictionary.GetDescription(c.group, c.element)), c.description);
    // The process-wide instance answers the same.
    EXPECT_STREQ(static_cast<const char*>(g_clDicomDictionary.GetVR(c.group, c.element)), c.vr);
}

// Where a record lists several VRs, the one expected here is the first, which is what GetVR gives.
// The pair 6000,3000 and 6002,3000 shows that a repeating group is not mapped to its base group.
INSTANTIATE_TEST_SUITE_P(Tags, DictionaryLookup,
                         testing::Values(LookupCase{0x0010, 0x0010, "PN", "Patient's Name"},
                                         LookupCase{0x0028, 0x0106, "US", "Smallest Image Pixel Value"},
                                         LookupCase{0x0028, 0x0104, "SS", "Smallest Valid Pixel Value"},
                                         LookupCase{0x7FE0, 0x0010, "OW", "Pixel Data"},
                                         LookupCase{0x5000, 0x3000, "OW", "Curve Data"},
                                         LookupCase{0x6000, 0x3000, "OB", "Overlay Data"},
                                         LookupCase{0x6002, 0x3000, "", ""}, // look-ups are exact
                                         LookupCase{0x0028, 0x0400, "LO", "Transform Label"},
                                         LookupCase{0x0028, 0x0403, "LO", "Sequence of Compressed Data"},
                                         LookupCase{0x0002, 0x0010, "UI", "Transfer Syntax UID"},
                                         LookupCase{0x0004, 0x1220, "SQ", "Directory Record Sequence"},
                                         LookupCase{0x0018, 0x1153, "IS", "Exposure in uAs"},
                                         LookupCase{0x2671, 0x0010, "LO", "A.I. Provider"},
                                         LookupCase{0x2671, 0x0030, "UT", "A.I. Absolute URL"},
                                         LookupCase{0xFFFF, 0xFFFF, "OB", "Unparsed Data"},
                                         LookupCase{0x0009, 0x0010, "", ""},
                                         LookupCase{0xFFFE, 0xE000, "", ""}), // items have no record
                         [](const testing::TestParamInfo<LookupCase>& info)
                         {
                             char name[16];
                             snprintf(name, sizeof(name), "t%04X%04X", info.param.group, info.param.element);
                             return std::string(name);
                         });

TEST(DictionaryTable, BuiltInRecordsAreSortedTerminatedAndPlainAscii)
{
    const CDicomDictionary& dictionary = g_clDicomDictionary;
    uint64_t count = dictionary.GetDictionaryDataCount();
    // Fatal on purpose: with a count of zero the loop would check nothing and count - 1 below
    // would wrap round.
    ASSERT_GT(count, 3000u);
    // The index just past the end must give null, not the memory behind the table.
    EXPECT_EQ(dictionary.GetDictionaryData(static_cast<unsigned long>(count)), nullptr);
    uint32_t previous = 0;
    for (uint64_t i = 0; i < count; ++i)
    {
        const CDicomDictionary::CDictionaryData* record = dictionary.GetDictionaryData(static_cast<unsigned long>(i));
        ASSERT_NE(record, nullptr);
        // Group in the high half and element in the low half, so comparing keys orders by group
        // first, then element: 0028,1200 becomes 0x00281200.
        uint32_t key = (uint32_t(record->group) << 16) | record->element;
        // Equal keys are allowed, since the table may repeat a tag; only a step backwards fails.
        EXPECT_GE(key, previous) << "record " << i;
        previous = key;
        // Bounded by the array, so a description without a terminator yields the full array size
        // and fails the next check instead of being read past its end.
        size_t length = strnlen(record->description, sizeof(record->description));
        ASSERT_LT(length, sizeof(record->description));
        EXPECT_GT(length, 0u);
        // The cast matters where char is signed: a byte such as 0xE9 would be negative there and
        // pass the comparison. The limit also rejects 0x7F, the delete character.
        for (size_t j = 0; j < length; ++j)
            EXPECT_LT(static_cast<unsigned char>(record->description[j]), 0x7F);
        EXPECT_EQ(strlen(record->vrs[0]), 2u) << record->description;
    }
    const CDicomDictionary::CDictionaryData* last = dictionary.GetDictionaryData(static_cast<unsigned long>(count - 1));
    EXPECT_EQ(last->group, 0xFFFF);
    EXPECT_STREQ(last->vrs[1], "OW");

    CDicomDictionary::CDictionaryData record{};
    // A record can carry up to three VRs, and GetRecord hands over all of them, where GetVR gives
    // the first.
    ASSERT_TRUE(dictionary.GetRecord(0x0028, 0x1200, record));
    EXPECT_STREQ(record.vrs[0], "US");
    EXPECT_STREQ(record.vrs[1], "SS");
    EXPECT_STREQ(record.vrs[2], "OW");
    EXPECT_FALSE(dictionary.GetRecord(0x0009, 0x1000, record));
}

// The look-up finds every built-in record by its tag number (the first of a repeated tag), and
// nothing at the numbers between records.
TEST(DictionaryTable, EveryBuiltInRecordIsFoundByItsTagAndNoOther)
{
    const CDicomDictionary& dictionary = g_clDicomDictionary;
    const uint64_t count = dictionary.GetDictionaryDataCount();
    auto keyOf = [](const CDicomDictionary::CDictionaryData* r) { return (uint32_t(r->group) << 16) | r->element; };
    for (uint64_t i = 0; i < count; ++i)
    {
        const CDicomDictionary::CDictionaryData* record = dictionary.GetDictionaryData(static_cast<unsigned long>(i));
        const uint32_t key = keyOf(record);
        // A repeated tag is checked at its first row only, because the look-up answers with that
        // row and a later one may have another description.
        if (i > 0 && keyOf(dictionary.GetDictionaryData(static_cast<unsigned long>(i - 1))) == key)
            continue;
        CDicomDictionary::CDictionaryData found{};
        ASSERT_TRUE(dictionary.GetRecord(record->group, record->element, found)) << record->description;
        EXPECT_STREQ(found.description, record->description);
        EXPECT_STREQ(found.vrs[0], record->vrs[0]);
        EXPECT_STREQ(dictionary.FindVR(record->group, record->element), record->vrs[0]);
        EXPECT_STREQ(static_cast<const char*>(dictionary.GetVR(record->group, record->element)), record->vrs[0]);
        // Skips further rows of the same tag, so that the gap test below compares with a different
        // tag.
        uint64_t next = i + 1; // the next record of another tag
        while (next < count && keyOf(dictionary.GetDictionaryData(static_cast<unsigned long>(next))) == key)
            ++next;
        // The bound is tested first because GetDictionaryData gives null at count, which keyOf
        // would dereference. If the next tag is key + 1 there is no gap, and that record is
        // checked on its own turn.
        const bool bNextIsNeighbour =
            next < count && keyOf(dictionary.GetDictionaryData(static_cast<unsigned long>(next))) == key + 1;
        // Without the second condition, key + 1 would wrap to 0 for FFFF,FFFF and the test would
        // ask for 0000,0000 instead.
        if (!bNextIsNeighbour && key != 0xFFFFFFFFu)
        {
            // Splitting the sum lets the carry reach the group: after 0x0028FFFF comes 0029,0000.
            const auto g = static_cast<unsigned short>((key + 1) >> 16);
            const auto e = static_cast<unsigned short>((key + 1) & 0xFFFF);
            EXPECT_FALSE(dictionary.GetRecord(g, e, found)) << std::hex << g << "," << e;
            // FindVR reports a missing tag with null, unlike GetVR, which gives an empty string.
            EXPECT_EQ(dictionary.FindVR(g, e), nullptr);
        }
    }
}

// Gives each test its own temporary folder and shorthands that copy an answer into a std::string,
// so that EXPECT_EQ compares text and the value outlives the dictionary's returned object.
class ExternalDictionary : public testing::Test
{
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test writes to a path
    // without a folder.
    void SetUp() override { ASSERT_FALSE(m_folder.empty()); }

    std::string Write(const std::string& name, const std::string& content)
    {
        std::string path = m_dir.File(name);
        testsupport::WriteBytes(path, content);
        return path;
    }

    static std::string VR(const CDicomDictionary& d, unsigned short g, unsigned short e)
    {
        return static_cast<const char*>(d.GetVR(g, e));
    }
    static std::string Description(const CDicomDictionary& d, unsigned short g, unsigned short e)
    {
        return static_cast<const char*>(d.GetDescription(g, e));
    }

    // Must stay declared before m_folder, which is initialised from it; members are initialised in
    // the order of declaration.
    testsupport::TempFolder m_dir{"lumora-dict"};
    const std::string m_folder = m_dir.Path();
};

TEST_F(ExternalDictionary, FileOverridesAndExtendsUntilBlankLine)
{
    // Numbers are read as hexadecimal, with or without a 0x prefix: "10 10" is 0010,0010, and
    // "10011" keeps its low 16 bits, giving group 0011. Skipped lines don't stop the reading, but
    // a line of nothing except white space does.
    std::string path = Write("dict.txt",
                             "10 10 LO My Name\r\n"          // overrides a built-in record
                             "0x0009 0X1001 sh lower case\n" // new private record, LF only
                             "10011 0a DS Group  Cut\r\n"    // only the low 16 bits count
                             "# a comment line\n"            // not a record: skipped
                             "11 11 ABC Too Long VR\n"       // not a record: skipped
                             "13 13 PN PN Name Twice\n"      // first word equals the VR
                             "15 15 UT\n"                    // no description
                             "9 1001 LO Later Wins\n"
                             "   \t\r\n" // blank line ends the file
                             "17 17 LO After The End\n");
    CDicomDictionary dictionary;
    ASSERT_TRUE(dictionary.InitializeDictionary(path.c_str()));
    EXPECT_EQ(VR(dictionary, 0x0010, 0x0010), "LO");
    EXPECT_EQ(Description(dictionary, 0x0010, 0x0010), "My Name");
    // Two lines name 0009,1001, and the later replaces the earlier, VR and description alike.
    EXPECT_EQ(Description(dictionary, 0x0009, 0x1001), "Later Wins");
    EXPECT_EQ(VR(dictionary, 0x0011, 0x000A), "DS");
    // Both blanks inside the description survive; only the line ending is removed.
    EXPECT_EQ(Description(dictionary, 0x0011, 0x000A), "Group  Cut");
    EXPECT_EQ(VR(dictionary, 0x0011, 0x0011), "");
    // Just the first PN is taken as the VR; the second belongs to the description.
    EXPECT_EQ(Description(dictionary, 0x0013, 0x0013), "PN Name Twice");
    EXPECT_EQ(VR(dictionary, 0x0015, 0x0015), "UT");
    EXPECT_EQ(Description(dictionary, 0x0015, 0x0015), "");
    EXPECT_EQ(VR(dictionary, 0x0017, 0x0017), "");

    CDicomDictionary::CDictionaryData record{};
    ASSERT_TRUE(dictionary.GetRecord(0x0010, 0x0010, record));
    // An overriding line names one VR, and it fills all three slots, so none of the built-in
    // record's alternatives remain beside it.
    EXPECT_STREQ(record.vrs[1], "LO");
    EXPECT_STREQ(record.vrs[2], "LO");

    // The built-in list is unchanged.
    for (uint64_t i = 0; i < dictionary.GetDictionaryDataCount(); ++i)
    {
        // Access by index shows the built-in list alone, so a loaded file must change the answers
        // by tag but neither edit nor extend this list.
        const auto* builtin = dictionary.GetDictionaryData(static_cast<unsigned long>(i));
        if (builtin->group == 0x0010 && builtin->element == 0x0010)
        {
            EXPECT_STREQ(builtin->description, "Patient's Name");
        }
        EXPECT_FALSE(builtin->group == 0x0009 && builtin->element == 0x1001);
    }

    // Reloading without a file restores the built-in answers.
    EXPECT_TRUE(dictionary.InitializeDictionary(nullptr));
    // Each load starts again from the built-in records: the override is undone and the added
    // private tag is gone.
    EXPECT_EQ(VR(dictionary, 0x0010, 0x0010), "PN");
    EXPECT_EQ(VR(dictionary, 0x0009, 0x1001), "");
}

TEST_F(ExternalDictionary, LongLinesAndLongDescriptionsAreCut)
{
    std::string longDescription(300, 'd');
    // The description of 300 characters is cut to 127. The line of 2000 characters must be skipped
    // as a whole: if a leftover piece counted as a blank line, reading would end before "Next".
    std::string path =
        Write("long.txt", "10 10 LO " + longDescription + "\n" + std::string(2000, 'x') + "\n21 21 LO Next\n");
    CDicomDictionary dictionary;
    ASSERT_TRUE(dictionary.InitializeDictionary(path.c_str()));
    EXPECT_EQ(Description(dictionary, 0x0010, 0x0010), std::string(127, 'd'));
    EXPECT_EQ(Description(dictionary, 0x0021, 0x0021), "Next");
}

TEST_F(ExternalDictionary, UnreadablePathKeepsBuiltInEntries)
{
    std::string path = Write("dict.txt", "10 10 LO My Name\n");
    CDicomDictionary dictionary;
    ASSERT_TRUE(dictionary.InitializeDictionary(path.c_str()));
    // A failed load does more than return false: the LO entry of the earlier file is dropped as
    // well, as the PN below shows.
    EXPECT_FALSE(dictionary.InitializeDictionary((m_folder + "/missing.txt").c_str()));
    EXPECT_EQ(VR(dictionary, 0x0010, 0x0010), "PN");
    // On Linux, opening a folder for reading can succeed and only the read fails, so this is a
    // different case from a missing file.
    EXPECT_FALSE(dictionary.InitializeDictionary(m_folder.c_str())); // a folder
    EXPECT_EQ(Description(dictionary, 0x0010, 0x0010), "Patient's Name");
}

// A file that holds no entry at all (empty, text, the bytes of an image) is not a dictionary.
TEST_F(ExternalDictionary, FileWithoutEntriesIsNotADictionary)
{
    // The third string needs its explicit length of 10, because the constructor without it would
    // stop at the first zero byte and repeat the empty case.
    const std::string contents[] = {"", "just some words\nand more\n", std::string("\0\0\0\0DICM\2\0", 10)};
    for (const std::string& content : contents)
    {
        std::string path = Write("none.txt", content);
        CDicomDictionary dictionary;
        EXPECT_FALSE(dictionary.InitializeDictionary(path.c_str())) << content;
        EXPECT_EQ(VR(dictionary, 0x0010, 0x0010), "PN");
    }
}

TEST(DictionarySetRecord, AddsOnlyMissingRecords)
{
    CDicomDictionary dictionary;
    dictionary.SetRecord(0x0010, 0x0010, "LO", "Changed");
    EXPECT_STREQ(static_cast<const char*>(dictionary.GetVR(0x0010, 0x0010)), "PN");
    // Both texts are too long on purpose: "OBX" is cut to OB, and the 200 characters to 127.
    dictionary.SetRecord(0x0029, 0x1010, "OBX", std::string(200, 'n').c_str());
    EXPECT_STREQ(static_cast<const char*>(dictionary.GetVR(0x0029, 0x1010)), "OB");
    EXPECT_EQ(dictionary.GetDescription(0x0029, 0x1010).GetLength(), 127);
    CDicomDictionary::CDictionaryData record{};
    ASSERT_TRUE(dictionary.GetRecord(0x0029, 0x1010, record));
    // SetRecord fills the first VR slot only, whereas a line of a dictionary file fills all three.
    EXPECT_STREQ(record.vrs[1], "");
}

TEST_F(ExternalDictionary, ReloadWhileOtherThreadsLookUp)
{
    std::string path = Write("dict.txt", "10 10 LO My Name\n");
    CDicomDictionary dictionary;
    std::atomic<bool> stop{false};
    // The readers count mismatches instead of asserting, and the main thread checks the total once
    // they have finished.
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t)
    {
        readers.emplace_back(
            [&]
            {
                while (!stop.load())
                {
                    std::string vr = static_cast<const char*>(dictionary.GetVR(0x0010, 0x0010));
                    // Either answer is right, depending on which load finished last. Anything
                    // else, such as an empty string, means that a reader saw the dictionary half
                    // replaced.
                    if (vr != "PN" && vr != "LO")
                        ++wrong;
                    // The file doesn't mention this tag, so its answer has to stay UI through
                    // every reload.
                    if (std::string(static_cast<const char*>(dictionary.GetVR(0x0008, 0x0018))) != "UI")
                        ++wrong;
                }
            });
    }
    // Even rounds load the file and odd ones go back to the built-in records, so each call really
    // changes the answer for 0010,0010.
    for (int i = 0; i < 8; ++i)
        dictionary.InitializeDictionary(i % 2 ? nullptr : path.c_str());
    stop = true;
    // Joining comes before the locals that the lambdas captured by reference go away; destroying a
    // thread that is still joinable would also end the program.
    for (auto& reader : readers)
        reader.join();
    EXPECT_EQ(wrong.load(), 0);
}

// A thread keeps the map it last used: asking two dictionaries in turn, asking a new one that
// may take a gone one's place, and asking again after another thread changed the dictionary
// must each give that dictionary's answer as it stands.
TEST_F(ExternalDictionary, EveryLookupAnswersFromTheDictionaryAsItStands)
{
    std::string path = Write("dict.txt", "10 10 LO My Name\n");
    CDicomDictionary extended, builtin;
    ASSERT_TRUE(extended.InitializeDictionary(path.c_str()));
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(VR(extended, 0x0010, 0x0010), "LO");
        EXPECT_EQ(VR(builtin, 0x0010, 0x0010), "PN");
    }
    for (int i = 0; i < 3; ++i)
    {
        // Each round frees its dictionary at the end, so the next may be allocated at the same
        // address. A map remembered by address alone would then give LO from round 0 where round 1
        // must see PN.
        auto fresh = std::make_unique<CDicomDictionary>();
        EXPECT_EQ(VR(*fresh, 0x0010, 0x0010), "PN");
        if (i == 0)
        {
            ASSERT_TRUE(fresh->InitializeDictionary(path.c_str()));
        }
        EXPECT_EQ(VR(*fresh, 0x0010, 0x0010), i == 0 ? "LO" : "PN");
    }
    // This look-up makes the main thread hold the map as it is before the change, so the answer
    // after the join proves that the held map was renewed.
    EXPECT_EQ(Description(builtin, 0x0029, 0x1010), "");
    // Joined at once, so the change is complete before the main thread asks again; this part tests
    // a stale map, not a race.
    std::thread([&] { builtin.SetRecord(0x0029, 0x1010, "SH", "Added Elsewhere"); }).join();
    EXPECT_EQ(Description(builtin, 0x0029, 0x1010), "Added Elsewhere");
    std::thread([&] { ASSERT_TRUE(builtin.InitializeDictionary(path.c_str())); }).join();
    EXPECT_EQ(VR(builtin, 0x0010, 0x0010), "LO");
    // Loading a file also discards records added by SetRecord, since it rebuilds from the built-in
    // ones.
    EXPECT_EQ(VR(builtin, 0x0029, 0x1010), "");
}

} // namespace
