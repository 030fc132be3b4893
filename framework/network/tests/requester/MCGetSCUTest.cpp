#include "network/MCGetSCU.h"

#include "../provider/ProviderTestSupport.h"
#include "RequesterTestSupport.h"
#include "core/tests/TestSupport.h"
#include "file/CDicomFile.h"
#include "network/NetSettings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <set>
#include <thread>
#include <string>

using namespace reqtest;

namespace
{
MCPresentationContext StorageContext()
{
    return nettest::Context(1, "1.2.840.10008.5.1.4.1.1.7", {"1.2.840.10008.1.2.1", "1.2.840.10008.1.2"});
}

// Every file stored below the storage folder (not the lock the running stores hold in the
// incoming folder).
std::vector<std::string> StoredFiles(const std::string& images)
{
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(images))
        if (entry.is_regular_file() && entry.path().extension() != ".lock")
            files.push_back(entry.path().string());
    return files;
}
} // namespace

// The archive's files are stored before each is answered: with a storage folder that cannot
// be written (below a plain file) every one is answered A700H and the retrieve fails.
TEST(MCGetSCU, RetrievesFromDcmtkQueryRetrieveProviderOnTheSameAssociation)
{
    testsupport::TempFolder folder;
    QueryRetrieveProvider archive(folder.File("archive"), {});
    ASSERT_TRUE(archive.Started());
    ASSERT_TRUE(EchoWithin(archive.Port(), "QRSCP"));
    struct Case
    {
        bool writable;
        bool succeeded;
        unsigned long files;
        const char* logged;
    };
    const Case cases[] = {
        {true, true, 3, "#  All files were received\r\n"},
        {false, false, 0, "    - The file could not be stored\r\n"},
    };
    for (const Case& c : cases)
    {
        const provtest::Storage database;
        if (!c.writable)
        {
            testsupport::WriteBytes(database.Folder().File("plain"), std::string("not a folder"));
            DNL_InitDBase(database.File().c_str(), database.Folder().File("plain/images").c_str());
        }
        MCNetFieldArray identifier;
        MCNetField study = Key(0x0020, 0x000D, "1.2.826.0.1.3680043.9999.1");
        identifier.Add(study);
        MCGetSCU get("QRSCP", false);
        ASSERT_TRUE(get.Connect("127.0.0.1", archive.Port()));
        EXPECT_EQ(get.RequestCGet({StorageContext()}, identifier), c.succeeded) << get.GetLogMessage();
        EXPECT_EQ(get.GetServiceResult(), CStringA(c.succeeded ? "Succeeded" : "Failed"));
        ASSERT_EQ(get.GetFileDataCount(), c.files);
        EXPECT_TRUE(Contains(get.GetLogMessage(), c.logged)) << get.GetLogMessage();
        EXPECT_EQ(Contains(get.GetLogMessage(), "0900\t US\t 2\t A700H"), !c.succeeded) << get.GetLogMessage();
        EXPECT_EQ(get.UpdateDatabase(), c.succeeded);
        if (!c.succeeded)
            continue;
        EXPECT_FALSE(get.m_vReceivedSeries.empty());
        // The stored files are the archive's first three images, as DCMTK reads them.
        const std::set<std::string> expected(archive.Instances().begin(), archive.Instances().begin() + 3);
        std::set<std::string> stored;
        for (const std::string& path : StoredFiles(database.Images()))
        {
            const testsupport::ToolResult dump =
                testsupport::RunTool({LUMORA_TOOL_DCMDUMP, "-q", "+P", "0008,0018", path});
            ASSERT_EQ(dump.exitCode, 0) << path;
            const size_t open = dump.output.find('[');
            stored.insert(dump.output.substr(open + 1, dump.output.find(']') - open - 1));
        }
        EXPECT_EQ(stored, expected);
    }
}

TEST(MCGetSCU, FailureStatusEndsTheRetrieveAtOnce)
{
    ScriptedPeer peer(
        [](int s)
        {
            const Bytes rq = nettest::ReadPDU(s);
            const Bytes rsp = ResponsePDU(rq, 0x8010, 0xA702, rq.size() > 10 ? rq[10] : 1);
            nettest::SendAll(s, rsp.data(), rsp.size());
            nettest::ReadPDU(s);
        });
    MCGetSCU get("PEER", false);
    ASSERT_TRUE(get.Connect("127.0.0.1", peer.Port()));
    MCNetFieldArray identifier;
    EXPECT_FALSE(get.RequestCGet({StorageContext()}, identifier));
    EXPECT_EQ(get.GetServiceResult(), CStringA("Failed"));
    EXPECT_EQ(get.GetFileDataCount(), 0u);
    EXPECT_FALSE(get.UpdateDatabase());
    get.Close();
}

namespace
{
const char* const kSecondaryCapture = "1.2.840.10008.5.1.4.1.1.7";

// The data set of a small secondary capture image (implicit VR little endian, no meta
// information), made by dump2dcm: width x 100 pixels of 8 bits.
Bytes DataSet(const testsupport::TempFolder& folder, const std::string& instance, int width = 2)
{
    const std::string pixels = folder.File(instance + ".raw");
    std::ofstream(pixels, std::ios::binary) << std::string(static_cast<size_t>(width) * 100, '\x40');
    std::ofstream(folder.File(instance + ".txt"))
        << "(0008,0016) UI =SecondaryCaptureImageStorage\n(0008,0018) UI [" << instance
        << "]\n(0008,0060) CS [OT]\n(0010,0010) PN [GET^PATIENT]\n(0010,0020) LO [GET1]\n"
           "(0020,000d) UI [1.2.826.0.1.3680043.9999.7]\n(0020,000e) UI [1.2.826.0.1.3680043.9999.7.1]\n"
           "(0028,0002) US 1\n(0028,0004) CS [MONOCHROME2]\n(0028,0010) US 100\n(0028,0011) US "
        << width
        << "\n(0028,0100) US 8\n(0028,0101) US 8\n(0028,0102) US 7\n(0028,0103) US 0\n(7fe0,0010) OB =" << pixels
        << "\n";
    const std::string out = folder.File(instance + ".ds");
    const testsupport::ToolResult made =
        testsupport::RunTool({LUMORA_TOOL_DUMP2DCM, "-q", "-F", "+ti", folder.File(instance + ".txt"), out});
    EXPECT_EQ(made.exitCode, 0) << made.output;
    return testsupport::ReadBytes(out);
}

// A C-STORE-RQ sub-operation on the context, its data set cut into PDUs for a peer maximum
// length (0: one PDU).
Bytes StoreRequest(unsigned char context, const char* sopClass, unsigned short messageID, const std::string& instance,
                   const Bytes& dataSet, unsigned int maximumLength = 0)
{
    MCNetFieldArray command = netmessage::RequestCommand(sopClass, 0x0001, messageID, nullptr, 0, 0x0000);
    netmessage::SetText(command, 0x0000, 0x1000, instance.c_str());
    netmessage::SetGroupLength(command);
    Bytes out;
    netmessage::AppendMessage(out, command, 0, context, netmessage::CONTROL_COMMAND, 0);
    netmessage::AppendPDVs(out, context, netmessage::CONTROL_DATA_SET, dataSet.data(), dataSet.size(), maximumLength);
    return out;
}

// A C-GET-RSP to the request, with its sub-operation counts (remaining left out when negative).
Bytes GetResponse(const Bytes& request, unsigned short status, int remaining, unsigned short completed,
                  unsigned short failed)
{
    MCNetFieldArray command;
    command.FillFromBuffer(0, request.data() + 12, static_cast<unsigned long>(request.size() - 12));
    MCNetFieldArray response = netmessage::ResponseCommand(command, 0x8010, 0x0101, status);
    if (remaining >= 0)
        netmessage::SetUS(response, 0x1020, static_cast<unsigned short>(remaining));
    netmessage::SetUS(response, 0x1021, completed);
    netmessage::SetUS(response, 0x1022, failed);
    netmessage::SetGroupLength(response);
    Bytes out;
    netmessage::AppendMessage(out, response, 0, request[10], netmessage::CONTROL_COMMAND, 0);
    return out;
}

// What the node saw: the (Message ID Being Responded To, Status) of every C-STORE-RSP in order,
// and whether it was asked to release.
struct NodeLog
{
    std::vector<std::pair<int, int>> storeResponses;
    bool released = false;
};

// A node's part in a C-GET: it reads the request and its identifier, sends the stream made from
// the request (in pieces of `piece` bytes when not 0), and then reads the answers until a
// release, which it grants, or the end of the connection. With `hangUp` it closes at once.
ScriptedPeer::Script GetNode(std::function<Bytes(const Bytes&)> stream, NodeLog& log, size_t piece = 0,
                             bool hangUp = false)
{
    return [stream, &log, piece, hangUp](int s)
    {
        const Bytes request = nettest::ReadPDU(s);
        nettest::ReadPDU(s); // the identifier
        if (request.size() < 12)
            return;
        const Bytes out = stream(request);
        for (size_t at = 0; at < out.size();)
        {
            const size_t size = piece == 0 ? out.size() - at : std::min(piece, out.size() - at);
            nettest::SendAll(s, out.data() + at, size);
            at += size;
            if (piece != 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (hangUp)
            return;
        for (int i = 0; i < 100; ++i)
        {
            const Bytes pdu = nettest::ReadPDU(s);
            if (pdu.empty())
                return;
            if (pdu[0] == 0x05)
            {
                nettest::SendAll(s, RELEASE_RP.data(), RELEASE_RP.size());
                log.released = true;
                return;
            }
            MCNetFieldArray answer;
            if (pdu[0] == 0x04 && pdu.size() > 12 &&
                answer.FillFromBuffer(0, pdu.data() + 12, static_cast<unsigned long>(pdu.size() - 12)))
                log.storeResponses.emplace_back(netmessage::CommandValue(answer, 0x0120),
                                                netmessage::CommandValue(answer, 0x0900));
        }
    };
}

MCPresentationContext ImplicitStorageContext()
{
    return nettest::Context(1, kSecondaryCapture, {"1.2.840.10008.1.2"});
}

// The SOP Instance UIDs of the files below a folder, as DCMTK reads them.
std::set<std::string> StoredInstances(const std::string& folder)
{
    std::set<std::string> stored;
    for (const std::string& path : StoredFiles(folder))
    {
        const testsupport::ToolResult dump = testsupport::RunTool({LUMORA_TOOL_DCMDUMP, "-q", "+P", "0008,0018", path});
        const size_t open = dump.output.find('[');
        if (dump.exitCode == 0 && open != std::string::npos)
            stored.insert(dump.output.substr(open + 1, dump.output.find(']') - open - 1));
    }
    return stored;
}
} // namespace

// The cases a node can put a C-GET through, each against a scripted node on loopback: what the
// retrieve answers, the result and the lines of its log, the images DCMTK finds stored, the
// C-STORE-RSPs the node got in order, and whether the association was released.
TEST(MCGetSCU, CasesOfAScriptedNode)
{
    testsupport::TempFolder folder;
    const Bytes first = DataSet(folder, "1.2.826.0.1.3680043.9999.7.1.1");
    const Bytes second = DataSet(folder, "1.2.826.0.1.3680043.9999.7.1.2");
    // 12000 pixel bytes: about two hundred PDUs of a 64-byte maximum length.
    const Bytes large = DataSet(folder, "1.2.826.0.1.3680043.9999.7.1.3", 120);
    const auto store = [](unsigned short id, const char* uid, const Bytes& data, unsigned int maximum = 0)
    { return StoreRequest(1, kSecondaryCapture, id, uid, data, maximum); };
    const auto join = [](std::vector<Bytes> parts)
    {
        Bytes out;
        for (const Bytes& part : parts)
            out.insert(out.end(), part.begin(), part.end());
        return out;
    };
    struct Case
    {
        const char* name;
        std::function<Bytes(const Bytes&)> stream;
        size_t piece;
        bool result;
        const char* serviceResult;
        std::vector<const char*> log;
        std::set<std::string> stored;
        std::vector<std::pair<int, int>> storeResponses;
        bool released;
    };
    const Case cases[] = {
        {"responses and the next sub-operations in one receive, handled in order",
         [&](const Bytes& rq)
         {
             return join({store(1, "1.2.826.0.1.3680043.9999.7.1.1", first), GetResponse(rq, 0xFF00, 1, 1, 0),
                          store(2, "1.2.826.0.1.3680043.9999.7.1.2", second), GetResponse(rq, 0x0000, 0, 2, 0)});
         },
         0,
         true,
         "Succeeded",
         {"#  1 completed file(s)\r\n\r\n", "#  All files were received\r\n\r\n"},
         {"1.2.826.0.1.3680043.9999.7.1.1", "1.2.826.0.1.3680043.9999.7.1.2"},
         {{1, 0x0000}, {2, 0x0000}},
         true},
        {"a data set in two hundred PDUs over many receives, stored once",
         [&](const Bytes& rq) {
             return join({store(1, "1.2.826.0.1.3680043.9999.7.1.3", large, 64), GetResponse(rq, 0x0000, 0, 1, 0)});
         },
         512,
         true,
         "Succeeded",
         {"#  All files were received\r\n\r\n"},
         {"1.2.826.0.1.3680043.9999.7.1.3"},
         {{1, 0x0000}},
         true},
        {"a final warning with failed sub-operations",
         [&](const Bytes& rq) {
             return join({store(1, "1.2.826.0.1.3680043.9999.7.1.1", first), GetResponse(rq, 0xB000, 0, 1, 2)});
         },
         0,
         false,
         "Failed",
         {"\r\n==========================================\r\n### Files were NOT received\r\n    - Failed "
          "operations: 2\r\n==========================================\r\n\r\n"},
         {"1.2.826.0.1.3680043.9999.7.1.1"},
         {{1, 0x0000}},
         true},
        {"a sub-operation on a context that was never accepted (an unknown SOP class)",
         [&](const Bytes&) { return StoreRequest(99, "1.2.826.0.1.3680043.9999.99", 1, "1.2.3", first); },
         0,
         false,
         "Failed",
         {"# The C-STORE-RSP was NOT sent\r\n"},
         {},
         {},
         false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const provtest::Storage database;
        NodeLog node;
        MCGetSCU get("PEER", false);
        {
            ScriptedPeer peer(GetNode(c.stream, node, c.piece));
            ASSERT_TRUE(get.Connect("127.0.0.1", peer.Port()));
            EXPECT_EQ(get.RequestCGet({ImplicitStorageContext()}, MCNetFieldArray()), c.result);
            get.Close();
        }
        EXPECT_EQ(get.GetServiceResult(), CStringA(c.serviceResult));
        for (const char* line : c.log)
            EXPECT_TRUE(Contains(get.GetLogMessage(), line)) << line << "\n" << get.GetLogMessage();
        EXPECT_EQ(StoredInstances(database.Images()), c.stored);
        EXPECT_EQ(node.storeResponses, c.storeResponses);
        EXPECT_EQ(node.released, c.released);
    }
}

// A node that goes quiet: the retrieve ends after the network time-out as "Failed (time out)",
// without a release, and the image that came before is still entered into the database.
TEST(MCGetSCU, ASilentNodeTimesOutAndWhatCameIsKept)
{
    testsupport::TempFolder folder;
    const Bytes data = DataSet(folder, "1.2.826.0.1.3680043.9999.7.1.1");
    const nettest::ScopedTimeOut timeOut(1);
    const provtest::Storage database;
    NodeLog node;
    MCGetSCU get("PEER", false);
    {
        ScriptedPeer peer(GetNode(
            [&](const Bytes&) { return StoreRequest(1, kSecondaryCapture, 1, "1.2.826.0.1.3680043.9999.7.1.1", data); },
            node));
        ASSERT_TRUE(get.Connect("127.0.0.1", peer.Port(), 1));
        EXPECT_FALSE(get.RequestCGet({ImplicitStorageContext()}, MCNetFieldArray()));
        EXPECT_EQ(get.GetServiceResult(), CStringA("Failed (time out)"));
        EXPECT_TRUE(Contains(get.GetLogMessage(), "# Service time-out\r\n\r\n")) << get.GetLogMessage();
        EXPECT_TRUE(get.UpdateDatabase());
        get.Close();
    }
    EXPECT_FALSE(node.released);
    EXPECT_EQ(node.storeResponses, (std::vector<std::pair<int, int>>{{1, 0x0000}}));
    EXPECT_EQ(StoredInstances(database.Images()), std::set<std::string>{"1.2.826.0.1.3680043.9999.7.1.1"});
}

// With the debug switch on, every look at received bytes leaves a numbered dump file tagged
// "CGetResponse" beside the association's log, and so does the end of the connection: here
// both hold the half PDU the node sent before it hung up.
TEST(MCGetSCU, DebugModeDumpsTheReceivedBytes)
{
    const provtest::Storage database;
    const bool saved = g_bEnableDebugMode;
    g_bEnableDebugMode = true;
    NodeLog node;
    Bytes half;
    {
        MCGetSCU get("PEER", false);
        ScriptedPeer peer(GetNode(
            [&half](const Bytes& rq)
            {
                const Bytes response = GetResponse(rq, 0x0000, 0, 0, 0);
                half.assign(response.begin(), response.begin() + 8);
                return half;
            },
            node, 0, true));
        ASSERT_TRUE(get.Connect("127.0.0.1", peer.Port()));
        EXPECT_FALSE(get.RequestCGet({ImplicitStorageContext()}, MCNetFieldArray()));
        EXPECT_TRUE(Contains(get.GetLogMessage(), "No data received")) << get.GetLogMessage();
        get.Close();
    }
    g_bEnableDebugMode = saved;
    std::map<std::string, Bytes> dumps; // by the end of the name after the tag and the log name
    for (const auto& entry : std::filesystem::recursive_directory_iterator(database.Folder().File("logs")))
    {
        const std::string name = entry.path().filename().string();
        if (name.rfind("CGetResponse-", 0) == 0)
            dumps[name.substr(name.rfind('-', name.rfind('-') - 1))] = testsupport::ReadBytes(entry.path().string());
    }
    EXPECT_EQ(dumps, (std::map<std::string, Bytes>{{"-4-1.dump", half}, {"-4-2.dump", half}}));
}
