// The network node under load, beside DCMTK's storescp (--fork) on the same input in the same
// run:
// - BM_Vistrel / BM_Storescp: 50 storescu associations of 50 files each at once while 300
//   connections stay silent. Reported per provider: the wall time of the stores, the files
//   stored of those sent, the senders that failed, the silent connections the provider closed
//   and after how many seconds from their connect (first and last), the peak of threads
//   (storescp: of its processes) and of resident memory (storescp: its own and its
//   children's), and the machine's load.
// - BM_Rate_Ours / BM_Rate_Storescp (associations, files each): 1 x 2,000, 10 x 200 and
//   50 x 50 files at once, ours storing into the study database; wall time (ours: until its
//   store writer has committed the last file, which the senders do not wait for) and the
//   provider's CPU time (ours: the process, the writer thread included, less the benchmark's
//   own threads; storescp: it and every child, reaped or not).
// - BM_OneAssociation_Ours / BM_OneAssociation_Storescp (files): one association of 500 and
//   of 3,000 files; the provider's CPU time per file, which must not grow with the files
//   already stored. A row counts only the files stored under their names (not those on their
//   way in). BM_OneAssociation_OursDurable (files): the same with our node's syncs, as it
//   ships, beside the unsynced row. Ours report the data set bytes copied out of the receive
//   buffers per file.
// scripts/bench.sh network prints them as two tables. BENCH_NETWORK_KEEP=<folder> keeps a
// copy of the database and storage tree our node's last run left, BENCH_NETWORK_INPUT=<folder>
// keeps the files sent there and sends them again in later runs (to compare two builds).
// BM_Rate_Ours and BM_OneAssociation_Ours run our node without its syncs, as storescp runs
// (see below); BM_OneAssociation_OursDurable runs it with them, as it ships.
// Like for like: every side runs without Nagle waits (our node sets TCP_NODELAY on its
// sockets; DCMTK's storescu and storescp take it from the environment, set here).

#include "database/NSSQLServer.h"
#include "file/CDicomFile.h"
#include "network/MCServiceCP.h"
#include "network/NetAnalysis.h"
#include "network/NetGlobals.h"
#include "network/NetLib.h"
#include "network/NetListener.h"
#include "network/NetSettings.h"
#include "network/tests/NetTestSupport.h"

#include <benchmark/benchmark.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Our node answers a store only once the file is durable (an fsync per file before Success: an
// archive that acknowledges a file keeps it through a power loss); storescp never syncs. So
// that the ratio to storescp compares like with like, the rate and one-association rows run
// our node with every fdatasync and fsync of this process returning at once (counter synced
// 0), and the _OursDurable rows run it as it ships (synced 1), showing what durability costs.
// BENCH_NETWORK_NOSYNC=1 skips the syncs in every row; the product has no such setting.
static std::atomic<bool> g_bRowSkipsSyncs{false};
static bool SkipSyncs()
{
    static const bool skip = getenv("BENCH_NETWORK_NOSYNC") != nullptr;
    return skip || g_bRowSkipsSyncs.load(std::memory_order_relaxed);
}
extern "C" int fdatasync(int fd)
{
    return SkipSyncs() ? 0 : static_cast<int>(syscall(SYS_fdatasync, fd));
}
extern "C" int fsync(int fd)
{
    return SkipSyncs() ? 0 : static_cast<int>(syscall(SYS_fsync, fd));
}

namespace
{
// DCMTK reads TCP_NODELAY when a tool opens its network; set before any tool starts.
[[maybe_unused]] const bool g_bNoDelay = setenv("TCP_NODELAY", "1", 1) == 0;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int ASSOCIATIONS = 50;
constexpr int FILES = 50;
constexpr int IDLE = 300;
constexpr unsigned int TIME_OUT = 10;
// Above the 50 senders, so that none is refused; what bounds threads and memory.
constexpr unsigned int CAP = 64;
// How long a sender or the whole idle watch may take at most.
constexpr int SENDER_WAIT_MS = 300000;
constexpr auto IDLE_WATCH = std::chrono::seconds(TIME_OUT + 15);

long StatusValue(const std::string& path, const std::string& key)
{
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0)
            return std::stol(line.substr(key.size()));
    return 0;
}

// Threads (or processes) and resident KiB at one moment.
struct Usage
{
    long threads = 0;
    long rssKiB = 0;
};

Usage OwnUsage()
{
    return {StatusValue("/proc/self/status", "Threads:"), StatusValue("/proc/self/status", "VmRSS:")};
}

// A process and its children (storescp --fork runs each association in a child).
Usage FamilyUsage(pid_t parent)
{
    Usage usage;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator("/proc", ignored))
    {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const std::string status = entry.path().string() + "/status";
        if (std::stol(name) != parent && StatusValue(status, "PPid:") != parent)
            continue;
        usage.threads += 1;
        usage.rssKiB += StatusValue(status, "VmRSS:");
    }
    return usage;
}

// The stored files under root: a hidden name (our node's folder of files on their way in and
// its lock there) is none, so that it cannot stand in for a file that was not stored.
size_t CountFiles(const fs::path& root)
{
    size_t n = 0;
    std::error_code ignored;
    for (auto entry = fs::recursive_directory_iterator(root, ignored); entry != fs::recursive_directory_iterator();
         entry.increment(ignored))
    {
        if (entry->path().filename().string().rfind('.', 0) == 0)
        {
            if (entry->is_directory())
                entry.disable_recursion_pending();
            continue;
        }
        if (entry->is_regular_file() && entry->path().extension() != ".db" && entry->path().extension() != ".log")
            ++n;
    }
    return n;
}

// The run's scratch folder, removed when the run ends.
struct Scratch
{
    fs::path root = fs::temp_directory_path() / ("bench_network_" + std::to_string(getpid()));
    ~Scratch()
    {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

const fs::path& Root()
{
    static const Scratch scratch;
    return scratch.root;
}

struct Work
{
    fs::path root;
    std::vector<std::vector<std::string>> batches;
};

// The load's files, made when a load row first runs (the rate rows make their own).
const Work& Input()
{
    static Work work = []
    {
        Work w;
        w.root = Root();
        fs::create_directories(w.root / "files");
        std::vector<unsigned char> pixels(256 * 256 * 2);
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = static_cast<unsigned char>(i * 7);
        w.batches.resize(ASSOCIATIONS);
        for (int a = 0; a < ASSOCIATIONS; ++a)
            for (int f = 0; f < FILES; ++f)
            {
                const std::string path = (w.root / "files" / (std::to_string(a * FILES + f) + ".dcm")).string();
                CDicomFile file(path.c_str(), "1.2.840.10008.1.2.1", nullptr, nullptr, nullptr, 256, 256, 2,
                                pixels.data());
                file.WriteFile(CStringA(path.c_str()));
                w.batches[a].push_back(path);
            }
        return w;
    }();
    return work;
}

// Watches the silent connections until the provider closes each or the watch ends, and
// notes after how many seconds from its own connect each was closed.
std::vector<double> WatchIdle(const std::vector<int>& idle, const std::vector<Clock::time_point>& opened)
{
    std::vector<double> closedAfter;
    std::vector<pollfd> open;
    std::vector<Clock::time_point> since;
    for (size_t i = 0; i < idle.size(); ++i)
        if (idle[i] >= 0)
        {
            open.push_back({idle[i], POLLIN, 0});
            since.push_back(opened[i]);
        }
    const auto deadline = (opened.empty() ? Clock::now() : opened.back()) + IDLE_WATCH;
    while (!open.empty() && Clock::now() < deadline)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (poll(open.data(), open.size(), static_cast<int>(std::clamp<long long>(left, 0, 200))) <= 0)
            continue;
        for (size_t i = open.size(); i-- > 0;)
        {
            unsigned char byte = 0;
            if (open[i].revents == 0)
                continue;
            const ssize_t got = recv(open[i].fd, &byte, 1, MSG_DONTWAIT);
            if (got > 0 || (got < 0 && (errno == EAGAIN || errno == EINTR)))
                continue;
            closedAfter.push_back(std::chrono::duration<double>(Clock::now() - since[i]).count());
            open.erase(open.begin() + static_cast<long>(i));
            since.erase(since.begin() + static_cast<long>(i));
        }
    }
    return closedAfter;
}

// Opens the silent connections, runs the stores at once and waits for them (and for settled)
// while the usage is sampled; then reports what was stored and when the silent connections were closed.
void Load(benchmark::State& state, unsigned short port, const fs::path& stored, const std::function<Usage()>& sample,
          const std::function<void()>& settled)
{
    const Work& work = Input();
    const Usage before = sample();
    Usage peak = before;
    std::atomic<bool> running{true};
    std::thread sampler(
        [&]
        {
            while (running)
            {
                const Usage now = sample();
                peak.threads = std::max(peak.threads, now.threads);
                peak.rssKiB = std::max(peak.rssKiB, now.rssKiB);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });

    std::vector<int> idle;
    std::vector<Clock::time_point> opened;
    for (int i = 0; i < IDLE; ++i)
    {
        idle.push_back(nettest::ConnectLoopback(port));
        opened.push_back(Clock::now());
    }
    std::vector<double> closedAfter;
    std::thread watcher([&] { closedAfter = WatchIdle(idle, opened); });

    const auto start = Clock::now();
    std::vector<std::unique_ptr<testsupport::BackgroundTool>> senders;
    for (const auto& batch : work.batches)
    {
        std::vector<std::string> args = {LUMORA_TOOL_STORESCU, "-aet", "LOADER", "-aec", "PROVIDER", "127.0.0.1",
                                         std::to_string(port)};
        args.insert(args.end(), batch.begin(), batch.end());
        senders.push_back(std::make_unique<testsupport::BackgroundTool>(args));
    }
    int failedSenders = 0;
    for (const auto& sender : senders)
        failedSenders += sender->Wait(SENDER_WAIT_MS) != 0;
    settled();
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());

    watcher.join();
    for (int s : idle)
        if (s >= 0)
            close(s);
    running = false;
    sampler.join();
    std::sort(closedAfter.begin(), closedAfter.end());
    double load = 0;
    getloadavg(&load, 1);
    state.counters["files_sent"] = ASSOCIATIONS * FILES;
    state.counters["files_stored"] = static_cast<double>(CountFiles(stored));
    state.counters["failed_senders"] = failedSenders;
    state.counters["idle"] = IDLE;
    state.counters["idle_closed"] = static_cast<double>(closedAfter.size());
    state.counters["idle_first_s"] = closedAfter.empty() ? -1 : closedAfter.front();
    state.counters["idle_last_s"] = closedAfter.empty() ? -1 : closedAfter.back();
    state.counters["threads_before"] = static_cast<double>(before.threads);
    state.counters["threads_peak"] = static_cast<double>(peak.threads);
    state.counters["rss_before_MiB"] = static_cast<double>(before.rssKiB) / 1024.0;
    state.counters["rss_peak_MiB"] = static_cast<double>(peak.rssKiB) / 1024.0;
    state.counters["load"] = load;
}

// Our node on a free port, storing into a fresh copy of the study database under folder
// (images and logs beside it), with the benchmark's time-out and association cap.
unsigned short StartOurNode(const fs::path& folder)
{
    fs::remove_all(folder);
    fs::create_directories(folder / "images");
    fs::create_directories(folder / "logs");
    fs::copy_file(LUMORA_DB_TEMPLATE, folder / "db.db");
    DNL_InitDBase((folder / "db.db").c_str(), (folder / "images").c_str());
    DNL_SetLogFolder((folder / "logs").c_str());
    g_nTimeOut = TIME_OUT;
    DNL_SetMaxAssociations(CAP);
    const unsigned short port = nettest::FreePort();
    DNL_InitNetLib("Bench", "1.0", port, "PROVIDER");
    return port;
}

// Returns once the provider on port takes connections (the connect waits for it).
void WaitForListener(unsigned short port)
{
    const int probe = nettest::ConnectLoopback(port);
    if (probe >= 0)
        close(probe);
}

void BM_Vistrel(benchmark::State& state)
{
    const Work& work = Input();
    for (auto _ : state)
    {
        const fs::path folder = work.root / "vistrel";
        const unsigned short port = StartOurNode(folder);
        Load(state, port, folder / "images", OwnUsage, DBWaitForQueuedStores);
        DNL_EndNetLib();
        state.counters["cap"] = CAP;
    }
}

void BM_Storescp(benchmark::State& state)
{
    const Work& work = Input();
    for (auto _ : state)
    {
        const fs::path folder = work.root / "storescp";
        fs::remove_all(folder);
        fs::create_directories(folder);
        const unsigned short port = nettest::FreePort();
        testsupport::BackgroundTool scp({LUMORA_TOOL_STORESCP, "--fork", "-ta", std::to_string(TIME_OUT), "-td",
                                         std::to_string(TIME_OUT), "-aet", "PROVIDER", "-od", folder.string(),
                                         std::to_string(port)});
        WaitForListener(port);
        const pid_t pid = scp.Pid();
        Load(
            state, port, folder, [pid] { return FamilyUsage(pid); }, [] {});
    }
}

// Files of the given shape, made once per shape: one study and one series per association,
// 256 x 256 16-bit pixels.
const std::vector<std::vector<std::string>>& Batches(int associations, int files)
{
    static std::map<std::pair<int, int>, std::vector<std::vector<std::string>>> made;
    auto& batches = made[{associations, files}];
    if (!batches.empty())
        return batches;
    const char* kept = getenv("BENCH_NETWORK_INPUT");
    const fs::path folder = (kept != nullptr ? fs::path(kept) : Root()) /
                            ("rate_" + std::to_string(associations) + "x" + std::to_string(files));
    fs::create_directories(folder);
    std::vector<unsigned char> pixels(256 * 256 * 2);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<unsigned char>(i * 3);
    batches.resize(static_cast<size_t>(associations));
    for (int a = 0; a < associations; ++a)
    {
        const std::string study = "1.2.826.0.1.3680043.2.1143.9." + std::to_string(associations) + "." +
                                  std::to_string(files) + "." + std::to_string(a + 1);
        const std::string series = study + ".1";
        for (int f = 0; f < files; ++f)
        {
            const std::string sop = series + "." + std::to_string(f + 1);
            const std::string path = (folder / (std::to_string(a) + "_" + std::to_string(f) + ".dcm")).string();
            batches[static_cast<size_t>(a)].push_back(path);
            if (kept != nullptr && fs::exists(path))
                continue;
            CDicomFile file(path.c_str(), "1.2.840.10008.1.2.1", sop.c_str(), study.c_str(), series.c_str(), 256, 256,
                            2, pixels.data());
            file.WriteFile(CStringA(path.c_str()));
        }
    }
    return batches;
}

double ProcessCPUSeconds()
{
    rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The fields of /proc/<pid>/stat after the name (state first), empty when it is gone.
std::vector<std::string> StatFields(const std::string& pid)
{
    std::ifstream in("/proc/" + pid + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    std::vector<std::string> values;
    if (close == std::string::npos || close + 2 > text.size())
        return values;
    std::istringstream fields(text.substr(close + 2));
    for (std::string value; fields >> value;)
        values.push_back(value);
    return values;
}

// Clock ticks of user and system time of a process and of the children it reaped (fields 14
// to 17 of stat, 11 to 14 after the name); reaped, the second; -1 when it is gone.
double StatTicks(const std::vector<std::string>& values, double* reaped = nullptr)
{
    if (values.size() < 15)
        return -1;
    if (reaped != nullptr)
        *reaped = std::stod(values[13]) + std::stod(values[14]);
    return std::stod(values[11]) + std::stod(values[12]) + std::stod(values[13]) + std::stod(values[14]);
}

// User and system time of a process and every child it has: those it reaped, and those still
// running or exited but not yet reaped (storescp --fork reaps its children only now and then,
// so the last ones would otherwise be missed). A child reaped during the read is read again.
double ProcessTreeCPUSeconds(pid_t pid)
{
    const std::string parent = std::to_string(pid);
    for (int attempt = 0; attempt < 10; ++attempt)
    {
        double reapedBefore = 0, reapedAfter = 0;
        const double own = StatTicks(StatFields(parent), &reapedBefore);
        if (own < 0)
            return 0;
        double children = 0;
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator("/proc", ignored))
        {
            const std::string name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos)
                continue;
            const std::vector<std::string> values = StatFields(name);
            if (values.size() >= 2 && values[1] == parent)
                children += std::max(0.0, StatTicks(values));
        }
        StatTicks(StatFields(parent), &reapedAfter);
        if (reapedAfter == reapedBefore)
            return (own + children) / static_cast<double>(sysconf(_SC_CLK_TCK));
    }
    return 0;
}

// Runs the storescu associations at once and waits for them, and for settled (ours: the store
// writer's last commit, which the senders do not wait for); the wall time is the iteration's.
void Stores(benchmark::State& state, unsigned short port, const std::vector<std::vector<std::string>>& batches,
            const fs::path& stored, const std::function<void()>& settled)
{
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::unique_ptr<testsupport::BackgroundTool>> senders;
    for (const auto& batch : batches)
    {
        std::vector<std::string> args = {LUMORA_TOOL_STORESCU, "-aet", "LOADER", "-aec", "PROVIDER", "127.0.0.1",
                                         std::to_string(port)};
        args.insert(args.end(), batch.begin(), batch.end());
        senders.push_back(std::make_unique<testsupport::BackgroundTool>(args));
    }
    int failedSenders = 0;
    for (const auto& sender : senders)
        failedSenders += sender->Wait(SENDER_WAIT_MS) != 0;
    settled();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    size_t sent = 0;
    for (const auto& batch : batches)
        sent += batch.size();
    state.counters["files_sent"] = static_cast<double>(sent);
    state.counters["files_stored"] = static_cast<double>(CountFiles(stored));
    state.counters["failed_senders"] = failedSenders;
    double load = 0;
    if (getloadavg(&load, 1) == 1)
        state.counters["load"] = load;
    // A store that failed must not count as a fast one.
    if (failedSenders != 0 || CountFiles(stored) < sent)
        state.SkipWithError("not every file was stored");
}

// One thread of this process: its name, CPU seconds and the times it was preempted.
struct ThreadUse
{
    std::string name;
    double cpu = 0;
    long preempted = 0;
};

std::map<long, ThreadUse> ThreadUsage()
{
    std::map<long, ThreadUse> threads;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator("/proc/self/task", ignored))
    {
        std::ifstream in(entry.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t open = text.find('('), close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        std::istringstream fields(text.substr(close + 2));
        std::vector<std::string> values;
        for (std::string value; fields >> value;)
            values.push_back(value);
        if (values.size() < 13)
            continue;
        ThreadUse& use = threads[std::stol(entry.path().filename().string())];
        use.name = text.substr(open + 1, close - open - 1);
        // utime and stime are fields 14 and 15 of stat, 11 and 12 after the name.
        use.cpu = (std::stod(values[11]) + std::stod(values[12])) / static_cast<double>(sysconf(_SC_CLK_TCK));
        use.preempted = StatusValue((entry.path() / "status").string(), "nonvoluntary_ctxt_switches:");
    }
    return threads;
}

// Our node storing into a fresh copy of the study database; the provider's CPU time is the
// process's (the senders are processes of their own). Beside it, the store writer's share
// and how often the other threads were preempted (sampled while they run, so an
// association thread that ends is counted up to its last sample).
void OursStoring(benchmark::State& state, const std::vector<std::vector<std::string>>& batches, bool durable)
{
    g_bRowSkipsSyncs = !durable;
    const fs::path folder = Root() / "vistrel_rate";
    const unsigned short port = StartOurNode(folder);
    WaitForListener(port);
    const int idleThreads = NetRunningThreadCount(); // the listener's
    const std::map<long, ThreadUse> before = ThreadUsage();
    std::map<long, ThreadUse> seen = before;
    std::atomic<bool> sampling{true};
    std::atomic<long> samplerID{0};
    // The benchmark's own threads (this one, which starts the senders and counts the files,
    // and the sampler) are not the provider's: their CPU time is taken out of the process's.
    auto threadCPU = []
    {
        timespec now = {};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
    };
    double samplerCPU = 0;
    // The resident memory at the start and at its peak while the associations run: what an
    // association holds per stored file shows as the peak's growth with the files.
    const long rssBefore = OwnUsage().rssKiB;
    long rssPeak = rssBefore;
    std::thread sampler(
        [&]
        {
            samplerID = static_cast<long>(gettid());
            while (sampling)
            {
                for (const auto& [tid, use] : ThreadUsage())
                    seen[tid] = use;
                rssPeak = std::max(rssPeak, OwnUsage().rssKiB);
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            samplerCPU = threadCPU();
        });
    const double cpuBefore = ProcessCPUSeconds();
    const double ownBefore = threadCPU();
    const uint64_t copiedBefore = netanalysis::DataSetBytesCopied();
    Stores(state, port, batches, folder / "images", DBWaitForQueuedStores);
    const uint64_t copied = netanalysis::DataSetBytesCopied() - copiedBefore;
    // The associations' own ends (database update, log files) belong to the provider's work.
    for (int waited = 0; NetRunningThreadCount() > idleThreads && waited < 6000; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    sampling = false;
    sampler.join();
    const double cpu = ProcessCPUSeconds() - cpuBefore - (threadCPU() - ownBefore) - samplerCPU;
    DNL_EndNetLib();
    // For comparing builds: the database and storage tree the run left, copied out.
    if (const char* keep = getenv("BENCH_NETWORK_KEEP"))
    {
        fs::remove_all(keep);
        fs::copy(folder, keep, fs::copy_options::recursive);
    }
    // The writer: the thread of that name, else the busiest thread that outlived the stores.
    const std::map<long, ThreadUse> after = ThreadUsage();
    const ThreadUse* writer = nullptr;
    long writerID = 0;
    for (const auto& [tid, use] : after)
        if (use.name == "store-writer" || (!before.count(tid) && (writer == nullptr || use.cpu > writer->cpu) &&
                                           (writer == nullptr || writer->name != "store-writer")))
            writer = &use, writerID = tid;
    auto earlier = [&](long tid) { return before.count(tid) ? before.at(tid) : ThreadUse(); };
    const double files = std::max(1.0, static_cast<double>(state.counters["files_sent"]));
    const double writerCPU = writer ? writer->cpu - earlier(writerID).cpu : 0;
    long othersPreempted = 0;
    for (const auto& [tid, use] : seen)
        if (tid != writerID && tid != static_cast<long>(gettid()) && tid != samplerID)
            othersPreempted += use.preempted - earlier(tid).preempted;
    state.counters["provider_cpu_s"] = cpu;
    state.counters["cpu_per_file_ms"] = 1000.0 * cpu / files;
    // Data set bytes copied out of the receive buffers, per file (received straight: a few).
    state.counters["copied_per_file_B"] = static_cast<double>(copied) / files;
    state.counters["synced"] = SkipSyncs() ? 0 : 1;
    g_bRowSkipsSyncs = false;
    state.counters["writer_cpu_per_file_ms"] = 1000.0 * writerCPU / files;
    state.counters["rest_cpu_per_file_ms"] = 1000.0 * (cpu - writerCPU) / files;
    state.counters["writer_preempted"] =
        writer ? static_cast<double>(writer->preempted - earlier(writerID).preempted) : 0;
    state.counters["others_preempted"] = static_cast<double>(othersPreempted);
    state.counters["rss_before_MiB"] = static_cast<double>(rssBefore) / 1024.0;
    state.counters["rss_peak_MiB"] = static_cast<double>(rssPeak) / 1024.0;
}

void BM_Rate_Ours(benchmark::State& state)
{
    const auto& batches = Batches(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state)
        OursStoring(state, batches, false);
}

// storescp --fork storing the batches; its CPU time is its own and every child's.
void StorescpStoring(benchmark::State& state, const std::vector<std::vector<std::string>>& batches)
{
    const fs::path folder = Root() / "storescp_rate";
    fs::remove_all(folder);
    fs::create_directories(folder);
    const unsigned short port = nettest::FreePort();
    testsupport::BackgroundTool storescp({LUMORA_TOOL_STORESCP, "--fork", "-ta", std::to_string(TIME_OUT), "-aet",
                                          "PROVIDER", "-od", folder.string(), std::to_string(port)});
    const pid_t scp = storescp.Pid();
    WaitForListener(port);
    const double cpuBefore = ProcessTreeCPUSeconds(scp);
    Stores(state, port, batches, folder, [] {});
    // The children have ended their associations; what they still do (closing, exiting) is
    // theirs too.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    state.counters["provider_cpu_s"] = ProcessTreeCPUSeconds(scp) - cpuBefore;
    state.counters["cpu_per_file_ms"] =
        1000.0 * state.counters["provider_cpu_s"] / std::max(1.0, static_cast<double>(state.counters["files_sent"]));
}

void BM_Rate_Storescp(benchmark::State& state)
{
    const auto& batches = Batches(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state)
        StorescpStoring(state, batches);
}

void BM_OneAssociation_Ours(benchmark::State& state)
{
    const auto& batches = Batches(1, static_cast<int>(state.range(0)));
    for (auto _ : state)
        OursStoring(state, batches, false);
}

void BM_OneAssociation_OursDurable(benchmark::State& state)
{
    const auto& batches = Batches(1, static_cast<int>(state.range(0)));
    for (auto _ : state)
        OursStoring(state, batches, true);
}

void BM_OneAssociation_Storescp(benchmark::State& state)
{
    const auto& batches = Batches(1, static_cast<int>(state.range(0)));
    for (auto _ : state)
        StorescpStoring(state, batches);
}

BENCHMARK(BM_Vistrel)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_Storescp)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_Rate_Ours)
    ->Args({1, 2000})
    ->Args({10, 200})
    ->Args({50, 50})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_Rate_Storescp)
    ->Args({1, 2000})
    ->Args({10, 200})
    ->Args({50, 50})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_OneAssociation_Ours)->Arg(500)->Arg(3000)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_OneAssociation_OursDurable)->Arg(500)->Arg(3000)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_OneAssociation_Storescp)->Arg(500)->Arg(3000)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
} // namespace
