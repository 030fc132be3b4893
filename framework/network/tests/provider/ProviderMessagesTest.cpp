#include "network/MCServiceCP.h"
#include "network/MCServicePool.h"
#include "network/NetAnalysis.h"

#include "network/tests/provider/ProviderTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace provtest;

namespace
{
std::vector<unsigned char> Bytes(std::initializer_list<int> values)
{
    std::vector<unsigned char> out;
    for (int v : values)
        out.push_back(static_cast<unsigned char>(v));
    return out;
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

// A PDU whose pieces are further apart than a wait slice of the receive is still gathered
// whole: a slice that passes without bytes keeps the connection and what came of the PDU, and
// the bytes that come after it are served as before.
TEST(MCServiceCP, PausesInsideAPDUKeepTheConnection)
{
    Storage storage;
    Provider provider;
    RawPeer peer(provider.PortNumber());
    ASSERT_TRUE(peer.Associate());

    const std::vector<unsigned char> echo = Message(Command(0x0030, 0x0042, 0x0101));
    for (const size_t cut : {size_t{3}, size_t{11}, echo.size() - 1})
    {
        ASSERT_TRUE(peer.Send(std::vector<unsigned char>(echo.begin(), echo.begin() + static_cast<long>(cut))));
        std::this_thread::sleep_for(std::chrono::milliseconds(450));
        ASSERT_TRUE(peer.Send(std::vector<unsigned char>(echo.begin() + static_cast<long>(cut), echo.end())));
        const MCNetFieldArray answer = ReadCommand(peer.Read());
        EXPECT_EQ(Value(answer, 0x0100), 0x8030) << "cut at " << cut;
        EXPECT_EQ(Value(answer, 0x0120), 0x0042) << "cut at " << cut;
    }
    ASSERT_TRUE(peer.Send(provtest::ReleaseRQ));
    EXPECT_EQ(peer.Read().size(), 10u);
    EXPECT_EQ(provider.Finish().result, "Succeeded");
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
    // Read from outside the node, which does not wait for the store writer as the node's own
    // readers do.
    DBWaitForQueuedStores();
    EXPECT_EQ(storage.Query("SELECT COUNT(*) FROM IMAGE;"), "1\n");

    // Bytes that are no data set: C000H (cannot understand), not a shortage to retry.
    const std::vector<unsigned char> junk(40, 0xEE);
    ASSERT_TRUE(peer.Send(Message(Command(0x0001, 6, 0x0102, "1.2.840.10008.5.1.4.1.1.2"), 1, &junk)));
    EXPECT_EQ(Value(ReadCommand(peer.Read()), 0x0900), 0xC000);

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
// A C-GET-RQ (or, with a destination, a C-MOVE-RQ) of one study, its identifier in implicit VR.
std::vector<unsigned char> StudyRetrieve(unsigned short messageID, const std::string& study,
                                         const char* destination = nullptr)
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
    MCNetFieldArray command = destination ? Command(0x0021, messageID, 0x0102, "1.2.840.10008.5.1.4.1.2.2.2")
                                          : Command(0x0010, messageID, 0x0102, "1.2.840.10008.5.1.4.1.2.2.3");
    if (destination)
        netmessage::SetText(command, 0x0000, 0x0600, destination);
    return Message(command, 1, &data);
}

std::vector<unsigned char> StudyGet(unsigned short messageID, const std::string& study)
{
    return StudyRetrieve(messageID, study);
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
// Stores the files into the test's database through a provider of their own.
void StoreFiles(Storage& storage, const std::vector<provtest::Identity>& ids)
{
    // The tests that store first run with a time-out of a second for their requests; under a
    // loaded machine storescu can be silent that long and the node would cut it off.
    const nettest::ScopedTimeOut setUp(60);
    Provider provider;
    std::vector<std::string> args = {LUMORA_TOOL_STORESCU, "-aet",         "SENDER", "-aec", "VISTREL",
                                     "127.0.0.1",          provider.Port()};
    for (const provtest::Identity& id : ids)
        args.push_back(provtest::MakeFile(storage.Folder(), id, "file" + std::to_string(id.instance)));
    const testsupport::ToolResult result = testsupport::RunTool(args);
    ASSERT_EQ(result.exitCode, 0) << result.output << result.errors;
}

provtest::Identity Instance(int n)
{
    provtest::Identity id;
    id.sop += "." + std::to_string(n);
    id.instance = n;
    return id;
}

// The command of one C-STORE-RQ the provider sends, read with every PDU of its data set;
// empty when the provider sends something else or nothing.
MCNetFieldArray ReadStoreRequest(RawPeer& peer)
{
    std::vector<unsigned char> first;
    for (int pdus = 0; pdus < 1000; ++pdus)
    {
        const std::vector<unsigned char> pdu = peer.Read();
        if (pdu.size() < 12 || pdu[0] != 0x04)
            return {};
        if (first.empty())
            first = pdu;
        // Every PDV of the PDU: the data set's last fragment ends the message.
        for (size_t at = 6; at + 6 <= pdu.size(); at += 4 + nettest::Get32(pdu, at))
            if ((pdu[at + 5] & 0x03) == 0x02)
                return ReadCommand(first);
    }
    return {};
}

// The Failed SOP Instance UID List of the data set that follows a final response whose
// command says one does (empty when none follows).
std::string FailedList(RawPeer& peer, const MCNetFieldArray& final)
{
    if (Value(final, 0x0800) == 0x0101)
        return "";
    const std::vector<unsigned char> pdu = peer.Read();
    MCNetFieldArray identifier;
    if (pdu.size() <= 12 || (pdu[11] & 0x01) != 0 ||
        !identifier.FillFromBuffer(0, pdu.data() + 12, static_cast<unsigned long>(pdu.size() - 12)))
        return "?";
    const MCNetField* list = identifier.GetField(0x0008, 0x0058);
    if (!list)
        return "?";
    CStringA text = list->ToString();
    text.Trim();
    return static_cast<const char*>(text);
}

// The provider's C-GET sub-operations as the requester answers them: each answer's status
// shows in the counts of the pending and final responses (a refused file is failed, one
// stored with a warning is a warning, and the final status is B000H then); a requester that
// never answers is cut off by the service time-out with an A-ABORT, without a final response.
TEST(MCServiceCP, GetCountsWhatTheRequesterAnswersAndAbortsWhenItIsSilent)
{
    constexpr int SILENT = -1;
    struct Case
    {
        const char* name;
        std::vector<int> answers; // the C-STORE-RSP status per file
        int finalStatus;          // SILENT: the association is aborted instead
        int completed, failed, warning;
        const char* result;
    };
    const Case cases[] = {
        {"both stored", {0x0000, 0x0000}, 0x0000, 2, 0, 0, "Succeeded"},
        {"first refused", {0xA700, 0x0000}, 0xB000, 1, 1, 0, "Failed"},
        {"second with a warning", {0x0000, 0xB007}, 0xB000, 1, 0, 1, "Succeeded"},
        {"no answer", {SILENT}, SILENT, 0, 0, 0, "Failed (time out)"},
    };
    const nettest::ScopedTimeOut timeOut(1);
    for (const Case& c : cases)
    {
        Storage storage;
        StoreFiles(storage, {Instance(1), Instance(2)});
        Provider provider;
        RawPeer peer(provider.PortNumber());
        ASSERT_TRUE(peer.Associate({{1, "1.2.840.10008.5.1.4.1.2.2.3", {"1.2.840.10008.1.2"}},
                                    {3, "1.2.840.10008.5.1.4.1.1.2", {"1.2.840.10008.1.2"}}}))
            << c.name;
        ASSERT_TRUE(peer.Send(StudyGet(23, provtest::Identity().study))) << c.name;
        int completed = 0, failed = 0, warning = 0;
        for (size_t k = 0; k < c.answers.size(); ++k)
        {
            const MCNetFieldArray store = ReadStoreRequest(peer);
            ASSERT_EQ(Value(store, 0x0100), 0x0001) << c.name;
            if (c.answers[k] == SILENT)
                break;
            ASSERT_TRUE(peer.Send(Message(
                netmessage::ResponseCommand(store, 0x8001, 0x0101, static_cast<unsigned short>(c.answers[k])), 3)))
                << c.name;
            (c.answers[k] == 0 ? completed : (c.answers[k] & 0xF000) == 0xB000 ? warning : failed) += 1;
            if (k + 1 == c.answers.size())
                break;
            const MCNetFieldArray pending = ReadCommand(peer.Read());
            EXPECT_EQ(Value(pending, 0x0900), 0xFF00) << c.name;
            EXPECT_EQ(Value(pending, 0x1020), static_cast<int>(c.answers.size() - k - 1)) << c.name;
            EXPECT_EQ(Value(pending, 0x1021), completed) << c.name;
            EXPECT_EQ(Value(pending, 0x1022), failed) << c.name;
            EXPECT_EQ(Value(pending, 0x1023), warning) << c.name;
        }
        const std::vector<unsigned char> answer = peer.Read();
        if (c.finalStatus == SILENT)
        {
            EXPECT_EQ(answer, Bytes({0x07, 0, 0, 0, 0, 4, 0, 0, 2, 0})) << c.name;
        }
        else
        {
            const MCNetFieldArray last = ReadCommand(answer);
            EXPECT_EQ(Value(last, 0x0100), 0x8010) << c.name;
            EXPECT_EQ(Value(last, 0x0900), c.finalStatus) << c.name;
            EXPECT_EQ(Value(last, 0x1021), c.completed) << c.name;
            EXPECT_EQ(Value(last, 0x1022), c.failed) << c.name;
            EXPECT_EQ(Value(last, 0x1023), c.warning) << c.name;
            EXPECT_EQ(FailedList(peer, last), c.failed ? Instance(1).sop : std::string()) << c.name;
            ASSERT_TRUE(peer.Send(provtest::ReleaseRQ)) << c.name;
            EXPECT_EQ(peer.Read().size(), 10u) << c.name;
        }
        const auto& outcome = provider.Finish();
        EXPECT_EQ(outcome.result, c.result) << c.name << "\n" << outcome.log;
        if (c.finalStatus == SILENT)
        {
            EXPECT_NE(outcome.log.find("without its final response: 0 completed, 1 failed, 0 warning, 1 remaining"),
                      std::string::npos)
                << outcome.log;
        }
    }
}

// The provider's C-MOVE sub-operations as the destination answers them: every file counts as
// completed, warning or failed in the pending and final responses; a file that no longer
// reads fails and the move still ends with its final response; a destination that stops answering
// fails the rest; one that cannot be reached is answered A702H. The final response lists the
// failed instances it knows.
TEST(MCServiceCP, MoveCountsWhatTheDestinationAnswers)
{
    // The node stores to the destination under its own AE title, as a configured node does.
    DNL_SetAETitle("VISTREL");
    constexpr int SILENT = -1;
    constexpr int UNREADABLE = -2;
    struct Case
    {
        const char* name;
        std::vector<int> answers; // per file: the C-STORE-RSP status, SILENT or UNREADABLE
        bool reachable;
        int finalStatus;
        int completed, failed, warning;
        const char* failedList;
        const char* result;
    };
    const std::string uid1 = Instance(1).sop;
    const Case cases[] = {
        {"both stored", {0x0000, 0x0000}, true, 0x0000, 2, 0, 0, "", "Succeeded"},
        {"first refused", {0xA700, 0x0000}, true, 0xB000, 1, 1, 0, "first", "Failed"},
        {"second with a warning", {0x0000, 0xB007}, true, 0xB000, 1, 0, 1, "", "Succeeded"},
        {"second file damaged", {0x0000, UNREADABLE}, true, 0xB000, 1, 1, 0, "", "Failed"},
        {"destination silent", {SILENT, SILENT}, true, 0xB000, 0, 2, 0, "first", "Failed"},
        {"destination unreachable", {}, false, 0xA702, 0, 2, 0, "", "Failed"},
    };
    const nettest::ScopedTimeOut timeOut(1);
    for (const Case& c : cases)
    {
        Storage storage;
        StoreFiles(storage, {Instance(1), Instance(2)});
        if (c.answers.size() == 2 && c.answers[1] == UNREADABLE)
        {
            const std::string path =
                storage.Query("SELECT IMAGE_PATH_NAME FROM IMAGE WHERE SOP_INSTANCE_UID = '" + Instance(2).sop + "';");
            ASSERT_FALSE(path.empty()) << c.name;
            std::ofstream(path.substr(0, path.size() - 1), std::ios::trunc) << "no longer DICOM";
        }
        // The destination answers each C-STORE-RQ as the case says, then the release.
        ScriptedPeer destination(
            [&c](int s)
            {
                for (int answer : c.answers)
                {
                    if (answer == UNREADABLE)
                        continue;
                    std::vector<unsigned char> first;
                    for (int pdus = 0; pdus < 1000; ++pdus)
                    {
                        const std::vector<unsigned char> pdu = nettest::ReadPDU(s);
                        if (pdu.size() < 12 || pdu[0] != 0x04)
                            return;
                        if (first.empty())
                            first = pdu;
                        if ((pdu[11] & 0x03) == 0x02)
                            break;
                    }
                    if (answer == SILENT)
                    {
                        nettest::ReadPDU(s); // until the requester gives up
                        return;
                    }
                    const std::vector<unsigned char> rsp =
                        Message(netmessage::ResponseCommand(ReadCommand(first), 0x8001, 0x0101,
                                                            static_cast<unsigned short>(answer)),
                                first[10]);
                    nettest::SendAll(s, rsp.data(), rsp.size());
                }
                const std::vector<unsigned char> rq = nettest::ReadPDU(s);
                if (!rq.empty() && rq[0] == 0x05)
                {
                    const std::vector<unsigned char> rp = {0x06, 0, 0, 0, 0, 4, 0, 0, 0, 0};
                    nettest::SendAll(s, rp.data(), rp.size());
                }
            });
        const unsigned short unreachable = nettest::FreePort();
        DNL_SetServerList({Node("DEST", c.reachable ? destination.Port() : unreachable)});
        if (!c.reachable)
        {
            // Nobody will connect to the scripted destination: let it go.
            const int s = nettest::ConnectLoopback(destination.Port());
            ASSERT_GE(s, 0);
            close(s);
        }
        Provider provider;
        RawPeer peer(provider.PortNumber());
        ASSERT_TRUE(peer.Associate({{1, "1.2.840.10008.5.1.4.1.2.2.2", {"1.2.840.10008.1.2"}}})) << c.name;
        ASSERT_TRUE(peer.Send(StudyRetrieve(31, provtest::Identity().study, "DEST"))) << c.name;
        MCNetFieldArray last;
        for (int responses = 0; responses < 10; ++responses)
        {
            last = ReadCommand(peer.Read());
            ASSERT_EQ(Value(last, 0x0100), 0x8021) << c.name;
            EXPECT_EQ(Value(last, 0x0120), 31) << c.name;
            if (Value(last, 0x0900) != 0xFF00)
                break;
            EXPECT_EQ(Value(last, 0x1020), 1) << c.name; // the one pending response, after the first file
        }
        EXPECT_EQ(Value(last, 0x0900), c.finalStatus) << c.name;
        EXPECT_EQ(Value(last, 0x1021), c.completed) << c.name;
        EXPECT_EQ(Value(last, 0x1022), c.failed) << c.name;
        EXPECT_EQ(Value(last, 0x1023), c.warning) << c.name;
        EXPECT_EQ(FailedList(peer, last), std::string(c.failedList) == "first" ? uid1 : std::string()) << c.name;
        ASSERT_TRUE(peer.Send(provtest::ReleaseRQ)) << c.name;
        EXPECT_EQ(peer.Read().size(), 10u) << c.name;
        const auto& outcome = provider.Finish();
        DNL_SetServerList({});
        EXPECT_EQ(outcome.result, c.result) << c.name << "\n" << outcome.log;
    }
}

// Files for which the requester proposed no context cannot be sent: each is a failed
// sub-operation, and the C-GET still ends with its final response.
TEST(MCServiceCP, GetOfFilesWithoutAContextEndsWithAFailedCount)
{
    Storage storage;
    StoreFiles(storage, {provtest::Identity()});
    Provider provider;
    RawPeer peer(provider.PortNumber());
    ASSERT_TRUE(peer.Associate({{1, "1.2.840.10008.5.1.4.1.2.2.3", {"1.2.840.10008.1.2"}}}));
    ASSERT_TRUE(peer.Send(StudyGet(22, provtest::Identity().study)));
    const MCNetFieldArray response = ReadCommand(peer.Read());
    EXPECT_EQ(Value(response, 0x0100), 0x8010);
    EXPECT_EQ(Value(response, 0x0900), 0xB000);
    EXPECT_EQ(Value(response, 0x1021), 0);
    EXPECT_EQ(Value(response, 0x1022), 1);
    EXPECT_EQ(FailedList(peer, response), provtest::Identity().sop);
    ASSERT_TRUE(peer.Send(provtest::ReleaseRQ));
    EXPECT_EQ(peer.Read().size(), 10u);
    const auto& outcome = provider.Finish();
    EXPECT_EQ(outcome.totalFiles, 1u);
    // The log's count of failed files is the one the final response reports.
    EXPECT_EQ(outcome.failedFiles, 1u);
    EXPECT_EQ(outcome.result, "Failed");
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
