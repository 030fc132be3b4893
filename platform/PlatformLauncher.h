#pragma once

// Starts programs from a name and an argument list, never through a shell, detached from this
// process. Tests install a fake launcher that records what would have started.

#include <string>
#include <vector>

class ProgramLauncher
{
public:
    virtual ~ProgramLauncher();
    // True when the program started.
    virtual bool Start(const std::string& program, const std::vector<std::string>& arguments,
                       const std::string& workingFolder) = 0;
};

class PlatformLauncher
{
public:
    // program: an absolute path, or a name looked up in PATH. False when it is not found or
    // does not start.
    static bool Start(const std::string& program, const std::vector<std::string>& arguments = {},
                      const std::string& workingFolder = "");
    // The first of the names that is found in PATH (or exists, for an absolute path), as a full
    // path; "" when none is.
    static std::string FindProgram(const std::vector<std::string>& names);
    // Opens a file or URL in its default application (xdg-open).
    static bool OpenWithDefaultApplication(const std::string& pathOrUrl);

    // Installs a launcher (not owned); null returns to the real one.
    static void SetLauncher(ProgramLauncher* launcher);
};

// Records each start and answers a fixed result; installs itself while it lives.
class FakeLauncher : public ProgramLauncher
{
public:
    struct Call
    {
        std::string program;
        std::vector<std::string> arguments;
        std::string workingFolder;
    };

    explicit FakeLauncher(bool result = true);
    ~FakeLauncher() override;
    FakeLauncher(const FakeLauncher&) = delete;
    FakeLauncher& operator=(const FakeLauncher&) = delete;

    bool Start(const std::string& program, const std::vector<std::string>& arguments,
               const std::string& workingFolder) override;
    const std::vector<Call>& Calls() const { return m_calls; }

private:
    bool m_bResult;
    std::vector<Call> m_calls;
};
