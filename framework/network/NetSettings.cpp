#include "network/NetSettings.h"

#include <mutex>

namespace
{
// The paths are read by association threads while the main thread may set them.
std::mutex& SettingsLock()
{
    static std::mutex lock;
    return lock;
}

CStringA& DBFile()
{
    static CStringA value;
    return value;
}

CStringA& ImageFolder()
{
    static CStringA value;
    return value;
}
} // namespace

HANDLE g_hSQLMutex = CreateMutex(nullptr, 0, nullptr);

void DNL_InitDBase(CStringA strDatabaseFile, CStringA strImageFolder)
{
    // An empty folder stays empty: a lone "/" would put the tree at the file-system root.
    if (!strImageFolder.IsEmpty() && strImageFolder[strImageFolder.GetLength() - 1] != '/')
        strImageFolder += "/";
    std::lock_guard<std::mutex> guard(SettingsLock());
    DBFile() = strDatabaseFile;
    ImageFolder() = strImageFolder;
}

CStringA DNL_GetDBFile()
{
    std::lock_guard<std::mutex> guard(SettingsLock());
    return DBFile();
}

void DNL_SetDBFile(CStringA strDatabaseFile)
{
    std::lock_guard<std::mutex> guard(SettingsLock());
    DBFile() = strDatabaseFile;
}

CStringA DNL_GetImageFolder()
{
    std::lock_guard<std::mutex> guard(SettingsLock());
    return ImageFolder();
}

void DNL_SetImageFolder(CStringA strImageFolder)
{
    std::lock_guard<std::mutex> guard(SettingsLock());
    ImageFolder() = strImageFolder;
}
