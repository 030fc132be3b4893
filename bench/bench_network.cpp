// The network node under load, beside DCMTK's storescp (--fork) on the same input in the same
// run: 50 storescu associations of 50 files each at once while 300 connections stay silent.
// Reported per provider: the wall time of the stores, the files stored, the silent
// connections the provider closed after its time-out, and (ours) the peak of association
// threads and the growth of the process's peak memory.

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
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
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

BENCHMARK(BM_Vistrel)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_Storescp)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
} // namespace
