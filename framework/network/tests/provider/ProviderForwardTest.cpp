#include "network/MCServiceCP.h"
#include "network/MCStoreSCU.h"
#include "network/MCServicePool.h"
#include "network/NetJobQueue.h"
#include "network/NetNodes.h"

#include "network/tests/provider/ProviderTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

using provtest::Node;
using provtest::Provider;
using provtest::Storage;

namespace
{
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

// A C-MOVE whose Move Destination is not in the node list is refused with A801H before any
// file is sent; the requester's own entry does not stand in for it.
TEST(MCServiceCPForward, MoveToAnUnknownDestinationIsRefusedWithA801)
{
    Storage storage;
    DNL_SetServerList({Node("OTHER", 104), Node("MOVER", 105)});
    {
        Provider provider;
        const auto store =
            testsupport::RunTool({LUMORA_TOOL_STORESCU, "-aet", "SENDER", "-aec", "VISTREL", "127.0.0.1",
                                  provider.Port(), provtest::MakeFile(storage.Folder(), provtest::Identity(), "a")});
        ASSERT_EQ(store.exitCode, 0);
    }
    Provider provider;
    const auto move =
        testsupport::RunTool({LUMORA_TOOL_MOVESCU, "-v", "-S", "-aet", "MOVER", "-aec", "VISTREL", "-aem", "NOBODY",
                              "-k", "QueryRetrieveLevel=STUDY", "-k", "StudyInstanceUID=" + provtest::Identity().study,
                              "127.0.0.1", provider.Port()});
    const auto& outcome = provider.Finish();
    DNL_SetServerList({});
    EXPECT_NE((move.output + move.errors).find("Refused: MoveDestinationUnknown"), std::string::npos)
        << move.output << move.errors;
    EXPECT_NE(outcome.log.find("    - Move destination \"NOBODY\" is unknown"), std::string::npos) << outcome.log;
    EXPECT_EQ(outcome.log.find("C-STORE-RQ"), std::string::npos);
    EXPECT_EQ(outcome.totalFiles, 0u);
}

} // namespace

namespace
{
// Our node, called VISTREL, holds two files of one study (the second's SOP Instance UID ends
// in ".2", and its identity comes back), stored through a provider of their own.
provtest::Identity StoreTwoFiles(Storage& storage)
{
    DNL_SetAETitle("VISTREL");
    provtest::Identity second;
    second.sop += ".2";
    Provider provider;
    const auto store =
        testsupport::RunTool({LUMORA_TOOL_STORESCU, "-aet", "SENDER", "-aec", "VISTREL", "127.0.0.1", provider.Port(),
                              provtest::MakeFile(storage.Folder(), provtest::Identity(), "a"),
                              provtest::MakeFile(storage.Folder(), second, "b")});
    EXPECT_EQ(store.exitCode, 0) << store.errors;
    return second;
}

// movescu, as MOVER, moves the study to THIRD (verbosity: "-v" or "-d").
testsupport::ToolResult MoveStudyToThird(Provider& provider, const char* verbosity)
{
    return testsupport::RunTool({LUMORA_TOOL_MOVESCU, verbosity, "-S", "-aet", "MOVER", "-aec", "VISTREL", "-aem",
                                 "THIRD", "-k", "QueryRetrieveLevel=STUDY", "-k",
                                 "StudyInstanceUID=" + provtest::Identity().study, "127.0.0.1", provider.Port()});
}

// A C-MOVE sends the study to the node its Move Destination names, over a second
// association, with the progress relayed on the first; that node's storescp receives them.
TEST(MCServiceCPForward, MoveSendsTheStudyToTheDestinationNode)
{
    Storage storage;
    StoreTwoFiles(storage);
    testsupport::TempFolder received;
    nettest::StoreSCP third(LUMORA_TOOL_STORESCP, received.Path(), "THIRD");
    ASSERT_TRUE(third.Ready());
    // The requester's own entry points nowhere; only the destination's is used.
    DNL_SetServerList({Node("MOVER", nettest::FreePort()), Node("THIRD", third.Port())});
    Provider provider;
    const auto move = MoveStudyToThird(provider, "-v");
    const auto& outcome = provider.Finish();
    DNL_SetServerList({});
    EXPECT_EQ(move.exitCode, 0) << move.output << move.errors;
    size_t stored = 0;
    for (const auto& entry : std::filesystem::directory_iterator(received.Path()))
        stored += entry.path().filename().string().rfind("CT.", 0) == 0 ? 1 : 0;
    EXPECT_EQ(stored, 2u) << move.output << move.errors << outcome.log;
    EXPECT_EQ(outcome.totalFiles, 2u);
    EXPECT_EQ(outcome.result, "Succeeded") << outcome.log;
}
} // namespace

namespace
{
// What DCMTK's movescu makes of a move whose destination refuses the files: the final
// response says so in its status and counts and names the instances that did not arrive, and
// the association ends with a release.
TEST(MCServiceCPForward, MovescuReadsTheFailedCountsAndInstances)
{
    Storage storage;
    const provtest::Identity second = StoreTwoFiles(storage);
    testsupport::TempFolder received;
    // The destination's folder goes away once it runs: it refuses every file it cannot write.
    const std::string folder = received.File("in");
    std::filesystem::create_directory(folder);
    nettest::StoreSCP third(LUMORA_TOOL_STORESCP, folder, "THIRD");
    ASSERT_TRUE(third.Ready());
    std::filesystem::remove_all(folder);
    DNL_SetServerList({Node("MOVER", nettest::FreePort()), Node("THIRD", third.Port())});
    Provider provider;
    const auto move = MoveStudyToThird(provider, "-d");
    const auto& outcome = provider.Finish();
    DNL_SetServerList({});
    const std::string said = move.output + move.errors;
    EXPECT_NE(said.find("Failed Suboperations          : 2"), std::string::npos) << said;
    EXPECT_NE(said.find("0xb000: Warning"), std::string::npos) << said;
    EXPECT_NE(said.find("(0008,0058) UI [" + provtest::Identity().sop + "\\" + second.sop + "]"), std::string::npos)
        << said;
    EXPECT_NE(said.find("Releasing Association"), std::string::npos) << said;
    EXPECT_EQ(outcome.totalFiles, 2u);
    EXPECT_EQ(outcome.result, "Failed") << outcome.log;
}
} // namespace
