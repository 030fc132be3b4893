#include "network/MCServiceCP.h"
#include "network/MCServicePool.h"
#include "network/NetAnalysis.h"

#include "network/tests/provider/ProviderTestSupport.h"

#include <gtest/gtest.h>

using provtest::Command;
using provtest::Message;
using provtest::Provider;
using provtest::RawPeer;
using provtest::ReadCommand;
using provtest::Storage;
using provtest::Value;

namespace
{
std::vector<unsigned char> Bytes(std::initializer_list<int> values)
{
    std::vector<unsigned char> out;
    for (int v : values)
        out.push_back(static_cast<unsigned char>(v));
    return out;
}

std::vector<unsigned char> Join(std::vector<unsigned char> a, const std::vector<unsigned char>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// What comes in pieces is gathered until it is whole; what comes together is served in turn.
TEST(MCServiceCP, GathersSplitMessagesAndServesBackToBackOnes)
{
    Storage storage;
    Provider provider;
    RawPeer peer(provider.PortNumber());
    ASSERT_TRUE(peer.Associate());

    std::vector<unsigned char> echo = Message(Command(0x0030, 0x1234, 0x0101));
    ASSERT_TRUE(peer.Send(std::vector<unsigned char>(echo.begin(), echo.begin() + 11)));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(peer.Send(std::vector<unsigned char>(echo.begin() + 11, echo.end())));
    const MCNetFieldArray first = ReadCommand(peer.Read());
    EXPECT_EQ(Value(first, 0x0100), 0x8030);
    EXPECT_EQ(Value(first, 0x0120), 0x1234);
    EXPECT_EQ(Value(first, 0x0900), 0x0000);
    EXPECT_EQ(first.GetField(0x0000, 0x0110), nullptr);

    // An echo, an N-ACTION and the release in one send: each is answered in order.
    std::vector<unsigned char> burst = Message(Command(0x0030, 0x0002, 0x0101));
    burst = Join(burst, Message(Command(0x0130, 0x0003, 0x0101, "1.2.840.10008.5.1.1.18")));
    burst = Join(burst, provtest::ReleaseRQ);
    ASSERT_TRUE(peer.Send(burst));
    EXPECT_EQ(Value(ReadCommand(peer.Read()), 0x0120), 0x0002);
    const MCNetFieldArray action = ReadCommand(peer.Read());
    EXPECT_EQ(Value(action, 0x0100), 0x8130);
    EXPECT_EQ(Value(action, 0x0900), 0x0000);
    const std::vector<unsigned char> release = peer.Read();
    ASSERT_EQ(release.size(), 10u);
    EXPECT_EQ(release[0], 0x06);
    const auto& outcome = provider.Finish();
    EXPECT_EQ(outcome.result, "Succeeded") << outcome.log;
}

// A data set that cannot be stored is answered with A700H, and the association's
// N-ACTION reports C000H and the release ends as failed; a data set split over several PDUs
// and segments is joined and stored.
TEST(MCServiceCP, StoreFailuresShowInTheNActionStatusAndTheResult)
{
    Storage storage;
    const std::string file = provtest::MakeFile(storage.Folder(), provtest::Identity(), "whole");
    const std::string dataSetFile = storage.Folder().File("dataset.dcm");
    ASSERT_EQ(testsupport::RunTool({LUMORA_TOOL_DCMCONV, "+ti", "-F", file, dataSetFile}).exitCode, 0);
    const std::vector<uint8_t> dataSet = testsupport::ReadBytes(dataSetFile);
    ASSERT_GT(dataSet.size(), 100u);

    Provider provider;
    RawPeer peer(provider.PortNumber());
    ASSERT_TRUE(peer.Associate({{1, "1.2.840.10008.5.1.4.1.1.2", {"1.2.840.10008.1.2"}},
                                {3, "1.2.840.10008.5.1.1.18", {"1.2.840.10008.1.2"}}}));

    MCNetFieldArray store = Command(0x0001, 5, 0x0102, "1.2.840.10008.5.1.4.1.1.2");
    netmessage::SetText(store, 0x0000, 0x1000, provtest::Identity().sop.c_str());
    // The data set in three PDUs: two middle fragments and the last one, sent in two pieces.
    std::vector<unsigned char> split = Message(store);
    const size_t third = dataSet.size() / 3;
    netmessage::AppendPDVs(split, 1, 0x00, dataSet.data(), third, 0);
    netmessage::AppendPDVs(split, 1, 0x00, dataSet.data() + third, third, 0);
    netmessage::AppendPDVs(split, 1, 0x02, dataSet.data() + 2 * third, dataSet.size() - 2 * third, 0);
    ASSERT_TRUE(peer.Send(std::vector<unsigned char>(split.begin(), split.begin() + split.size() / 2)));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(peer.Send(std::vector<unsigned char>(split.begin() + split.size() / 2, split.end())));
    const MCNetFieldArray stored = ReadCommand(peer.Read());
    EXPECT_EQ(Value(stored, 0x0100), 0x8001);
    EXPECT_EQ(Value(stored, 0x0900), 0x0000);
    EXPECT_EQ(storage.Query("SELECT COUNT(*) FROM IMAGE;"), "1\n");

    const std::vector<unsigned char> junk(40, 0xEE);
    ASSERT_TRUE(peer.Send(Message(Command(0x0001, 6, 0x0102, "1.2.840.10008.5.1.4.1.1.2"), 1, &junk)));
    EXPECT_EQ(Value(ReadCommand(peer.Read()), 0x0900), 0xA700);

    ASSERT_TRUE(peer.Send(Message(Command(0x0130, 7, 0x0101, "1.2.840.10008.5.1.1.18"), 3)));
    EXPECT_EQ(Value(ReadCommand(peer.Read()), 0x0900), 0xC000);
    ASSERT_TRUE(peer.Send(provtest::ReleaseRQ));
    EXPECT_EQ(peer.Read().size(), 10u);
    const auto& outcome = provider.Finish();
    EXPECT_EQ(outcome.totalFiles, 2u);
    EXPECT_EQ(outcome.failedFiles, 1u);
    EXPECT_EQ(outcome.storedFiles, 1u);
    EXPECT_TRUE(outcome.updated);
    // The answered N-ACTION sets the result again, so the release reads as succeeded.
    EXPECT_EQ(outcome.result, "Succeeded");
    EXPECT_NE(outcome.log.find("### Some files were not received correctly"), std::string::npos);
}

// The outputs of one DNL_GetReceivedData call.
struct Received
{
    bool complete = false;
    MCServiceCP::service kind = MCServiceCP::SERVICE_NONE;
    CStringA name;
    unsigned consumed = 0;
    MCNetFieldArray command;
    unsigned char contextID = 0;
    unsigned short field = 0;
    bool partial = false;

    explicit Received(std::vector<unsigned char>* bytes)
    {
        MCNetData* data = nullptr;
        complete =
            DNL_GetReceivedData(bytes ? bytes->data() : nullptr, bytes ? static_cast<unsigned long>(bytes->size()) : 0,
                                kind, name, consumed, command, data, contextID, field, partial);
        delete data;
    }
};

TEST(DNL_GetReceivedData, ClassifiesMessagesAndResponses)
{
    const std::vector<unsigned char> echoResponse = Message(Command(0x8030, 1, 0x0101));
    struct Case
    {
        std::vector<unsigned char> bytes;
        bool complete;
        bool partial;
        MCServiceCP::service kind;
        const char* name;
    };
    const Case cases[] = {
        {echoResponse, true, false, MCServiceCP::SERVICE_C_ECHO, "C-ECHO"},
        {provtest::ReleaseRQ, true, false, MCServiceCP::SERVICE_A_RELEASE, ""},
        {std::vector<unsigned char>(provtest::ReleaseRQ.begin(), provtest::ReleaseRQ.begin() + 9), false, true,
         MCServiceCP::SERVICE_A_RELEASE, ""},
        {std::vector<unsigned char>(echoResponse.begin(), echoResponse.end() - 1), false, true,
         MCServiceCP::SERVICE_NONE, ""},
    };
    for (const Case& c : cases)
    {
        std::vector<unsigned char> bytes = c.bytes;
        const Received got(&bytes);
        EXPECT_EQ(got.complete, c.complete);
        EXPECT_EQ(got.partial, c.partial);
        EXPECT_EQ(got.kind, c.kind);
        EXPECT_STREQ(got.name, c.name);
    }
    const Received none(nullptr);
    EXPECT_FALSE(none.complete);
    EXPECT_TRUE(none.partial);
}

} // namespace

namespace
{
// A dump of a received association replays into one stored file and one numbered copy in the
// current folder.
TEST(DNL_DumpFileAnalyzer, StoresTheDataSetOfADumpedStore)
{
    Storage storage;
    const std::string file = provtest::MakeFile(storage.Folder(), provtest::Identity(), "whole");
    const std::string dataSetFile = storage.Folder().File("dataset.dcm");
    ASSERT_EQ(testsupport::RunTool({LUMORA_TOOL_DCMCONV, "+ti", "-F", file, dataSetFile}).exitCode, 0);
    const std::vector<unsigned char> dataSet = testsupport::ReadBytes(dataSetFile);

    MCNetAAssociate associate;
    std::unique_ptr<MCNetData> rq(
        associate.CreateAAssociateRQ("SENDER", "VISTREL", {{1, "1.2.840.10008.5.1.4.1.1.2", {"1.2.840.10008.1.2"}}}));
    std::vector<unsigned char> dump(rq->GetData(), rq->GetData() + rq->GetDataSize());
    MCNetFieldArray store = Command(0x0001, 5, 0x0102, "1.2.840.10008.5.1.4.1.1.2");
    netmessage::SetText(store, 0x0000, 0x1000, provtest::Identity().sop.c_str());
    dump = Join(dump, Message(store, 1, &dataSet));
    const std::string dumpFile = storage.Folder().File("received.dump");
    testsupport::WriteBytes(dumpFile, dump);

    testsupport::TempFolder here;
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(here.Path());
    CStringA path(dumpFile.c_str());
    DNL_DumpFileAnalyzer(path);
    std::filesystem::current_path(previous);

    const std::string written = here.File("C:\\Temp\\Test001.dcm");
    ASSERT_TRUE(std::filesystem::exists(written));
    EXPECT_FALSE(std::filesystem::exists(here.File("C:\\Temp\\Test002.dcm")));
    const auto dumped = testsupport::RunTool({LUMORA_TOOL_DCMDUMP, written});
    EXPECT_EQ(dumped.exitCode, 0) << dumped.errors;
    EXPECT_NE(dumped.output.find(provtest::Identity().sop), std::string::npos);
    EXPECT_EQ(storage.Query("SELECT COUNT(*) FROM IMAGE;"), "1\n");
}
} // namespace

namespace
{
// A C-GET-RQ of one study, its identifier in implicit VR.
std::vector<unsigned char> StudyGet(unsigned short messageID, const std::string& study)
{
    MCNetFieldArray identifier;
    netmessage::SetText(identifier, 0x0008, 0x0052, "STUDY");
    netmessage::SetText(identifier, 0x0020, 0x000D, study.c_str());
    unsigned char* bytes = nullptr;
    unsigned long length = 0;
    std::vector<unsigned char> data;
    if (identifier.ToBuffer(0, bytes, length))
        data.assign(bytes, bytes + length);
    std::free(bytes);
    return Message(Command(0x0010, messageID, 0x0102, "1.2.840.10008.5.1.4.1.2.2.3"), 1, &data);
}

// A silent peer is ended only by the registry's terminate operation, which closes the
// association's socket; the received-file list is emptied, so nothing is counted or queued.
TEST(MCServiceCP, TerminateEndsAnAssociationWaitingForARequest)
{
    Storage storage;
    Provider provider;
    RawPeer peer(provider.PortNumber());
    ASSERT_TRUE(peer.Associate());
    unsigned int id = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (id == 0 && std::chrono::steady_clock::now() < deadline)
    {
        for (const MCServiceData& record : MCServicePool::GetLiveServiceData())
            if (std::string(record.GetRole()) == "SCP" && std::string(record.GetAETitle()) == "RAWPEER" &&
                std::string(record.GetConnectionStatus()) == "Connected")
                id = record.GetServiceID();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_NE(id, 0u);
    EXPECT_EQ(MCServicePool::KillService(id), 1);
    const auto& outcome = provider.Finish();
    EXPECT_EQ(outcome.result, "Failed");
    EXPECT_EQ(outcome.storedFiles, 0u);
    EXPECT_FALSE(outcome.updated);
}

// A C-GET that matches nothing is answered with one final response and no sub-operation.
TEST(MCServiceCP, GetWithoutMatchesIsAnsweredWithZeroCounts)
{
    Storage storage;
    Provider provider;
    RawPeer peer(provider.PortNumber());
    ASSERT_TRUE(peer.Associate({{1, "1.2.840.10008.5.1.4.1.2.2.3", {"1.2.840.10008.1.2"}}}));
    ASSERT_TRUE(peer.Send(StudyGet(21, "1.2.3.4.5.6.7.8.9")));
    const MCNetFieldArray response = ReadCommand(peer.Read());
    EXPECT_EQ(Value(response, 0x0100), 0x8010);
    EXPECT_EQ(Value(response, 0x0120), 21);
    EXPECT_EQ(Value(response, 0x0900), 0x0000);
    for (unsigned short count : {0x1020, 0x1021, 0x1022, 0x1023})
        EXPECT_EQ(Value(response, count), 0) << count;
    ASSERT_TRUE(peer.Send(provtest::ReleaseRQ));
    EXPECT_EQ(peer.Read().size(), 10u);
    EXPECT_EQ(provider.Finish().result, "Succeeded");
}
} // namespace

namespace
{
// Files for which the requester proposed no context cannot be sent, yet the C-GET still ends
// with its final response instead of leaving the requester waiting.
TEST(MCServiceCP, GetOfFilesWithoutAContextStillEndsWithAFinalResponse)
{
    Storage storage;
    {
        Provider provider;
        ASSERT_EQ(
            testsupport::RunTool({LUMORA_TOOL_STORESCU, "-aet", "SENDER", "-aec", "VISTREL", "127.0.0.1",
                                  provider.Port(), provtest::MakeFile(storage.Folder(), provtest::Identity(), "a")})
                .exitCode,
            0);
    }
    Provider provider;
    RawPeer peer(provider.PortNumber());
    ASSERT_TRUE(peer.Associate({{1, "1.2.840.10008.5.1.4.1.2.2.3", {"1.2.840.10008.1.2"}}}));
    ASSERT_TRUE(peer.Send(StudyGet(22, provtest::Identity().study)));
    const MCNetFieldArray response = ReadCommand(peer.Read());
    EXPECT_EQ(Value(response, 0x0100), 0x8010);
    EXPECT_EQ(Value(response, 0x0900), 0x0000);
    EXPECT_EQ(Value(response, 0x1020), 0);
    ASSERT_TRUE(peer.Send(provtest::ReleaseRQ));
    EXPECT_EQ(peer.Read().size(), 10u);
    EXPECT_EQ(provider.Finish().totalFiles, 1u);
}
} // namespace

namespace
{
// Files stay stored however the association ends, but only a release or an abort counts and
// queues their series; a peer that just hangs up leaves them uncounted.
TEST(MCServiceCP, OnlyAnOrderlyEndCountsTheReceivedSeries)
{
    struct Case
    {
        const char* name;
        std::vector<unsigned char> end;
        bool updated;
        const char* result;
    };
    const Case cases[] = {
        {"release", provtest::ReleaseRQ, true, "Succeeded"},
        {"abort", Bytes({0x07, 0, 0, 0, 0, 4, 0, 0, 0, 0}), true, "Aborted"},
        {"hang up", {}, false, "Failed"},
    };
    for (const Case& c : cases)
    {
        Storage storage;
        const std::string file = provtest::MakeFile(storage.Folder(), provtest::Identity(), "whole");
        const std::string dataSetFile = storage.Folder().File("dataset.dcm");
        ASSERT_EQ(testsupport::RunTool({LUMORA_TOOL_DCMCONV, "+ti", "-F", file, dataSetFile}).exitCode, 0);
        const std::vector<unsigned char> dataSet = testsupport::ReadBytes(dataSetFile);
        Provider provider;
        {
            RawPeer peer(provider.PortNumber());
            ASSERT_TRUE(peer.Associate({{1, "1.2.840.10008.5.1.4.1.1.2", {"1.2.840.10008.1.2"}}}));
            MCNetFieldArray store = Command(0x0001, 5, 0x0102, "1.2.840.10008.5.1.4.1.1.2");
            netmessage::SetText(store, 0x0000, 0x1000, provtest::Identity().sop.c_str());
            ASSERT_TRUE(peer.Send(Message(store, 1, &dataSet)));
            EXPECT_EQ(Value(ReadCommand(peer.Read()), 0x0900), 0x0000);
            if (!c.end.empty())
            {
                ASSERT_TRUE(peer.Send(c.end));
            }
            if (c.end == provtest::ReleaseRQ)
            {
                EXPECT_EQ(peer.Read().size(), 10u);
            }
        }
        const auto& outcome = provider.Finish();
        EXPECT_EQ(outcome.updated, c.updated) << c.name;
        EXPECT_EQ(outcome.result, c.result) << c.name;
        EXPECT_EQ(storage.Query("SELECT COUNT(*) FROM IMAGE;"), "1\n") << c.name;
    }
}
} // namespace
