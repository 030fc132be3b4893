#include "network/NetSettings.h"

#include "database/NSSQLServer.h"

#include <atomic>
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
    // The stores still queued belong to the database they were accepted for.
    DBWaitForQueuedStores();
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
    // The stores still queued belong to the database they were accepted for.
    DBWaitForQueuedStores();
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

namespace
{
// Read by association threads while the main thread may change them.
std::atomic<int> g_nSingleFrameUSCompression{0};
std::atomic<int> g_nMultiFrameUSCompression{0};
std::atomic<int> g_nSingleFrameCompression{0};
std::atomic<int> g_nMultiFrameCompression{0};
std::atomic<int> g_nCompressedUSFileQuality{95};
} // namespace

void DNL_SetUSSingleFrameCompression(int nCode)
{
    g_nSingleFrameUSCompression = nCode;
}

int DNL_GetUSSingleFrameCompression()
{
    return g_nSingleFrameUSCompression;
}

void DNL_SetUSMultiFrameCompression(int nCode)
{
    g_nMultiFrameUSCompression = nCode;
}

int DNL_GetUSMultiFrameCompression()
{
    return g_nMultiFrameUSCompression;
}

void DNL_SetSingleFrameCompression(int nCode)
{
    g_nSingleFrameCompression = nCode;
}

int DNL_GetSingleFrameCompression()
{
    return g_nSingleFrameCompression;
}

void DNL_SetMultiFrameCompression(int nCode)
{
    g_nMultiFrameCompression = nCode;
}

int DNL_GetMultiFrameCompression()
{
    return g_nMultiFrameCompression;
}

void DNL_SetCompressedUSFileQuality(int nQuality)
{
    // Out-of-range qualities would reach the JPEG encoder unchecked.
    g_nCompressedUSFileQuality = nQuality < 1 ? 1 : (nQuality > 100 ? 100 : nQuality);
}

int DNL_GetCompressedUSFileQuality()
{
    return g_nCompressedUSFileQuality;
}
