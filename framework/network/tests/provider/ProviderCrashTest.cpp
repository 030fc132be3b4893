// The node killed with SIGKILL while storescu stores into it: in a process of its own
// (lumora_test_node), stopped at a few points of the transfer. The rows and the storage tree
// are read back with the sqlite3 program and the file system.

#include "network/tests/provider/ProviderTestSupport.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <thread>

namespace
{
namespace fs = std::filesystem;

// Every file of the storage tree, the incoming folder left out.
std::set<std::string> StoredFiles(const std::string& images)
{
    std::set<std::string> files;
    std::error_code ignored;
    for (auto it = fs::recursive_directory_iterator(images, ignored); it != fs::recursive_directory_iterator();
         it.increment(ignored))
    {
        if (it->is_directory() && it->path().filename() == ".incoming")
            it.disable_recursion_pending();
        else if (it->is_regular_file())
            files.insert(fs::weakly_canonical(it->path()).string());
    }
    return files;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

std::set<std::string> RowFiles(const dbtest::TestDatabase& db)
{
    std::set<std::string> files;
    for (const std::string& path : Lines(db.Query("SELECT IMAGE_PATH_NAME FROM IMAGE;")))
        files.insert(fs::weakly_canonical(path).string());
    return files;
}

bool WaitForPort(unsigned short port)
{
    const int s = nettest::ConnectLoopback(port, 20000);
    if (s < 0)
        return false;
    close(s);
    return true;
}

// The node program, started without a shell; its output goes to a file.
class NodeProcess
{
public:
    NodeProcess(const std::vector<std::string>& args, const std::string& output)
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (testsupport::Spawn(args, actions, m_nPid) != 0)
            m_nPid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~NodeProcess() { Stop(SIGKILL); }
    NodeProcess(const NodeProcess&) = delete;
    NodeProcess& operator=(const NodeProcess&) = delete;

    // Sends the signal and waits for the node to end.
    void Stop(int signal)
    {
        if (m_nPid <= 0)
            return;
        kill(m_nPid, signal);
        waitpid(m_nPid, nullptr, 0);
        m_nPid = -1;
    }

private:
    pid_t m_nPid = -1;
};

// Files that no row names, and rows that name no file.
void ExpectTogether(const dbtest::TestDatabase& db, const char* when, bool rowsNeedFiles)
{
    const std::set<std::string> files = StoredFiles(db.Images());
    const std::set<std::string> rows = RowFiles(db);
    for (const std::string& file : files)
        EXPECT_TRUE(rows.count(file)) << when << ": a stored file without its row: " << file;
    if (!rowsNeedFiles)
        return;
    for (const std::string& row : rows)
        EXPECT_TRUE(files.count(row)) << when << ": a row without its file: " << row;
}
} // namespace

TEST(ProviderCrash, KillDuringStoringLeavesRowsAndFilesTogether)
{
    constexpr int FILES = 240;
    testsupport::TempFolder input("crash-input");
    std::vector<std::string> paths;
    for (int i = 0; i < FILES; ++i)
    {
        provtest::Identity id;
        id.series += "." + std::to_string(i % 3); // three series of one study
        id.sop = id.series + "." + std::to_string(i + 1);
        id.instance = i + 1;
        paths.push_back(provtest::MakeFile(input, id, "f" + std::to_string(i)));
    }
    // Killed as soon as the first file is stored, and a good way into the transfer.
    for (const int killAt : {1, 60})
    {
        SCOPED_TRACE("killed after " + std::to_string(killAt) + " files");
        dbtest::TestDatabase db;
        const std::string logs = db.Folder().File("logs");
        fs::create_directory(logs);
        const std::vector<std::string> node = {LUMORA_TEST_NODE, db.File(), db.Images(), logs, "", "CRASHNODE"};
        auto start = [&](unsigned short port)
        {
            std::vector<std::string> args = node;
            args[4] = std::to_string(port);
            return std::make_unique<NodeProcess>(args, db.Folder().File("node.txt"));
        };

        unsigned short port = nettest::FreePort();
        auto running = start(port);
        ASSERT_TRUE(WaitForPort(port));
        std::vector<std::string> send = {LUMORA_TOOL_STORESCU, "-aec", "CRASHNODE", "127.0.0.1", std::to_string(port)};
        send.insert(send.end(), paths.begin(), paths.end());
        testsupport::BackgroundTool sender(send, db.Folder().File("storescu.txt"));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (StoredFiles(db.Images()).size() < static_cast<size_t>(killAt) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        running->Stop(SIGKILL);
        sender.Wait(30000);

        const size_t storedAtKill = StoredFiles(db.Images()).size();
        EXPECT_GE(storedAtKill, static_cast<size_t>(killAt));
        EXPECT_LT(storedAtKill, static_cast<size_t>(FILES)) << "the kill came after the transfer";
        ExpectTogether(db, "at the kill", false);

        // The next start finishes what the kill interrupted, before it takes new stores.
        port = nettest::FreePort();
        running = start(port);
        ASSERT_TRUE(WaitForPort(port));
        running->Stop(SIGTERM);
        ExpectTogether(db, "after the restart", true);
        EXPECT_TRUE(fs::is_empty(db.Images() + ".incoming"));
        // The counts of every series are those of its rows.
        EXPECT_EQ(db.Query("SELECT COUNT(*) FROM SERIES WHERE CAST(FILES_IN_SERIES AS INTEGER) <> (SELECT COUNT(*) "
                           "FROM IMAGE WHERE IMAGE.SERIES_PRKEY = SERIES.SERIES_PRKEY);"),
                  "0\n");
    }
    DNL_InitDBase("", "");
}

// Waits (bounded) until no process holds a lock of the incoming folder: a node killed in a
// PID namespace of its own ends a moment after the namespace's starter.
void WaitForFreeLocks(const std::string& incoming)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (bool held = true; held && std::chrono::steady_clock::now() < deadline;)
    {
        held = false;
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(incoming, ignored))
        {
            if (entry.path().extension() != ".lock")
                continue;
            const int fd = open(entry.path().c_str(), O_RDWR | O_CLOEXEC);
            held = held || (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0);
            if (fd >= 0)
                close(fd);
        }
        if (held)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Started plainly, or as PID 1 of a PID namespace of its own (as in a container, where every
// start has the same process id).
class AcknowledgedAtRestart : public ::testing::TestWithParam<bool>
{
};

// A node killed after it acknowledged files whose rows it had not made yet (its store writer
// held): the next start stores every one of them before it takes requests, and a C-GET of the
// study brings them all back, as sent.
TEST_P(AcknowledgedAtRestart, AcknowledgedFilesWithoutRowsAreStoredAtTheNextStart)
{
    const bool inNamespace = GetParam();
    // The namespace's starter ignores SIGTERM; it ends its node with SIGKILL when it ends.
    const int stop = inNamespace ? SIGKILL : SIGTERM;
    constexpr int FILES = 20;
    dbtest::TestDatabase db;
    testsupport::TempFolder input("acknowledged-input");
    provtest::Identity id;
    id.study = "1.2.826.0.1.3680043.2.1143.63";
    id.series = id.study + ".1";
    std::vector<std::string> paths;
    for (int i = 0; i < FILES; ++i)
    {
        id.sop = id.series + "." + std::to_string(i + 1);
        id.instance = i + 1;
        paths.push_back(provtest::MakeFile(input, id, "f" + std::to_string(i)));
    }
    const std::string logs = db.Folder().File("logs");
    fs::create_directory(logs);
    auto start = [&](unsigned short port, bool hold)
    {
        std::vector<std::string> args = {LUMORA_TEST_NODE,     db.File(),  db.Images(), logs,
                                         std::to_string(port), "CRASHNODE"};
        if (inNamespace)
            args.insert(args.begin(), {LUMORA_TOOL_UNSHARE, "--pid", "--fork", "--kill-child"});
        if (hold)
            args.push_back("hold");
        return std::make_unique<NodeProcess>(args, db.Folder().File("node.txt"));
    };

    unsigned short port = nettest::FreePort();
    auto running = start(port, true);
    ASSERT_TRUE(WaitForPort(port));
    std::vector<std::string> send = {LUMORA_TOOL_STORESCU, "-v",        "-aec",
                                     "CRASHNODE",          "127.0.0.1", std::to_string(port)};
    send.insert(send.end(), paths.begin(), paths.end());
    const auto sent = testsupport::RunTool(send, "", 60);
    ASSERT_EQ(sent.exitCode, 0) << sent.output << sent.errors;
    std::string said = sent.output + sent.errors;
    size_t acknowledged = 0;
    for (size_t at = said.find("(Success)"); at != std::string::npos; at = said.find("(Success)", at + 1))
        ++acknowledged;
    ASSERT_EQ(acknowledged, static_cast<size_t>(FILES)) << said;
    running->Stop(SIGKILL);
    WaitForFreeLocks(db.Images() + ".incoming");
    // The kill came inside the window: acknowledged, no row made, nothing in the storage tree.
    EXPECT_EQ(db.Query("SELECT COUNT(*) FROM IMAGE;"), "0\n");
    EXPECT_TRUE(StoredFiles(db.Images()).empty());

    port = nettest::FreePort();
    running = start(port, false);
    ASSERT_TRUE(WaitForPort(port));
    EXPECT_EQ(db.Query("SELECT COUNT(*) FROM IMAGE; SELECT FILES_IN_SERIES FROM SERIES; SELECT FILES_IN_STUDY FROM "
                       "STUDY;"),
              std::to_string(FILES) + "\n" + std::to_string(FILES) + "\n" + std::to_string(FILES) + "\n");
    testsupport::TempFolder got("acknowledged-got");
    const auto get = testsupport::RunTool({LUMORA_TOOL_GETSCU, "-S", "-aet", "GETTER", "-aec", "CRASHNODE", "-od",
                                           got.Path(), "-k", "QueryRetrieveLevel=STUDY", "-k",
                                           "StudyInstanceUID=" + id.study, "127.0.0.1", std::to_string(port)},
                                          "", 60);
    EXPECT_EQ(get.exitCode, 0) << get.output << get.errors;
    running->Stop(stop);
    WaitForFreeLocks(db.Images() + ".incoming");
    // A second start finds nothing left to do.
    port = nettest::FreePort();
    running = start(port, false);
    ASSERT_TRUE(WaitForPort(port));
    running->Stop(stop);
    std::set<std::string> back;
    for (const auto& entry : fs::directory_iterator(got.Path()))
        back.insert(entry.path().filename().string());
    EXPECT_EQ(back.size(), static_cast<size_t>(FILES));
    for (int i = 0; i < FILES; ++i)
    {
        // getscu names each file by its modality and SOP Instance UID.
        const std::string sop = id.series + "." + std::to_string(i + 1);
        const bool there =
            std::any_of(back.begin(), back.end(),
                        [&](const std::string& name)
                        { return name.size() >= sop.size() && name.substr(name.size() - sop.size()) == sop; });
        EXPECT_TRUE(there) << sop;
    }
    ExpectTogether(db, "after the restart", true);
    EXPECT_TRUE(fs::is_empty(db.Images() + ".incoming"));
    DNL_InitDBase("", "");
}

INSTANTIATE_TEST_SUITE_P(ProviderCrash, AcknowledgedAtRestart, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info)
                         { return info.param ? "InAPidNamespace" : "Plainly"; });
