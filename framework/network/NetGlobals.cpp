#include "network/NetGlobals.h"

#include "dicom/CDicom.h"

#include <sys/stat.h>

#include <mutex>

unsigned int g_nMaxJobs = 2;
unsigned int g_nTimeOut = 60;
bool g_bEnableDebugMode = false;
bool g_bAcceptCompressed = true;

namespace
{
// The texts are read by association threads while the main thread may set them.
std::mutex& IdentityLock()
{
    static std::mutex lock;
    return lock;
}

struct NetIdentity
{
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
    std::lock_guard<std::mutex> guard(IdentityLock());
    Identity().application = strApplication;
    Identity().version = strVersion;
}

CStringA DNL_GetApplication()
{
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

CStringA DNL_GetAETitle()
{
    std::lock_guard<std::mutex> guard(IdentityLock());
    return Identity().aeTitle;
}

void DNL_SetLogFolder(CStringA strFolder)
{
    if (!strFolder.IsEmpty() && strFolder[strFolder.GetLength() - 1] != '/')
        strFolder += "/";
    std::lock_guard<std::mutex> guard(IdentityLock());
    Identity().logFolder = strFolder;
}

CStringA DNL_GetLogFolder()
{
    CStringA folder;
    {
        std::lock_guard<std::mutex> guard(IdentityLock());
        folder = Identity().logFolder;
    }
    if (!folder.IsEmpty())
        mkdir(folder, 0775); // an existing folder stays as it is
    return folder;
}

bool DNL_GetAcceptCompressed()
{
    return g_bAcceptCompressed;
}

CStringA DNL_GetImplementationClassUID()
{
    return CDicom::m_strImplementationClassUID;
}
