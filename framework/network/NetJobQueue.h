#pragma once

// The network job queue: retrieves (C-MOVE, C-GET) and sends (C-STORE) wait here until the
// application's timer starts the job at the head on a thread of its own, while fewer than
// g_nMaxJobs jobs of its kind run. A job belongs to the queue once added and then to its
// thread, which deletes it at its end; nothing is retried.

#include "network/MCNetJob.h"
#include "network/NetNodes.h"

#include <memory>
#include <vector>

enum
{
    NETJOB_ADD = 0,
    NETJOB_END = 1,
    NETJOB_NEXT = 2,
    NETJOB_DELETE_ALL = 3,
    NETJOB_GET_ALL = 4,
};

// The only function that touches the queue and the running counters.
int NetJobSelector(int nOperation, MCNetJob* lpJob, std::vector<MCNetJob>* lpOut);

// The queue takes the job over (null is ignored).
void DNL_AddNetJob(MCNetJob* lpJob);
// Starts the job at the head of the queue when its kind allows; once per timer tick.
void DNL_NextNetJob();
// Ends a started job (never a queued one): its running counter goes down and it is deleted.
void DNL_DeleteNetJob(MCNetJob* lpJob);
void DeleteNetJob(MCNetJob* lpJob);
// Appends a copy of every queued job, without its send progress record; out is not emptied.
void DNL_GetAllNetJobs(std::vector<MCNetJob>& vcOut);
// The queue itself, without the lock: only while no other job operation can run.
void DNL_GetAllNetJobsNoBlock(std::vector<MCNetJob*>*& lpOut);
// Deletes every queued job and interrupts every association that is still active.
void DNL_DeleteAllNetJobs();
// Queues one C-STORE job of the files to the node; false, nothing queued, without files. A
// command that follows the job gives the record it follows it by.
bool DNL_AddFilesToNetJob(_SERVERLIST& node, std::vector<MCNetFile>& vcFiles,
                          std::shared_ptr<MCSendProgress> progress = nullptr);

// The job thread; its record holds a thread ID and the job.
struct NetJobRecord
{
    unsigned int nThreadID = 0;
    MCNetJob* lpJob = nullptr;
};
// Runs the record's job, ends it in the queue and deletes the record (new'd by the starter);
// returns null.
void* NetJobThread(void* lpRecord);

// Adds the file's presentation context to the job unless one has its SOP class: ID 1, 3, 5...,
// the file's own syntax when it is compressed, JPEG Baseline for ultrasound, then explicit
// and implicit little endian. With bOfferJPEG2000, JPEG 2000 lossless follows the file's own
// syntax for classes other than ultrasound.
void NetAddFileContext(MCNetJob& job, const MCNetFile& file, bool bOfferJPEG2000 = false);

// The running counters of the three kinds (C-MOVE, C-STORE, C-GET).
void NetRunningJobCounts(int& nCMove, int& nCStore, int& nCGet);

// Runs a started job on its thread; tests put their own in place (null restores the engine's).
typedef void (*NetJobRunner)(MCNetJob& job);
void NetSetJobRunner(NetJobRunner lpRunner);
