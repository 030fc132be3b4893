/*
 * Holds the process-wide settings of the network layer and the mutex handles its jobs share.
 * Numeric limits and some switches are atomics, which their setters bring into range before
 * storing, so a reader gets a usable value without locking. Texts and folder lists sit in one
 * function-local object guarded by one mutex, and callers get copies. NetCreateLocks fills in
 * mutex handles that are still null. At the end, a small in-place text converter works on "="
 * followed by two hex digits.
 */
#include "network/NetGlobals.h"

#include <atomic>

#include "dicom/CDicom.h"
#include "network/NetSettings.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

unsigned int g_nMaxJobs = 2;
unsigned int g_nTimeOut = 60;
bool g_bEnableDebugMode = false;
bool g_bAcceptCompressed = true;
bool g_bEnablePrintSCP = false;
bool g_bCreateDICOMDIR = false;
int g_nCompressedFileQuality = 95;

namespace
{
// Read by the association threads while the main thread may set them.
std::atomic<bool> g_bCheckCalledAETitle{false};
// These starting values do not pass through the setters, so a changed default must itself respect
// the bound its setter enforces.
std::atomic<unsigned int> g_nMaxAssociations{32};
std::atomic<uint64_t> g_nMaxMessageSize{1024ull * 1024 * 1024};
std::atomic<uint64_t> g_nMaxInflatedSize{256ull * 1024 * 1024};
std::atomic<unsigned int> g_nMaxPDULength{65534};
std::atomic<unsigned int> g_nHalfPDUWait{10000};
} // namespace

void DNL_SetMaxPDULength(unsigned int nBytes)
{
    // Values outside 4096 to 1048576 are moved to the nearer bound: 1000 is stored as 4096.
    g_nMaxPDULength = std::clamp(nBytes, 4096u, 1024u * 1024u);
}

unsigned int DNL_GetMaxPDULength()
{
    return g_nMaxPDULength;
}

void DNL_SetHalfPDUWait(unsigned int nMilliseconds)
{
    g_nHalfPDUWait = std::max(nMilliseconds, 100u);
}

unsigned int DNL_GetHalfPDUWait()
{
    return g_nHalfPDUWait;
}

void DNL_SetCheckCalledAETitle(bool bCheck)
{
    g_bCheckCalledAETitle = bCheck;
}

bool DNL_GetCheckCalledAETitle()
{
    return g_bCheckCalledAETitle;
}

void DNL_SetMaxAssociations(unsigned int nAssociations)
{
    // Zero does not mean unlimited here; it is raised to 1.
    g_nMaxAssociations = nAssociations < 1 ? 1 : nAssociations;
}

unsigned int DNL_GetMaxAssociations()
{
    return g_nMaxAssociations;
}

void DNL_SetMaxMessageSize(uint64_t nBytes)
{
    g_nMaxMessageSize = nBytes < 65536 ? 65536 : nBytes;
}

uint64_t DNL_GetMaxMessageSize()
{
    return g_nMaxMessageSize;
}

void DNL_SetMaxInflatedSize(uint64_t nBytes)
{
    // Independent of the message size limit: setting one never adjusts the other.
    g_nMaxInflatedSize = nBytes < 65536 ? 65536 : nBytes;
}

uint64_t DNL_GetMaxInflatedSize()
{
    return g_nMaxInflatedSize;
}

// Created unowned and unnamed, so the first waiter gets each one and other processes cannot open
// it by name.
HANDLE g_hServiceMutex = CreateMutex(nullptr, 0, nullptr);
HANDLE g_hServiceDataMutex = CreateMutex(nullptr, 0, nullptr);
HANDLE g_hServerMutex = CreateMutex(nullptr, 0, nullptr);
HANDLE g_hNetJobMutex = CreateMutex(nullptr, 0, nullptr);
HANDLE g_hDicomdirMutex = CreateMutex(nullptr, 0, nullptr);
HANDLE g_hServiceIDMutex = CreateMutex(nullptr, 0, nullptr);
HANDLE g_hMessageIDMutex = CreateMutex(nullptr, 0, nullptr);

// Handles that already exist are kept, so calling this again does no harm. The test and the store
// are not guarded, so call it before threads use the handles.
void NetCreateLocks()
{
    for (HANDLE* lock : {&g_hServiceMutex, &g_hServiceDataMutex, &g_hServerMutex, &g_hNetJobMutex, &g_hDicomdirMutex,
                         &g_hServiceIDMutex, &g_hMessageIDMutex, &g_hSQLMutex})
        if (!*lock)
            *lock = CreateMutex(nullptr, 0, nullptr);
}

namespace
{
// The texts are read by association threads while the main thread may set them.
std::mutex& IdentityLock()
{
    // Built on first use, so static constructors in other source files can already call the
    // setters.
    static std::mutex lock;
    return lock;
}

struct NetIdentity
{
    std::vector<CStringA> backupFolders;
    CStringA application;
    CStringA version;
    CStringA aeTitle;
    CStringA logFolder;
};

NetIdentity& Identity()
{
    static NetIdentity identity;
    return identity;
}
} // namespace

void DNL_SetApplication(CStringA strApplication, CStringA strVersion)
{
    // One lock covers both texts, but the getters lock separately, so two reads can straddle a
    // change.
    std::lock_guard<std::mutex> guard(IdentityLock());
    Identity().application = strApplication;
    Identity().version = strVersion;
}

CStringA DNL_GetApplication()
{
    // The returned copy is made before the guard releases the mutex.
    std::lock_guard<std::mutex> guard(IdentityLock());
    return Identity().application;
}

CStringA DNL_GetApplicationVersion()
{
    std::lock_guard<std::mutex> guard(IdentityLock());
    return Identity().version;
}

void DNL_SetAETitle(CStringA strAETitle)
{
    std::lock_guard<std::mutex> guard(IdentityLock());
    Identity().aeTitle = strAETitle;
}

CStringA DNL_GetVersion()
{
    // Takes no lock here: the called getter locks the mutex, which is not recursive.
    return DNL_GetApplicationVersion();
}

CStringA DNL_GetAETitle()
{
    std::lock_guard<std::mutex> guard(IdentityLock());
    return Identity().aeTitle;
}

void DNL_SetLogFolder(CStringA strFolder)
{
    // The empty test comes first because the index would otherwise be -1. An empty folder stays
    // empty, which DNL_GetLogFolder takes as nothing to create.
    if (!strFolder.IsEmpty() && strFolder[strFolder.GetLength() - 1] != '/')
        strFolder += "/";
    std::lock_guard<std::mutex> guard(IdentityLock());
    Identity().logFolder = strFolder;
}

CStringA DNL_GetLogFolder()
{
    // Copied in its own scope so that the mutex is free again before the file system is touched.
    // mkdir creates only the last level, and its result is ignored, so a returned path need not
    // exist.
    CStringA folder;
    {
        std::lock_guard<std::mutex> guard(IdentityLock());
        folder = Identity().logFolder;
    }
    if (!folder.IsEmpty())
        mkdir(folder, 0775); // an existing folder stays as it is
    return folder;
}

CStringA DNL_GetIPAddress()
{
    return "127.0.0.1";
}

void DNL_SetBackupFolders(std::vector<CStringA>& vcFolders)
{
    std::lock_guard<std::mutex> guard(IdentityLock());
    Identity().backupFolders.clear();
    // Iterates by value, so the added slash does not alter the caller's list.
    for (CStringA folder : vcFolders)
    {
        if (folder.IsEmpty() || folder[folder.GetLength() - 1] != '/')
            folder += "/";
        Identity().backupFolders.push_back(folder);
    }
}

void DNL_GetBackupFolders(std::vector<CStringA>& vcFolders)
{
    std::lock_guard<std::mutex> guard(IdentityLock());
    // Replaces whatever the caller's list held.
    vcFolders = Identity().backupFolders;
}

namespace
{
std::atomic<bool> g_bAcceptUnknownQueries{false};
} // namespace

void DNL_SetAcceptUnknownQueries(bool bAccept)
{
    g_bAcceptUnknownQueries = bAccept;
}

bool DNL_GetAcceptUnknownQueries()
{
    return g_bAcceptUnknownQueries;
}

void DNL_SetEnablePrintSCP(bool bEnable)
{
    g_bEnablePrintSCP = bEnable;
}

bool DNL_GetEnablePrintSCP()
{
    return g_bEnablePrintSCP;
}

void DNL_SetCreateDICOMDIR(bool bCreate)
{
    g_bCreateDICOMDIR = bCreate;
}

bool DNL_GetCreateDICOMDIR()
{
    return g_bCreateDICOMDIR;
}

void DNL_SetAcceptCompressed(bool bAccept)
{
    g_bAcceptCompressed = bAccept;
}

bool DNL_GetAcceptCompressed()
{
    return g_bAcceptCompressed;
}

void DNL_SetCompressedFileQuality(int nQuality)
{
    g_nCompressedFileQuality = nQuality;
}

int DNL_GetCompressedFileQuality()
{
    return g_nCompressedFileQuality;
}

void DNL_ReplaceEscapeChars(char& first, char& second)
{
    static const char Digits[] = "0123456789ABCDEF";
    // strchr also finds the terminating null, so a null character must be ruled out first.
    // Lower-case digits do not match.
    const char* a = first ? std::strchr(Digits, first) : nullptr;
    const char* b = second ? std::strchr(Digits, second) : nullptr;
    if (!a || !b)
        return;
    first = static_cast<char>(a - Digits);
    second = static_cast<char>(first + 1);
}

void DNL_ReplaceEscapeChars(char*& text)
{
    if (!text)
        return;
    const size_t length = std::strlen(text);
    if (length < 3)
        return;
    size_t i = 0;
    // Both characters after the "=" must lie inside the text.
    while (i + 2 < length)
    {
        if (text[i] == '=')
        {
            // A changed character is the sign of a replacement: digits have codes 48 to 70, while
            // the stored values are 0 to 15, so the two never coincide.
            const char before = text[i + 1];
            DNL_ReplaceEscapeChars(text[i + 1], text[i + 2]);
            if (text[i + 1] != before)
            {
                i += 3;
                continue;
            }
        }
        ++i;
    }
}

CStringA DNL_GetImplementationClassUID()
{
    return CDicom::m_strImplementationClassUID;
}
