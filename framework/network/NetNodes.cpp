/*
 * Holds the process-wide network configuration: known nodes, routing rules, the forwarder and the
 * default robot. The node list lives in MCServicePool and passes through here to have its texts
 * terminated; the rules sit in a plain global without a lock, the forwarder's four values share a
 * mutex, and the robot number is atomic.
 */
#include "network/NetNodes.h"

#include "network/MCServicePool.h"

#include <atomic>
#include <cstring>
#include <mutex>

std::vector<_ROUTINGRULE> g_vcRules;

namespace
{
// The forwarder is set before the engine starts; the lock only keeps a late change whole.
struct Forwarder
{
    std::mutex lock;
    CStringA aeTitle;
    CStringA host;
    unsigned int port = 0;
    bool tls = false;
};

Forwarder& TheForwarder()
{
    // Never deleted, so a thread still running while the process shuts down can still take the
    // lock.
    static Forwarder* forwarder = new Forwarder;
    return *forwarder;
}

std::atomic<int> g_nDefaultRobot{0};
} // namespace

void NetCopyField(char (&field)[256], const char* text)
{
    // At most 255 characters are copied over 256 zero bytes, so the last byte stays 0; a null text
    // leaves the field empty.
    std::memset(field, 0, sizeof field);
    if (text)
        std::strncpy(field, text, sizeof field - 1);
}

void DNL_SetServerList(std::vector<_SERVERLIST> vcList)
{
    for (_SERVERLIST& node : vcList)
    {
        // Records made elsewhere may lack their terminator; the engine reads them as C texts.
        node.szAETitle[sizeof node.szAETitle - 1] = 0;
        node.szHost[sizeof node.szHost - 1] = 0;
    }
    MCServicePool::SetServerList(vcList);
}

void DNL_GetServerList(std::vector<_SERVERLIST>& vcList)
{
    MCServicePool::GetServerList(vcList);
}

void DNL_SetRutingRules(std::vector<_ROUTINGRULE>& vcRules)
{
    g_vcRules.clear();
    // Each rule is a copy, so terminating its texts leaves the caller's list unchanged.
    for (_ROUTINGRULE rule : vcRules)
    {
        rule.szSourceAETitle[sizeof rule.szSourceAETitle - 1] = 0;
        rule.szDestinationAETitle[sizeof rule.szDestinationAETitle - 1] = 0;
        g_vcRules.push_back(rule);
    }
}

void DNL_SetForwarderHost(CStringA strAETitle, CStringA strHost, unsigned int nPort, bool bTLS)
{
    Forwarder& f = TheForwarder();
    std::lock_guard<std::mutex> guard(f.lock);
    f.aeTitle = strAETitle;
    f.host = strHost;
    f.port = nPort;
    f.tls = bTLS;
}

void DNL_GetForwarderHost(CStringA& strAETitle, CStringA& strHost, unsigned int& nPort, bool& bTLS)
{
    Forwarder& f = TheForwarder();
    // One lock covers all four values, so a reader cannot get one forwarder's host with another's
    // port.
    std::lock_guard<std::mutex> guard(f.lock);
    strAETitle = f.aeTitle;
    strHost = f.host;
    nPort = f.port;
    bTLS = f.tls;
}

void DNL_SetDefaultRobot(int nRobot)
{
    g_nDefaultRobot = nRobot;
}

int DNL_GetDefaultRobot()
{
    return g_nDefaultRobot;
}
