/*
 * Starts programs by one of two routes. With a launcher installed, Start hands it the name exactly
 * as the caller gave it, with no lookup; otherwise FindProgram must first turn the name into a
 * full path, which then starts as a detached QProcess. Opening a file or URL is an ordinary Start
 * of xdg-open, so an installed fake records that too.
 */
#include "PlatformLauncher.h"

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <unistd.h>

ProgramLauncher::~ProgramLauncher() = default;

namespace
{

class RealLauncher : public ProgramLauncher
{
public:
    bool Start(const std::string& program, const std::vector<std::string>& arguments,
               const std::string& workingFolder) override
    {
        QStringList list;
        for (const std::string& argument : arguments)
            list << QString::fromStdString(argument);
        // startDetached execs the program itself: no shell ever sees the arguments.
        return QProcess::startDetached(QString::fromStdString(program), list, QString::fromStdString(workingFolder));
    }
};

ProgramLauncher* g_launcher = nullptr;

} // namespace

bool PlatformLauncher::Start(const std::string& program, const std::vector<std::string>& arguments,
                             const std::string& workingFolder)
{
    if (program.empty())
        return false;
    if (g_launcher)
        return g_launcher->Start(program, arguments, workingFolder);
    const std::string path = FindProgram({program});
    if (path.empty())
        return false;
    static RealLauncher real;
    return real.Start(path, arguments, workingFolder);
}

std::string PlatformLauncher::FindProgram(const std::vector<std::string>& names)
{
    for (const std::string& name : names)
    {
        if (name.empty())
            continue;
        if (name.front() == '/')
        {
            // An absolute name is tested as it stands and never searched for in PATH. When it
            // fails the test the next name gets its turn, so the order of the names is their
            // preference.
            if (access(name.c_str(), X_OK) == 0)
                return name;
            continue;
        }
        // Start("bin/tool") therefore returns false on the real route, as its only name is skipped
        // here.
        if (name.find('/') != std::string::npos)
            continue; // a relative path would depend on the working folder
        const QString found = QStandardPaths::findExecutable(QString::fromStdString(name));
        if (!found.isEmpty())
            return found.toStdString();
    }
    return {};
}

bool PlatformLauncher::OpenWithDefaultApplication(const std::string& pathOrUrl)
{
    // This check also keeps front() below from being called on an empty string, which is
    // undefined.
    if (pathOrUrl.empty())
        return false;
    // A name that starts with '-' would read as an option of the opener.
    return Start("xdg-open", {pathOrUrl.front() == '-' ? "./" + pathOrUrl : pathOrUrl});
}

void PlatformLauncher::SetLauncher(ProgramLauncher* launcher)
{
    g_launcher = launcher;
}

FakeLauncher::FakeLauncher(bool result) : m_bResult(result)
{
    PlatformLauncher::SetLauncher(this);
}

FakeLauncher::~FakeLauncher()
{
    PlatformLauncher::SetLauncher(nullptr);
}

bool FakeLauncher::Start(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& workingFolder)
{
    // Recorded even when the fixed result is false, so a test of a failed start can still inspect
    // the call.
    m_calls.push_back(Call{program, arguments, workingFolder});
    return m_bResult;
}
