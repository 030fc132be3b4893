/*
 * Checks the store, query and retrieve services of the node by running DCMTK's command-line
 * requesters against it over loopback. A test first makes a Storage, which holds the database and
 * image tree, then a Provider whose port goes into the tool's arguments. Once the tool has exited,
 * Finish() gives the outcome: result, log and file counts. A Provider is made anew for each tool
 * run, while the Storage lives through the whole test, so files stored through one Provider can be
 * found or fetched through the next. The query and retrieve tests fill the database that way, with
 * ThreeFiles and StoreAll.
 */
#include "network/MCServiceCP.h"

#include "network/tests/provider/ProviderTestSupport.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

using provtest::Provider;
using provtest::Storage;

namespace
{
TEST(MCServiceCP, AnswersEchoscuAndReleases)
{
    Storage storage;
    Provider provider;
    const auto echo =
        testsupport::RunTool({LUMORA_TOOL_ECHOSCU, "-aet", "ECHOER", "-aec", "VISTREL", "127.0.0.1", provider.Port()});
    const auto& outcome = provider.Finish();
    EXPECT_EQ(echo.exitCode, 0) << echo.errors;
    EXPECT_EQ(outcome.result, "Succeeded");
    EXPECT_NE(outcome.log.find("# A-ASSOCIATE-RQ was received from AE Title \"ECHOER\" for AE Title \"VISTREL\""),
              std::string::npos);
    // The leading spaces and the closing CR LF are part of the match, so the log line must end
    // right after "was sent"; a status or note added to it would fail here.
    EXPECT_NE(outcome.log.find("    - C-ECHO-RSP was sent\r\n"), std::string::npos);
    EXPECT_NE(outcome.log.find("    - A-RELEASE-AC was sent"), std::string::npos);
    // An echo carries no object, so the association must not report a database change; StoreAll
    // expects the opposite after a store.
    EXPECT_FALSE(outcome.updated);
}

} // namespace

namespace
{
// Two files of one series and one of another study, as storescu sends them.
struct ThreeFiles
{
    // Writes the files into the folder at once and keeps only their paths, so the folder must
    // still exist when storescu reads them. Files a and b differ only in SOP Instance UID; c has
    // its own patient, study, series and modality. That makes three images, two patients, two
    // studies and two series, the numbers the tests below count on.
    explicit ThreeFiles(const testsupport::TempFolder& folder)
    {
        provtest::Identity a;
        provtest::Identity b = a;
        b.sop += ".2";
        provtest::Identity c;
        c.patientName = "ROE^RICHARD";
        c.patientID = "P2";
        c.study = "1.2.826.0.1.3680043.2.1143.2";
        c.series = "1.2.826.0.1.3680043.2.1143.2.1";
        c.sop = "1.2.826.0.1.3680043.2.1143.2.1.1";
        c.modality = "MR";
        paths = {provtest::MakeFile(folder, a, "a"), provtest::MakeFile(folder, b, "b"),
                 provtest::MakeFile(folder, c, "c")};
    }
    std::vector<std::string> paths;
};

// Fills the database for tests about something else. It returns void because the ASSERT macros
// need that; a failed one leaves this function only, and the calling test goes on.
void StoreAll(const std::vector<std::string>& paths)
{
    Provider provider;
    std::vector<std::string> args = {LUMORA_TOOL_STORESCU, "-aet",         "SENDER", "-aec", "VISTREL",
                                     "127.0.0.1",          provider.Port()};
    args.insert(args.end(), paths.begin(), paths.end());
    const auto store = testsupport::RunTool(args);
    const auto& outcome = provider.Finish();
    ASSERT_EQ(store.exitCode, 0) << store.errors;
    ASSERT_EQ(outcome.result, "Succeeded") << outcome.log;
    ASSERT_TRUE(outcome.updated);
}

// Runs storescu itself instead of calling StoreAll, because it also checks the file counts and the
// log of the association.
TEST(MCServiceCP, StorescuFilesLandInTheDatabaseAndTheTree)
{
    Storage storage;
    ThreeFiles files(storage.Folder());
    Provider provider;
    std::vector<std::string> args = {LUMORA_TOOL_STORESCU, "-aet",         "SENDER", "-aec", "VISTREL",
                                     "127.0.0.1",          provider.Port()};
    args.insert(args.end(), files.paths.begin(), files.paths.end());
    const auto store = testsupport::RunTool(args);
    const auto& outcome = provider.Finish();
    EXPECT_EQ(store.exitCode, 0) << store.errors;
    EXPECT_EQ(outcome.result, "Succeeded");
    EXPECT_EQ(outcome.totalFiles, 3u);
    EXPECT_EQ(outcome.storedFiles, 3u);
    EXPECT_EQ(outcome.failedFiles, 0u);
    EXPECT_TRUE(outcome.updated);
    EXPECT_NE(outcome.log.find("    - The database entry was updated"), std::string::npos);
    EXPECT_EQ(storage.Query("SELECT COUNT(*) FROM IMAGE;"), "3\n");
    // Query gives one row per line. Files a and b share patient P1, so three images leave two
    // patient rows.
    EXPECT_EQ(storage.Query("SELECT PATIENT_ID FROM PATIENT ORDER BY PATIENT_ID;"), "P1\nP2\n");

    // Every stored file is a whole DICOM file that DCMTK reads back with its identity.
    int read = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(storage.Images()))
    {
        // A stored object's file is named by its SOP Instance UID, so the prefix picks these out
        // and passes over directories and other files in the tree. The same name is then looked
        // for in the dump as the value of (0008,0018).
        if (!entry.is_regular_file() || entry.path().filename().string().rfind("1.2.826", 0) != 0)
            continue;
        const auto dump = testsupport::RunTool({LUMORA_TOOL_DCMDUMP, entry.path().string()});
        EXPECT_EQ(dump.exitCode, 0) << dump.errors;
        EXPECT_NE(dump.output.find("(0008,0018) UI [" + entry.path().filename().string() + "]"), std::string::npos);
        ++read;
    }
    // Without this count the test would pass when the loop matched no file at all.
    EXPECT_EQ(read, 3);
}

// storescu proposing the deflated syntax first sends deflated data sets: each is inflated and
// stored, and DCMTK reads the stored file with its pixels.
TEST(MCServiceCP, DeflatedDataSetsAreInflatedAndStored)
{
    Storage storage;
    const std::string file = provtest::MakeFile(storage.Folder(), provtest::Identity(), "plain");
    const std::string deflated = storage.Folder().File("deflated.dcm");
    ASSERT_EQ(testsupport::RunTool({LUMORA_TOOL_DCMCONV, "+td", file, deflated}).exitCode, 0);
    Provider provider;
    const auto store = testsupport::RunTool(
        {LUMORA_TOOL_STORESCU, "-xd", "-aet", "SENDER", "-aec", "VISTREL", "127.0.0.1", provider.Port(), deflated});
    const auto& outcome = provider.Finish();
    EXPECT_EQ(store.exitCode, 0) << store.errors;
    EXPECT_EQ(outcome.result, "Succeeded") << outcome.log;
    // Shows that the deflated syntax was really agreed on; a plain transfer would also leave a
    // readable file with the right pixels.
    EXPECT_NE(outcome.log.find("Accepted transfer syntax 1: 1.2.840.10008.1.2.1.99"), std::string::npos) << outcome.log;
    EXPECT_EQ(outcome.storedFiles, 1u);
    int read = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(storage.Images()))
    {
        if (!entry.is_regular_file() || entry.path().filename().string() != provtest::Identity().sop)
            continue;
        const auto dump = testsupport::RunTool({LUMORA_TOOL_DCMDUMP, entry.path().string()});
        EXPECT_EQ(dump.exitCode, 0) << dump.errors;
        // The pixel words must survive both the deflating by dcmconv and the inflating on receipt,
        // so a data set cut short or left compressed fails here.
        EXPECT_EQ(testsupport::DumpedValue(dump.output, "7fe0,0010"), "0001\\0002\\0003\\0004") << dump.output;
        ++read;
    }
    EXPECT_EQ(read, 1);
}

TEST(MCServiceCP, FindscuIsAnsweredFromTheDatabaseAtStudyAndSeriesLevel)
{
    Storage storage;
    ThreeFiles files(storage.Folder());
    StoreAll(files.paths);

    // The expected texts are looked for in the joined dumps of a query's answers, not answer by
    // answer; the number of answers is what catches extra or repeated ones.
    struct Case
    {
        std::vector<std::string> keys;
        std::vector<std::string> expected;
        size_t answers;
    };
    // Answers are per entity of the level, not per file: the first query meets three files but two
    // studies, and the SERIES query meets a and b but gives one answer, as they share a series. An
    // unknown patient gives no answers and still ends in success.
    const Case cases[] = {
        {{"QueryRetrieveLevel=STUDY", "PatientName", "StudyInstanceUID"},
         {"1.2.826.0.1.3680043.2.1143.1", "1.2.826.0.1.3680043.2.1143.2"},
         2},
        {{"QueryRetrieveLevel=STUDY", "PatientID=P2", "StudyInstanceUID"}, {"1.2.826.0.1.3680043.2.1143.2"}, 1},
        {{"QueryRetrieveLevel=SERIES", "StudyInstanceUID=1.2.826.0.1.3680043.2.1143.1", "SeriesInstanceUID",
          "Modality"},
         {"1.2.826.0.1.3680043.2.1143.1.1", "[CT]"},
         1},
        {{"QueryRetrieveLevel=STUDY", "PatientID=NOBODY", "StudyInstanceUID"}, {}, 0},
    };
    for (const Case& c : cases)
    {
        // A fresh folder for each query, since the files in it are counted as that query's
        // answers.
        testsupport::TempFolder out;
        Provider provider;
        std::vector<std::string> args = {LUMORA_TOOL_FINDSCU, "-S", "-aet", "ASKER",   "-aec",
                                         "VISTREL",           "-X", "-od",  out.Path()};
        for (const std::string& key : c.keys)
        {
            args.push_back("-k");
            args.push_back(key);
        }
        args.push_back("127.0.0.1");
        args.push_back(provider.Port());
        const auto find = testsupport::RunTool(args);
        const auto& outcome = provider.Finish();
        EXPECT_EQ(find.exitCode, 0) << find.errors;
        EXPECT_EQ(outcome.result, "Succeeded");
        std::string answers;
        size_t count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(out.Path()))
        {
            answers += testsupport::RunTool({LUMORA_TOOL_DCMDUMP, entry.path().string()}).output;
            ++count;
        }
        // The second key labels the failure, so a new case needs at least two keys.
        EXPECT_EQ(count, c.answers) << c.keys[1];
        for (const std::string& text : c.expected)
            EXPECT_NE(answers.find(text), std::string::npos) << text << "\n" << answers;
    }
}

TEST(MCServiceCP, GetscuReceivesTheStoredSeries)
{
    Storage storage;
    ThreeFiles files(storage.Folder());
    StoreAll(files.paths);

    testsupport::TempFolder out;
    Provider provider;
    const auto get =
        testsupport::RunTool({LUMORA_TOOL_GETSCU, "-d", "-S", "-aet", "GETTER", "-aec", "VISTREL", "-od", out.Path(),
                              "-k", "QueryRetrieveLevel=SERIES", "-k", "StudyInstanceUID=1.2.826.0.1.3680043.2.1143.1",
                              "-k", "SeriesInstanceUID=1.2.826.0.1.3680043.2.1143.1.1", "127.0.0.1", provider.Port()});
    const auto& outcome = provider.Finish();
    EXPECT_EQ(get.exitCode, 0) << get.errors << get.output;
    EXPECT_EQ(outcome.result, "Succeeded") << outcome.log;
    // Three files are stored but the keys name the series of a and b, so two are sent; the P1
    // check below confirms that c stayed behind.
    EXPECT_EQ(outcome.totalFiles, 2u);
    std::vector<std::string> received;
    for (const auto& entry : std::filesystem::directory_iterator(out.Path()))
    {
        const auto dump = testsupport::RunTool({LUMORA_TOOL_DCMDUMP, entry.path().string()});
        EXPECT_EQ(dump.exitCode, 0);
        EXPECT_NE(dump.output.find("(0010,0020) LO [P1]"), std::string::npos);
        received.push_back(entry.path().filename().string());
    }
    // Both streams are searched, so the check does not depend on which one getscu writes its
    // message dump to.
    EXPECT_EQ(received.size(), 2u);
    // getscu's dump of the messages: its C-GET-RQ and each C-STORE-RQ of ours carry their own
    // Message ID.
    const std::string said = get.output + get.errors;
    const std::regex id("Message ID +: ([0-9]+)");
    std::set<std::string> ids;
    size_t count = 0;
    // Counts the matches while the set keeps distinct numbers. One C-GET-RQ and two C-STORE-RQ
    // give 3 matches; IDs such as 1, 2, 2 would leave a set of 2 and fail the last check.
    for (auto it = std::sregex_iterator(said.begin(), said.end(), id); it != std::sregex_iterator(); ++it, ++count)
        ids.insert((*it)[1]);
    EXPECT_EQ(count, 3u) << said;
    EXPECT_EQ(ids.size(), count) << said;
}

} // namespace
