#pragma once

// What the tests of every module share: a temporary folder per test, whole-file reads and
// writes, running an external judge tool from an argument list (never through a shell) with
// its output captured, and a peer tool kept running beside the test. Judge tools reach the tests as LUMORA_TOOL_<NAME> definitions
// (cmake/Tools.cmake); an empty path means the tool was missing at configure time.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace testsupport
{

// A fresh folder below the system's temporary folder, removed with everything in it.
class TempFolder
{
public:
    explicit TempFolder(const std::string& prefix = "lumora-test")
    {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (mkdtemp(pattern.data()))
            m_path = pattern;
    }
    ~TempFolder()
    {
        std::error_code ignored;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

inline bool WriteBytes(const std::string& path, const void* data, size_t size)
{
    std::ofstream out(path, std::ios::binary);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    return static_cast<bool>(out);
}

template <typename Bytes> bool WriteBytes(const std::string& path, const Bytes& bytes)
{
    return WriteBytes(path, bytes.data(), bytes.size());
}

inline std::vector<uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// What a finished tool left behind.
struct ToolResult
{
    int exitCode = -1;  // -1 when the tool could not be started or did not exit normally
    std::string output; // standard output
    std::string errors; // standard error
};

// Starts args[0] with the arguments and the file actions, without a shell; 0 when it started.
inline int Spawn(const std::vector<std::string>& args, const posix_spawn_file_actions_t& actions, pid_t& pid)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), environ);
}

// Runs args[0] with the arguments, without a shell; standard output and error are captured
// (standard output goes to outputFile instead when one is named).
inline ToolResult RunTool(const std::vector<std::string>& args, const std::string& outputFile = "")
{
    ToolResult result;
    if (args.empty() || args[0].empty())
        return result;
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    if ((outputFile.empty() && pipe(out) != 0) || pipe(err) != 0)
        return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (outputFile.empty())
    {
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
    }
    else
        posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addclose(&actions, err[0]);
    pid_t pid = 0;
    const int started = Spawn(args, actions, pid);
    posix_spawn_file_actions_destroy(&actions);
    if (out[1] >= 0)
        close(out[1]);
    close(err[1]);
    // Read both streams to their end before waiting, so that a tool that fills one pipe never
    // stalls while we wait on the other.
    std::vector<pollfd> fds;
    std::vector<std::string*> texts;
    if (out[0] >= 0)
    {
        fds.push_back({out[0], POLLIN, 0});
        texts.push_back(&result.output);
    }
    fds.push_back({err[0], POLLIN, 0});
    texts.push_back(&result.errors);
    size_t open = fds.size();
    while (started == 0 && open > 0 && poll(fds.data(), fds.size(), -1) > 0)
    {
        for (size_t i = 0; i < fds.size(); ++i)
        {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char chunk[4096];
            const ssize_t n = read(fds[i].fd, chunk, sizeof chunk);
            if (n > 0)
                texts[i]->append(chunk, static_cast<size_t>(n));
            else
            {
                close(fds[i].fd);
                fds[i].fd = -1; // poll skips negative descriptors
                --open;
            }
        }
    }
    for (const pollfd& f : fds)
        if (f.fd >= 0)
            close(f.fd);
    int status = 0;
    const bool exited = started == 0 && waitpid(pid, &status, 0) == pid;
    if (started == 0 && exited && WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    return result;
}

// A tool started without a shell that runs beside the test (a peer server); its standard
// output and error go to outputFile. Stopped with SIGTERM when this goes, unless it ended.
class BackgroundTool
{
public:
    explicit BackgroundTool(const std::vector<std::string>& args, const std::string& outputFile = "/dev/null")
    {
        if (args.empty() || args[0].empty())
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (Spawn(args, actions, m_nPid) != 0)
            m_nPid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~BackgroundTool()
    {
        if (m_nPid > 0 && !m_bExited)
        {
            kill(m_nPid, SIGTERM);
            waitpid(m_nPid, nullptr, 0);
        }
    }
    BackgroundTool(const BackgroundTool&) = delete;
    BackgroundTool& operator=(const BackgroundTool&) = delete;

    bool Started() const { return m_nPid > 0; }
    // The exit code once the tool ended by itself within the time; -1 otherwise.
    int Wait(int timeoutMs = 20000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (m_nPid > 0 && std::chrono::steady_clock::now() < deadline)
        {
            int status = 0;
            if (waitpid(m_nPid, &status, WNOHANG) == m_nPid)
            {
                m_bExited = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }

private:
    pid_t m_nPid = -1;
    bool m_bExited = false;
};

} // namespace testsupport
