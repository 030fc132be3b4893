/*
 * Thin functions through which the provider reaches the settings, the node list, the service
 * registry, the job queue and the requesters. They keep no state between calls. Most pass their
 * arguments straight on; the others add a small rule of their own, such as clearing outputs before
 * a lookup or choosing between moving files and refusing the move.
 */
#include "network/MCServiceCPLinks.h"

#include "network/MCEchoSCU.h"
#include "network/MCServiceCP.h"
#include "network/MCServicePool.h"
#include "network/MCStoreSCU.h"
#include "network/NetGlobals.h"
#include "network/NetJobQueue.h"
#include "network/NetNodes.h"
#include "network/NetRequests.h"

namespace provlinks
{
bool EnablePrintSCP()
{
    return DNL_GetEnablePrintSCP();
}

bool CreateDICOMDIR()
{
    return DNL_GetCreateDICOMDIR();
}

void MakeDICOMDIR(CStringA strFolder)
{
    DNL_CreateDICOMDIR(strFolder, false, false);
}

void ServiceChanged(MCServiceCP* service)
{
    MCServicePool::UpdateActiveNetJobsLog(service);
}

bool ConnectServices(MCServiceCP* service, unsigned short nMessageID)
{
    return MCServicePool::ConnectServices(service, nMessageID);
}

void DisconnectServices(MCServiceCP* service, unsigned short nMessageID)
{
    MCServicePool::DisconnectServices(service, nMessageID);
}

bool GetNodeHostAndPort(CStringA strAETitle, CStringA& strHost, unsigned int& nPort, bool& bTLS)
{
    // Cleared first, so that values the caller held before cannot be taken for the result. A node
    // listed with an empty host counts as not found.
    strHost.Empty();
    nPort = 0;
    bTLS = false;
    return MCServicePool::GetNodeHostAndPort(strAETitle, strHost, nPort, bTLS) && !strHost.IsEmpty();
}

bool MayQueryAndRetrieve(CStringA strCallingAETitle)
{
    if (DNL_GetAcceptUnknownQueries())
        return true;
    // Only the lookup's result counts here and the address is dropped, so a listed node with an
    // empty host may still query, unlike in GetNodeHostAndPort.
    CStringA host;
    unsigned int port = 0;
    bool tls = false;
    return MCServicePool::GetNodeHostAndPort(strCallingAETitle, host, port, tls);
}

void GetForwarderHost(CStringA& strAETitle, CStringA& strHost, unsigned int& nPort, bool& bTLS)
{
    DNL_GetForwarderHost(strAETitle, strHost, nPort, bTLS);
}

void AddTransferredSeries(const std::vector<std::vector<NSDBReceivedSeries>>& studies, bool bFromCMove)
{
    MCTransferredBatch batch;
    for (const std::vector<NSDBReceivedSeries>& study : studies)
    {
        // One list per study, in the same order. A study without series still adds an empty list;
        // only an input without studies queues nothing.
        std::vector<MCTransferredSeries> list;
        for (const NSDBReceivedSeries& received : study)
        {
            MCTransferredSeries series;
            series.m_nSeriesKey = received.m_nSeriesKey;
            series.m_strStudyInstanceUID = received.m_strStudyInstanceUID;
            series.m_strSeriesPath = received.m_strSeriesPath;
            series.m_bFromCMove = bFromCMove;
            list.push_back(series);
        }
        batch.push_back(list);
    }
    if (!batch.empty())
        MCServicePool::AddTransferredSeries(batch);
}

bool AddNetJob(MCNetJob* job)
{
    DNL_AddNetJob(job);
    return true;
}

bool RequestCEcho(CStringA strAETitle, CStringA strHost, unsigned int nPort, bool bTLS)
{
    return MCEchoSCU::RequestCEcho(strAETitle, strHost, nPort, bTLS);
}

bool MoveFiles(MCServiceCP* service, MCNetFieldArray& request, std::vector<CCStoreData>& files,
               std::vector<MCPresentationContext>& contexts, CStringA strAETitle, CStringA strHost, unsigned int nPort,
               bool bTLS)
{
    // The second association's object lives only for this call. If the node cannot be reached,
    // RefuseMove gets the number of files, none of which was sent.
    MCStoreSCU store(strAETitle, bTLS);
    if (!store.Connect(strHost, nPort))
        return store.RefuseMove(service, request, static_cast<unsigned long>(files.size()));
    return store.RequestCStore(request, files, contexts, service);
}
} // namespace provlinks
