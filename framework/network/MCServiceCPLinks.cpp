#include "network/MCServiceCPLinks.h"

#include "network/MCServiceCP.h"

// The engine pieces the provider reaches that are not built yet answer as if empty: no node,
// no forwarder, no job queue, print provider off.
namespace provlinks
{
namespace
{
bool g_bPrintSCP = false;
}

bool EnablePrintSCP()
{
    return g_bPrintSCP;
}

bool CreateDICOMDIR()
{
    return false;
}

void MakeDICOMDIR(CStringA) {}

void ServiceChanged(MCServiceCP*) {}

bool ConnectServices(MCServiceCP*, unsigned short)
{
    return false;
}

void DisconnectServices(MCServiceCP*, unsigned short) {}

bool GetNodeHostAndPort(CStringA, CStringA& strHost, unsigned int& nPort, bool& bTLS)
{
    strHost.Empty();
    nPort = 0;
    bTLS = false;
    return false;
}

void GetForwarderHost(CStringA& strAETitle, CStringA& strHost, unsigned int& nPort, bool& bTLS)
{
    strAETitle.Empty();
    strHost.Empty();
    nPort = 0;
    bTLS = false;
}

void AddTransferredSeries(const std::vector<std::vector<NSDBReceivedSeries>>&, bool) {}

bool AddNetJob(MCNetJob* job)
{
    delete job;
    return false;
}

bool RequestCEcho(CStringA, CStringA, unsigned int, bool)
{
    return false;
}

bool MoveFiles(MCServiceCP*, MCNetFieldArray&, std::vector<CCStoreData>&, std::vector<MCPresentationContext>&, CStringA,
               unsigned int, bool)
{
    return false;
}
} // namespace provlinks
