#pragma once

// The registry of running associations and their activity records. Every association
// registers itself when it is made, refreshes its live record after each change and leaves
// the registry when it is destroyed; its last record stays live until it is finished.

#include "network/MCServiceData.h"

#include <vector>

class MCService;

class MCServicePool
{
public:
    // Registers the association (once) and gives it a live activity record (once per ID).
    static void AddService(MCService* service);
    static void RemoveService(MCService* service);
    // Refreshes the live record of the association's service ID; nothing when none.
    static void UpdateServiceData(const MCService* service);

    // Process-wide counters: message IDs are 16 bits and wrap (the first is 1), service IDs
    // start at 2.
    static void GetNextMessageID(unsigned short& id);
    static void GetNextServiceID(unsigned int& id);

    // Copies of the live records, and whether an association is still registered.
    static std::vector<MCServiceData> GetLiveServiceData();
    static bool GetLiveServiceData(unsigned int serviceID, MCServiceData& record);
    static bool IsRegistered(const MCService* service);
};
