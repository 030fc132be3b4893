#pragma once

// Standard folders: the user's Documents folder with the data folder "Merid Data" and its
// "Dictionaries", "Templates" and "Temp" subfolders, caches, application support, private
// temporary folders and the resources installed beside the program.
//
// Every function answers an absolute path, or "" when the folder cannot be made. Tests
// redirect the home folder (and with it Documents, caches and application support) and the
// resources folder.

#include <string>

class PlatformFolders
{
public:
    // The user's home folder: the one set with SetHomeFolder, else $HOME.
    static std::string HomeFolder();
    // Redirects the home folder; empty returns to the standard one.
    static void SetHomeFolder(const std::string& path);

    // The Documents folder (the desktop's own choice, or <home>/Documents when redirected). Not
    // created.
    static std::string DocumentsFolder();
    // <home>/Desktop or the desktop's own choice. Not created.
    static std::string DesktopFolder();

    // "Merid Data" in the Documents folder, created (with Documents) when missing.
    static std::string DataFolder();
    // "Dictionaries", "Templates" and "Temp" below the data folder, created when missing.
    static std::string DictionaryFolder();
    static std::string TemplateFolder();
    static std::string DataTempFolder();

    // The application's cache folder and application support folder, created when missing.
    static std::string CachesFolder();
    static std::string ApplicationSupportFolder();

    // A new folder only this user can enter, made with mkdtemp from "<prefix>.XXXXXX" in the
    // system's temporary folder ($TMPDIR or /tmp). The prefix is reduced to a safe name.
    static std::string MakePrivateTemporaryFolder(const std::string& prefix = "temp");

    // The running program's own path (from /proc/self/exe).
    static std::string ExecutablePath();
    // The resources installed beside the program: the one set with SetResourcesFolder, else the
    // first of <exe dir>/resources, <exe dir>/../share/vistrel that exists, else "".
    static std::string ResourcesFolder();
    static void SetResourcesFolder(const std::string& path);
    // A file below the resources folder when it exists, else "". The name must stay inside
    // the folder (no "..", no absolute path).
    static std::string ResourcePath(const std::string& relativeName);
};
