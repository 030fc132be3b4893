// The network node under load, beside DCMTK's storescp (--fork) on the same input in the same
// run:
// - BM_Vistrel / BM_Storescp: 50 storescu associations of 50 files each at once while 300
//   connections stay silent. Reported per provider: the wall time of the stores, the files
//   stored, the silent connections the provider closed after its time-out, and (ours) the
//   peak of association threads and the growth of the process's peak memory.
// - BM_Rate_Ours / BM_Rate_Storescp (associations, files each): 1 x 2,000, 10 x 200 and
//   50 x 50 files at once, ours storing into the study database; wall time and the
//   provider's CPU time (ours: the process; storescp: it and its reaped children).
// - BM_OneAssociation_Ours (files): one association of 500 and of 3,000 files; the
//   provider's CPU time per file, which must not grow with the files already stored.

#include "file/CDicomFile.h"
#include "network/MCServiceCP.h"
#include "network/NetGlobals.h"
#include "network/NetLib.h"
#include "network/NetListener.h"
#include "network/NetSettings.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace
{
namespace fs = std::filesystem;

constexpr int ASSOCIATIONS = 50;
constexpr int FILES = 50;
constexpr int IDLE = 300;
constexpr unsigned int TIME_OUT = 10;

pid_t Spawn(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

int Wait(pid_t pid)
{
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

unsigned short FreePort()
{
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    bind(s, reinterpret_cast<sockaddr*>(&address), size);
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &size);
    close(s);
    return ntohs(address.sin_port);
}

int Connect(unsigned short port)
{
    for (int attempt = 0; attempt < 200; ++attempt)
    {
        const int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
            return s;
        close(s);
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return -1;
}

long StatusValue(const std::string& path, const std::string& key)
{
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0)
            return std::stol(line.substr(key.size()));
    return 0;
}

size_t CountFiles(const fs::path& root)
{
    size_t n = 0;
    std::error_code ignored;
    for (const auto& entry : fs::recursive_directory_iterator(root, ignored))
        if (entry.is_regular_file() && entry.path().extension() != ".db")
            ++n;
    return n;
}

struct Work
{
    fs::path root;
    std::vector<std::vector<std::string>> batches;
};

const Work& Input()
{
    static Work work = []
    {
        Work w;
        w.root = fs::temp_directory_path() / ("bench_network_" + std::to_string(getpid()));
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

// Opens the silent connections, runs the stores at once and waits for them; then counts the
// silent connections the provider has closed within its time-out and a margin.
void Load(benchmark::State& state, unsigned short port, const fs::path& stored, const std::function<void()>& sample)
{
    const Work& work = Input();
    std::vector<int> idle;
    for (int i = 0; i < IDLE; ++i)
        idle.push_back(Connect(port));
    const auto start = std::chrono::steady_clock::now();
    std::vector<pid_t> senders;
    for (const auto& batch : work.batches)
    {
        std::vector<std::string> args = {LUMORA_TOOL_STORESCU, "-aet", "LOADER", "-aec", "PROVIDER", "127.0.0.1",
                                         std::to_string(port)};
        args.insert(args.end(), batch.begin(), batch.end());
        senders.push_back(Spawn(args));
    }
    std::atomic<bool> running{true};
    std::thread sampler(
        [&]
        {
            while (running)
            {
                sample();
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    int failedSenders = 0;
    for (pid_t sender : senders)
        failedSenders += Wait(sender) != 0;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);

    int closed = 0;
    const auto deadline = start + std::chrono::seconds(TIME_OUT + 10);
    for (int s : idle)
    {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd fd = {s, POLLIN, 0};
        unsigned char byte = 0;
        if (s >= 0 && poll(&fd, 1, static_cast<int>(std::max<long>(0, left.count()))) > 0 && recv(s, &byte, 1, 0) <= 0)
            ++closed;
        if (s >= 0)
            close(s);
    }
    running = false;
    sampler.join();
    state.counters["files_stored"] = static_cast<double>(CountFiles(stored));
    state.counters["files_sent"] = ASSOCIATIONS * FILES;
    state.counters["failed_senders"] = failedSenders;
    state.counters["idle_closed"] = closed;
}

void BM_Vistrel(benchmark::State& state)
{
    const Work& work = Input();
    for (auto _ : state)
    {
        const fs::path folder = work.root / "vistrel";
        fs::remove_all(folder);
        fs::create_directories(folder / "images");
        fs::create_directories(folder / "logs");
        fs::copy_file(LUMORA_DB_TEMPLATE, folder / "db.db");
        DNL_InitDBase((folder / "db.db").c_str(), (folder / "images").c_str());
        DNL_SetLogFolder((folder / "logs").c_str());
        g_nTimeOut = TIME_OUT;
        DNL_SetMaxAssociations(64);
        const unsigned short port = FreePort();
        DNL_InitNetLib("Bench", "1.0", port, "PROVIDER");
        const long rssBefore = StatusValue("/proc/self/status", "VmRSS:");
        int peakThreads = 0;
        Load(state, port, folder / "images", [&] { peakThreads = std::max(peakThreads, NetRunningThreadCount()); });
        const long peak = StatusValue("/proc/self/status", "VmHWM:");
        DNL_EndNetLib();
        state.counters["peak_threads"] = peakThreads;
        state.counters["peak_rss_growth_MB"] = static_cast<double>(peak - rssBefore) / 1024.0;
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
        const unsigned short port = FreePort();
        const pid_t scp = Spawn({LUMORA_TOOL_STORESCP, "--fork", "-ta", std::to_string(TIME_OUT), "-aet", "PROVIDER",
                                 "-od", folder.string(), std::to_string(port)});
        const int probe = Connect(port);
        if (probe >= 0)
            close(probe);
        Load(state, port, folder, [] {});
        kill(scp, SIGTERM);
        Wait(scp);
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
    const fs::path folder = Input().root / ("rate_" + std::to_string(associations) + "x" + std::to_string(files));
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
            CDicomFile file(path.c_str(), "1.2.840.10008.1.2.1", sop.c_str(), study.c_str(), series.c_str(), 256, 256,
                            2, pixels.data());
            file.WriteFile(CStringA(path.c_str()));
            batches[static_cast<size_t>(a)].push_back(path);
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

// User and system time of a process and its reaped children, from /proc.
double ProcessTreeCPUSeconds(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(text.substr(close + 2));
    std::vector<std::string> values;
    for (std::string value; fields >> value;)
        values.push_back(value);
    // Fields 14 to 17 of stat (utime, stime, cutime, cstime) are 11 to 14 after the name.
    if (values.size() < 15)
        return 0;
    double ticks = 0;
    for (int i = 11; i <= 14; ++i)
        ticks += std::stod(values[static_cast<size_t>(i)]);
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Runs the storescu associations at once and waits for them; the wall time is the iteration's.
void Stores(benchmark::State& state, unsigned short port, const std::vector<std::vector<std::string>>& batches,
            const fs::path& stored)
{
    const auto start = std::chrono::steady_clock::now();
    std::vector<pid_t> senders;
    for (const auto& batch : batches)
    {
        std::vector<std::string> args = {LUMORA_TOOL_STORESCU, "-aet", "LOADER", "-aec", "PROVIDER", "127.0.0.1",
                                         std::to_string(port)};
        args.insert(args.end(), batch.begin(), batch.end());
        senders.push_back(Spawn(args));
    }
    int failedSenders = 0;
    for (pid_t sender : senders)
        failedSenders += Wait(sender) != 0;
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    size_t sent = 0;
    for (const auto& batch : batches)
        sent += batch.size();
    state.counters["files_sent"] = static_cast<double>(sent);
    state.counters["files_stored"] = static_cast<double>(CountFiles(stored));
    state.counters["failed_senders"] = failedSenders;
}

// Our node storing into a fresh copy of the study database; the provider's CPU time is the
// process's (the senders are processes of their own).
void OursStoring(benchmark::State& state, const std::vector<std::vector<std::string>>& batches)
{
    const fs::path folder = Input().root / "vistrel_rate";
    fs::remove_all(folder);
    fs::create_directories(folder / "images");
    fs::create_directories(folder / "logs");
    fs::copy_file(LUMORA_DB_TEMPLATE, folder / "db.db");
    DNL_InitDBase((folder / "db.db").c_str(), (folder / "images").c_str());
    DNL_SetLogFolder((folder / "logs").c_str());
    g_nTimeOut = TIME_OUT;
    DNL_SetMaxAssociations(64);
    const unsigned short port = FreePort();
    DNL_InitNetLib("Bench", "1.0", port, "PROVIDER");
    const int probe = Connect(port);
    if (probe >= 0)
        close(probe);
    const int idleThreads = NetRunningThreadCount(); // the listener's
    const double cpuBefore = ProcessCPUSeconds();
    Stores(state, port, batches, folder / "images");
    // The associations' own ends (database update, log files) belong to the provider's work.
    for (int waited = 0; NetRunningThreadCount() > idleThreads && waited < 6000; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const double cpu = ProcessCPUSeconds() - cpuBefore;
    DNL_EndNetLib();
    state.counters["provider_cpu_s"] = cpu;
    state.counters["cpu_per_file_ms"] = 1000.0 * cpu / std::max(1.0, static_cast<double>(state.counters["files_sent"]));
}

void BM_Rate_Ours(benchmark::State& state)
{
    const auto& batches = Batches(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state)
        OursStoring(state, batches);
}

void BM_Rate_Storescp(benchmark::State& state)
{
    const auto& batches = Batches(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state)
    {
        const fs::path folder = Input().root / "storescp_rate";
        fs::remove_all(folder);
        fs::create_directories(folder);
        const unsigned short port = FreePort();
        const pid_t scp = Spawn({LUMORA_TOOL_STORESCP, "--fork", "-ta", std::to_string(TIME_OUT), "-aet", "PROVIDER",
                                 "-od", folder.string(), std::to_string(port)});
        const int probe = Connect(port);
        if (probe >= 0)
            close(probe);
        const double cpuBefore = ProcessTreeCPUSeconds(scp);
        Stores(state, port, batches, folder);
        std::this_thread::sleep_for(std::chrono::milliseconds(200)); // the last children reaped
        state.counters["provider_cpu_s"] = ProcessTreeCPUSeconds(scp) - cpuBefore;
        state.counters["cpu_per_file_ms"] = 1000.0 * state.counters["provider_cpu_s"] /
                                            std::max(1.0, static_cast<double>(state.counters["files_sent"]));
        kill(scp, SIGTERM);
        Wait(scp);
    }
}

void BM_OneAssociation_Ours(benchmark::State& state)
{
    const auto& batches = Batches(1, static_cast<int>(state.range(0)));
    for (auto _ : state)
        OursStoring(state, batches);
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
} // namespace
