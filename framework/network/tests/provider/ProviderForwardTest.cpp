#include "network/MCServiceCP.h"
#include "network/MCStoreSCU.h"
#include "network/MCServicePool.h"
#include "network/NetJobQueue.h"
#include "network/NetNodes.h"

#include "network/tests/provider/ProviderTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

using provtest::Provider;
using provtest::Storage;

namespace
{
_SERVERLIST Node(const char* aeTitle, unsigned short port)
{
    _SERVERLIST node;
    std::strncpy(node.szAETitle, aeTitle, sizeof node.szAETitle - 1);
    std::strncpy(node.szHost, "127.0.0.1", sizeof node.szHost - 1);
    node.nPort = port;
    return node;
}

size_t FilesIn(const std::string& folder)
{
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        count += entry.is_regular_file() ? 1 : 0;
    return count;
}

// Received files go on to the forwarder as one C-STORE job, but never back to their sender.
TEST(MCServiceCPForward, ReceivedFilesAreQueuedForTheForwarderAndReachIt)
{
    Storage storage;
    testsupport::TempFolder received;
    const unsigned short port = nettest::FreePort();
    nettest::BackgroundTool storescp(
        {LUMORA_TOOL_STORESCP, "-aet", "FORWARD", "-od", received.Path(), std::to_string(port)});
    ASSERT_TRUE(storescp.Started());
    const int probe = nettest::ConnectLoopback(port);
    ASSERT_GE(probe, 0);
    close(probe);
    DNL_SetForwarderHost("FORWARD", "127.0.0.1", port, false);
    DNL_SetAETitle("VISTREL");

    provtest::Identity second;
    second.sop += ".2";
    const std::vector<std::string> files = {provtest::MakeFile(storage.Folder(), provtest::Identity(), "a"),
                                            provtest::MakeFile(storage.Folder(), second, "b")};
    bool toSender = true;
    bool toForwarder = false;
    Provider provider(
        [&](MCServiceCP& association)
        {
            toSender = association.ForwardFiles("SENDER", "SENDER", "127.0.0.1", port, false);
            toForwarder = association.ForwardFiles(association.GetPeerAETitle());
        });
    const auto store = testsupport::RunTool(
        {LUMORA_TOOL_STORESCU, "-aet", "SENDER", "-aec", "VISTREL", "127.0.0.1", provider.Port(), files[0], files[1]});
    provider.Finish();
    DNL_SetForwarderHost("", "", 0, false);
    ASSERT_EQ(store.exitCode, 0) << store.errors;
    EXPECT_FALSE(toSender);
    ASSERT_TRUE(toForwarder);

    std::vector<MCNetJob> jobs;
    DNL_GetAllNetJobs(jobs);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].m_nJobType, static_cast<unsigned int>(MCNetJob::JOB_CSTORE));
    EXPECT_EQ(jobs[0].m_vFiles.size(), 2u);
    ASSERT_EQ(jobs[0].m_vPresentationContexts.size(), 1u);
    EXPECT_EQ(jobs[0].m_vPresentationContexts[0].nID, 1);
    EXPECT_STREQ(jobs[0].m_vPresentationContexts[0].strAbstractSyntax, "1.2.840.10008.5.1.4.1.1.2");

    // The job sends like any other; DCMTK's store provider receives both files. The copy
    // reads its files from their paths; the queued job, deleted unsent, frees its own objects.
    for (MCNetFile& file : jobs[0].m_vFiles)
        file.pDicomFile = nullptr;
    EXPECT_TRUE(MCStoreSCU::RequestCStore(jobs[0], false));
    DNL_DeleteAllNetJobs();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (FilesIn(received.Path()) < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(FilesIn(received.Path()), 2u);
}

// A C-MOVE is answered only for a requester in the node list; the Move Destination is not
// consulted.
TEST(MCServiceCPForward, MoveFromAnUnknownNodeIsRefusedWithC000)
{
    Storage storage;
    DNL_SetServerList({Node("OTHER", 104)});
    {
        Provider provider;
        const auto store =
            testsupport::RunTool({LUMORA_TOOL_STORESCU, "-aet", "SENDER", "-aec", "VISTREL", "127.0.0.1",
                                  provider.Port(), provtest::MakeFile(storage.Folder(), provtest::Identity(), "a")});
        ASSERT_EQ(store.exitCode, 0);
    }
    Provider provider;
    const auto move =
        testsupport::RunTool({LUMORA_TOOL_MOVESCU, "-v", "-S", "-aet", "MOVER", "-aec", "VISTREL", "-aem", "OTHER",
                              "-k", "QueryRetrieveLevel=STUDY", "-k", "StudyInstanceUID=" + provtest::Identity().study,
                              "127.0.0.1", provider.Port()});
    const auto& outcome = provider.Finish();
    DNL_SetServerList({});
    EXPECT_NE((move.output + move.errors).find("Failed: UnableToProcess"), std::string::npos)
        << move.output << move.errors;
    EXPECT_NE(outcome.log.find("    - Connection error with MOVER, unknown destination"), std::string::npos);
    EXPECT_NE(outcome.log.find("    - C-MOVE-RSP was sent"), std::string::npos);
    EXPECT_EQ(outcome.result, "Succeeded");
}

} // namespace

namespace
{
// A C-MOVE sends the study to the node registered under the requester's own AE title, over a
// second association, with the progress relayed on the first; movescu receives the files.
TEST(MCServiceCPForward, MoveSendsTheStudyToTheRequestersNode)
{
    Storage storage;
    DNL_SetAETitle("VISTREL");
    provtest::Identity second;
    second.sop += ".2";
    {
        Provider provider;
        const auto store =
            testsupport::RunTool({LUMORA_TOOL_STORESCU, "-aet", "SENDER", "-aec", "VISTREL", "127.0.0.1",
                                  provider.Port(), provtest::MakeFile(storage.Folder(), provtest::Identity(), "a"),
                                  provtest::MakeFile(storage.Folder(), second, "b")});
        ASSERT_EQ(store.exitCode, 0);
    }
    const unsigned short port = nettest::FreePort();
    DNL_SetServerList({Node("MOVER", port)});
    testsupport::TempFolder received;
    Provider provider;
    // The Move Destination names another node; the files still go to MOVER's address.
    const auto move =
        testsupport::RunTool({LUMORA_TOOL_MOVESCU, "-S", "-aet", "MOVER", "-aec", "VISTREL", "-aem", "ELSEWHERE",
                              "--port", std::to_string(port), "-od", received.Path(), "-k", "QueryRetrieveLevel=STUDY",
                              "-k", "StudyInstanceUID=" + provtest::Identity().study, "127.0.0.1", provider.Port()});
    const auto& outcome = provider.Finish();
    DNL_SetServerList({});
    EXPECT_EQ(move.exitCode, 0) << move.output << move.errors;
    EXPECT_EQ(FilesIn(received.Path()), 2u) << move.output << move.errors << outcome.log;
    EXPECT_EQ(outcome.totalFiles, 2u);
    EXPECT_EQ(outcome.result, "Succeeded") << outcome.log;
}
} // namespace
