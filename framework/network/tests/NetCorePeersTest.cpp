// The engine against DCMTK's tools over loopback: the listener answering echoscu and
// storescu, the echo request and store jobs reaching storescp, and routing rules forwarding
// what a peer sent.

#include "core/tests/TestSupport.h"
#include "database/tests/DatabaseTestSupport.h"
#include "database/tests/TestFiles.h"
#include "network/MCServiceCP.h"
#include "network/MCServicePool.h"
#include "network/NetGlobals.h"
#include "network/NetJobQueue.h"
#include "network/NetLib.h"
#include "network/NetListener.h"
#include "network/NetRequests.h"
#include "network/tests/NetCoreTestSupport.h"
#include "network/tests/NetTestSupport.h"
#include "network/tests/requester/RequesterTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace
{
using netcoretest::Eventually;

// A fresh study database and log folder, and the engine listening on a free port as
// CORE_AE; everything is ended and put back when this goes.
class Engine
{
public:
    Engine()
    {
        fs::create_directory(m_db.Folder().File("logs"));
        // Set before the library starts, so that associations the listener accepts already log
        // into the test's folder.
        DNL_SetLogFolder(m_db.Folder().File("logs").c_str());
        m_nPort = nettest::FreePort();
        DNL_InitNetLib("NetCoreTest", "1.0", m_nPort, "CORE_AE");
    }
    ~Engine()
    {
        // The shutdown order matters: first the library is ended, then its threads are waited for,
        // and only then are the rules, servers and folders cleared that a running thread might
        // still use. The database member is destroyed after this body.
        DNL_EndNetLib();
        EXPECT_TRUE(Eventually([] { return NetRunningThreadCount() == 0; }));
        std::vector<_ROUTINGRULE> none;
        DNL_SetRutingRules(none);
        DNL_SetServerList({});
        DNL_SetLogFolder("");
        DNL_InitDBase("", "");
    }
    // A copy would run the destructor a second time and end the library under the engine that is
    // still in use.
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    unsigned short Port() const { return m_nPort; }
    const testsupport::TempFolder& Folder() const { return m_db.Folder(); }
    std::string Query(const std::string& sql) const { return m_db.Query(sql); }

private:
    dbtest::TestDatabase m_db;
    unsigned short m_nPort = 0;
};

// storescp writing what it receives into a folder of its own, once it listens.
class StoreSCP
{
public:
    explicit StoreSCP(const testsupport::TempFolder& folder)
        : m_strOut(folder.File("received")), m_nPort(nettest::FreePort())
    {
        fs::create_directory(m_strOut);
        // Started in the constructor's body because the arguments need both the output folder and
        // the port, and storescp expects the folder to exist.
        m_tool = std::make_unique<nettest::BackgroundTool>(std::vector<std::string>{
            LUMORA_TOOL_STORESCP, "-aet", "ARCHIVE", "-od", m_strOut, std::to_string(m_nPort)});
        // The check turns false once the port is taken, which shows that storescp is listening.
        // Without this wait the first connection of a test could come too early.
        EXPECT_TRUE(Eventually([this] { return !DNL_CheckListenerPort(m_nPort); }, 10000));
    }

    unsigned short Port() const { return m_nPort; }
    std::vector<std::string> Files() const
    {
        std::vector<std::string> names;
        // An unreadable folder counts as empty, so callers that poll simply try again.
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(m_strOut, ignored))
            names.push_back(entry.path().string());
        return names;
    }

private:
    std::string m_strOut;
    unsigned short m_nPort;
    std::unique_ptr<nettest::BackgroundTool> m_tool;
};

// Builds a server list entry on the loopback address, through which the engine can turn an AE
// title into a host and port.
_SERVERLIST Node(const char* title, unsigned int port)
{
    _SERVERLIST node;
    NetCopyField(node.szAETitle, title);
    NetCopyField(node.szHost, "127.0.0.1");
    node.nPort = port;
    return node;
}

// A small CT file made with dump2dcm.
std::string MakeFile(const testsupport::TempFolder& folder, const std::string& sop)
{
    // The UID also serves as the file name, so two calls with different UIDs never overwrite each
    // other. The patient is the same for each file.
    dbtest::Identity id;
    id.patientName = "DOE^JANE";
    id.patientID = "P7";
    id.sop = sop;
    dbtest::MakeFile(folder, id, sop);
    return folder.File(sop + ".dcm");
}

std::string SOPInstanceOf(const std::string& path)
{
    // Returns the whole line dcmdump prints for the tag, not the bare UID, so callers search in it
    // instead of comparing.
    return testsupport::RunTool({LUMORA_TOOL_DCMDUMP, "+P", "0008,0018", path}).output;
}
} // namespace

TEST(NetPeers, ListenerAnswersEchoscuAndRecordsTheAssociation)
{
    Engine engine;
    const auto echo = testsupport::RunTool(
        {LUMORA_TOOL_ECHOSCU, "-aet", "PEER_AE", "-aec", "CORE_AE", "127.0.0.1", std::to_string(engine.Port())});
    EXPECT_EQ(echo.exitCode, 0) << echo.errors;
    // The record is polled because the engine finishes it on its own thread, possibly after
    // echoscu has exited. SCP is the engine's side of the association, and the AE title is that of
    // the caller.
    EXPECT_TRUE(Eventually(
        []
        {
            for (const MCServiceData& record : MCServicePool::GetLiveServiceData())
                if (record.GetService() == "C-ECHO" && record.GetRole() == "SCP" && record.GetAETitle() == "PEER_AE" &&
                    record.GetConnectionStatus() == "Disconnected")
                    return true;
            return false;
        }));
}

// Beyond the association cap a request is refused as a transient local limit, and a slot
// that frees up is taken again; connections that never speak take no slot.
TEST(NetPeers, AssociationsBeyondTheCapAreRefusedForNow)
{
    DNL_SetMaxAssociations(2);
    {
        Engine engine;
        auto peer = [&engine]() { return std::make_unique<nettest::RawPeer>(engine.Port()); };
        std::vector<std::unique_ptr<nettest::RawPeer>> silent;
        // Five silent connections are more than the cap of two, so the associations below would
        // fail if an open connection alone took a slot.
        for (int i = 0; i < 5; ++i)
            silent.push_back(peer());
        auto first = peer();
        auto second = peer();
        ASSERT_TRUE(first->Associate());
        ASSERT_TRUE(second->Associate());
        auto third = peer();
        const std::vector<unsigned char> refused = third->Request();
        // An A-ASSOCIATE-RJ with a length of 4. Its last three bytes are the result 2 (transient),
        // the source 3 and the reason 2 (local limit exceeded), which tell the peer that it may
        // try again later.
        EXPECT_EQ(refused, (std::vector<unsigned char>{0x03, 0, 0, 0, 0, 4, 0, 2, 3, 2}));
        const auto echo = testsupport::RunTool(
            {LUMORA_TOOL_ECHOSCU, "-aet", "PEER_AE", "-aec", "CORE_AE", "127.0.0.1", std::to_string(engine.Port())});
        // A real tool has to see the refusal as well, not just the raw peer.
        EXPECT_NE(echo.exitCode, 0);

        // An A-RELEASE-RQ. The engine must answer with a PDU of the same 10 bytes in length before
        // the connection is dropped.
        const std::vector<unsigned char> release = {0x05, 0, 0, 0, 0, 4, 0, 0, 0, 0};
        ASSERT_TRUE(first->Send(release));
        EXPECT_EQ(first->Read().size(), 10u);
        first.reset();
        // The slot is freed on the engine's thread, so a new peer that asks right after the
        // release could still be refused.
        EXPECT_TRUE(Eventually([] { return MCServiceCP::RunningAssociations() < 2; }));
        EXPECT_TRUE(peer()->Associate());
    }
    // The cap outlives the engine, so it is put back for the tests that follow.
    DNL_SetMaxAssociations(32);
}

// Peers that send only part of an association request take no slot and no thread: 32 of
// them, 40 bytes each, beside a cap of two, and echoscu is still served; one that completes
// its request later is associated. So too when the request declares more than 64 KiB.
TEST(NetPeers, HalfSentRequestsTakeNoSlot)
{
    DNL_SetMaxAssociations(2);
    // Long enough that the half-sent connections are not closed by the time-out while the test
    // still needs them.
    const nettest::ScopedTimeOut timeOut(30);
    for (const bool oversized : {false, true})
    {
        SCOPED_TRACE(oversized ? "a request of more than 64 KiB" : "a short request");
        Engine engine;
        MCNetAAssociate associate;
        std::vector<MCPresentationContext> contexts = {
            nettest::Context(1, nettest::VERIFICATION, {nettest::IMPLICIT_LE})};
        // Every other context proposed, each with a dozen long transfer syntaxes.
        const std::vector<const char*> syntaxes(12, "1.2.840.10008.1.2.1.99.9999.9999.9999.9999.9999.9999");
        // The loop runs in the oversized round alone. Context IDs are odd, so 3 to 255 makes 127
        // contexts. Each carries 12 syntaxes of 52 characters plus a 4-byte item header, 672
        // bytes, and 127 x 672 = 85344 is already beyond 64 KiB. The int counter can pass 255 and
        // end the loop, which an unsigned char could not.
        for (int id = 3; oversized && id <= 255; id += 2)
            contexts.push_back(nettest::Context(static_cast<unsigned char>(id), nettest::VERIFICATION, syntaxes));
        std::unique_ptr<MCNetData> rq(associate.CreateAAssociateRQ("SLOW_AE", "CORE_AE", contexts));
        const std::vector<unsigned char> request(rq->GetData(), rq->GetData() + rq->GetDataSize());
        // The 6 bytes are the PDU header, which the declared length does not count. In the short
        // round the request must be longer than 40 bytes, or the part sent below would be
        // complete.
        ASSERT_GT(request.size(), oversized ? 65536u + 6u : 40u);
        std::vector<int> slow;
        for (int i = 0; i < 32; ++i)
        {
            slow.push_back(nettest::ConnectLoopback(engine.Port(), 2000));
            ASSERT_GE(slow.back(), 0);
            ASSERT_TRUE(nettest::SendAll(slow.back(), request.data(), 40));
        }
        // Until now a connection took its thread and slot on its first byte.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // The tool's own 5-second limits make a blocked listener show up as a failed echo, well
        // before the 30-second time-out could clear the way.
        const auto echo = testsupport::RunTool({LUMORA_TOOL_ECHOSCU, "-to", "5", "-ta", "5", "-aet", "PEER_AE", "-aec",
                                                "CORE_AE", "127.0.0.1", std::to_string(engine.Port())});
        EXPECT_EQ(echo.exitCode, 0) << echo.output << echo.errors;

        // The first connection now sends the rest from byte 40 on. It must have kept its first 40
        // bytes and be answered with an A-ASSOCIATE-AC, type 0x02.
        ASSERT_TRUE(nettest::SendAll(slow.front(), request.data() + 40, request.size() - 40));
        const std::vector<unsigned char> ac = nettest::ReadPDU(slow.front());
        ASSERT_FALSE(ac.empty());
        EXPECT_EQ(ac[0], 0x02);
        for (const int s : slow)
            close(s);
    }
    DNL_SetMaxAssociations(32);
}

// More silent connections than the listener keeps pending: the oldest make room, and a peer
// that speaks is served.
TEST(NetPeers, SilentConnectionsBeyondThePendingLimitLockNobodyOut)
{
    // With 30 seconds the silent connections do not run out during the test, so room for echoscu
    // has to come from the pending limit and not from the time-out.
    const nettest::ScopedTimeOut timeOut(30);
    Engine engine;
    std::vector<int> silent;
    // The sockets stay open on this side until the echo is done. The number only has to be higher
    // than the listener's pending limit.
    for (int i = 0; i < 600; ++i)
    {
        silent.push_back(nettest::ConnectLoopback(engine.Port(), 2000));
        ASSERT_GE(silent.back(), 0);
    }
    // Gives the listener time to accept the connections before the echo arrives behind them.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto echo = testsupport::RunTool({LUMORA_TOOL_ECHOSCU, "-to", "5", "-ta", "5", "-aet", "PEER_AE", "-aec",
                                            "CORE_AE", "127.0.0.1", std::to_string(engine.Port())});
    EXPECT_EQ(echo.exitCode, 0) << echo.output << echo.errors;
    for (const int s : silent)
        close(s);
}

// Several storescu at once beside connections that never speak: every file is stored, the
// silent ones are closed after the time-out, and every association thread ends.
TEST(NetPeers, ConcurrentStoresBesideIdleConnectionsLoseNothing)
{
    // Short, so that the idle connections are closed while the test is running.
    const nettest::ScopedTimeOut timeOut(2);
    {
        Engine engine;
        constexpr int SENDERS = 4;
        constexpr int FILES = 5;
        std::vector<std::vector<std::string>> batches(SENDERS);
        // The last UID component is s * FILES + f + 1: sender 0 gets 1 to 5 and sender 3 gets 16
        // to 20. The UIDs have to be distinct, since the row count below expects one image for
        // each file.
        for (int s = 0; s < SENDERS; ++s)
            for (int f = 0; f < FILES; ++f)
                batches[s].push_back(
                    MakeFile(engine.Folder(), "1.2.826.0.1.3680043.2.1143.9." + std::to_string(s * FILES + f + 1)));
        std::vector<int> idle;
        for (int i = 0; i < 10; ++i)
            idle.push_back(nettest::ConnectLoopback(engine.Port(), 2000));
        // Each thread writes its own element, and they are read after the joins, so no lock is
        // needed. The -1 stays if a sender never got as far as storing its result.
        std::vector<int> exitCodes(SENDERS, -1);
        std::vector<std::thread> senders;
        for (int s = 0; s < SENDERS; ++s)
            senders.emplace_back(
                [&, s]()
                {
                    std::vector<std::string> args = {
                        LUMORA_TOOL_STORESCU,         "-aet", "LOADER", "-aec", "CORE_AE", "127.0.0.1",
                        std::to_string(engine.Port())};
                    args.insert(args.end(), batches[s].begin(), batches[s].end());
                    exitCodes[s] = testsupport::RunTool(args).exitCode;
                });
        for (std::thread& sender : senders)
            sender.join();
        for (int code : exitCodes)
            EXPECT_EQ(code, 0);
        // 4 senders x 5 files = 20 rows. Query returns the output as text, hence the line end in
        // the comparison.
        EXPECT_TRUE(Eventually([&engine] { return engine.Query("SELECT COUNT(*) FROM IMAGE;") == "20\n"; }));
        for (int s : idle)
        {
            ASSERT_GE(s, 0);
            unsigned char byte = 0;
            // recv gives 0 when the other side has closed the connection in order. If the engine
            // left it open, the socket's wait would run out and give -1.
            EXPECT_EQ(recv(s, &byte, 1, 0), 0); // closed by the provider, within the socket's wait
            close(s);
        }
        // Checked while the engine is still running, so the threads must end by themselves and not
        // because the library shuts down.
        EXPECT_TRUE(Eventually([] { return NetRunningThreadCount() == 0; }));
    }
}

TEST(NetPeers, EchoRequestAnswersWhetherTheNodeDoes)
{
    testsupport::TempFolder folder("netcore-echo");
    StoreSCP archive(folder);
    EXPECT_TRUE(DNL_RequestCEcho("ARCHIVE", "127.0.0.1", archive.Port(), false));
    // Nothing listens on a port that was just found free, so the request has to come back with
    // false.
    EXPECT_FALSE(DNL_RequestCEcho("ARCHIVE", "127.0.0.1", nettest::FreePort(), false));
}

TEST(NetPeers, StoreJobReadsItsFilesAndSendsThem)
{
    testsupport::TempFolder folder("netcore-store");
    StoreSCP archive(folder);
    // The raw pointer is handed over with DNL_AddNetJob, and the test neither deletes nor reads
    // the job after that.
    MCNetJob* job = new MCNetJob;
    job->m_nJobType = MCNetJob::JOB_CSTORE;
    job->m_strAETitle = "ARCHIVE";
    job->m_strHost = "127.0.0.1";
    job->m_nPort = archive.Port();
    for (const char* sop : {"1.2.3.4.5.6.1", "1.2.3.4.5.6.2"})
    {
        MCNetFile file;
        file.strFilePath = MakeFile(folder, sop).c_str();
        job->m_vFiles.push_back(file);
    }
    // The third path does not exist. The job must pass over it and still send the other two, which
    // is why two files are expected.
    MCNetFile missing;
    missing.strFilePath = folder.File("missing.dcm").c_str();
    job->m_vFiles.push_back(missing);
    DNL_AddNetJob(job);
    // Starts the queued job at once, so the test does not depend on a timer.
    DNL_NextNetJob();
    ASSERT_TRUE(Eventually([] { return NetRunningThreadCount() == 0; }));
    const std::vector<std::string> received = archive.Files();
    ASSERT_EQ(received.size(), 2u);
    // A directory lists its files in no fixed order, so the UIDs are gathered in one string and
    // searched there.
    std::string uids;
    for (const std::string& path : received)
        uids += SOPInstanceOf(path);
    EXPECT_NE(uids.find("1.2.3.4.5.6.1"), std::string::npos) << uids;
    EXPECT_NE(uids.find("1.2.3.4.5.6.2"), std::string::npos) << uids;
}

TEST(NetPeers, RoutingRuleForwardsWhatAPeerStored)
{
    Engine engine;
    // Declared after the engine because it writes into the engine's folder, and so it is destroyed
    // before that folder goes.
    StoreSCP archive(engine.Folder());
    // The rule names its destination by AE title alone. This list supplies the host and port for
    // it.
    DNL_SetServerList({Node("ARCHIVE", archive.Port())});
    _ROUTINGRULE rule;
    // Has to match the title storescu calls itself with below, or the rule would not apply to the
    // association.
    NetCopyField(rule.szSourceAETitle, "CT_1");
    NetCopyField(rule.szDestinationAETitle, "ARCHIVE");
    rule.nEnabled = 1;
    std::vector<_ROUTINGRULE> rules = {rule};
    DNL_SetRutingRules(rules);

    const std::string file = MakeFile(engine.Folder(), "1.2.3.4.5.6.9");
    const auto store = testsupport::RunTool(
        {LUMORA_TOOL_STORESCU, "-aet", "CT_1", "-aec", "CORE_AE", "127.0.0.1", std::to_string(engine.Port()), file});
    EXPECT_EQ(store.exitCode, 0) << store.errors;
    // The forwarding job is queued once the association has ended; the timer starts it.
    ASSERT_TRUE(Eventually(
        []
        {
            std::vector<MCNetJob> jobs;
            DNL_GetAllNetJobs(jobs);
            return jobs.size() == 1;
        }))
        << []
    {
        // Runs only when the wait has failed, and then adds the service, role and log of each
        // association to the message.
        std::string logs;
        for (const MCServiceData& record : MCServicePool::GetLiveServiceData())
            logs += std::string(record.GetService()) + " " + std::string(record.GetRole()) + "\n" +
                    std::string(record.GetLogMessage());
        return logs;
    }();
    DNL_NextNetJob();
    ASSERT_TRUE(Eventually([&archive] { return archive.Files().size() == 1; }));
    // The file can show up in the folder while storescp is still writing it, so the test waits for
    // the store job to end before it reads the UID.
    EXPECT_TRUE(Eventually(
        []
        {
            // The call fills all three counters, of which just the one for store jobs matters
            // here.
            int move = 0, stores = 0, get = 0;
            NetRunningJobCounts(move, stores, get);
            return stores == 0;
        }));
    EXPECT_NE(SOPInstanceOf(archive.Files()[0]).find("1.2.3.4.5.6.9"), std::string::npos);
}

TEST(NetPeers, MoveJobBringsTheStudyToOurListenerAndQueuesItsSeries)
{
    Engine engine;
    // The list of transferred series is shared by the whole process. Clearing it makes sure that
    // the batch below comes from this test's job.
    DNL_RemoveTransferredFiles();
    // In a C-MOVE the provider opens a second association to a destination it knows by title, so
    // it is told which port CORE_AE listens on.
    reqtest::QueryRetrieveProvider archive(engine.Folder().File("archive"), {{"CORE_AE", engine.Port()}});
    ASSERT_TRUE(archive.Started());
    // Repeats the echo until the provider answers, since it may have started without listening
    // yet.
    ASSERT_TRUE(Eventually([&archive] { return DNL_RequestCEcho("QRSCP", "127.0.0.1", archive.Port(), false); }));

    MCNetJob* job = new MCNetJob;
    job->m_nJobType = MCNetJob::JOB_CMOVE;
    job->m_strAETitle = "QRSCP";
    job->m_strHost = "127.0.0.1";
    job->m_nPort = archive.Port();
    // The identifier names the patient and one study of the provider's archive, so a single study
    // is moved.
    for (const MCNetField& key : {reqtest::Key(0x0010, 0x0010, "ROE^JANE"), reqtest::Key(0x0010, 0x0020, "PAT2"),
                                  reqtest::Key(0x0020, 0x000D, reqtest::ARCHIVE[3].study)})
    {
        MCNetField copy = key;
        job->m_Identifier.Add(copy);
    }
    job->m_vPresentationContexts.push_back({1, "1.2.840.10008.5.1.4.1.2.2.2", {"1.2.840.10008.1.2"}});
    DNL_AddNetJob(job);
    DNL_NextNetJob();

    MCTransferredBatch batch;
    // The files reach our listener on another association than the job's. The batch is polled
    // until the engine hands out the received series.
    ASSERT_TRUE(Eventually([&batch] { return DNL_GetNextTransferredSeries(batch); }));
    ASSERT_EQ(batch.size(), 1u);
    ASSERT_EQ(batch[0].size(), 1u);
    // Set because our own move job asked for the files, although they came in through the listener
    // as an ordinary store would.
    EXPECT_TRUE(batch[0][0].m_bFromCMove);
    EXPECT_STREQ(batch[0][0].m_strStudyInstanceUID, reqtest::ARCHIVE[3].study);
    EXPECT_TRUE(Eventually(
        []
        {
            int move = 0, stores = 0, get = 0;
            NetRunningJobCounts(move, stores, get);
            return move == 0;
        }));
    // Starts as false, so a missing record for the C-MOVE fails the test just as a bad result
    // does.
    bool succeeded = false;
    for (const MCServiceData& record : MCServicePool::GetLiveServiceData())
        if (record.GetService() == "C-MOVE" && record.GetRole() == "SCU" && record.GetAETitle() == "QRSCP")
            succeeded = record.GetServiceResult() == "Succeeded";
    EXPECT_TRUE(succeeded);
}

TEST(NetPeers, GetJobStoresTheStudyAndQueuesItsSeriesAsRetrieved)
{
    Engine engine;
    DNL_RemoveTransferredFiles();
    // No destinations are listed: a C-GET returns the files on the association that asked for
    // them, so the provider needs no way back to the engine.
    reqtest::QueryRetrieveProvider archive(engine.Folder().File("archive"), {});
    ASSERT_TRUE(archive.Started());
    ASSERT_TRUE(Eventually([&archive] { return DNL_RequestCEcho("QRSCP", "127.0.0.1", archive.Port(), false); }));

    MCNetJob* job = new MCNetJob;
    job->m_nJobType = MCNetJob::JOB_CGET;
    job->m_strAETitle = "QRSCP";
    job->m_strHost = "127.0.0.1";
    job->m_nPort = archive.Port();
    job->m_bTLS = true; // the job thread never asks for it
    MCNetField study = reqtest::Key(0x0020, 0x000D, reqtest::ARCHIVE[0].study);
    job->m_Identifier.Add(study);
    // The context names the storage class the files come back in, with two transfer syntaxes for
    // the provider to choose from.
    job->m_vPresentationContexts.push_back(
        {1, "1.2.840.10008.5.1.4.1.1.7", {"1.2.840.10008.1.2.1", "1.2.840.10008.1.2"}});
    DNL_AddNetJob(job);
    DNL_NextNetJob();

    MCTransferredBatch batch;
    ASSERT_TRUE(Eventually([&batch] { return DNL_GetNextTransferredSeries(batch); }));
    ASSERT_EQ(batch.size(), 1u);
    ASSERT_EQ(batch[0].size(), 2u); // the study's two series
    for (const MCTransferredSeries& series : batch[0])
        EXPECT_TRUE(series.m_bFromCMove);
    // The series can be handed out before the job's thread has ended, so the test waits for the
    // count of running get jobs to reach 0 before the engine is shut down.
    EXPECT_TRUE(Eventually(
        []
        {
            int move = 0, stores = 0, get = 0;
            NetRunningJobCounts(move, stores, get);
            return get == 0;
        }));
}
