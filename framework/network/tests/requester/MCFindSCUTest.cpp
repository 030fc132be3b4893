#include "network/MCFindSCU.h"

#include "RequesterTestSupport.h"
#include "core/tests/TestSupport.h"
#include "network/MCEchoSCU.h"
#include "network/MCNetCFindSCU.h"

#include <gtest/gtest.h>
#if !defined(__SANITIZE_ADDRESS__)
#include <malloc.h>
#endif

#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <thread>

using namespace reqtest;

#if defined(__SANITIZE_ADDRESS__)
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace
{
const char* const STUDY_1 = "1.2.826.0.1.3680043.9999.1";

std::set<std::string> Values(const std::vector<MCNetFieldArray>& results, unsigned short group, unsigned short element)
{
    std::set<std::string> values;
    for (const MCNetFieldArray& result : results)
        values.insert(ValueOf(result, group, element));
    return values;
}

// The bytes the process's heap hands out at this moment.
size_t HeapInUse()
{
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}
} // namespace

// What a query keeps of its answers is the matches' elements, a few dozen bytes beyond their
// values each, and its log lists the first responses and counts the others: neither the bytes
// held per element nor the log grows with the matches before them. Every match keeps its values.
TEST(MCFindSCU, WhatAQueryHoldsPerMatchAndItsLogStayBounded)
{
    constexpr size_t kElements = 3; // of each of the peer's matches
    struct Run
    {
        size_t matches = 0, held = 0, log = 0;
    };
    std::vector<Run> runs;
    for (const int matches : {300, 3000})
    {
        std::vector<MCNetFieldArray> results;
        Run run;
        run.matches = static_cast<size_t>(matches);
        const size_t before = HeapInUse();
        {
            ScriptedPeer peer(nettest::FindAnswers(matches, 0x0000));
            MCFindSCU find("PEER", false);
            ASSERT_TRUE(find.Connect("127.0.0.1", peer.Port()));
            ASSERT_TRUE(find.RequestCFind({}, "STUDY", MCFindSCU::FindContexts(), results));
            run.log = static_cast<size_t>(find.GetLogMessage().GetLength());
            find.Close();
        }
        run.held = HeapInUse() - before;
        ASSERT_EQ(results.size(), run.matches);
        std::set<std::string> expected;
        for (int k = 0; k < matches; ++k)
            expected.insert("ID" + std::to_string(k));
        EXPECT_EQ(Values(results, 0x0010, 0x0020), expected);
        for (const MCNetFieldArray& result : results)
            EXPECT_EQ(result.GetFieldCount(), kElements);
        runs.push_back(run);
    }
    // What the further matches hold (the first query also makes what a process makes once):
    // an element's own record, its value (up to 40 bytes here) and its place in the lists.
    const size_t further =
        (runs[1].held - std::min(runs[1].held, runs[0].held)) / ((runs[1].matches - runs[0].matches) * kElements);
    EXPECT_LE(further, 200u) << runs[0].held << " then " << runs[1].held;
    for (const Run& run : runs)
        EXPECT_LE(run.log, MCFindSCU::MAX_LISTED_RESPONSES_BYTES + 16384) << run.matches;
    // Ten times the matches: about the same log (the count's digits, and where the listing's
    // cut falls, vary by a response or two), where listing every response would add over 200 KB.
    EXPECT_LE(runs[1].log, runs[0].log + 512) << runs[0].log << " then " << runs[1].log;
}

TEST(MCFindSCU, AnswersOfDcmtkQueryRetrieveProviderAtStudyAndSeriesLevel)
{
    testsupport::TempFolder folder;
    QueryRetrieveProvider archive(folder.Path(), {});
    ASSERT_TRUE(archive.Started());
    ASSERT_TRUE(EchoWithin(archive.Port(), "QRSCP"));

    struct Case
    {
        const char* level;
        std::vector<MCNetField> keys;
        unsigned short group, element; // the key whose answers are compared
        std::set<std::string> expected;
    };
    const Case cases[] = {
        {"STUDY", {}, 0x0020, 0x000D, {STUDY_1, "1.2.826.0.1.3680043.9999.2"}},
        {"STUDY", {Key(0x0010, 0x0010, "DOE*")}, 0x0010, 0x0020, {"PAT1"}},
        {"SERIES",
         {Key(0x0020, 0x000D, STUDY_1)},
         0x0020,
         0x000E,
         {"1.2.826.0.1.3680043.9999.1.1", "1.2.826.0.1.3680043.9999.1.2"}},
        {"STUDY", {Key(0x0010, 0x0020, "NOBODY")}, 0x0010, 0x0020, {}},
    };
    for (const Case& c : cases)
    {
        MCNetFieldArray identifier;
        for (MCNetField key : c.keys)
            identifier.Add(key);
        std::vector<MCNetFieldArray> results;
        MCFindSCU find("QRSCP", false);
        ASSERT_TRUE(find.Connect("127.0.0.1", archive.Port()));
        EXPECT_TRUE(find.RequestCFind(identifier, c.level, MCFindSCU::FindContexts(), results)) << c.level;
        EXPECT_EQ(find.GetServiceResult(), CStringA("Succeeded"));
        EXPECT_EQ(Values(results, c.group, c.element), c.expected) << c.level;
        EXPECT_EQ(results.size(), c.expected.size()) << c.level;
        for (const MCNetFieldArray& result : results)
            EXPECT_EQ(ValueOf(result, 0x0008, 0x0052), c.level);
        EXPECT_TRUE(Contains(find.GetLogMessage(), "    - C-FIND-RSP was received from AE Title \"QRSCP\"\r\n"));
    }

    // The blocking form and the thread form answer alike.
    MCNetFieldArray identifier;
    MCNetField patient = Key(0x0010, 0x0020, "PAT2");
    identifier.Add(patient);
    std::vector<MCNetFieldArray> blocking;
    EXPECT_TRUE(MCFindSCU::RequestCFind("QRSCP", "127.0.0.1", archive.Port(), false, "STUDY", identifier, blocking));
    bool cancel = false;
    std::vector<MCNetFieldArray> threaded;
    EXPECT_TRUE(MCFindSCU::RequestCFindCancel(&cancel, "QRSCP", "127.0.0.1", archive.Port(), false, "STUDY", identifier,
                                              threaded));
    EXPECT_EQ(Values(blocking, 0x0020, 0x000D), std::set<std::string>{"1.2.826.0.1.3680043.9999.2"});
    EXPECT_EQ(Values(threaded, 0x0020, 0x000D), Values(blocking, 0x0020, 0x000D));
}

TEST(MCFindSCU, CancelEndsAWaitingQuery)
{
    // A node that accepts and then never answers; the cancel flag is set from the start.
    ScriptedPeer peer([](int s) { nettest::ReadPDU(s), nettest::ReadPDU(s); });
    bool cancel = true;
    std::vector<MCNetFieldArray> results;
    EXPECT_FALSE(MCFindSCU::RequestCFindCancel(&cancel, "PEER", "127.0.0.1", peer.Port(), false, "STUDY", {}, results));
    EXPECT_TRUE(results.empty());
}

// A node that takes 5 s to answer is waited for when the service time-out allows it.
TEST(MCFindSCU, WaitsAsLongAsTheServiceTimeOut)
{
    const nettest::ScopedTimeOut timeOut(10);
    ScriptedPeer peer(
        [](int s)
        {
            Bytes command = nettest::ReadPDU(s);
            if (command.size() < 12)
                return;
            // The command's own PDV; the identifier may follow in the same PDU or the next.
            const size_t pdv = (size_t{command[6]} << 24) | (size_t{command[7]} << 16) | (command[8] << 8) | command[9];
            if (10 + pdv >= command.size())
                nettest::ReadPDU(s);
            command.resize(std::min(command.size(), 10 + pdv));
            std::this_thread::sleep_for(std::chrono::seconds(5));
            const Bytes rsp = ResponsePDU(command, 0x8020, 0x0000);
            nettest::SendAll(s, rsp.data(), rsp.size());
            AnswerRelease(s);
        });
    bool cancel = false;
    std::vector<MCNetFieldArray> results;
    const bool answered =
        MCFindSCU::RequestCFindCancel(&cancel, "PEER", "127.0.0.1", peer.Port(), false, "STUDY", {}, results);
    EXPECT_TRUE(answered);
}

// A final C000H, A700H or A900H is a failure whatever came before it: the query answers false
// with the matches that did come and the status, on the caller's thread and on its own.
TEST(MCFindSCU, FinalFailureStatusFailsTheQueryAndKeepsThePartialMatches)
{
    for (unsigned short status : {0xC000, 0xA700, 0xA900})
        for (int matches : {0, 2})
        {
            const std::string label = std::to_string(status) + "/" + std::to_string(matches);
            {
                ScriptedPeer peer(nettest::FindAnswers(matches, status));
                std::vector<MCNetFieldArray> results;
                int finalStatus = -1;
                EXPECT_FALSE(MCFindSCU::RequestCFind("PEER", "127.0.0.1", peer.Port(), false, "STUDY", {}, results,
                                                     &finalStatus))
                    << label;
                EXPECT_EQ(finalStatus, status) << label;
                EXPECT_EQ(results.size(), static_cast<size_t>(matches)) << label;
            }
            ScriptedPeer peer(nettest::FindAnswers(matches, status));
            std::vector<MCNetFieldArray> results;
            MCFindSCU::CFINDARG block;
            block.strAETitle = "PEER";
            block.strHost = "127.0.0.1";
            block.nPort = peer.Port();
            block.strLevel = "STUDY";
            block.pResults = &results;
            CFindThread(&block);
            EXPECT_FALSE(block.bResult) << label;
            EXPECT_EQ(block.nFinalStatus, status) << label;
            EXPECT_EQ(results.size(), static_cast<size_t>(matches)) << label;
        }
    // A success stays one.
    ScriptedPeer peer(nettest::FindAnswers(2, 0x0000));
    std::vector<MCNetFieldArray> results;
    int finalStatus = -1;
    EXPECT_TRUE(MCFindSCU::RequestCFind("PEER", "127.0.0.1", peer.Port(), false, "STUDY", {}, results, &finalStatus));
    EXPECT_EQ(finalStatus, 0);
    EXPECT_EQ(results.size(), 2u);
}

TEST(MCNetCFindSCU, IdentifierMergesTheCallersKeysIntoTheLevel)
{
    MCNetFieldArray identifier;
    for (MCNetField key : {Key(0x0010, 0x0010, "DOE*"), Key(0x0008, 0x0061, "CT"), Key(0x0008, 0x0052, "IMAGE"),
                           Key(0x0010, 0x1000, "OTHER")})
        identifier.Add(key);
    struct Case
    {
        const char* level;
        unsigned long count;
    };
    for (const Case& c : {Case{"STUDY", 16}, Case{"PATIENT", 8}, Case{"SERIES", 18}, Case{"IMAGE", 8}, Case{"X", 0}})
    {
        MCNetCFindSCU builder(0);
        MCNetFieldArray data;
        std::unique_ptr<MCNetData> encoded(builder.CreateCFindRQData(identifier, 1, c.level, data));
        EXPECT_EQ(data.GetFieldCount(), c.count) << c.level;
        if (c.count == 0)
            continue;
        EXPECT_EQ(ValueOf(data, 0x0008, 0x0052), c.level);
        EXPECT_EQ(ValueOf(data, 0x0010, 0x0010), c.level == std::string("IMAGE") ? "" : "DOE*");
        // Keys outside the level's template are dropped, except at PATIENT level.
        EXPECT_EQ(ValueOf(data, 0x0010, 0x1000), c.level == std::string("PATIENT") ? "OTHER" : "");
        EXPECT_EQ(ValueOf(data, 0x0008, 0x0061),
                  c.level == std::string("STUDY") || c.level == std::string("PATIENT") ? "CT" : "");
    }
}

TEST(MCNetCFindSCU, ResponseStreamIsCompleteOnlyWithTheFinalResponse)
{
    // Three pending responses, each followed by its identifier, then the final one.
    MCNetFieldArray request;
    request = netmessage::RequestCommand("1.2.840.10008.5.1.4.1.2.2.1", 0x0020, 7, nullptr, 0, 0x0102);
    Bytes stream;
    std::vector<size_t> identifierEnds;
    for (int i = 0; i < 3; ++i)
    {
        MCNetFieldArray pending = netmessage::ResponseCommand(request, 0x8020, 0x0102, 0xFF00);
        netmessage::SetGroupLength(pending);
        netmessage::AppendMessage(stream, pending, 0, 1, netmessage::CONTROL_COMMAND, 0);
        MCNetFieldArray match;
        MCNetField id = Key(0x0010, 0x0020, ("ID" + std::to_string(i)).c_str());
        match.Add(id);
        netmessage::AppendMessage(stream, match, 0, 1, netmessage::CONTROL_DATA_SET, 0);
        identifierEnds.push_back(stream.size());
    }
    MCNetFieldArray final = netmessage::ResponseCommand(request, 0x8020, 0x0101, 0x0000);
    netmessage::SetGroupLength(final);
    netmessage::AppendMessage(stream, final, 0, 1, netmessage::CONTROL_COMMAND, 0);

    MCNetCFindSCU parser(0);
    std::atomic<bool> stop{false};
    std::vector<MCNetFieldArray> commands;
    std::vector<MCNetFieldArray> identifiers;
    unsigned short status = 0xFFFF;
    EXPECT_TRUE(parser.GetCFindRQResponse(stream.data(), static_cast<unsigned long>(stream.size()), stop, 0, commands,
                                          identifiers, status));
    EXPECT_EQ(commands.size(), 4u);
    ASSERT_EQ(identifiers.size(), 3u);
    EXPECT_EQ(ValueOf(identifiers[2], 0x0010, 0x0020), "ID2");
    EXPECT_EQ(status, 0x0000);

    // Cut inside the second identifier, or after a pending response: more is expected.
    for (size_t cut : {identifierEnds[1] - 3, identifierEnds[2]})
    {
        EXPECT_FALSE(parser.GetCFindRQResponse(stream.data(), static_cast<unsigned long>(cut), stop, 0, commands,
                                               identifiers, status));
        EXPECT_TRUE(parser.IsPartialData());
    }
    // A stream that is not P-DATA-TF is refused outright.
    Bytes other = RELEASE_RP;
    other.resize(20);
    EXPECT_FALSE(parser.GetCFindRQResponse(other.data(), static_cast<unsigned long>(other.size()), stop, 0, commands,
                                           identifiers, status));
    EXPECT_FALSE(parser.IsPartialData());
}
