/*
 * Holds the process-wide tables of the network engine and changes or copies them under separate
 * mutexes. The small public methods mostly pack their request into an operation code for one of
 * three processors, which take the lock and do the work in one switch. AddService registers an
 * association and adds its live record; the record is refreshed by service ID while the
 * association runs, and RemoveServiceData later moves it to the finished list. Interrupting an
 * association takes the record mutex while the registry mutex is held, so code holding the record
 * mutex must not ask for the registry.
 */
#include "network/MCServicePool.h"

#include "dicom/CDicom.h"
#include "network/CDBService.h"
#include "network/MCService.h"
#include "network/NetGlobals.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "network/MCMoveSCU.h"
#include "network/MCServiceCP.h"

namespace
{
// One set exists per process. The services are bare pointers, so an entry must leave the list
// before its object is destroyed. The live and finished records share one mutex, which lets a
// record pass from one list to the other without a reader seeing it in both or in neither.
struct Tables
{
    std::vector<MCService*> services;
    std::vector<MCServiceData> live;
    std::vector<MCServiceData> finished;
    // The three counters hold the last number handed out, because the getters increment before
    // they read.
    unsigned int serviceID = 1;
    unsigned short messageID = 0;
    unsigned int uidCounter = 1;
    std::vector<_SERVERLIST> servers;
    std::vector<MCTransferredBatch> transferred;
    // Atomic because GetNextTransferredFiles reads it before it takes the queue's mutex.
    std::atomic<bool> blockTransfers{false};
    std::atomic<int> dataCalls{0};
    std::atomic<int> serviceCalls{0};
};

// Never destroyed: association threads that are still leaving at process exit may reach it.
Tables& The()
{
    // The language makes the initialisation of a local static thread-safe, so two threads that
    // arrive first together still get the same tables.
    static Tables* tables = new Tables;
    return *tables;
}

// Counts the calls inside a processor for as long as they run.
class CallCount
{
public:
    // fetch_add returns the value before the increment, so 0 means that nobody else was inside. A
    // second caller that arrives meanwhile gets 1. The object is built before the processor takes
    // its mutex, so calls still waiting for the mutex are counted too.
    explicit CallCount(std::atomic<int>& count) : m_count(count), m_nBefore(count.fetch_add(1)) {}
    // Runs on every return path of the processor, which keeps the count right without any explicit
    // decrement.
    ~CallCount() { m_count.fetch_sub(1); }
    CallCount(const CallCount&) = delete;
    CallCount& operator=(const CallCount&) = delete;
    bool WasAlone() const { return m_nBefore == 0; }

private:
    std::atomic<int>& m_count;
    int m_nBefore;
};

// Compares addresses only and does not dereference the service, so it can be asked about a pointer
// whose object may already have gone. The caller must hold the registry mutex.
bool Registered(const std::vector<MCService*>& services, const MCService* service)
{
    return service && std::find(services.begin(), services.end(), service) != services.end();
}

// The returned pointer may be used only while the registry mutex stays held; after that the
// association may leave and be destroyed.
MCService* FindByID(const std::vector<MCService*>& services, unsigned int id)
{
    for (MCService* service : services)
        if (service && service->GetServiceID() == id)
            return service;
    return nullptr;
}

// Runs under the registry lock, so the association cannot leave and be destroyed meanwhile.
// Its texts belong to its own thread: the peer's title is read from its activity record, and
// the association takes the result and the line in itself (MCService::Terminate).
int Interrupt(MCService* service)
{
    if (!service)
        return 0;
    const unsigned int id = service->GetServiceID();
    CStringA peer;
    {
        // The record mutex covers only the copy of the title and is free again before Terminate is
        // called.
        NetLock guard(g_hServiceDataMutex);
        for (const MCServiceData& entry : The().live)
            if (entry.GetServiceID() == id)
                peer = entry.GetAETitle();
    }
    // When no live record has this ID, the title stays empty and the line shows empty quotes.
    CStringA line;
    line.Format("# The connection with \"%s\" has been interrupted \r\n", static_cast<const char*>(peer));
    if (service->Terminate(&line))
    {
        // The poll sees "Disconnected" at once and takes the record.
        NetLock guard(g_hServiceDataMutex);
        for (MCServiceData& entry : The().live)
            if (entry.GetServiceID() == id)
                entry.MarkTerminated(line);
    }
    // Reports that an association was found, even when Terminate returned false and the record was
    // left unmarked.
    return 1;
}

// Searches for a C-MOVE requester by message ID and points it at the provider, or clears its
// pointer when link is false. The first match ends the search. The result says that a requester
// was found, so it is true also for a provider that is not an MCServiceCP, in which case the
// requester's pointer becomes null.
bool LinkMoveRequester(std::vector<MCService*>& services, MCService* provider, unsigned short id, bool link)
{
    for (MCService* service : services)
    {
        if (!service || service == provider)
            continue;
        // The registry mixes kinds of association; the cast gives null for those that are not
        // C-MOVE requesters.
        MCMoveSCU* mover = dynamic_cast<MCMoveSCU*>(service);
        if (!mover || mover->GetMessageID() != id)
            continue;
        MCServiceCP* cp = dynamic_cast<MCServiceCP*>(provider);
        mover->SetServiceCP(link ? cp : nullptr);
        // The mark on the provider is set when linking and is not touched when unlinking.
        if (link && cp)
            cp->SetIsFromCMove(true);
        return true;
    }
    return false;
}
} // namespace

// Entry to the registry: the whole switch runs under its mutex. Depending on the operation the
// result is a yes or no, a count, or 0 where there is nothing to report; an unknown code changes
// nothing and gives 0.
int MCServicePool::ServiceProcessor(int nOperation, MCService* lpService, int nValue)
{
    Tables& t = The();
    CallCount calls(t.serviceCalls);
    // Filled under the mutex and emptied after it is released, so that no destructor runs while
    // the registry is locked.
    std::vector<MCService*> toDelete;
    int result = 0;
    {
        NetLock guard(g_hServiceMutex);
        std::vector<MCService*>& services = t.services;
        switch (nOperation)
        {
            case SERVICE_ADD:
                // A second add of the same object is ignored, so one erase is enough to make it
                // disappear.
                if (lpService && !Registered(services, lpService))
                    services.push_back(lpService);
                break;
            case SERVICE_REMOVE:
            case SERVICE_DELETE:
                if (lpService && Registered(services, lpService))
                {
                    services.erase(std::remove(services.begin(), services.end(), lpService), services.end());
                    // A C-MOVE requester linked to a provider that leaves must not reach it.
                    for (MCService* service : services)
                        if (MCMoveSCU* mover = dynamic_cast<MCMoveSCU*>(service);
                            mover && mover->m_pServiceCP == lpService)
                            mover->SetServiceCP(nullptr);
                    // Only an association that was registered is deleted. A second SERVICE_DELETE
                    // for the same pointer finds nothing and does not delete it again.
                    if (nOperation == SERVICE_DELETE)
                        toDelete.push_back(lpService);
                }
                break;
            // The check comes first because Interrupt dereferences the pointer, which may belong
            // to an association that has already left.
            case SERVICE_KILL: result = Registered(services, lpService) ? Interrupt(lpService) : 0; break;
            case SERVICE_CONNECT:
            case SERVICE_DISCONNECT:
                // nValue carries the requester's 16-bit message ID here, not a service ID.
                result = LinkMoveRequester(services, lpService, static_cast<unsigned short>(nValue),
                                           nOperation == SERVICE_CONNECT)
                             ? 1
                             : 0;
                break;
            case SERVICE_CLOSE_ALL:
                // The entries stay in the list after Terminate; unlike SERVICE_KILL_ALL, this
                // neither waits nor clears the registry.
                for (MCService* service : services)
                    if (service)
                        service->Terminate(nullptr);
                break;
            case SERVICE_IS_ACTIVE: result = Registered(services, lpService) && lpService->IsConnected() ? 1 : 0; break;
            case SERVICE_TRANSFER_COUNT:
                for (MCService* service : services)
                    if (service && service->IsConnected() && service->GetService() == "C-STORE")
                        ++result;
                break;
            case SERVICE_KILL_ALL:
                if (!services.empty())
                {
                    for (MCService* service : services)
                        if (service)
                            service->Terminate(nullptr);
                    // The mutex stays held during the wait, so other registry calls, including an
                    // association's own removal, block until the list is empty and then find
                    // nothing to remove.
                    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
                    services.clear();
                    result = 1;
                }
                break;
            case SERVICE_IS_ACTIVE_ID:
            {
                // The ID travels as an int and is cast back here. An ID of 4294967295 goes in as
                // -1 and comes out as 4294967295 again.
                MCService* service = FindByID(services, static_cast<unsigned int>(nValue));
                result = service && service->IsConnected() ? 1 : 0;
                break;
            }
            case SERVICE_KILL_ID: result = Interrupt(FindByID(services, static_cast<unsigned int>(nValue))); break;
            default: break;
        }
    }
    for (MCService* service : toDelete)
        delete service;
    return result;
}

void MCServicePool::AddService(MCService* service)
{
    if (!service)
        return;
    ServiceProcessor(SERVICE_ADD, service, 0);
    // The snapshot is taken after registration. Adding the same association again changes neither
    // table, since one rejects the pointer and the other the service ID.
    MCServiceData record(service);
    AddServiceData(record);
}

void MCServicePool::RemoveService(MCService* service)
{
    ServiceProcessor(SERVICE_REMOVE, service, 0);
}

void MCServicePool::DeleteService(MCService* service)
{
    ServiceProcessor(SERVICE_DELETE, service, 0);
}

int MCServicePool::KillService(MCService* service)
{
    return ServiceProcessor(SERVICE_KILL, service, 0);
}

int MCServicePool::KillService(unsigned int nServiceID)
{
    return ServiceProcessor(SERVICE_KILL_ID, nullptr, static_cast<int>(nServiceID));
}

bool MCServicePool::ConnectServices(MCService* lpProvider, unsigned short nID)
{
    return ServiceProcessor(SERVICE_CONNECT, lpProvider, nID) != 0;
}

bool MCServicePool::DisconnectServices(MCService* lpProvider, unsigned short nID)
{
    return ServiceProcessor(SERVICE_DISCONNECT, lpProvider, nID) != 0;
}

void MCServicePool::CloseAllConnections()
{
    ServiceProcessor(SERVICE_CLOSE_ALL, nullptr, 0);
}

bool MCServicePool::IsActiveService(MCService* service)
{
    return ServiceProcessor(SERVICE_IS_ACTIVE, service, 0) != 0;
}

bool MCServicePool::IsActiveService(unsigned int nServiceID)
{
    return ServiceProcessor(SERVICE_IS_ACTIVE_ID, nullptr, static_cast<int>(nServiceID)) != 0;
}

unsigned long MCServicePool::TransferCount(unsigned long& nCount)
{
    nCount = static_cast<unsigned long>(ServiceProcessor(SERVICE_TRANSFER_COUNT, nullptr, 0));
    return nCount;
}

int MCServicePool::KillAllServices()
{
    return ServiceProcessor(SERVICE_KILL_ALL, nullptr, 0);
}

// Entry to the activity records. The role of nNumber depends on the operation: an index for the
// two GET codes, a service ID for DATA_LOG, and an output for the two SIZE codes. The unused
// arguments are still references, so the wrappers pass throwaway locals.
bool MCServicePool::ServiceDataProcessor(int nOperation, MCServiceData& record, unsigned long& nNumber,
                                         CStringA& strText, const MCService* lpService)
{
    Tables& t = The();
    CallCount calls(t.dataCalls);
    NetLock guard(g_hServiceDataMutex);
    // Gives an iterator into the live list, valid only until the list changes and only under the
    // mutex.
    auto findLive = [&t](unsigned int id)
    {
        return std::find_if(t.live.begin(), t.live.end(),
                            [id](const MCServiceData& entry) { return entry.GetServiceID() == id; });
    };
    switch (nOperation)
    {
        case DATA_ADD:
            if (findLive(record.GetServiceID()) == t.live.end())
                t.live.push_back(record);
            return true;
        case DATA_SIZE: nNumber = static_cast<unsigned long>(t.live.size()); return true;
        case DATA_GET:
        case DATA_FINISHED_GET:
        {
            // A reader that meets another call inside is turned away; it tries again next tick.
            if (!calls.WasAlone())
                return false;
            const std::vector<MCServiceData>& list = nOperation == DATA_GET ? t.live : t.finished;
            // Covers the empty list as well. With three records, the indexes 0 to 2 succeed and 3
            // returns false, leaving the caller's record as it was.
            if (nNumber >= list.size())
                return false;
            record = list[nNumber];
            return true;
        }
        case DATA_UPDATE:
            if (lpService)
            {
                // The record is found by service ID and refreshed in place, so its index in the
                // list does not change.
                auto it = findLive(lpService->GetServiceID());
                if (it != t.live.end())
                    it->SetServiceData(lpService);
            }
            return true;
        case DATA_LOG:
        {
            const unsigned int id = static_cast<unsigned int>(nNumber);
            // A live record takes precedence over a finished one. When neither list has the ID,
            // the text is left unchanged and the result is still true.
            auto it = findLive(id);
            if (it != t.live.end())
            {
                strText = it->GetLogMessage();
                return true;
            }
            for (const MCServiceData& entry : t.finished)
                if (entry.GetServiceID() == id)
                {
                    strText = entry.GetLogMessage();
                    break;
                }
            return true;
        }
        case DATA_REMOVE:
        {
            auto it = findLive(record.GetServiceID());
            if (it != t.live.end())
            {
                // The caller's record goes to the finished list, not the erased live one, so the
                // caller should pass its latest snapshot. Without a live entry nothing is
                // appended, which stops a second removal from adding a duplicate.
                t.live.erase(it);
                t.finished.push_back(record);
            }
            return true;
        }
        case DATA_FINISHED_SIZE: nNumber = static_cast<unsigned long>(t.finished.size()); return true;
        default: return false;
    }
}

void MCServicePool::AddServiceData(MCServiceData& record)
{
    unsigned long number = 0;
    CStringA text;
    ServiceDataProcessor(DATA_ADD, record, number, text, nullptr);
}

void MCServicePool::GetServiceDataSize(unsigned long& nCount)
{
    MCServiceData record;
    CStringA text;
    ServiceDataProcessor(DATA_SIZE, record, nCount, text, nullptr);
}

bool MCServicePool::GetServiceData(unsigned long nIndex, MCServiceData& record)
{
    CStringA text;
    // The index is a by-value parameter, so the processor's reference to it cannot reach the
    // caller's variable.
    return ServiceDataProcessor(DATA_GET, record, nIndex, text, nullptr);
}

void MCServicePool::UpdateServiceData(const MCService* service)
{
    if (!service)
        return;
    MCServiceData record;
    unsigned long number = 0;
    CStringA text;
    ServiceDataProcessor(DATA_UPDATE, record, number, text, service);
}

void MCServicePool::GetLogMessage(unsigned int nServiceID, CStringA& strText)
{
    MCServiceData record;
    unsigned long id = nServiceID;
    ServiceDataProcessor(DATA_LOG, record, id, strText, nullptr);
}

void MCServicePool::RemoveServiceData(MCServiceData record)
{
    unsigned long number = 0;
    CStringA text;
    ServiceDataProcessor(DATA_REMOVE, record, number, text, nullptr);
    // Written after the processor has returned, so the record mutex is not held during the write.
    CDBServiceWrite(record);
}

void MCServicePool::GetFinishedServiceDataSize(unsigned long& nCount)
{
    MCServiceData record;
    CStringA text;
    ServiceDataProcessor(DATA_FINISHED_SIZE, record, nCount, text, nullptr);
}

bool MCServicePool::GetFinishedServiceData(unsigned long nIndex, MCServiceData& record)
{
    CStringA text;
    return ServiceDataProcessor(DATA_FINISHED_GET, record, nIndex, text, nullptr);
}

void MCServicePool::UpdateActiveNetJobsLog(MCService*) {}

void MCServicePool::GetNextMessageID(unsigned short& id)
{
    NetLock guard(g_hMessageIDMutex);
    id = ++The().messageID;
}

void MCServicePool::GetNextServiceID(unsigned int& id)
{
    NetLock guard(g_hServiceIDMutex);
    id = ++The().serviceID;
}

void MCServicePool::GetNextUIDCounter(unsigned int& nValue)
{
    NetLock guard(CDicom::m_hDicomMutex);
    nValue = ++The().uidCounter;
}

std::vector<MCServiceData> MCServicePool::GetLiveServiceData()
{
    // The copy is made before the guard is released, so the caller can walk the result without a
    // lock.
    NetLock guard(g_hServiceDataMutex);
    return The().live;
}

bool MCServicePool::GetLiveServiceData(unsigned int serviceID, MCServiceData& record)
{
    NetLock guard(g_hServiceDataMutex);
    for (const MCServiceData& entry : The().live)
        if (entry.GetServiceID() == serviceID)
        {
            record = entry;
            return true;
        }
    return false;
}

bool MCServicePool::IsRegistered(const MCService* service)
{
    NetLock guard(g_hServiceMutex);
    return Registered(The().services, service);
}

void MCServicePool::ServerListProcessor(int nOperation, std::vector<_SERVERLIST>& vcList, CStringA& strAETitle,
                                        CStringA& strHost, unsigned int& nPort, bool& bTLS)
{
    NetLock guard(g_hServerMutex);
    std::vector<_SERVERLIST>& servers = The().servers;
    switch (nOperation)
    {
        case SERVERS_SET: servers = vcList; break;
        // Appends to what the caller's list already holds; it does not replace it.
        case SERVERS_GET: vcList.insert(vcList.end(), servers.begin(), servers.end()); break;
        case SERVERS_LOOKUP:
            // The last match wins; the found flag goes back through the list argument.
            for (const _SERVERLIST& node : servers)
                if (strAETitle.CompareNoCase(node.szAETitle) == 0)
                {
                    strHost = node.szHost;
                    nPort = node.nPort;
                    bTLS = node.bTLS;
                    vcList.assign(1, node);
                }
            break;
        default: break;
    }
}

void MCServicePool::SetServerList(std::vector<_SERVERLIST> vcList)
{
    CStringA title, host;
    unsigned int port = 0;
    bool tls = false;
    ServerListProcessor(SERVERS_SET, vcList, title, host, port, tls);
}

void MCServicePool::GetServerList(std::vector<_SERVERLIST>& vcList)
{
    CStringA title, host;
    unsigned int port = 0;
    bool tls = false;
    ServerListProcessor(SERVERS_GET, vcList, title, host, port, tls);
}

bool MCServicePool::GetNodeHostAndPort(CStringA strAETitle, CStringA& strHost, unsigned int& nPort, bool& bTLS)
{
    // Starts empty because a lookup adds an entry only on a match, which makes it the found flag.
    std::vector<_SERVERLIST> found;
    ServerListProcessor(SERVERS_LOOKUP, found, strAETitle, strHost, nPort, bTLS);
    return !found.empty();
}

void MCServicePool::AddTransferredSeries(MCTransferredBatch& vcBatch)
{
    Tables& t = The();
    NetLock guard(g_hDicomdirMutex);
    // Raised only once the mutex is held, so two producers cannot clear each other's flag.
    t.blockTransfers = true;
    t.transferred.push_back(vcBatch);
    t.blockTransfers = false;
}

bool MCServicePool::GetNextTransferredFiles(MCTransferredBatch& vcBatch)
{
    Tables& t = The();
    // The timer never waits for an append in progress.
    if (t.blockTransfers)
        return false;
    NetLock guard(g_hDicomdirMutex);
    if (t.transferred.empty())
        return false;
    // The front batch is moved out rather than copied, then its emptied slot is erased, which
    // keeps the rest in arrival order.
    vcBatch = std::move(t.transferred.front());
    t.transferred.erase(t.transferred.begin());
    return true;
}

void MCServicePool::DeleteTransferredFiles()
{
    NetLock guard(g_hDicomdirMutex);
    The().transferred.clear();
}

bool DNL_GetNextTransferredSeries(MCTransferredBatch& vcBatch)
{
    return MCServicePool::GetNextTransferredFiles(vcBatch);
}

void DNL_RemoveTransferredFiles()
{
    MCServicePool::DeleteTransferredFiles();
}
