/*
 * Folder locations come from a redirected home when one is set, otherwise from the environment and
 * Qt's standard paths. The data, cache and support folders are created when asked for, and an
 * empty text reports failure, while the home, documents and desktop folders are only named. The
 * two redirections are shared behind a mutex and read on each call, so a change takes effect at
 * once.
 */
#include "PlatformFolders.h"

#include <QStandardPaths>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{

std::mutex g_mutex;
std::string g_home;
std::string g_resources;

// Returns a copy made under the lock. Any name other than "home" selects the resources folder.
std::string Redirected(const std::string& which)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return which == "home" ? g_home : g_resources;
}

std::string StandardLocation(QStandardPaths::StandardLocation location)
{
    return QStandardPaths::writableLocation(location).toStdString();
}

// The folder, made with its parents when missing; "" when it cannot be made.
std::string Ensure(const fs::path& folder)
{
    if (folder.empty())
        return {};
    std::error_code error;
    fs::create_directories(folder, error);
    // The folder is tested afterwards because create_directories also answers false for one that
    // already exists.
    return fs::is_directory(folder, error) ? folder.string() : std::string();
}

std::string DataSubfolder(const char* name)
{
    const std::string data = PlatformFolders::DataFolder();
    // An empty data folder must stop here: joined with "Temp" it would give the relative path
    // "Temp", created in the working directory.
    return data.empty() ? std::string() : Ensure(fs::path(data) / name);
}

// One safe file-name component: no '/', no "..", no leading '.', no control characters.
std::string SafePrefix(const std::string& prefix)
{
    std::string safe;
    // The cast keeps bytes from 0x80 up, as in UTF-8 names, from counting as negative and being
    // dropped as control characters.
    for (char c : prefix)
        if (static_cast<unsigned char>(c) >= 0x20 && c != '/' && c != 0x7f)
            safe += c;
    // Runs after the slashes are gone, so "../x" becomes "..x" and then "x".
    while (!safe.empty() && safe.front() == '.')
        safe.erase(safe.begin());
    // Leaves room for the seven characters of ".XXXXXX" within the usual limit of 255 bytes for a
    // name.
    if (safe.size() > 200)
        safe.resize(200);
    return safe.empty() ? std::string("temp") : safe;
}

} // namespace

std::string PlatformFolders::HomeFolder()
{
    std::string home = Redirected("home");
    if (!home.empty())
        return home;
    const char* env = std::getenv("HOME");
    // A HOME that is set but empty counts as unset.
    return env && *env ? std::string(env) : StandardLocation(QStandardPaths::HomeLocation);
}

void PlatformFolders::SetHomeFolder(const std::string& path)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_home = path;
}

std::string PlatformFolders::DocumentsFolder()
{
    // A redirected home bypasses Qt, whose answer would still point into the real user's folders.
    if (!Redirected("home").empty())
        return (fs::path(HomeFolder()) / "Documents").string();
    const std::string documents = StandardLocation(QStandardPaths::DocumentsLocation);
    return documents.empty() ? (fs::path(HomeFolder()) / "Documents").string() : documents;
}

std::string PlatformFolders::DesktopFolder()
{
    if (!Redirected("home").empty())
        return (fs::path(HomeFolder()) / "Desktop").string();
    const std::string desktop = StandardLocation(QStandardPaths::DesktopLocation);
    return desktop.empty() ? (fs::path(HomeFolder()) / "Desktop").string() : desktop;
}

std::string PlatformFolders::DataFolder()
{
    // Asking for the path creates the folder, and a missing documents folder along with it.
    return Ensure(fs::path(DocumentsFolder()) / "Merid Data");
}

std::string PlatformFolders::DictionaryFolder()
{
    return DataSubfolder("Dictionaries");
}

std::string PlatformFolders::TemplateFolder()
{
    return DataSubfolder("Templates");
}

std::string PlatformFolders::DataTempFolder()
{
    return DataSubfolder("Temp");
}

std::string PlatformFolders::CachesFolder()
{
    if (!Redirected("home").empty())
        return Ensure(fs::path(HomeFolder()) / ".cache" / "Vistrel");
    return Ensure(fs::path(StandardLocation(QStandardPaths::GenericCacheLocation)) / "Vistrel");
}

std::string PlatformFolders::ApplicationSupportFolder()
{
    if (!Redirected("home").empty())
        return Ensure(fs::path(HomeFolder()) / ".local" / "share" / "Vistrel");
    return Ensure(fs::path(StandardLocation(QStandardPaths::GenericDataLocation)) / "Vistrel");
}

std::string PlatformFolders::MakePrivateTemporaryFolder(const std::string& prefix)
{
    std::error_code error;
    fs::path base = fs::temp_directory_path(error);
    if (error)
        base = "/tmp";
    std::string pattern = (base / (SafePrefix(prefix) + ".XXXXXX")).string();
    // mkdtemp makes the folder with mode 0700 and a name nobody could guess in advance.
    if (!mkdtemp(pattern.data()))
        return {};
    return pattern;
}

std::string PlatformFolders::ExecutablePath()
{
    std::error_code error;
    const fs::path exe = fs::read_symlink("/proc/self/exe", error);
    return error ? std::string() : exe.string();
}

std::string PlatformFolders::ResourcesFolder()
{
    // A redirected folder is returned without a check that it exists.
    std::string resources = Redirected("resources");
    if (!resources.empty())
        return resources;
    const fs::path exe = ExecutablePath();
    if (exe.empty())
        return {};
    std::error_code error;
    // For "/opt/app/bin/tool" this tries "/opt/app/bin/resources" and then
    // "/opt/app/share/vistrel".
    for (const fs::path& candidate :
         {exe.parent_path() / "resources", exe.parent_path().parent_path() / "share" / "vistrel"})
        if (fs::is_directory(candidate, error))
            return candidate.string();
    return {};
}

void PlatformFolders::SetResourcesFolder(const std::string& path)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_resources = path;
}

std::string PlatformFolders::ResourcePath(const std::string& relativeName)
{
    const fs::path name(relativeName);
    // An absolute name is refused because joining it to the folder would discard the folder.
    if (relativeName.empty() || name.is_absolute())
        return {};
    // Whole components are compared, so "a/../b" is refused while "a..b" passes.
    for (const fs::path& part : name)
        if (part == "..")
            return {};
    const std::string folder = ResourcesFolder();
    if (folder.empty())
        return {};
    const fs::path path = fs::path(folder) / name;
    std::error_code error;
    return fs::exists(path, error) ? path.string() : std::string();
}
