#pragma once

// What the tests of every module share: a temporary folder per test, whole-file reads and
// writes, running an external judge tool from an argument list (never through a shell) with
// its output captured, and a peer tool kept running beside the test. Judge tools reach the
// tests as LUMORA_TOOL_<NAME> definitions (cmake/Tools.cmake); an empty path means the tool
// was missing at configure time. A judge that cannot be started, is killed by a signal or runs
// past its time fails the calling test: a verdict it never gave must not read as a pass.
// (Benchmarks that share these helpers define LUMORA_TESTSUPPORT_NO_GTEST and only get the
// result's record.)

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef LUMORA_TESTSUPPORT_NO_GTEST
#include <gtest/gtest.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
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
    int exitCode = -1; // -1 when the tool could not be started or did not exit normally
    int signal = 0;    // the signal that ended it, 0 when it exited
    bool started = false;
    bool timedOut = false; // killed after running past its time
    std::string output;    // standard output
    std::string errors;    // standard error

    // Whether the tool ran and exited by itself, whatever its status.
    bool Exited() const { return started && !timedOut && signal == 0 && exitCode >= 0; }
};

// How a tool's run ended, in words, naming the tool: for failure messages.
inline std::string DescribeEnd(const std::vector<std::string>& args, const ToolResult& result)
{
    std::ostringstream text;
    text << "judge " << (args.empty() || args[0].empty() ? std::string("(missing tool)") : args[0]);
    if (!result.started)
        text << " could not be started";
    else if (result.timedOut)
        text << " timed out and was killed";
    else if (result.signal != 0)
        text << " was killed by signal " << result.signal << " (" << strsignal(result.signal) << ")";
    else
        text << " exited with status " << result.exitCode;
    std::string tail = result.errors.size() > 2000 ? result.errors.substr(result.errors.size() - 2000) : result.errors;
    if (!tail.empty())
        text << "; its error output ends: " << tail;
    return text.str();
}

// Fails the calling test when the judge did not run to its own end.
inline void ExpectJudgeExited(const std::vector<std::string>& args, const ToolResult& result)
{
#ifndef LUMORA_TESTSUPPORT_NO_GTEST
    if (!result.Exited())
        ADD_FAILURE() << DescribeEnd(args, result);
#else
    (void)args;
    (void)result;
#endif
}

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
// (standard output goes to outputFile instead when one is named). A tool still running after
// timeoutSeconds is killed. The calling test fails unless the tool exited by itself.
inline ToolResult RunTool(const std::vector<std::string>& args, const std::string& outputFile = "",
                          int timeoutSeconds = 600)
{
    ToolResult result;
    if (args.empty() || args[0].empty())
    {
        ExpectJudgeExited(args, result);
        return result;
    }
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
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    while (started == 0 && open > 0)
    {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
        {
            result.timedOut = true;
            kill(pid, SIGKILL);
            break;
        }
        const int ready = poll(fds.data(), fds.size(), static_cast<int>(std::min<long long>(left, 1000)));
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0)
            continue;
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
    result.started = started == 0;
    if (result.started && waitpid(pid, &status, 0) == pid)
    {
        if (WIFEXITED(status))
            result.exitCode = WEXITSTATUS(status);
        else if (WIFSIGNALED(status))
            result.signal = WTERMSIG(status);
    }
    if (result.timedOut)
    {
        result.exitCode = -1;
        result.signal = 0;
    }
    ExpectJudgeExited(args, result);
    return result;
}

// The error lines dciodvfy (dicom3tools) reports for a file. A run whose report does not
// explain how it ended fails the calling test: an "Abort" line (it could not read the file),
// or a failure status without a single error line.
inline std::vector<std::string> VerifierErrorLines(const std::string& verifier, const std::string& path)
{
    const std::vector<std::string> args = {verifier, path};
    const ToolResult result = RunTool(args);
    std::vector<std::string> errors;
    bool aborted = false;
    std::istringstream lines(result.output + result.errors);
    for (std::string line; std::getline(lines, line);)
    {
        if (line.rfind("Error", 0) == 0)
            errors.push_back(line);
        else if (line.rfind("Abort", 0) == 0)
            aborted = true;
    }
#ifndef LUMORA_TESTSUPPORT_NO_GTEST
    if (result.Exited() && (aborted || (result.exitCode != 0 && errors.empty())))
        ADD_FAILURE() << DescribeEnd(args, result) << " without a verdict on " << path << ":\n"
                      << result.output << result.errors;
#else
    (void)aborted;
#endif
    return errors;
}

// The whole value dcmdump shows for the first top-level element with the tag ("gggg,eeee",
// lower-case hex) in its listing: "(0028,0010) US 3" gives "3", "(0010,0010) PN [DOE^JOHN]"
// gives "DOE^JOHN", "(0002,0010) UI =JPEGLossless" gives "=JPEGLossless". "(absent)" when
// the listing has no such element, so that a check of the value names what is missing.
inline std::string DumpedValue(const std::string& dump, const std::string& tag)
{
    const std::string start = "(" + tag + ") ";
    std::istringstream lines(dump);
    for (std::string line; std::getline(lines, line);)
    {
        if (line.rfind(start, 0) != 0 || line.size() < start.size() + 3)
            continue;
        const size_t comment = line.rfind('#');
        std::string value = line.substr(start.size() + 3,
                                        comment == std::string::npos ? std::string::npos : comment - start.size() - 3);
        value.erase(value.find_last_not_of(' ') + 1);
        if (value.size() >= 2 && value.front() == '[' && value.back() == ']')
            value = value.substr(1, value.size() - 2);
        return value;
    }
    return "(absent)";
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
    pid_t Pid() const { return m_nPid; }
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
