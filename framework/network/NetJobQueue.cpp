#include "network/NetJobQueue.h"

#include "file/CDicomFile.h"
#include "network/MCService.h"
#include "network/MCGetSCU.h"
#include "network/MCMoveSCU.h"
#include "network/MCServicePool.h"
#include "network/MCStoreSCU.h"
#include "network/NetGlobals.h"
#include "network/NetListener.h"

#include <atomic>

namespace
{
std::vector<MCNetJob*> g_vNetJob;
int g_nCMoveJobCount = 0;
int g_nCStoreJobCount = 0;
int g_nCGetJobCount = 0;

std::atomic<NetJobRunner> g_lpRunner{nullptr};

int* CounterOf(unsigned int nKind)
{
    switch (nKind)
    {
        case MCNetJob::JOB_CMOVE: return &g_nCMoveJobCount;
        case MCNetJob::JOB_CSTORE: return &g_nCStoreJobCount;
        case MCNetJob::JOB_CGET: return &g_nCGetJobCount;
        default: return nullptr;
    }
}

bool IsUltrasound(const CStringA& sopClass)
{
    return sopClass == "1.2.840.10008.5.1.4.1.1.3.1" || sopClass == "1.2.840.10008.5.1.4.1.1.3" ||
           sopClass == "1.2.840.10008.5.1.4.1.1.6.2";
}

// Reads the entries that came without a file object; an unreadable one keeps none.
void ReadJobFiles(MCNetJob& job, MCService* lpRequester)
{
    const size_t count = job.m_vFiles.size();
    for (size_t i = 0; i < count; ++i)
    {
        MCNetFile& entry = job.m_vFiles[i];
        if (entry.pDicomFile)
            continue;
        if (lpRequester)
        {
            CStringA action;
            action.Format("Reading file %d from %d", static_cast<int>(i + 1), static_cast<int>(count));
            lpRequester->SetAction(action);
        }
        // As stored: decoded only when the accepted syntax asks for another encoding.
        CDicomFile* file = new CDicomFile;
        if (file->ReadFileForSerialization(entry.strFilePath, false))
        {
            entry.pDicomFile = file;
            entry.strSOPClassUID = file->GetSOPClassUID();
            entry.strSOPInstanceUID = file->GetSOPInstanceUID();
            entry.strTransferSyntaxUID = file->GetTransferSyntax();
        }
        else
            delete file;
    }
}

// A C-STORE job: the files it came without are read, the contexts made when it has none,
// and what could be read is sent.
void RunStoreJob(MCNetJob& job)
{
    const std::shared_ptr<MCSendProgress> progress = job.m_pSendProgress;
    // The command that queued it was cancelled before it started: no association at all.
    if (progress && progress->CancelRequested())
    {
        for (MCNetFile& file : job.m_vFiles)
        {
            delete file.pDicomFile;
            file.pDicomFile = nullptr;
        }
        return;
    }
    MCStoreSCU store(job.m_strAETitle, job.m_bTLS);
    store.SetSendProgress(progress);
    job.m_pService = &store;
    ReadJobFiles(job, &store);
    if (job.m_vPresentationContexts.empty())
        for (const MCNetFile& file : job.m_vFiles)
            NetAddFileContext(job, file);
    bool bSent = false;
    if (store.Connect(job.m_strHost, job.m_nPort))
    {
        store.SetConnectionStatus("Connected");
        MCServicePool::UpdateServiceData(&store);
        bSent = store.RequestCStore(job.m_Identifier, job.m_vFiles, job.m_vPresentationContexts, nullptr);
    }
    if (progress && !bSent && !store.WasCancelled())
        progress->Failed(store.FailureText());
    // The store deletes the file objects it has sent; a job that never connected owns them.
    for (MCNetFile& file : job.m_vFiles)
    {
        delete file.pDicomFile;
        file.pDicomFile = nullptr;
    }
    MCServicePool::UpdateServiceData(&store);
    MCServicePool::RemoveService(&store);
    job.m_pService = nullptr;
}

// A C-MOVE job: the node sends the files to our own listener.
void RunMoveJob(MCNetJob& job)
{
    MCMoveSCU move(job.m_strAETitle, job.m_bTLS);
    job.m_pService = &move;
    if (move.Connect(job.m_strHost, job.m_nPort))
    {
        move.SetConnectionStatus("Connected");
        MCServicePool::UpdateServiceData(&move);
        move.RequestCMove(job.m_vPresentationContexts, job.m_Identifier);
    }
    MCServicePool::UpdateServiceData(&move);
    MCServicePool::RemoveService(&move);
    job.m_pService = nullptr;
}

// A C-GET job: the files come back on the same association and their series are queued
// for the application. It never asks for an encrypted connection.
void RunGetJob(MCNetJob& job)
{
    MCGetSCU get(job.m_strAETitle, false);
    job.m_pService = &get;
    if (get.Connect(job.m_strHost, job.m_nPort))
    {
        get.SetConnectionStatus("Connected");
        MCServicePool::UpdateServiceData(&get);
        get.RequestCGet(job.m_vPresentationContexts, job.m_Identifier);
        get.UpdateDatabase();
    }
    MCServicePool::UpdateServiceData(&get);
    MCServicePool::RemoveService(&get);
    job.m_pService = nullptr;
}

// The engine's own course of a job.
void RunJob(MCNetJob& job)
{
    switch (job.m_nJobType)
    {
        case MCNetJob::JOB_CMOVE: RunMoveJob(job); break;
        case MCNetJob::JOB_CSTORE: RunStoreJob(job); break;
        case MCNetJob::JOB_CGET: RunGetJob(job); break;
        default: break;
    }
}
} // namespace

int NetJobSelector(int nOperation, MCNetJob* lpJob, std::vector<MCNetJob>* lpOut)
{
    NetJobRecord* lpStart = nullptr;
    {
        NetLock guard(g_hNetJobMutex);
        switch (nOperation)
        {
            case NETJOB_ADD:
                if (lpJob)
                    g_vNetJob.push_back(lpJob);
                break;
            case NETJOB_END:
                if (lpJob)
                {
                    lpJob->m_pService = nullptr;
                    if (int* counter = CounterOf(lpJob->m_nJobType))
                        --*counter;
                    delete lpJob;
                }
                break;
            case NETJOB_NEXT:
            {
                if (g_vNetJob.empty() || !g_vNetJob.front())
                    break;
                MCNetJob* head = g_vNetJob.front();
                int* counter = CounterOf(head->m_nJobType);
                // Only the head is looked at: a job that may not start holds up those behind it.
                if (!counter || *counter >= static_cast<long long>(g_nMaxJobs))
                    break;
                g_vNetJob.erase(g_vNetJob.begin());
                ++*counter;
                // The retrieve goes out with the study or series keys only.
                head->m_Identifier.Remove(0x0010, 0x0010);
                head->m_Identifier.Remove(0x0010, 0x0020);
                lpStart = new NetJobRecord;
                lpStart->lpJob = head;
                break;
            }
            case NETJOB_DELETE_ALL:
                for (MCNetJob* job : g_vNetJob)
                {
                    if (job && job->m_pService)
                        job->m_pService->Close();
                    // A job that never ran still owns the file objects of its list.
                    if (job && !job->m_pService)
                        for (MCNetFile& file : job->m_vFiles)
                        {
                            delete file.pDicomFile;
                            file.pDicomFile = nullptr;
                        }
                    delete job;
                }
                g_vNetJob.clear();
                break;
            case NETJOB_GET_ALL:
                if (lpOut)
                    for (const MCNetJob* job : g_vNetJob)
                        if (job)
                        {
                            // A copy handed out does not hold the follower's record: the
                            // follower knows its jobs have ended when it holds it alone.
                            lpOut->push_back(*job);
                            lpOut->back().m_pSendProgress.reset();
                        }
                break;
            default: break;
        }
    }
    // Started after the lock is released, so a job that ends at once can take it to end.
    if (lpStart)
    {
        pthread_t* thread = CreateThread(nullptr, 0, NetJobThread, lpStart, 0, &lpStart->nThreadID);
        if (thread)
            CloseThreadHandle(thread);
        else
        {
            NetJobSelector(NETJOB_END, lpStart->lpJob, nullptr);
            delete lpStart;
        }
    }
    return 0;
}

void DNL_AddNetJob(MCNetJob* lpJob)
{
    NetJobSelector(NETJOB_ADD, lpJob, nullptr);
}

void DNL_NextNetJob()
{
    NetJobSelector(NETJOB_NEXT, nullptr, nullptr);
}

void DNL_DeleteNetJob(MCNetJob* lpJob)
{
    NetJobSelector(NETJOB_END, lpJob, nullptr);
}

void DeleteNetJob(MCNetJob* lpJob)
{
    NetJobSelector(NETJOB_END, lpJob, nullptr);
}

void DNL_GetAllNetJobs(std::vector<MCNetJob>& vcOut)
{
    NetJobSelector(NETJOB_GET_ALL, nullptr, &vcOut);
}

void DNL_GetAllNetJobsNoBlock(std::vector<MCNetJob*>*& lpOut)
{
    lpOut = &g_vNetJob;
}

void DNL_DeleteAllNetJobs()
{
    NetJobSelector(NETJOB_DELETE_ALL, nullptr, nullptr);
    unsigned long count = 0;
    MCServicePool::GetServiceDataSize(count);
    for (unsigned long i = 0; i < count; ++i)
    {
        MCServiceData record;
        if (MCServicePool::GetServiceData(i, record) && MCServicePool::IsActiveService(record.GetServiceID()))
            MCServicePool::KillService(record.GetServiceID());
    }
}

bool DNL_AddFilesToNetJob(_SERVERLIST& node, std::vector<MCNetFile>& vcFiles, std::shared_ptr<MCSendProgress> progress)
{
    if (vcFiles.empty())
        return false;
    MCNetJob* job = new MCNetJob;
    job->m_nJobType = MCNetJob::JOB_CSTORE;
    job->m_strAETitle = node.szAETitle;
    job->m_strHost = node.szHost;
    job->m_nPort = node.nPort;
    job->m_bTLS = false;
    job->m_pSendProgress = std::move(progress);
    for (const MCNetFile& file : vcFiles)
    {
        NetAddFileContext(*job, file);
        job->m_vFiles.push_back(file);
    }
    DNL_AddNetJob(job);
    return true;
}

void* NetJobThread(void* lpRecord)
{
    NetJobRecord* record = static_cast<NetJobRecord*>(lpRecord);
    MCNetJob* job = record->lpJob;
    NetJobRunner runner = g_lpRunner.load();
    if (runner)
        runner(*job);
    else
        RunJob(*job);
    NetJobSelector(NETJOB_END, job, nullptr);
    delete record;
    return nullptr;
}

void NetAddFileContext(MCNetJob& job, const MCNetFile& file, bool bOfferJPEG2000)
{
    for (const MCPresentationContext& context : job.m_vPresentationContexts)
        if (context.strAbstractSyntax == file.strSOPClassUID)
            return;
    MCPresentationContext context;
    context.nID = static_cast<unsigned char>(2 * job.m_vPresentationContexts.size() + 1);
    context.strAbstractSyntax = file.strSOPClassUID;
    const CStringA& own = file.strTransferSyntaxUID;
    const bool ultrasound = IsUltrasound(file.strSOPClassUID);
    if (!own.IsEmpty() && own != "1.2.840.10008.1.2.1" && own != "1.2.840.10008.1.2")
        context.vTransferSyntaxes.push_back(own);
    // Only lossless encodings besides the file's own: a lossy syntax is proposed only for a
    // file already stored in it.
    if (bOfferJPEG2000 && !ultrasound && own != "1.2.840.10008.1.2.4.90")
        context.vTransferSyntaxes.push_back("1.2.840.10008.1.2.4.90");
    context.vTransferSyntaxes.push_back("1.2.840.10008.1.2.1");
    context.vTransferSyntaxes.push_back("1.2.840.10008.1.2");
    job.m_vPresentationContexts.push_back(context);
}

void NetRunningJobCounts(int& nCMove, int& nCStore, int& nCGet)
{
    NetLock guard(g_hNetJobMutex);
    nCMove = g_nCMoveJobCount;
    nCStore = g_nCStoreJobCount;
    nCGet = g_nCGetJobCount;
}

void NetSetJobRunner(NetJobRunner lpRunner)
{
    g_lpRunner = lpRunner;
}
