// The node answers a C-STORE once the file is written and accepted, and makes its rows in a
// writer thread. Judged by DCMTK's storescu and findscu over loopback, with the writer held
// (DBHoldStoreWriter) so that the files are acknowledged and their rows not yet made.

#include "network/tests/provider/ProviderTestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using provtest::Identity;
using provtest::Provider;
using provtest::Storage;

namespace
{
namespace fs = std::filesystem;

// Holds the store writer while it lives; a failing test still lets it go.
struct HeldWriter
{
    HeldWriter() { DBHoldStoreWriter(true); }
    ~HeldWriter() { DBHoldStoreWriter(false); }
    HeldWriter(const HeldWriter&) = delete;
    HeldWriter& operator=(const HeldWriter&) = delete;
};

// Polls until the condition holds or the bounded time is over; whether it held.
bool Within(const std::function<bool()>& condition, int seconds = 60)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

// Files of one series of a study for one patient.
std::vector<std::string> SeriesFiles(const testsupport::TempFolder& folder, Identity id, int files,
                                     const std::string& stem)
{
    std::vector<std::string> paths;
    const std::string series = id.series;
    for (int i = 0; i < files; ++i)
    {
        id.sop = series + "." + std::to_string(i + 1);
        id.instance = i + 1;
        paths.push_back(provtest::MakeFile(folder, id, stem + std::to_string(i)));
    }
    return paths;
}

std::vector<std::string> StoreArgs(const std::string& port, const std::vector<std::string>& files)
{
    // Every file is sent, whatever the answer to the one before.
    std::vector<std::string> args = {LUMORA_TOOL_STORESCU, "-v", "-nh", "-aet", "SENDER", "-aec", "VISTREL",
                                     "127.0.0.1",          port};
    args.insert(args.end(), files.begin(), files.end());
    return args;
}
} // namespace

// A C-FIND that comes right after storescu's last C-STORE-RSP, while none of the files has its
// rows yet, finds every one of them: the query waits for the writer rather than read a
// database that lacks what was acknowledged.
TEST(QueuedStores, AQueryRightAfterTheLastResponseFindsEveryFile)
{
    Storage storage;
    Identity id;
    id.study = "1.2.826.0.1.3680043.2.1143.61";
    id.series = id.study + ".1";
    constexpr int kFiles = 12;
    const std::vector<std::string> files = SeriesFiles(storage.Folder(), id, kFiles, "f");

    testsupport::TempFolder answers;
    int found = -1;
    {
        HeldWriter held;
        Provider store;
        const auto sent = testsupport::RunTool(StoreArgs(store.Port(), files), "", 60);
        ASSERT_EQ(sent.exitCode, 0) << sent.output << sent.errors;
        ASSERT_EQ(Count(sent.output + sent.errors, "Received Store Response (Success)"), size_t(kFiles))
            << sent.output << sent.errors;
        EXPECT_EQ(storage.Query("SELECT COUNT(*) FROM IMAGE;"), "0\n") << "the writer was not held";
        // The association's own end waits for its rows.
        ASSERT_TRUE(Within([] { return DBQueuedStoreWaiters() >= 1; }));

        Provider finder;
        testsupport::BackgroundTool find({LUMORA_TOOL_FINDSCU, "-S", "-aet", "ASKER", "-aec", "VISTREL", "-X", "-od",
                                          answers.Path(), "-k", "QueryRetrieveLevel=IMAGE", "-k",
                                          "StudyInstanceUID=" + id.study, "-k", "SeriesInstanceUID=" + id.series, "-k",
                                          "SOPInstanceUID", "127.0.0.1", finder.Port()});
        // The query either waits for the writer too or is answered from the database as it is.
        int ended = -1;
        ASSERT_TRUE(Within(
            [&]
            {
                ended = find.Wait(5);
                return ended != -1 || DBQueuedStoreWaiters() >= 2;
            }));
        DBHoldStoreWriter(false);
        if (ended == -1)
            ended = find.Wait(60000);
        EXPECT_EQ(ended, 0);
        finder.Finish();
        EXPECT_EQ(store.Finish().storedFiles, static_cast<unsigned long>(kFiles));
        found = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(answers.Path()))
            ++found;
    }
    EXPECT_EQ(found, kFiles);
    EXPECT_EQ(storage.Query("SELECT COUNT(*) FROM IMAGE;"), std::to_string(kFiles) + "\n");
}

// Two associations at once store one new study for two patients while the writer is held (so
// that neither study is in the database yet): the first file accepted decides, every file of
// the other patient is refused with A900H and a log naming both patients, and the study ends
// with one patient's files only.
TEST(QueuedStores, OneNewStudyFromTwoPatientsAtOnceGoesToOne)
{
    Storage storage;
    Identity first;
    first.patientName = "FIRST^PATIENT";
    first.patientID = "PID-A";
    first.study = "1.2.826.0.1.3680043.2.1143.62";
    first.series = first.study + ".1";
    Identity second = first;
    second.patientName = "SECOND^PATIENT";
    second.patientID = "PID-B";
    second.series = first.study + ".2";
    constexpr int kFiles = 8;
    const std::vector<std::string> files[2] = {SeriesFiles(storage.Folder(), first, kFiles, "a"),
                                               SeriesFiles(storage.Folder(), second, kFiles, "b")};

    std::string said[2];
    std::string logs[2];
    {
        HeldWriter held;
        Provider providers[2];
        std::vector<std::unique_ptr<testsupport::BackgroundTool>> senders;
        for (int i = 0; i < 2; ++i)
            senders.push_back(std::make_unique<testsupport::BackgroundTool>(
                StoreArgs(providers[i].Port(), files[i]),
                storage.Folder().File("storescu" + std::to_string(i) + ".txt")));
        for (int i = 0; i < 2; ++i)
        {
            EXPECT_NE(senders[i]->Wait(60000), -1);
            said[i] = testsupport::ReadText(storage.Folder().File("storescu" + std::to_string(i) + ".txt"));
        }
        DBHoldStoreWriter(false);
        for (int i = 0; i < 2; ++i)
            logs[i] = providers[i].Finish().log;
    }
    const size_t accepted[2] = {Count(said[0], "Received Store Response (Success)"),
                                Count(said[1], "Received Store Response (Success)")};
    const int winner = accepted[0] > 0 ? 0 : 1, loser = 1 - winner;
    EXPECT_EQ(accepted[winner], size_t(kFiles)) << said[winner];
    EXPECT_EQ(accepted[loser], 0u) << said[loser];
    EXPECT_EQ(Count(said[loser], "DataSetDoesNotMatchSOPClass"), size_t(kFiles)) << said[loser];
    EXPECT_NE(logs[loser].find("PID-A"), std::string::npos) << logs[loser];
    EXPECT_NE(logs[loser].find("PID-B"), std::string::npos) << logs[loser];
    const std::string patient = winner == 0 ? "PID-A" : "PID-B";
    EXPECT_EQ(storage.Query("SELECT PATIENT_ID FROM PATIENT; SELECT COUNT(*) FROM IMAGE; SELECT COUNT(*) FROM SERIES;"),
              patient + "\n" + std::to_string(kFiles) + "\n1\n");
}

// A file whose rows fail after its success was sent (the database file gone while the writer
// was held) stays under its accepted name for the next start, and the association reports the
// failure in its log, its count and its result rather than hide it.
TEST(QueuedStores, AFailureAfterTheResponseKeepsTheFile)
{
    Storage storage;
    Identity id;
    id.study = "1.2.826.0.1.3680043.2.1143.64";
    id.series = id.study + ".1";
    id.sop = id.series + ".1";
    const std::string file = provtest::MakeFile(storage.Folder(), id, "kept");
    const std::string away = storage.File() + ".away";
    provtest::Outcome outcome;
    {
        HeldWriter held;
        Provider store;
        const auto sent = testsupport::RunTool(StoreArgs(store.Port(), {file}), "", 60);
        ASSERT_EQ(sent.exitCode, 0) << sent.output << sent.errors;
        ASSERT_EQ(Count(sent.output + sent.errors, "Received Store Response (Success)"), 1u)
            << sent.output << sent.errors;
        ASSERT_EQ(std::rename(storage.File().c_str(), away.c_str()), 0);
        DBHoldStoreWriter(false);
        outcome = store.Finish();
    }
    ASSERT_EQ(std::rename(away.c_str(), storage.File().c_str()), 0);
    EXPECT_EQ(outcome.storedFiles, 0u);
    EXPECT_EQ(outcome.failedFiles, 1u);
    EXPECT_EQ(outcome.result, "Failed");
    EXPECT_NE(outcome.log.find("# The database entry of " + id.sop + " failed after its response"), std::string::npos)
        << outcome.log;
    EXPECT_EQ(storage.Query("SELECT COUNT(*) FROM IMAGE;"), "0\n");
    std::vector<std::string> kept;
    for (const auto& entry : fs::directory_iterator(storage.Images() + ".incoming"))
        if (entry.path().extension() != ".lock") // the running stores' own
            kept.push_back(entry.path().string());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_NE(kept[0].find("+" + id.sop), std::string::npos) << kept[0];
    const auto dump = testsupport::RunTool({LUMORA_TOOL_DCMDUMP, "-q", "--search", "0008,0018", kept[0]});
    EXPECT_NE(dump.output.find("[" + id.sop + "]"), std::string::npos) << dump.output << dump.errors;
}

// Associations whose peers have released, waiting only for the commit of their files, hold no
// slot of the association limit: a new peer is served while they wait.
TEST(QueuedStores, FinishedAssociationsWaitingForTheirCommitHoldNoSlot)
{
    Storage storage;
    struct Limit
    {
        const unsigned int was = DNL_GetMaxAssociations();
        Limit() { DNL_SetMaxAssociations(2); }
        ~Limit() { DNL_SetMaxAssociations(was); }
    } limit;
    Identity id;
    std::vector<std::unique_ptr<Provider>> waiting;
    {
        HeldWriter held;
        for (int i = 0; i < 2; ++i)
        {
            id.sop = id.series + "." + std::to_string(i + 1);
            const std::string file = provtest::MakeFile(storage.Folder(), id, "f" + std::to_string(i));
            waiting.push_back(std::make_unique<Provider>());
            const auto sent = testsupport::RunTool(StoreArgs(waiting.back()->Port(), {file}));
            EXPECT_EQ(sent.exitCode, 0) << sent.output << sent.errors;
        }
        ASSERT_TRUE(Within([] { return DBQueuedStoreWaiters() == 2; }));
        Provider another;
        const auto echo = testsupport::RunTool(
            {LUMORA_TOOL_ECHOSCU, "-v", "-aet", "ECHOER", "-aec", "VISTREL", "127.0.0.1", another.Port()});
        EXPECT_EQ(echo.exitCode, 0) << echo.output << echo.errors;
        EXPECT_EQ((echo.output + echo.errors).find("Local Limit Exceeded"), std::string::npos) << echo.output;
        EXPECT_EQ(another.Finish().result, "Succeeded");
    }
    for (auto& provider : waiting)
        EXPECT_EQ(provider->Finish().storedFiles, 1u);
    EXPECT_EQ(storage.Query("SELECT COUNT(*) FROM IMAGE;"), "2\n");
}

// An acknowledged file costs one sync, whatever the association's length: its bytes and its
// accepted mark are made durable together (the incoming folder's own entry is synced once, when
// it is made, by a first association here). The stored files are whole (dcmdump reads each)
// and carry no mark once in place.
TEST(QueuedStores, EveryAcknowledgedFileCostsOneSync)
{
    Storage storage;
    Identity id;
    id.study = "1.2.826.0.1.3680043.2.1143.69";
    id.series = id.study + ".1";
    struct Case
    {
        int files;
        const char* stem;
    };
    const Case cases[] = {{1, "first"}, {1, "one"}, {8, "eight"}};
    int index = 0;
    for (const Case& c : cases)
    {
        Identity series = id;
        series.series = id.series + "." + std::to_string(++index);
        const std::vector<std::string> files = SeriesFiles(storage.Folder(), series, c.files, c.stem);
        const uint64_t before = DBDurableSyncCount();
        Provider store;
        const auto sent = testsupport::RunTool(StoreArgs(store.Port(), files), "", 60);
        ASSERT_EQ(sent.exitCode, 0) << sent.output << sent.errors;
        ASSERT_EQ(Count(sent.output + sent.errors, "Received Store Response (Success)"), size_t(c.files))
            << sent.output << sent.errors;
        const uint64_t syncs = DBDurableSyncCount() - before;
        EXPECT_EQ(store.Finish().storedFiles, static_cast<unsigned long>(c.files)) << c.stem;
        // The first association of the storage also makes the incoming folder.
        if (index > 1)
        {
            EXPECT_EQ(syncs, static_cast<uint64_t>(c.files)) << c.stem;
        }
        for (int i = 0; i < c.files; ++i)
        {
            const std::string sop = series.series + "." + std::to_string(i + 1);
            const std::string path =
                storage.Query("SELECT IMAGE_PATH_NAME FROM IMAGE WHERE SOP_INSTANCE_UID = '" + sop + "';");
            ASSERT_FALSE(path.empty()) << sop;
            const std::string stored = path.substr(0, path.size() - 1);
            struct stat info = {};
            ASSERT_EQ(stat(stored.c_str(), &info), 0) << stored;
            EXPECT_EQ(info.st_mode & S_ISVTX, 0u) << stored;
            const auto dump = testsupport::RunTool({LUMORA_TOOL_DCMDUMP, "-q", "--search", "0008,0018", stored});
            EXPECT_NE(dump.output.find("[" + sop + "]"), std::string::npos) << dump.output << dump.errors;
        }
    }
}

// A long association's log lists its first files and counts the others: the log of 200 files
// is as long as that of 100 (the count's line aside), every file is stored, and a file refused
// among the counted ones is listed all the same, named as a listed file is. The lines that name
// a file are made only for the files listed.
TEST(QueuedStores, ALongAssociationsLogListsItsFirstFilesAndCountsTheOthers)
{
    Storage storage;
    Identity id;
    id.study = "1.2.826.0.1.3680043.2.1143.70";
    struct Case
    {
        int files;
        int refused; // the file of another patient, 0 for none
    };
    const Case cases[] = {{100, 0}, {200, 180}};
    size_t lengths[2] = {0, 0};
    for (int c = 0; c < 2; ++c)
    {
        SCOPED_TRACE(cases[c].files);
        Identity series = id;
        series.series = id.study + "." + std::to_string(c + 1);
        // One file made, the others copied from it with their own instance UIDs (all of one
        // length, so that the logs of the two cases differ in their counts only).
        series.sop = series.series + ".1000";
        const auto model =
            testsupport::ReadBytes(provtest::MakeFile(storage.Folder(), series, "m" + std::to_string(c)));
        Identity other = series;
        other.patientName = "ROE^RICHARD";
        other.patientID = "P2";
        std::vector<std::string> files;
        for (int i = 1; i <= cases[c].files; ++i)
        {
            const std::string sop = series.series + "." + std::to_string(1000 + i);
            const std::string path = storage.Folder().File("s" + std::to_string(c) + "_" + std::to_string(i));
            if (i == cases[c].refused)
            {
                other.sop = sop;
                fs::copy_file(provtest::MakeFile(storage.Folder(), other, "other"), path);
            }
            else
            {
                auto bytes = model;
                const auto at = std::search(bytes.begin(), bytes.end(), series.sop.begin(), series.sop.end());
                ASSERT_NE(at, bytes.end());
                std::copy(sop.begin(), sop.end(), at);
                testsupport::WriteBytes(path, std::string(bytes.begin(), bytes.end()));
            }
            files.push_back(path);
        }
        const uint64_t linesBefore = DBStoreLogLineCount();
        Provider store;
        const auto sent = testsupport::RunTool(StoreArgs(store.Port(), files), "", 120);
        const size_t refused = cases[c].refused != 0 ? 1 : 0;
        ASSERT_EQ(Count(sent.output + sent.errors, "Received Store Response (Success)"), cases[c].files - refused)
            << sent.output << sent.errors;
        const provtest::Outcome& outcome = store.Finish();
        EXPECT_EQ(outcome.storedFiles, static_cast<unsigned long>(cases[c].files) - refused);
        const std::string& log = outcome.log;
        const size_t listed = Count(log, "    - Total file time ");
        EXPECT_LT(listed, static_cast<size_t>(cases[0].files));
        // Five lines name each listed file; none were made for the others.
        EXPECT_EQ(Count(log, "    - Patient Name: "), listed);
        EXPECT_EQ(DBStoreLogLineCount() - linesBefore, 5 * listed);
        // The refused file is listed, as a file that was answered.
        const std::string counted = "# " + std::to_string(cases[c].files - listed) +
                                    " further files were stored: they are counted, not listed\r\n";
        EXPECT_NE(log.find(counted), std::string::npos) << counted << log.substr(log.size() - 2000);
        if (refused != 0)
        {
            const size_t at = log.find("is stored for another patient");
            ASSERT_NE(at, std::string::npos) << log.substr(log.size() - 4000);
            EXPECT_NE(log.find("    - Patient ID: P2\r\n    - Study Instance UID: " + other.study +
                               "\r\n    - Series Instance UID: " + other.series +
                               "\r\n    - SOP Instance UID: " + other.sop + "\r\n\r\n"),
                      std::string::npos)
                << log.substr(log.size() - 4000);
        }
        lengths[c] = log.size();
    }
    // The second log holds the refused file's entry beside the same listing.
    EXPECT_LT(lengths[1], lengths[0] + 4096) << lengths[0] << " " << lengths[1];
}
