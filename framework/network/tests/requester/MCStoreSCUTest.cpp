/*
 * Sends images to DCMTK's storage provider through MCStoreSCU and checks what was stored with
 * DCMTK's own tools, so that our code does not judge itself. Fixtures writes one picture in three
 * transfer syntaxes, ReadFiles loads them into MCNetFile entries, and SyntaxOf and PixelsOf read
 * back the stored copies. Other tests cover message IDs, files that cannot go out, the choice of
 * presentation contexts and the node forms that connect by themselves. A scripted peer takes
 * DCMTK's place where the single PDUs matter. A request uses up the loaded data sets, so entries
 * are read afresh for each send.
 */
#include "network/MCStoreSCU.h"
#include "network/NetRequests.h"

#include "RequesterTestSupport.h"
#include "core/tests/TestSupport.h"
#include "file/CDicomFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace reqtest;

namespace
{
const char* const SECONDARY_CAPTURE = "1.2.840.10008.5.1.4.1.1.7";
const char* const CT_IMAGE = "1.2.840.10008.5.1.4.1.1.2";
const char* const IMPLICIT_LE = "1.2.840.10008.1.2";
const char* const EXPLICIT_LE = "1.2.840.10008.1.2.1";
const char* const EXPLICIT_BE = "1.2.840.10008.1.2.2";
const char* const JPEG_LOSSLESS = "1.2.840.10008.1.2.4.70";
constexpr int COLUMNS = 64;
constexpr int ROWS = 48;

// 16-bit pixels that every lossless path must keep.
std::vector<unsigned char> Pixels()
{
    // Gives 64 * 48 * 2 = 6144 bytes, row by row and low byte first, the order in which PixelsOf
    // returns them.
    std::vector<unsigned char> bytes;
    for (int y = 0; y < ROWS; ++y)
        for (int x = 0; x < COLUMNS; ++x)
        {
            // The mask keeps 12 bits. The last pixel, x = 63 and y = 47, is 2331 + 4747 = 7078,
            // which wraps to 2982 or 0x0BA6 and is stored as A6 0B. Both bytes vary over the
            // picture, so swapped bytes cannot go unnoticed.
            const unsigned value = (x * 37u + y * 101u) & 0x0FFF;
            bytes.push_back(static_cast<unsigned char>(value));
            bytes.push_back(static_cast<unsigned char>(value >> 8));
        }
    return bytes;
}

std::string Tool(const char* path, const std::vector<std::string>& args)
{
    std::vector<std::string> all = {path};
    all.insert(all.end(), args.begin(), args.end());
    const testsupport::ToolResult result = testsupport::RunTool(all);
    // A failing tool does not stop the test here. Its output comes back with a prefix, and callers
    // that drop the result notice the failure later, when the file they wanted has the wrong
    // syntax or no pixels.
    return result.exitCode == 0 ? result.output : std::string("failed: ") + result.output;
}

// The transfer syntax of a file, as DCMTK reads it.
std::string SyntaxOf(const std::string& path)
{
    // With -Un dcmdump prints the UID itself in square brackets instead of its name, and the
    // brackets are what the search below relies on.
    const std::string dump = Tool(LUMORA_TOOL_DCMDUMP, {"-M", "-Un", "+P", "0002,0010", path});
    const size_t open = dump.find('[');
    const size_t close = dump.find(']', open);
    // Without a pair of brackets the whole output is returned. It equals no UID, so the comparison
    // fails and shows what the tool said.
    return open == std::string::npos || close == std::string::npos ? dump : dump.substr(open + 1, close - open - 1);
}

// The pixel values DCMTK decodes, as little-endian bytes.
std::vector<unsigned char> PixelsOf(const std::string& path, const std::string& work)
{
    std::string native = path;
    // Only JPEG Lossless is decoded first. Files in the uncompressed syntaxes go to dcmdump as
    // they are, which swaps big-endian values itself when it writes the raw file.
    if (SyntaxOf(path) == JPEG_LOSSLESS)
    {
        native = work + "/decoded.dcm";
        Tool(LUMORA_TOOL_DCMDJPEG, {path, native});
    }
    const std::string rawFolder = work + "/raw";
    // The folder is emptied on each call, because a raw file left by the previous image would
    // break the count of one below or be taken for this image.
    std::filesystem::remove_all(rawFolder);
    std::filesystem::create_directories(rawFolder);
    Tool(LUMORA_TOOL_DCMDUMP, {"-q", "+W", rawFolder, native});
    const std::vector<std::string> raws = FilesIn(rawFolder);
    // Anything but exactly one raw file gives an empty vector, which never equals the expected
    // pixels.
    return raws.size() == 1 ? testsupport::ReadBytes(raws[0]) : std::vector<unsigned char>();
}

// Three copies of one image: written here, compressed and byte-swapped by DCMTK.
struct Fixtures
{
    explicit Fixtures(const std::string& folder)
    {
        const std::vector<unsigned char> pixels = Pixels();
        // Three separate images are built, not one copied twice, because the provider is expected
        // to keep three files. Images with the same SOP Instance UID would end up as one, as the
        // Message ID test shows.
        for (const char* name : {"native", "source1", "source2"})
        {
            const std::string path = folder + "/" + name + ".dcm";
            CDicomFile native(path.c_str(), EXPLICIT_LE, nullptr, nullptr, nullptr, COLUMNS, ROWS, 2, pixels.data());
            native.WriteFile(CStringA(path.c_str()));
        }
        Tool(LUMORA_TOOL_DCMCJPEG, {"+e1", folder + "/source1.dcm", folder + "/lossless.dcm"});
        Tool(LUMORA_TOOL_DCMCONV, {"+tb", folder + "/source2.dcm", folder + "/big.dcm"});
        // The tests rely on this order: index 0 is Explicit VR Little Endian, 1 is JPEG Lossless
        // and 2 is Explicit VR Big Endian.
        paths = {folder + "/native.dcm", folder + "/lossless.dcm", folder + "/big.dcm"};
    }
    std::vector<std::string> paths;
};

std::vector<MCNetFile> ReadFiles(const std::vector<std::string>& paths)
{
    std::vector<MCNetFile> files;
    for (const std::string& path : paths)
    {
        MCNetFile entry;
        entry.strFilePath = path.c_str();
        // The entry takes over the raw pointer when the file can be read; otherwise it is deleted
        // here. The store request gives up the data set later and sets the pointer to null.
        auto* file = new CDicomFile();
        if (file->ReadFileForSerialization(entry.strFilePath, true))
        {
            entry.strSOPClassUID = file->GetSOPClassUID();
            entry.strSOPInstanceUID = file->GetSOPInstanceUID();
            entry.strTransferSyntaxUID = file->GetTransferSyntax();
            entry.pDicomFile = file;
        }
        else
            delete file;
        // An unreadable path still gets an entry, with nothing but the path filled in, so the
        // result has one entry per path in the same order and a missing file reaches the request.
        files.push_back(entry);
    }
    return files;
}

using nettest::Context;
} // namespace

TEST(MCStoreSCU, SendsEveryFileInTheSyntaxTheProviderAccepted)
{
    testsupport::TempFolder folder;
    const Fixtures fixtures(folder.Path());
    // These checks also catch a DCMTK tool that failed while the fixtures were made, since its
    // result was not looked at there.
    ASSERT_EQ(SyntaxOf(fixtures.paths[0]), EXPLICIT_LE);
    ASSERT_EQ(SyntaxOf(fixtures.paths[1]), JPEG_LOSSLESS);
    ASSERT_EQ(SyntaxOf(fixtures.paths[2]), EXPLICIT_BE);
    const std::vector<unsigned char> expected = Pixels();

    struct Case
    {
        const char* name;
        std::vector<std::string> options; // of the provider
        std::vector<MCPresentationContext> contexts;
        const char* stored; // transfer syntax of every stored file
    };
    // All three fixtures go out in each case, so a single accepted syntax forces conversions. When
    // only JPEG Lossless is accepted, the native and the big-endian image have to be compressed;
    // when only Explicit VR Little Endian is, the compressed one has to be decoded and the
    // big-endian one swapped.
    const Case cases[] = {
        {"uncompressed only", {}, {Context(1, SECONDARY_CAPTURE, {JPEG_LOSSLESS, EXPLICIT_LE})}, EXPLICIT_LE},
        {"lossless accepted", {"+xa"}, {Context(1, SECONDARY_CAPTURE, {JPEG_LOSSLESS})}, JPEG_LOSSLESS},
        {"implicit only", {"+xi"}, {Context(1, SECONDARY_CAPTURE, {EXPLICIT_LE, IMPLICIT_LE})}, IMPLICIT_LE},
        {"big endian", {"+xb"}, {Context(1, SECONDARY_CAPTURE, {EXPLICIT_BE, EXPLICIT_LE})}, EXPLICIT_BE},
        // Two accepted contexts of the class: the later one carries the files.
        {"later context",
         {},
         {Context(1, SECONDARY_CAPTURE, {EXPLICIT_LE}), Context(3, SECONDARY_CAPTURE, {IMPLICIT_LE})},
         IMPLICIT_LE},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        // A folder for each case keeps the files of earlier cases out of the count of three.
        const std::string root = folder.File("case" + std::to_string(n++));
        StoreProvider provider(root, c.options);
        ASSERT_TRUE(EchoWithin(provider.Port(), "STORESCP")) << c.name;
        std::vector<MCNetFile> files = ReadFiles(fixtures.paths);
        MCStoreSCU store("STORESCP", false);
        ASSERT_TRUE(store.Connect("127.0.0.1", provider.Port()));
        EXPECT_TRUE(store.RequestCStore(MCNetFieldArray(), files, c.contexts, nullptr)) << c.name;
        EXPECT_EQ(store.GetServiceResult(), CStringA("Succeeded")) << c.name;
        EXPECT_TRUE(Contains(store.GetLogMessage(), "was sent successfully\r\n")) << c.name;
        // The request leaves no data set behind in the entries, which is why ReadFiles runs again
        // for the next case.
        for (const MCNetFile& entry : files)
            EXPECT_EQ(entry.pDicomFile, nullptr);

        const std::vector<std::string> stored = FilesIn(provider.Folder());
        ASSERT_EQ(stored.size(), 3u) << c.name;
        for (const std::string& path : stored)
        {
            EXPECT_EQ(SyntaxOf(path), c.stored) << c.name << " " << path;
            // Compared with the pixels computed here, not with the sent file, so an error in
            // making the fixtures would show up as well.
            EXPECT_EQ(PixelsOf(path, root), expected) << c.name << " " << path;
        }
    }
}

// Each C-STORE-RQ of one association carries its own Message ID, as DCMTK's storage
// provider logs them.
TEST(MCStoreSCU, EachRequestOfAnAssociationHasItsOwnMessageID)
{
    testsupport::TempFolder folder;
    const Fixtures fixtures(folder.Path());
    {
        // The -v option makes storescp log the requests. The block ends the provider before its
        // log is read.
        StoreProvider provider(folder.File("peer"), {"-v"});
        ASSERT_TRUE(EchoWithin(provider.Port(), "STORESCP"));
        std::vector<MCNetFile> files = ReadFiles({fixtures.paths[0], fixtures.paths[0], fixtures.paths[0]});
        MCStoreSCU store("STORESCP", false);
        ASSERT_TRUE(store.Connect("127.0.0.1", provider.Port()));
        EXPECT_TRUE(
            store.RequestCStore(MCNetFieldArray(), files, {Context(1, SECONDARY_CAPTURE, {EXPLICIT_LE})}, nullptr));
        ASSERT_EQ(FilesIn(provider.Folder()).size(), 1u); // one instance, stored three times over
    }
    // "Received Store Request (MsgID 7, SC)", once per request.
    const std::string log = testsupport::ReadText(folder.File("peer/storescp.log"));
    std::vector<std::string> ids;
    // The search goes on one character after the last hit, so each logged request is found once
    // and the loop ends at the first miss.
    for (size_t at = log.find("Received Store Request"); at != std::string::npos;
         at = log.find("Received Store Request", at + 1))
    {
        const size_t id = log.find("MsgID ", at);
        ASSERT_NE(id, std::string::npos) << log;
        // Skips the 6 characters of "MsgID " and takes the digits up to the first other character.
        // For "MsgID 7, SC" that is the length from the 7 to the comma, 1, giving "7".
        ids.push_back(log.substr(id + 6, log.find_first_not_of("0123456789", id + 6) - id - 6));
    }
    ASSERT_EQ(ids.size(), 3u) << log;
    // All three pairs are compared, as the first and the last ID could be equal although both
    // differ from the middle one. Rising numbers are not asked for.
    EXPECT_NE(ids[0], ids[1]) << log;
    EXPECT_NE(ids[1], ids[2]) << log;
    EXPECT_NE(ids[0], ids[2]) << log;
}

TEST(MCStoreSCU, FilesWithoutAnAcceptedContextOrFileAreReported)
{
    testsupport::TempFolder folder;
    const Fixtures fixtures(folder.Path());
    StoreProvider provider(folder.File("peer"));
    ASSERT_TRUE(EchoWithin(provider.Port(), "STORESCP"));
    std::vector<MCNetFile> files = ReadFiles({fixtures.paths[0], folder.File("missing.dcm")});
    // The first file's class is proposed under another context ID than it goes out with.
    MCStoreSCU store("STORESCP", false);
    ASSERT_TRUE(store.Connect("127.0.0.1", provider.Port()));
    // Only CT is proposed, while the image is a Secondary Capture. The association therefore opens
    // but has no context for the first file, and the second was never read. Both are named in the
    // log, and the association is still released in the normal way.
    EXPECT_FALSE(store.RequestCStore(MCNetFieldArray(), files, {Context(1, CT_IMAGE, {EXPLICIT_LE})}, nullptr));
    EXPECT_EQ(store.GetServiceResult(), CStringA("Failed"));
    const CStringA log = store.GetLogMessage();
    EXPECT_TRUE(Contains(log, "# The Presentation Context 1.2.840.10008.5.1.4.1.1.7 is not supported\r\n# The file "));
    EXPECT_TRUE(Contains(log, "missing.dcm\r\n   was NOT sent\r\n"));
    EXPECT_TRUE(Contains(log, "    - A-RELEASE-AC was received"));
    EXPECT_TRUE(FilesIn(provider.Folder()).empty());
}

// Entries that name only a path are read from it and sent; the answer says whether all went.
TEST(MCStoreSCU, NodeRequestReadsFilesGivenByPathAlone)
{
    testsupport::TempFolder folder;
    const Fixtures fixtures(folder.Path());
    StoreProvider provider(folder.File("peer"));
    ASSERT_TRUE(EchoWithin(provider.Port(), "STORESCP"));
    _SERVERLIST node;
    std::snprintf(node.szAETitle, sizeof node.szAETitle, "STORESCP");
    std::snprintf(node.szHost, sizeof node.szHost, "127.0.0.1");
    node.nPort = provider.Port();
    struct Case
    {
        std::vector<std::string> paths;
        bool sent;
        size_t stored;
    };
    // The stored counts add up over both cases, which share the provider. The first brings 2
    // files; in the second the big-endian image still goes out next to the missing one, which
    // makes 3, although the answer is false.
    const Case cases[] = {
        {{fixtures.paths[0], fixtures.paths[1]}, true, 2},
        {{fixtures.paths[2], folder.File("missing.dcm")}, false, 3},
    };
    for (const Case& c : cases)
    {
        std::vector<MCNetFile> files;
        for (const std::string& path : c.paths)
        {
            // Class, instance and transfer syntax stay unset on purpose, so the request has to
            // find them in the file.
            MCNetFile file;
            file.strFilePath = path.c_str();
            files.push_back(file);
        }
        EXPECT_EQ(DNL_RequestCStore(node, files, false), c.sent) << c.paths[0];
        EXPECT_EQ(FilesIn(provider.Folder()).size(), c.stored) << c.paths[0];
    }
}

TEST(MCStoreSCU, ContextsForFilesFollowFirstAppearance)
{
    std::vector<MCNetFile> files(4);
    const char* const classes[] = {CT_IMAGE, SECONDARY_CAPTURE, CT_IMAGE, ""};
    const char* const syntaxes[] = {JPEG_LOSSLESS, "", EXPLICIT_LE, EXPLICIT_LE};
    for (size_t i = 0; i < files.size(); ++i)
    {
        files[i].strSOPClassUID = classes[i];
        files[i].strTransferSyntaxUID = syntaxes[i];
    }
    // Four files give two contexts. CT comes first and keeps ID 1 and the syntax of its first
    // file, and the third file opens no new context. Secondary Capture gets ID 3, since context
    // IDs are odd, with Explicit VR Little Endian although its file names no syntax. The last file
    // has no class and adds nothing.
    const std::vector<MCPresentationContext> contexts = MCStoreSCU::ContextsForFiles(files);
    ASSERT_EQ(contexts.size(), 2u);
    EXPECT_EQ(contexts[0].nID, 1);
    EXPECT_STREQ(contexts[0].strAbstractSyntax, CT_IMAGE);
    EXPECT_STREQ(contexts[0].vTransferSyntaxes.at(0), JPEG_LOSSLESS);
    EXPECT_EQ(contexts[1].nID, 3);
    EXPECT_STREQ(contexts[1].vTransferSyntaxes.at(0), EXPLICIT_LE);
}

TEST(MCStoreSCU, DataSetIsCutToThePeersMaximumLength)
{
    // A scripted peer that accepts with a small maximum length and collects the PDUs.
    std::vector<Bytes> pdus;
    Bytes data(100000);
    // The bytes repeat only after 256 steps, so a fragment that is lost, doubled or out of place
    // changes the joined data.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<unsigned char>(i * 7);
    {
        ScriptedPeer peer(
            [&pdus](int s)
            {
                for (;;)
                {
                    Bytes pdu = nettest::ReadPDU(s);
                    if (pdu.empty())
                        return;
                    pdus.push_back(pdu);
                    // Byte 11 is the control header, after 6 bytes of PDU header, 4 of PDV length
                    // and the context ID. Bit 0x01 marks a command and 0x02 the last fragment. The
                    // command, 0x03, must not end the loop, while the last data fragment, 0x02,
                    // must.
                    if (pdu.size() > 11 && (pdu[11] & 0x02) && !(pdu[11] & 0x01))
                        break; // the last data fragment
                }
                const Bytes rsp = ResponsePDU(pdus.front(), 0x8001, 0xA700);
                nettest::SendAll(s, rsp.data(), rsp.size());
                AnswerRelease(s);
            });
        MCStoreSCU store("PEER", false);
        ASSERT_TRUE(store.Connect("127.0.0.1", peer.Port()));
        ASSERT_TRUE(store.OpenAssociation("C-STORE", {Context(1, SECONDARY_CAPTURE, {EXPLICIT_LE})}));
        // Set between opening the association and sending, so that the request is cut by this
        // value and not by the one from the negotiation.
        store.m_nMaximumLength = 16384;
        ASSERT_TRUE(store.SendCStoreRequest(0, 3, 5, 1, 0, SECONDARY_CAPTURE, "1.2.3.4", data.data(),
                                            static_cast<unsigned long>(data.size())));
        // True means that a response was received, not that the file was accepted. The status
        // 0xA700 shows only in the log, which says that the instance was not sent successfully.
        EXPECT_TRUE(store.GetCStoreResponse());
        EXPECT_TRUE(Contains(store.GetLogMessage(), "SOP-Instance-UID:1.2.3.4 was NOT sent successfully\r\n"));
        EXPECT_STREQ(store.GetAction(), "Sending file 3 from 5 (100.00%)");
        EXPECT_TRUE(store.RequestARelease("C-STORE"));
    }

    // The command, then seven data fragments of at most 16372 bytes, only the last marked so.
    ASSERT_EQ(pdus.size(), 8u);
    EXPECT_EQ(pdus[0][11], 0x03);
    Bytes joined;
    for (size_t i = 1; i < pdus.size(); ++i)
    {
        // The maximum length does not count the 6 bytes of the PDU header itself, hence the
        // addition.
        EXPECT_LE(pdus[i].size(), 16384u + 6);
        EXPECT_EQ(pdus[i][11], i + 1 == pdus.size() ? 0x02 : 0x00);
        joined.insert(joined.end(), pdus[i].begin() + 12, pdus[i].end());
    }
    EXPECT_EQ(pdus.back().size(), 12u + 1768u);
    EXPECT_EQ(joined, data);
}

TEST(MCStoreSCU, NodeFormNeedsFilesButNotASuccessfulSend)
{
    _SERVERLIST node;
    std::snprintf(node.szAETitle, sizeof node.szAETitle, "NOBODY");
    std::snprintf(node.szHost, sizeof node.szHost, "127.0.0.1");
    // Nobody listens on this port, so a send to the node cannot succeed.
    node.nPort = nettest::FreePort();
    std::vector<MCNetFile> none;
    EXPECT_FALSE(MCStoreSCU::RequestCStore(node, none, 0));

    testsupport::TempFolder folder;
    const Fixtures fixtures(folder.Path());
    std::vector<MCNetFile> files = ReadFiles({fixtures.paths[0]});
    // Makes sure that a data set was loaded, as the null check at the end would otherwise prove
    // nothing.
    ASSERT_NE(files[0].pDicomFile, nullptr);
    // This form answers true once there are files to send, even if the node cannot be reached, and
    // it still gives up the data sets. Only the empty list above is answered with false.
    EXPECT_TRUE(MCStoreSCU::RequestCStore(node, files, 0));
    EXPECT_EQ(files[0].pDicomFile, nullptr);
}
