// One large association does not keep other peers from storing: its step after the last file
// holds the database for one series at a time, and its work grows with the series it brought,
// not with its files. Judged by DCMTK's storescu and findscu over loopback.

#include "network/tests/provider/ProviderTestSupport.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using provtest::Identity;
using provtest::Provider;
using provtest::Storage;

namespace
{
namespace fs = std::filesystem;

// Watches the database connections opened on one thread: the first open there after arming
// gets a statement trace, and `during` runs inside that open, before the connection's first
// statement. The association's end step opens its own connection, so `during` runs while that
// step is under way.
struct EndStepWatch
{
    std::atomic<bool> armed{false};
    std::thread::id thread;
    std::function<void()> during;
    std::vector<std::string> statements;

    static EndStepWatch*& Current()
    {
        static EndStepWatch* current = nullptr;
        return current;
    }

    static int Trace(unsigned int, void* self, void* statement, void*)
    {
        const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
        static_cast<EndStepWatch*>(self)->statements.emplace_back(sql != nullptr ? sql : "");
        return 0;
    }

    static int OnOpen(sqlite3* db, const char**, const sqlite3_api_routines*)
    {
        EndStepWatch* watch = Current();
        if (watch == nullptr || !watch->armed || watch->thread != std::this_thread::get_id())
            return SQLITE_OK;
        watch->armed = false;
        sqlite3_trace_v2(db, SQLITE_TRACE_STMT, &EndStepWatch::Trace, watch);
        if (watch->during)
            watch->during();
        return SQLITE_OK;
    }

    EndStepWatch()
    {
        Current() = this;
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(&EndStepWatch::OnOpen));
    }
    ~EndStepWatch()
    {
        sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&EndStepWatch::OnOpen));
        Current() = nullptr;
    }
    EndStepWatch(const EndStepWatch&) = delete;
    EndStepWatch& operator=(const EndStepWatch&) = delete;

    void Arm()
    {
        thread = std::this_thread::get_id();
        armed = true;
    }

    size_t Count(const std::string& text) const
    {
        size_t n = 0;
        for (const std::string& sql : statements)
            n += sql.find(text) != std::string::npos ? 1 : 0;
        return n;
    }
};

// The answers of a study-level C-FIND for the study, as the Patient IDs findscu wrote.
std::vector<std::string> FoundPatients(const std::string& study)
{
    testsupport::TempFolder answers;
    Provider finder;
    const auto run = testsupport::RunTool({LUMORA_TOOL_FINDSCU, "-S", "-aet", "ASKER", "-aec", "VISTREL", "-X", "-od",
                                           answers.Path(), "-k", "QueryRetrieveLevel=STUDY", "-k",
                                           "StudyInstanceUID=" + study, "-k", "PatientID", "127.0.0.1", finder.Port()},
                                          "", 60);
    EXPECT_EQ(run.exitCode, 0) << run.output << run.errors;
    finder.Finish();
    std::vector<std::string> ids;
    for (const auto& entry : fs::directory_iterator(answers.Path()))
    {
        const auto dump = testsupport::RunTool({LUMORA_TOOL_DCMDUMP, "-q", "--search", "0010,0020", entry.path()});
        const size_t at = dump.output.find("LO [");
        ids.push_back(at == std::string::npos ? std::string()
                                              : dump.output.substr(at + 4, dump.output.find(']', at) - at - 4));
    }
    return ids;
}

// DCMTK's tools read TCP_NODELAY when they open their network: without it each file of a long
// association waits for a delayed acknowledgement. Set while no other thread runs.
struct NoDelayForTools
{
    NoDelayForTools() { setenv("TCP_NODELAY", "1", 1); }
    ~NoDelayForTools() { unsetenv("TCP_NODELAY"); }
};

} // namespace

// A peer storing one file while another association of a few hundred files is in its end step
// gets its success and finds its study at once; the end step looks each series up once and
// reads no image rows, however many files the association brought.
TEST(ProviderFairness, AnotherPeerStoresDuringTheEndStepOfALargeAssociation)
{
    const NoDelayForTools noDelay;
    Storage storage;
    const testsupport::TempFolder& folder = storage.Folder();
    // Three series in two studies, their files interleaved, so that nothing is looked up per
    // run of files of one series.
    const std::string root = "1.2.826.0.1.3680043.2.1143.48.";
    const std::string series[3] = {root + "1.1", root + "1.2", root + "2.1"};
    const std::string studies[3] = {root + "1", root + "1", root + "2"};
    constexpr int kFiles = 300;
    // dump2dcm writes one file per series; the others are copies with another instance
    // number of the same length in their SOP Instance UID (meta group and data set).
    std::vector<std::vector<uint8_t>> templates;
    for (int s = 0; s < 3; ++s)
    {
        Identity id;
        id.patientID = "BIG";
        id.study = studies[s];
        id.series = series[s];
        id.sop = series[s] + ".1000";
        templates.push_back(testsupport::ReadBytes(provtest::MakeFile(folder, id, "series" + std::to_string(s))));
    }
    std::vector<std::string> files;
    for (int i = 0; i < kFiles; ++i)
    {
        const std::string from = series[i % 3] + ".1000", to = series[i % 3] + "." + std::to_string(1001 + i);
        std::string bytes(templates[i % 3].begin(), templates[i % 3].end());
        for (size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + to.size()))
            bytes.replace(at, from.size(), to);
        files.push_back(folder.File("big" + std::to_string(i) + ".dcm"));
        ASSERT_TRUE(testsupport::WriteBytes(files.back(), bytes));
    }
    Identity other;
    other.patientName = "OTHER^PEER";
    other.patientID = "SMALL";
    other.study = root + "9";
    other.series = root + "9.1";
    other.sop = root + "9.1.1";
    const std::string small = provtest::MakeFile(folder, other, "small");

    EndStepWatch watch;
    testsupport::ToolResult smallStore;
    std::vector<std::string> foundDuring;
    // Joined after the first association, so that a store held behind its end step cannot
    // hang the test.
    std::unique_ptr<Provider> second;
    watch.during = [&]
    {
        second = std::make_unique<Provider>();
        // A bounded wait: a store held behind the end step fails here rather than hangs.
        smallStore = testsupport::RunTool({LUMORA_TOOL_STORESCU, "-v", "-td", "15", "-aet", "PEER", "-aec", "VISTREL",
                                           "127.0.0.1", second->Port(), small},
                                          "", 60);
        if (smallStore.exitCode == 0)
        {
            second->Finish();
            foundDuring = FoundPatients(other.study);
        }
    };
    Provider first({}, [&] { watch.Arm(); });
    std::vector<std::string> args = {LUMORA_TOOL_STORESCU, "-aet",      "SENDER", "-aec", "VISTREL",
                                     "127.0.0.1",          first.Port()};
    args.insert(args.end(), files.begin(), files.end());
    const auto bigStore = testsupport::RunTool(args);
    ASSERT_EQ(bigStore.exitCode, 0) << bigStore.errors;
    const provtest::Outcome& outcome = first.Finish();
    EXPECT_EQ(outcome.storedFiles, static_cast<unsigned long>(kFiles));
    EXPECT_TRUE(outcome.updated) << outcome.log;
    ASSERT_NE(second, nullptr);
    second->Finish();

    // The second peer's association ran to its end inside the first one's end step.
    EXPECT_EQ(smallStore.exitCode, 0) << smallStore.output << smallStore.errors;
    EXPECT_NE((smallStore.output + smallStore.errors).find("Received Store Response (Success)"), std::string::npos)
        << smallStore.output << smallStore.errors;
    EXPECT_EQ(foundDuring, std::vector<std::string>{"SMALL"});

    // One look-up per distinct series, and no image row read: the store kept the counts.
    EXPECT_EQ(watch.Count("SERIES_INSTANCE_UID = ?"), 3u);
    EXPECT_EQ(watch.Count("FROM IMAGE"), 0u);
    EXPECT_EQ(storage.Query("select count(*) from IMAGE; select SERIES_INSTANCE_UID, FILES_IN_SERIES from SERIES "
                            "order by SERIES_INSTANCE_UID; select STUDY_INSTANCE_UID, SERIES_IN_STUDY, FILES_IN_STUDY "
                            "from STUDY order by STUDY_INSTANCE_UID"),
              std::to_string(kFiles + 1) + "\n" + series[0] + "|100\n" + series[1] + "|100\n" + series[2] + "|100\n" +
                  other.series + "|1\n" + studies[0] + "|2|200\n" + studies[2] + "|1|100\n" + other.study + "|1|1\n");
}
