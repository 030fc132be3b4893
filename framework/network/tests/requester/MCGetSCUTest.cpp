#include "network/MCGetSCU.h"

#include "../provider/ProviderTestSupport.h"
#include "RequesterTestSupport.h"
#include "core/tests/TestSupport.h"
#include "file/CDicomFile.h"
#include "network/NetSettings.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace reqtest;

namespace
{
MCPresentationContext StorageContext()
{
    return nettest::Context(1, "1.2.840.10008.5.1.4.1.1.7", {"1.2.840.10008.1.2.1", "1.2.840.10008.1.2"});
}

// Every file stored below the storage folder.
std::vector<std::string> StoredFiles(const std::string& images)
{
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(images))
        if (entry.is_regular_file())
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
