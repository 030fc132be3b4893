#include "network/NetLib.h"

#include "database/NSSQLServer.h"
#include "network/MCServicePool.h"
#include "network/NetJobQueue.h"
#include "network/NetListener.h"

#include <chrono>
#include <thread>

bool DNL_InitNetLib(CStringA strApplication, CStringA strVersion, unsigned int nPort, CStringA strAETitle)
{
    NetCreateLocks();
    DNL_SetApplication(strApplication, strVersion);
    DNL_SetAETitle(strAETitle);
    if (nPort != 0)
        DNL_InitListener(nPort, strAETitle);
    return true;
}

bool DNL_InitListener(unsigned int nPort, CStringA strAETitle)
{
    DNL_SetAETitle(strAETitle);
    // Stores that a previous process left half done are finished before new ones come in.
    DBCompleteInterruptedStores();
    return NetStartListener(nPort);
}

void DNL_CloseListener()
{
    NetCloseListenerSocket();
}

void DNL_EndServer()
{
    NetCloseListenerSocket();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    MCServicePool::CloseAllConnections();
    // What was acknowledged is committed before the node is gone.
    DBWaitForQueuedStores();
    DNL_DeleteAllNetJobs();
    // Closing the socket has made the listener leave its loop; waiting for it is short.
    NetJoinListener();
}

int DNL_EndNetLib()
{
    // The locks are not freed: association and job threads that were just told to close may
    // still be on their way out, and each of them takes a lock as it leaves.
    DNL_EndServer();
    return 0;
}

bool DNL_IsActiveService(unsigned int nServiceID)
{
    return MCServicePool::IsActiveService(nServiceID);
}

bool DNL_IsActiveService(MCService* lpService)
{
    return MCServicePool::IsActiveService(lpService);
}

int DNL_TerminateServiceConnection(unsigned int nServiceID)
{
    return MCServicePool::KillService(nServiceID);
}

int DNL_TerminateServiceConnection(MCService* lpService)
{
    return MCServicePool::KillService(lpService);
}

void DNL_TransferCount(unsigned long& nCount)
{
    MCServicePool::TransferCount(nCount);
}

void DNL_GetServiceDataSize(unsigned long& nCount)
{
    MCServicePool::GetServiceDataSize(nCount);
}

bool DNL_GetServiceData(unsigned long nIndex, MCServiceData& record)
{
    return MCServicePool::GetServiceData(nIndex, record);
}

void DNL_RemoveServiceData(MCServiceData record)
{
    MCServicePool::RemoveServiceData(record);
}

void DNL_GetFinishedServiceDataSize(unsigned long& nCount)
{
    MCServicePool::GetFinishedServiceDataSize(nCount);
}

bool DNL_GetFinishedServiceData(unsigned long nIndex, MCServiceData& record)
{
    return MCServicePool::GetFinishedServiceData(nIndex, record);
}

void DNL_GetLogMessage(unsigned int nServiceID, CStringA& strText)
{
    MCServicePool::GetLogMessage(nServiceID, strText);
}
