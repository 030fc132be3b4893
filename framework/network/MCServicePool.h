#pragma once

// Global state of the network engine: running associations, their current and ended activity
// snapshots, id counters, the node list and series waiting to be opened. Every table has one
// entry function (operation code in, lock held inside); the registry lock is the only one ever
// held while taking another, when a snapshot is refreshed. The registry does not own the
// associations, which run on their own threads and remove themselves before they are deleted.

#include "network/MCServiceData.h"
#include "network/MCTransferredSeries.h"
#include "network/NetNodes.h"

#include <vector>

class MCService;

class MCServicePool
{
public:
    enum
    {
        SERVICE_ADD = 0,
        SERVICE_REMOVE = 1,
        SERVICE_DELETE = 2,
        SERVICE_KILL = 3,
        SERVICE_CONNECT = 4,
        SERVICE_CLOSE_ALL = 5,
        SERVICE_IS_ACTIVE = 6,
        SERVICE_TRANSFER_COUNT = 7,
        SERVICE_KILL_ALL = 8,
        SERVICE_IS_ACTIVE_ID = 9,
        SERVICE_KILL_ID = 10,
        SERVICE_DISCONNECT = 11,
    };
    enum
    {
        DATA_ADD = 0,
        DATA_SIZE = 1,
        DATA_GET = 2,
        DATA_UPDATE = 3,
        DATA_LOG = 4,
        DATA_REMOVE = 5,
        DATA_FINISHED_SIZE = 6,
        DATA_FINISHED_GET = 7,
    };
    enum
    {
        SERVERS_SET = 0,
        SERVERS_GET = 1,
        SERVERS_LOOKUP = 2,
    };

    // The registry. A null association matches none.
    static int ServiceProcessor(int nOperation, MCService* lpService, int nValue);
    // Registers the association (once) and gives it a live activity record (once per ID).
    static void AddService(MCService* service);
    static void RemoveService(MCService* service);
    static void DeleteService(MCService* service);
    // Marks the association "Failed", logs the interruption, closes its socket and sets its
    // interrupted flag; 1 when it was registered.
    static int KillService(MCService* service);
    static int KillService(unsigned int nServiceID);
    // Links the provider to the C-MOVE requester whose message ID is nID (or unlinks it);
    // false when no registered requester has that message ID.
    static bool ConnectServices(MCService* lpProvider, unsigned short nID);
    static bool DisconnectServices(MCService* lpProvider, unsigned short nID);
    static void CloseAllConnections();
    // Whether the association (by object or service ID) is registered and still connected.
    static bool IsActiveService(MCService* service);
    static bool IsActiveService(unsigned int nServiceID);
    // Registered, connected C-STORE associations.
    static unsigned long TransferCount(unsigned long& nCount);
    // Closes every association, waits 3 s and empties the registry; 1 when there was one.
    static int KillAllServices();

    // The activity records.
    static bool ServiceDataProcessor(int nOperation, MCServiceData& record, unsigned long& nNumber, CStringA& strText,
                                     const MCService* lpService);
    static void AddServiceData(MCServiceData& record);
    static void GetServiceDataSize(unsigned long& nCount);
    // A copy of the live record at the index; false past the end, or when another call is
    // inside the records (the caller tries again on its next tick).
    static bool GetServiceData(unsigned long nIndex, MCServiceData& record);
    // Refreshes the live record of the association's service ID; nothing when none.
    static void UpdateServiceData(const MCService* service);
    static void GetLogMessage(unsigned int nServiceID, CStringA& strText);
    // Moves the live record with the record's ID to the finished list and writes its row in
    // the service log.
    static void RemoveServiceData(MCServiceData record);
    static void GetFinishedServiceDataSize(unsigned long& nCount);
    // As GetServiceData, over the finished records.
    static bool GetFinishedServiceData(unsigned long nIndex, MCServiceData& record);
    // Does nothing; kept for the associations that announce themselves to it.
    static void UpdateActiveNetJobsLog(MCService* service);

    // Process-wide counters: message IDs are 16 bits and wrap (the first is 1), service IDs
    // start at 2.
    static void GetNextMessageID(unsigned short& id);
    static void GetNextServiceID(unsigned int& id);
    static void GetNextUIDCounter(unsigned int& nValue);

    // Copies of the live records, and whether an association is still registered.
    static std::vector<MCServiceData> GetLiveServiceData();
    static bool GetLiveServiceData(unsigned int serviceID, MCServiceData& record);
    static bool IsRegistered(const MCService* service);

    // The node list.
    static void ServerListProcessor(int nOperation, std::vector<_SERVERLIST>& vcList, CStringA& strAETitle,
                                    CStringA& strHost, unsigned int& nPort, bool& bTLS);
    static void SetServerList(std::vector<_SERVERLIST> vcList);
    static void GetServerList(std::vector<_SERVERLIST>& vcList);
    // The last node whose AE title equals the title ignoring case; the outputs stay as they
    // were when none does. True when one was found.
    static bool GetNodeHostAndPort(CStringA strAETitle, CStringA& strHost, unsigned int& nPort, bool& bTLS);

    // The received-series queue: one batch per producer, oldest first.
    static void AddTransferredSeries(MCTransferredBatch& vcBatch);
    // Takes the oldest batch; false when there is none or an append is in progress.
    static bool GetNextTransferredFiles(MCTransferredBatch& vcBatch);
    static void DeleteTransferredFiles();
};
