#include "network/MCServicePool.h"

#include "network/MCService.h"

#include <algorithm>
#include <mutex>

namespace
{
struct Registry
{
    std::mutex servicesLock; // the running associations
    std::vector<MCService*> services;
    std::mutex recordsLock; // their activity records
    std::vector<MCServiceData> live;
    std::mutex messageIDLock;
    unsigned short messageID = 0;
    std::mutex serviceIDLock;
    unsigned int serviceID = 1;
};

Registry& TheRegistry()
{
    static Registry registry;
    return registry;
}
} // namespace

void MCServicePool::AddService(MCService* service)
{
    if (!service)
        return;
    Registry& registry = TheRegistry();
    {
        std::lock_guard<std::mutex> guard(registry.servicesLock);
        if (std::find(registry.services.begin(), registry.services.end(), service) == registry.services.end())
            registry.services.push_back(service);
    }
    std::lock_guard<std::mutex> guard(registry.recordsLock);
    const unsigned int id = service->GetServiceID();
    const bool known = std::any_of(registry.live.begin(), registry.live.end(),
                                   [id](const MCServiceData& record) { return record.GetServiceID() == id; });
    if (!known)
        registry.live.emplace_back(service);
}

void MCServicePool::RemoveService(MCService* service)
{
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.servicesLock);
    registry.services.erase(std::remove(registry.services.begin(), registry.services.end(), service),
                            registry.services.end());
}

void MCServicePool::UpdateServiceData(const MCService* service)
{
    if (!service)
        return;
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.recordsLock);
    for (MCServiceData& record : registry.live)
        if (record.GetServiceID() == service->GetServiceID())
        {
            record.SetServiceData(service);
            return;
        }
}

void MCServicePool::GetNextMessageID(unsigned short& id)
{
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.messageIDLock);
    id = ++registry.messageID;
}

void MCServicePool::GetNextServiceID(unsigned int& id)
{
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.serviceIDLock);
    id = ++registry.serviceID;
}

std::vector<MCServiceData> MCServicePool::GetLiveServiceData()
{
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.recordsLock);
    return registry.live;
}

bool MCServicePool::GetLiveServiceData(unsigned int serviceID, MCServiceData& record)
{
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.recordsLock);
    for (const MCServiceData& entry : registry.live)
        if (entry.GetServiceID() == serviceID)
        {
            record = entry;
            return true;
        }
    return false;
}

bool MCServicePool::IsRegistered(const MCService* service)
{
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.servicesLock);
    return std::find(registry.services.begin(), registry.services.end(), service) != registry.services.end();
}
