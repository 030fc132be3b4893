// Unedited objects of every kind sent by the requester from their files to storescp over
// loopback: each one arrives, dcmdump finds nothing in it that the source lacks, and its pixel
// bytes are the stored ones, whether the peer takes every syntax or (for the native kinds) only
// the native ones. Judged on what storescp wrote.

#include "network/NetRequests.h"

#include "RequesterTestSupport.h"
#include "file/tests/StoredObjectKinds.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace reqtest;

namespace
{
struct Peer
{
    const char* name;
    std::vector<std::string> options;
    bool nativeOnly;
};

TEST(StoredSend, EveryKindArrivesAsItIsStored)
{
    storedkinds::TempDir dir;
    const Peer peers[] = {{"every syntax", {"+xa"}, false}, {"native syntaxes", {}, true}};
    int n = 0;
    for (const Peer& peer : peers)
    {
        SCOPED_TRACE(peer.name);
        StoreProvider provider(dir.File("peer" + std::to_string(++n)), peer.options);
        ASSERT_TRUE(EchoWithin(provider.Port(), "STORESCP"));
        _SERVERLIST node;
        std::snprintf(node.szAETitle, sizeof node.szAETitle, "STORESCP");
        std::snprintf(node.szHost, sizeof node.szHost, "127.0.0.1");
        node.nPort = provider.Port();
        for (const storedkinds::Kind& kind : storedkinds::Kinds())
        {
            if (peer.nativeOnly && kind.encoded)
                continue;
            SCOPED_TRACE(kind.name);
            const std::string source = kind.make(dir);
            const storedkinds::Reference reference = storedkinds::Refer(dir, source, kind);
            // Some corpus files share an instance UID: each kind arrives into an empty folder.
            for (const std::string& path : FilesIn(provider.Folder()))
                std::filesystem::remove(path);
            MCNetFile file;
            file.strFilePath = source.c_str();
            std::vector<MCNetFile> files{file};
            EXPECT_TRUE(DNL_RequestCStore(node, files, false));
            const std::vector<std::string> arrived = FilesIn(provider.Folder());
            ASSERT_EQ(arrived.size(), 1u);
            storedkinds::ExpectFaithful(dir, reference, arrived[0], true);
        }
    }
}
} // namespace
