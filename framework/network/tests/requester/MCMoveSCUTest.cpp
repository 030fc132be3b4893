/*
 * Runs C-MOVE requests through MCMoveSCU against two kinds of peer. The first tests let a DCMTK
 * archive send real files to a storage provider, once DCMTK's and once our own, and judge the move
 * by what arrives there as well as by its return value. The last test replaces the archive with a
 * scripted node, so that exact sequences of status and failed count can be answered. In each test
 * the peers must be listening before the move connects, and the move destination is our own AE
 * title at the moment of the request.
 */
#include "network/MCMoveSCU.h"

#include "../provider/ProviderTestSupport.h"
#include "RequesterTestSupport.h"
#include "core/tests/TestSupport.h"
#include "network/MCFindSCU.h"

#include <gtest/gtest.h>

#include <string>

using namespace reqtest;

namespace
{
MCPresentationContext MoveContext()
{
    return nettest::Context(1, "1.2.840.10008.5.1.4.1.2.2.2", {"1.2.840.10008.1.2.1", "1.2.840.10008.1.2"});
}

// Restores our own AE title when a test changed it.
struct OwnAETitle
{
    // The old title is copied into saved before the body sets the new one; the other way round the
    // destructor would put back the changed title.
    explicit OwnAETitle(const char* title) : saved(DNL_GetAETitle()) { DNL_SetAETitle(title); }
    ~OwnAETitle() { DNL_SetAETitle(saved); }
    CStringA saved;
};
} // namespace

TEST(MCMoveSCU, MovesFromDcmtkQueryRetrieveProviderToTheDestination)
{
    testsupport::TempFolder folder;
    // The destination is the move destination we name, our own AE title.
    StoreProvider destination(folder.File("destination"));
    // The archive finds a destination by title in this table, so a move reaches the storage
    // provider only while our own title is LUMORA.
    QueryRetrieveProvider archive(folder.File("archive"), {{"LUMORA", destination.Port()}});
    ASSERT_TRUE(archive.Started());
    ASSERT_TRUE(EchoWithin(archive.Port(), "QRSCP"));
    ASSERT_TRUE(EchoWithin(destination.Port(), "LUMORA"));

    struct Case
    {
        const char* name;
        const char* ownTitle;
        std::vector<MCNetField> keys;
        bool result;
        // The count is cumulative, because the cases share one destination folder: the series
        // brings 1 file, the study 3 more, which makes 4, and the refused move must leave it at 4.
        // Reordering the cases changes these numbers.
        size_t files; // in the destination after the move
        const char* log;
    };
    const Case cases[] = {
        {"series",
         "LUMORA",
         {Key(0x0020, 0x000D, "1.2.826.0.1.3680043.9999.2"), Key(0x0020, 0x000E, "1.2.826.0.1.3680043.9999.2.1")},
         true,
         1,
         "    - C-MOVE-RQ was sent\r\n"},
        {"study", "LUMORA", {Key(0x0020, 0x000D, "1.2.826.0.1.3680043.9999.1")}, true, 4, "completed file(s)\r\n"},
        {"unknown destination",
         "NOWHERE",
         {Key(0x0020, 0x000D, "1.2.826.0.1.3680043.9999.1")},
         false,
         4,
         "    - C-MOVE-RSP was received from AE Title \"QRSCP\"\r\n"},
    };
    for (const Case& c : cases)
    {
        // Lives for one pass of the loop, so the title NOWHERE of the last case is gone again
        // before the job form below runs.
        const OwnAETitle title(c.ownTitle);
        MCNetFieldArray identifier;
        for (MCNetField key : c.keys)
            identifier.Add(key);
        MCMoveSCU move("QRSCP", false);
        ASSERT_TRUE(move.Connect("127.0.0.1", archive.Port()));
        EXPECT_EQ(move.RequestCMove({MoveContext()}, identifier), c.result) << c.name;
        EXPECT_EQ(move.GetServiceResult(), CStringA(c.result ? "Succeeded" : "Failed")) << c.name;
        EXPECT_EQ(move.GetService(), CStringA("C-MOVE"));
        EXPECT_TRUE(Contains(move.GetLogMessage(), c.log)) << c.name << "\n" << move.GetLogMessage();
        EXPECT_EQ(FilesIn(destination.Folder()).size(), c.files) << c.name;
        if (c.result)
        {
            EXPECT_EQ(move.m_nFailed, 0u);
        }
    }
    // The job form, moving the first study again.
    MCNetJob job;
    job.m_strAETitle = "QRSCP";
    job.m_strHost = "127.0.0.1";
    job.m_nPort = archive.Port();
    job.m_nJobType = MCNetJob::JOB_CMOVE;
    job.m_vPresentationContexts = {MoveContext()};
    MCNetField study = Key(0x0020, 0x000D, "1.2.826.0.1.3680043.9999.1");
    job.m_Identifier.Add(study);
    EXPECT_TRUE(MCMoveSCU::RequestCMove(job));
}

TEST(MCMoveSCU, RetrievesIntoOurOwnProviderWhichItIsLinkedTo)
{
    testsupport::TempFolder folder;
    const provtest::Storage storage;
    provtest::Provider provider;
    QueryRetrieveProvider archive(folder.File("archive"), {{"LUMORA", provider.PortNumber()}});
    ASSERT_TRUE(archive.Started());
    ASSERT_TRUE(EchoWithin(archive.Port(), "QRSCP"));

    MCNetFieldArray identifier;
    MCNetField study = Key(0x0020, 0x000D, "1.2.826.0.1.3680043.9999.2");
    identifier.Add(study);
    MCMoveSCU move("QRSCP", false);
    ASSERT_TRUE(move.Connect("127.0.0.1", archive.Port()));
    EXPECT_TRUE(move.RequestCMove({MoveContext()}, identifier)) << move.GetLogMessage();
    EXPECT_EQ(move.GetServiceResult(), CStringA("Succeeded"));
    // Finish comes before the counts are looked at, since the files arrive over an association of
    // the archive's own, apart from the one that move holds.
    const provtest::Outcome& outcome = provider.Finish();
    EXPECT_EQ(outcome.storedFiles, 1u);
    EXPECT_EQ(outcome.failedFiles, 0u);
    EXPECT_TRUE(outcome.updated);
    EXPECT_TRUE(Contains(CStringA(outcome.log.c_str()), archive.Instances()[3].c_str()));
}

TEST(MCMoveSCU, ResponsesOfAScriptedNodeDecideTheResult)
{
    // The node answers the request with the given responses, (status, failed count), sent in
    // one piece, then answers a release.
    const auto node = [](std::vector<std::pair<unsigned short, unsigned short>> responses)
    {
        return [responses](int s)
        {
            const Bytes rq = nettest::ReadPDU(s);
            nettest::ReadPDU(s); // the identifier
            Bytes out;
            MCNetFieldArray request;
            // The command set starts at byte 12: 6 bytes of PDU header, 4 of PDV length, then the
            // context ID and the control header. The responses are built from this request.
            request.FillFromBuffer(0, rq.data() + 12, static_cast<unsigned long>(rq.size() - 12));
            unsigned short completed = 0;
            for (const auto& [status, failed] : responses)
            {
                MCNetFieldArray response = netmessage::ResponseCommand(request, 0x8021, 0x0101, status);
                // Each response reports one more completed sub-operation, counting from 1,
                // whatever its status. Both counters have to be in place before SetGroupLength,
                // which measures the finished command.
                netmessage::SetUS(response, 0x1021, ++completed);
                netmessage::SetUS(response, 0x1022, failed);
                netmessage::SetGroupLength(response);
                netmessage::AppendMessage(out, response, 0, 1, netmessage::CONTROL_COMMAND, 0);
            }
            nettest::SendAll(s, out.data(), out.size());
            AnswerRelease(s);
        };
    };
    struct Case
    {
        const char* name;
        std::vector<std::pair<unsigned short, unsigned short>> responses;
        bool result;
        bool released;
        const char* log;
    };
    // The log text shows which response was counted: with three responses the second one, still
    // pending, reports 2 completed. A final status of 0 is not enough for success, as 2 failed
    // sub-operations turn it into a failure. The warning ends the move like a success does, with a
    // release, while the failure status ends it without one.
    const Case cases[] = {
        {"pending then final", {{0xFF00, 0}, {0xFF00, 0}, {0x0000, 0}}, true, true, "#  2 completed file(s)\r\n"},
        {"failed sub-operations",
         {{0x0000, 2}},
         false,
         true,
         "### Files were NOT received\r\n    - Failed operations: 2\r\n"},
        {"warning is final", {{0xB000, 1}}, false, true, "### Files were NOT received\r\n"},
        {"failure status", {{0xFF00, 0}, {0xC000, 0}}, false, false, "#  1 completed file(s)\r\n"},
    };
    for (const Case& c : cases)
    {
        ScriptedPeer peer(node(c.responses));
        MCMoveSCU move("PEER", false);
        ASSERT_TRUE(move.Connect("127.0.0.1", peer.Port()));
        EXPECT_EQ(move.RequestCMove({MoveContext()}, MCNetFieldArray()), c.result) << c.name;
        // Comes down to "Succeeded" when the case expects true and "Failed" when it expects false.
        EXPECT_EQ(move.GetServiceResult(),
                  CStringA("Failed") == CStringA(c.result ? "" : "Failed") ? CStringA("Failed") : CStringA("Succeeded"))
            << c.name;
        EXPECT_EQ(Contains(move.GetLogMessage(), "A-RELEASE-AC was received"), c.released) << c.name;
        EXPECT_TRUE(Contains(move.GetLogMessage(), c.log)) << c.name << "\n" << move.GetLogMessage();
        // After the failure status no release has been exchanged, so the connection is closed
        // here, while the peer, declared before the move, still exists.
        move.Close();
    }
}
