// The engine's threads: the port check, the listener, the job queue and its job threads, the
// end of the engine and interrupting associations while they run.

#include "network/MCServicePool.h"
#include "network/NetJobQueue.h"
#include "network/NetLib.h"
#include "network/NetListener.h"
#include "network/NetRequests.h"
#include "network/tests/NetCoreTestSupport.h"
#include "network/tests/NetTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
using netcoretest::Eventually;

// A job runner that holds each job until the test lets one go, and notes what it ran.
struct HeldJobs
{
    std::atomic<int> permits{0};
    std::mutex lock;
    std::vector<MCNetJob> ran;
};
HeldJobs g_held;

void HoldJob(MCNetJob& job)
{
    {
        std::lock_guard<std::mutex> guard(g_held.lock);
        g_held.ran.push_back(job);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline)
    {
        int permits = g_held.permits.load();
        if (permits > 0 && g_held.permits.compare_exchange_weak(permits, permits - 1))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

class JobQueue : public testing::Test
{
protected:
    void SetUp() override
    {
        m_nMaxJobs = g_nMaxJobs;
        g_held.permits = 0;
        g_held.ran.clear();
        NetSetJobRunner(HoldJob);
    }
    void TearDown() override
    {
        DNL_DeleteAllNetJobs();
        g_held.permits = 1000;
        EXPECT_TRUE(Eventually([] { return Running() == 0; }));
        NetSetJobRunner(nullptr);
        g_nMaxJobs = m_nMaxJobs;
    }

    static int Running()
    {
        int move = 0, store = 0, get = 0;
        NetRunningJobCounts(move, store, get);
        return move + store + get;
    }
    static int Running(unsigned int kind)
    {
        int counts[4] = {};
        NetRunningJobCounts(counts[1], counts[2], counts[3]);
        return kind < 4 ? counts[kind] : 0;
    }
    static size_t Queued()
    {
        std::vector<MCNetJob> jobs;
        DNL_GetAllNetJobs(jobs);
        return jobs.size();
    }
    static MCNetJob* Job(unsigned int kind)
    {
        MCNetJob* job = new MCNetJob;
        job->m_nJobType = kind;
        job->m_strAETitle = "NOWHERE";
        job->m_strHost = "127.0.0.1";
        return job;
    }

private:
    unsigned int m_nMaxJobs = 2;
};

MCNetFile FileOf(const char* sopClass, const char* syntax)
{
    MCNetFile file;
    file.strSOPClassUID = sopClass;
    file.strSOPInstanceUID = "1.2.3";
    file.strTransferSyntaxUID = syntax;
    return file;
}

MCNetField Text(unsigned short group, unsigned short element, const char* text)
{
    MCNetField field;
    field.AddField(group, element, static_cast<unsigned int>(strlen(text)),
                   reinterpret_cast<unsigned char*>(const_cast<char*>(text)), ' ');
    return field;
}
} // namespace

TEST(NetListener, PortCheckBindsAndReleases)
{
    EXPECT_TRUE(DNL_CheckListenerPort(0));
    nettest::Listener taken;
    ASSERT_NE(taken.Port(), 0);
    EXPECT_FALSE(DNL_CheckListenerPort(taken.Port()));
    // The check's own socket is gone again: a second check answers the same.
    EXPECT_FALSE(DNL_CheckListenerPort(taken.Port()));
    EXPECT_FALSE(DNL_CheckListenerPort(70000));
    const unsigned short free = nettest::FreePort();
    EXPECT_TRUE(DNL_CheckListenerPort(free));
    EXPECT_TRUE(DNL_CheckListenerPort(free));
}

TEST(NetListener, PortCheckIgnoresConnectionsOfAnEarlierRun)
{
    // A listener on all interfaces, as the engine's, whose side closed a connection first: that
    // connection stays in TIME-WAIT on the port after the listener is gone, as after a crash.
    const int listening = socket(AF_INET, SOCK_STREAM, 0);
    const int reuse = 1;
    setsockopt(listening, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t size = sizeof address;
    ASSERT_EQ(bind(listening, reinterpret_cast<sockaddr*>(&address), size), 0);
    ASSERT_EQ(listen(listening, 4), 0);
    ASSERT_EQ(getsockname(listening, reinterpret_cast<sockaddr*>(&address), &size), 0);
    const unsigned short port = ntohs(address.sin_port);
    const int peer = nettest::ConnectLoopback(port, 2000);
    ASSERT_GE(peer, 0);
    const int accepted = accept(listening, nullptr, nullptr);
    ASSERT_GE(accepted, 0);
    close(accepted);
    unsigned char byte = 0;
    EXPECT_EQ(recv(peer, &byte, 1, 0), 0);
    close(peer);
    close(listening);

    EXPECT_TRUE(DNL_CheckListenerPort(port));
    ASSERT_TRUE(DNL_InitNetLib("NetCoreTest", "1.0", port, "CORE_AE"));
    EXPECT_EQ(NetListenerPort(), port);
    DNL_EndNetLib();
    EXPECT_TRUE(Eventually([] { return NetRunningThreadCount() == 0; }));
}

TEST(NetListener, AcceptsUntilClosedAndEndsWithTheEngine)
{
    const unsigned short port = nettest::FreePort();
    ASSERT_TRUE(DNL_InitNetLib("NetCoreTest", "1.0", port, "CORE_AE"));
    EXPECT_EQ(NetListenerPort(), port);
    EXPECT_FALSE(DNL_CheckListenerPort(port));
    const int connection = nettest::ConnectLoopback(port, 2000);
    EXPECT_GE(connection, 0);
    if (connection >= 0)
        close(connection);

    // A restart on the same port listens again at once.
    EXPECT_TRUE(DNL_InitListener(port, "CORE_AE2"));
    EXPECT_STREQ(DNL_GetAETitle(), "CORE_AE2");
    EXPECT_EQ(NetListenerPort(), port);

    DNL_CloseListener();
    EXPECT_TRUE(Eventually([] { return !g_arg.bRunning; }, 2000));
    EXPECT_TRUE(Eventually([port] { return DNL_CheckListenerPort(port); }, 2000));

    ASSERT_TRUE(DNL_InitNetLib("NetCoreTest", "1.0", port, "CORE_AE"));
    EXPECT_EQ(DNL_EndNetLib(), 0);
    EXPECT_EQ(NetListenerPort(), 0u);
    EXPECT_TRUE(Eventually([] { return NetRunningThreadCount() == 0; }));
    EXPECT_TRUE(DNL_CheckListenerPort(port));
    // A second end finds nothing to end.
    EXPECT_EQ(DNL_EndNetLib(), 0);
}

TEST(NetListener, EndingTheEngineEndsAnAssociationThatWaits)
{
    const unsigned short port = nettest::FreePort();
    ASSERT_TRUE(DNL_InitNetLib("NetCoreTest", "1.0", port, "CORE_AE"));
    // A peer that is associated and says no more: the provider waits for its request.
    {
        nettest::RawPeer silent(port);
        ASSERT_TRUE(silent.Associate());
        ASSERT_TRUE(Eventually([] { return NetRunningThreadCount() == 1; })); // its association thread
        const auto start = std::chrono::steady_clock::now();
        DNL_EndNetLib();
        EXPECT_TRUE(Eventually([] { return NetRunningThreadCount() == 0; }, 5000));
        // Well before the association's own receive time-out.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    }
}

TEST(NetListener, TakenPortEndsTheListenerQuietly)
{
    nettest::Listener taken;
    EXPECT_TRUE(DNL_InitNetLib("NetCoreTest", "1.0", taken.Port(), "CORE_AE"));
    EXPECT_EQ(NetListenerPort(), 0u);
    EXPECT_FALSE(g_arg.bRunning);
    DNL_EndNetLib();
}

TEST_F(JobQueue, RunningJobsOfAKindStayWithinTheLimit)
{
    g_nMaxJobs = 2;
    for (int i = 0; i < 3; ++i)
        DNL_AddNetJob(Job(MCNetJob::JOB_CMOVE));
    for (int tick = 0; tick < 3; ++tick)
        DNL_NextNetJob();
    EXPECT_EQ(Running(MCNetJob::JOB_CMOVE), 2);
    EXPECT_EQ(Queued(), 1u);
    g_held.permits = 1;
    ASSERT_TRUE(Eventually([] { return Running(MCNetJob::JOB_CMOVE) == 1; }));
    DNL_NextNetJob();
    EXPECT_EQ(Running(MCNetJob::JOB_CMOVE), 2);
    EXPECT_EQ(Queued(), 0u);
}

TEST_F(JobQueue, HeadThatMayNotStartHoldsUpTheOthers)
{
    g_nMaxJobs = 1;
    DNL_AddNetJob(Job(MCNetJob::JOB_CSTORE));
    DNL_AddNetJob(Job(MCNetJob::JOB_CSTORE));
    DNL_AddNetJob(Job(MCNetJob::JOB_CMOVE));
    DNL_NextNetJob();
    DNL_NextNetJob();
    DNL_NextNetJob();
    EXPECT_EQ(Running(MCNetJob::JOB_CSTORE), 1);
    EXPECT_EQ(Running(MCNetJob::JOB_CMOVE), 0);
    EXPECT_EQ(Queued(), 2u);

    // A job of no known kind blocks the queue until it is emptied.
    DNL_DeleteAllNetJobs();
    DNL_AddNetJob(Job(7));
    DNL_AddNetJob(Job(MCNetJob::JOB_CGET));
    DNL_NextNetJob();
    EXPECT_EQ(Running(MCNetJob::JOB_CGET), 0);
    EXPECT_EQ(Queued(), 2u);
    DNL_DeleteAllNetJobs();
    EXPECT_EQ(Queued(), 0u);
}

TEST_F(JobQueue, RetrieveGoesOutWithoutPatientKeysAndCopiesAreDeep)
{
    MCNetJob* job = Job(MCNetJob::JOB_CMOVE);
    MCNetField name = Text(0x0010, 0x0010, "DOE^JOHN");
    MCNetField id = Text(0x0010, 0x0020, "P1");
    MCNetField study = Text(0x0020, 0x000D, "1.2.3.4");
    job->m_Identifier.Add(name);
    job->m_Identifier.Add(id);
    job->m_Identifier.Add(study);
    job->m_vPresentationContexts.push_back({1, "1.2.840.10008.5.1.4.1.2.2.2", {"1.2.840.10008.1.2"}});
    DNL_AddNetJob(job);

    std::vector<MCNetJob> copies;
    DNL_GetAllNetJobs(copies);
    ASSERT_EQ(copies.size(), 1u);
    copies[0].m_vPresentationContexts.clear();
    copies[0].m_Identifier.Clear();
    std::vector<MCNetJob> again(1); // out is appended to
    DNL_GetAllNetJobs(again);
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[1].m_vPresentationContexts.size(), 1u);
    EXPECT_EQ(again[1].m_Identifier.GetFieldCount(), 3u);

    DNL_NextNetJob();
    ASSERT_TRUE(Eventually(
        []
        {
            std::lock_guard<std::mutex> guard(g_held.lock);
            return !g_held.ran.empty();
        }));
    std::lock_guard<std::mutex> guard(g_held.lock);
    MCNetFieldArray& sent = g_held.ran[0].m_Identifier;
    EXPECT_EQ(sent.GetField(0x0010, 0x0010), nullptr);
    EXPECT_EQ(sent.GetField(0x0010, 0x0020), nullptr);
    ASSERT_NE(sent.GetField(0x0020, 0x000D), nullptr);
    EXPECT_STREQ(sent.GetField(0x0020, 0x000D)->ToString(), "1.2.3.4");
}

TEST(NetJobs, StoreContextsFollowTheFilesClasses)
{
    const char* ct = "1.2.840.10008.5.1.4.1.1.2";
    const char* mr = "1.2.840.10008.5.1.4.1.1.4";
    const char* usMulti = "1.2.840.10008.5.1.4.1.1.3.1";
    struct Case
    {
        std::vector<MCNetFile> files;
        bool offerJPEG2000;
        std::vector<std::vector<std::string>> syntaxes;
    } cases[] = {
        {{FileOf(ct, "1.2.840.10008.1.2.4.70"), FileOf(ct, "1.2.840.10008.1.2.4.70"),
          FileOf(mr, "1.2.840.10008.1.2.1")},
         false,
         {{"1.2.840.10008.1.2.4.70", "1.2.840.10008.1.2.1", "1.2.840.10008.1.2"},
          {"1.2.840.10008.1.2.1", "1.2.840.10008.1.2"}}},
        {{FileOf(usMulti, "1.2.840.10008.1.2.4.50")},
         false,
         {{"1.2.840.10008.1.2.4.50", "1.2.840.10008.1.2.1", "1.2.840.10008.1.2"}}},
        // A lossy syntax only for a file stored in it: a native cine is offered native.
        {{FileOf(usMulti, "1.2.840.10008.1.2")}, true, {{"1.2.840.10008.1.2.1", "1.2.840.10008.1.2"}}},
        {{FileOf(usMulti, "1.2.840.10008.1.2.5")},
         false,
         {{"1.2.840.10008.1.2.5", "1.2.840.10008.1.2.1", "1.2.840.10008.1.2"}}},
        {{FileOf(ct, "1.2.840.10008.1.2.4.70"), FileOf(mr, "1.2.840.10008.1.2.4.90")},
         true,
         {{"1.2.840.10008.1.2.4.70", "1.2.840.10008.1.2.4.90", "1.2.840.10008.1.2.1", "1.2.840.10008.1.2"},
          {"1.2.840.10008.1.2.4.90", "1.2.840.10008.1.2.1", "1.2.840.10008.1.2"}}},
    };
    for (const Case& c : cases)
    {
        MCNetJob job;
        for (const MCNetFile& file : c.files)
            NetAddFileContext(job, file, c.offerJPEG2000);
        ASSERT_EQ(job.m_vPresentationContexts.size(), c.syntaxes.size());
        for (size_t i = 0; i < c.syntaxes.size(); ++i)
        {
            const MCPresentationContext& context = job.m_vPresentationContexts[i];
            EXPECT_EQ(context.nID, 2 * i + 1);
            std::vector<std::string> got(context.vTransferSyntaxes.begin(), context.vTransferSyntaxes.end());
            EXPECT_EQ(got, c.syntaxes[i]) << context.strAbstractSyntax;
        }
    }
}

TEST_F(JobQueue, FilesForANodeBecomeOneQueuedStoreJob)
{
    _SERVERLIST node;
    NetCopyField(node.szAETitle, "ARCHIVE");
    NetCopyField(node.szHost, "127.0.0.1");
    node.nPort = 4242;
    node.bTLS = true;
    std::vector<MCNetFile> none;
    EXPECT_FALSE(DNL_AddFilesToNetJob(node, none));
    EXPECT_EQ(Queued(), 0u);
    std::vector<MCNetFile> files = {FileOf("1.2.840.10008.5.1.4.1.1.2", "1.2.840.10008.1.2"),
                                    FileOf("1.2.840.10008.5.1.4.1.1.4", "1.2.840.10008.1.2")};
    ASSERT_TRUE(DNL_AddFilesToNetJob(node, files));
    std::vector<MCNetJob> jobs;
    DNL_GetAllNetJobs(jobs);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].m_nJobType, static_cast<unsigned int>(MCNetJob::JOB_CSTORE));
    EXPECT_STREQ(jobs[0].m_strAETitle, "ARCHIVE");
    EXPECT_EQ(jobs[0].m_nPort, 4242u);
    EXPECT_FALSE(jobs[0].m_bTLS);
    EXPECT_EQ(jobs[0].m_vFiles.size(), 2u);
    ASSERT_EQ(jobs[0].m_vPresentationContexts.size(), 2u);
    EXPECT_EQ(jobs[0].m_vPresentationContexts[1].nID, 3);
}

// Interrupting associations while they start, run and end on their own threads: the terminate
// operation must never touch a descriptor or an object that the association's thread has
// closed or freed. These run last: they use many service IDs.

namespace
{
size_t Occurrences(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}
} // namespace

// Short echoes between our requester and our listener, with a second thread interrupting
// every association it can see and a third one opening and closing descriptors of its own.
// A descriptor closed by a stale handle would break the third thread's pipes; a freed object
// touched by the terminate would stop the sanitizer.
TEST(NetKill, TerminatesRaceSafelyWithAssociationsThatEnd)
{
    const unsigned short port = nettest::FreePort();
    ASSERT_TRUE(DNL_InitNetLib("NetCoreTest", "1.0", port, "KILL_AE"));
    ASSERT_TRUE(Eventually([port] { return DNL_RequestCEcho("KILL_AE", "127.0.0.1", port, false); }));

    std::atomic<bool> done{false};
    std::atomic<int> nKilled{0};
    std::atomic<int> nBrokenPipes{0};
    std::atomic<int> nEchoes{0};

    std::thread requester(
        [&]
        {
            for (int i = 0; i < 120; ++i)
                if (DNL_RequestCEcho("KILL_AE", "127.0.0.1", port, false))
                    ++nEchoes;
            done = true;
        });
    std::thread killer(
        [&]
        {
            while (!done)
            {
                for (const MCServiceData& record : MCServicePool::GetLiveServiceData())
                {
                    CStringA log;
                    DNL_GetLogMessage(record.GetServiceID(), log);
                    DNL_IsActiveService(record.GetServiceID());
                    if (DNL_TerminateServiceConnection(record.GetServiceID()) != 0)
                        ++nKilled;
                }
                std::this_thread::yield();
            }
        });
    std::thread descriptors(
        [&]
        {
            while (!done)
            {
                int pipeEnds[2] = {-1, -1};
                if (pipe(pipeEnds) != 0)
                    continue;
                const char sent = 'x';
                char got = 0;
                std::this_thread::yield();
                if (write(pipeEnds[1], &sent, 1) != 1 || read(pipeEnds[0], &got, 1) != 1 || got != sent ||
                    fcntl(pipeEnds[0], F_GETFD) == -1 || fcntl(pipeEnds[1], F_GETFD) == -1)
                    ++nBrokenPipes;
                close(pipeEnds[0]);
                close(pipeEnds[1]);
            }
        });
    requester.join();
    killer.join();
    descriptors.join();

    EXPECT_EQ(nBrokenPipes.load(), 0);
    EXPECT_GT(nKilled.load(), 0); // the race was really run
    EXPECT_TRUE(Eventually([] { return NetRunningThreadCount() == 0; }, 30000));

    // Every interrupted association was marked once, whichever thread marked it first, and
    // ended with a result of its own.
    size_t nMarked = 0;
    for (const MCServiceData& record : MCServicePool::GetLiveServiceData())
    {
        const size_t n = Occurrences(std::string(record.GetLogMessage()), "has been interrupted \r\n");
        EXPECT_LE(n, 1u) << record.GetServiceID();
        if (n == 1)
        {
            ++nMarked;
            EXPECT_STRNE(record.GetServiceResult(), "") << record.GetServiceID();
            EXPECT_STREQ(record.GetConnectionStatus(), "Disconnected") << record.GetServiceID();
        }
    }
    EXPECT_GT(nMarked, 0u);
    for (const MCServiceData& record : MCServicePool::GetLiveServiceData())
        DNL_RemoveServiceData(record);
    DNL_EndNetLib();
}

// A peer that begins a request and then says nothing: the terminate wakes the provider at once
// (well before its receive time-out) and the peer reads the abort and sees the connection close.
TEST(NetKill, TerminateWakesTheProviderAndThePeerSeesTheDrop)
{
    const unsigned short port = nettest::FreePort();
    ASSERT_TRUE(DNL_InitNetLib("NetCoreTest", "1.0", port, "KILL_AE"));
    unsigned int nLastBefore = 0;
    for (const MCServiceData& record : MCServicePool::GetLiveServiceData())
        nLastBefore = std::max(nLastBefore, record.GetServiceID());
    const int peer = nettest::ConnectLoopback(port, 5000);
    ASSERT_GE(peer, 0);
    // A whole request gives the connection its association, which then waits for a request.
    MCNetAAssociate associate;
    std::unique_ptr<MCNetData> rq(associate.CreateAAssociateRQ(
        "PEER_AE", "KILL_AE", {nettest::Context(1, nettest::VERIFICATION, {nettest::IMPLICIT_LE})}));
    ASSERT_TRUE(nettest::SendAll(peer, rq->GetData(), rq->GetDataSize()));
    const std::vector<unsigned char> ac = nettest::ReadPDU(peer);
    ASSERT_FALSE(ac.empty());
    ASSERT_EQ(ac[0], 0x02);
    unsigned int id = 0;
    ASSERT_TRUE(Eventually(
        [&id, nLastBefore]
        {
            for (const MCServiceData& record : MCServicePool::GetLiveServiceData())
                if (record.GetServiceID() > nLastBefore && std::string(record.GetRole()) == "SCP")
                    id = record.GetServiceID();
            return id != 0 && DNL_IsActiveService(id);
        }));
    EXPECT_EQ(DNL_TerminateServiceConnection(id), 1);
    EXPECT_FALSE(DNL_IsActiveService(id));
    // The peer reads an A-ABORT from the service-user, reason not specified, and then the end of
    // the stream, not a time-out.
    const std::vector<unsigned char> abort = nettest::ReadPDU(peer);
    EXPECT_EQ(abort, (std::vector<unsigned char>{0x07, 0, 0, 0, 0, 4, 0, 0, 0, 0}));
    pollfd fd = {peer, POLLIN, 0};
    ASSERT_EQ(poll(&fd, 1, 10000), 1);
    char byte = 0;
    EXPECT_EQ(recv(peer, &byte, 1, 0), 0);
    EXPECT_TRUE(Eventually([] { return NetRunningThreadCount() == 0; }, 10000));
    close(peer);
    DNL_EndNetLib();
}
