// A failed request says why: what the connect answered, the rejection's result, source and
// reason, an abort, or the failure status with its Error Comment. Where DCMTK's echoscu meets
// the same peer, its words are the judge of ours.

#include "RequesterTestSupport.h"
#include "core/tests/TestSupport.h"
#include "file/CDicomFile.h"
#include "network/MCEchoSCU.h"
#include "network/MCNetJob.h"
#include "network/MCServiceData.h"
#include "network/MCServicePool.h"
#include "network/MCStoreSCU.h"
#include "network/NetLib.h"
#include "network/NetRequests.h"
#include "network/NetSettings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include <unistd.h>

using namespace reqtest;

namespace
{
// Restores our own AE title when a test changed it.
struct OwnAETitle
{
    // The member is initialised before the body runs, so saved holds the title from before the
    // change. The tests return early on a failed ASSERT, and the destructor restores the title
    // then too.
    explicit OwnAETitle(const char* title) : saved(DNL_GetAETitle()) { DNL_SetAETitle(title); }
    ~OwnAETitle() { DNL_SetAETitle(saved); }
    CStringA saved;
};

// What echoscu says of an echo to the called AE title at the port: each "Key: value" pair of
// its rejection lines, or the reason of its TCP failure.
std::vector<std::string> EchoscuWords(const char* calledAE, unsigned short port)
{
    const std::vector<std::string> args = {LUMORA_TOOL_ECHOSCU, "-aet", "LUMORA", "-aec", calledAE, "127.0.0.1",
                                           std::to_string(port)};
    const testsupport::ToolResult result = testsupport::RunTool(args, "", 60);
    // Both streams are searched, so it does not matter on which of them the tool reports the
    // failure.
    const std::string text = result.output + result.errors;
    std::vector<std::string> words;
    // The second group takes the value up to a comma or the end of the line. A line "Result:
    // Rejected Permanent, Source: Service User" gives the two words "Rejected Permanent" and
    // "Service User".
    static const std::regex pair(R"((Result|Source|Reason|TCP Initialization Error): ([^,\n]+))");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), pair); it != std::sregex_iterator(); ++it)
        words.push_back((*it)[2].str());
    return words;
}

// An echo that fails: to the called AE title at the port.
struct EchoCase
{
    const char* name;
    const char* calledAE;
    unsigned short port;
};

// Every node is on the loopback address; snprintf keeps the title within its array and ends it
// with a null.
_SERVERLIST Node(const char* aeTitle, unsigned short port)
{
    _SERVERLIST node;
    std::snprintf(node.szAETitle, sizeof node.szAETitle, "%s", aeTitle);
    std::snprintf(node.szHost, sizeof node.szHost, "127.0.0.1");
    node.nPort = port;
    return node;
}

// Writes an image of 8 by 8 pixels with one byte each and returns its path. The tests below send
// it by that path.
std::string OneImage(const std::string& folder)
{
    std::vector<unsigned char> pixels(8 * 8, 7);
    const std::string path = folder + "/one.dcm";
    CDicomFile file(path.c_str(), "1.2.840.10008.1.2.1", nullptr, "1.2.826.0.1.3680043.9999.61",
                    "1.2.826.0.1.3680043.9999.61.1", 8, 8, 1, pixels.data());
    file.SetPatientID("P61");
    file.WriteFile(CStringA(path.c_str()));
    return path;
}
} // namespace

TEST(RequesterFailures, EchoSaysWhatEchoscuSaysOfTheSamePeer)
{
    testsupport::TempFolder folder;
    QueryRetrieveProvider archive(folder.File("archive"), {});
    ASSERT_TRUE(archive.Started());
    ASSERT_TRUE(EchoWithin(archive.Port(), "QRSCP"));
    // No program listens on this port, so both clients meet a refused TCP connection, not a
    // rejected association.
    const unsigned short closed = nettest::FreePort();
    const EchoCase cases[] = {
        {"nothing listens", "QRSCP", closed},
        {"called AE title not known", "WRONGAE", archive.Port()},
    };
    for (const EchoCase& c : cases)
    {
        const std::vector<std::string> words = EchoscuWords(c.calledAE, c.port);
        // Without any words from echoscu the loop below would compare nothing and the case would
        // pass unseen.
        ASSERT_FALSE(words.empty()) << c.name;
        EXPECT_FALSE(DNL_RequestCEcho(c.calledAE, "127.0.0.1", c.port, false)) << c.name;
        // Read straight after the request it belongs to, as the next request replaces it. The test
        // needs each of echoscu's words somewhere in this text, not the same sentence.
        const std::string said = static_cast<const char*>(DNL_GetLastFailure());
        for (const std::string& word : words)
            EXPECT_NE(said.find(word), std::string::npos) << c.name << ": \"" << said << "\" lacks \"" << word << "\"";
    }
    // A success leaves nothing behind.
    EXPECT_TRUE(DNL_RequestCEcho("QRSCP", "127.0.0.1", archive.Port(), false));
    EXPECT_STREQ(DNL_GetLastFailure(), "");
}

// Each case holds its request as a function, because the steps differ: a store object, a job, and
// two direct calls. The loop runs them in turn and looks for the listed words in the last failure
// text, so a case has to fail in its own request and leave its own reason.
TEST(RequesterFailures, SendMoveAndQuerySayWhatThePeerAnswered)
{
    testsupport::TempFolder folder;
    const std::string image = OneImage(folder.Path());
    // With this option storescp drops the association when a C-STORE request arrives, before it
    // answers. An echo is still answered, so EchoWithin can wait for it.
    StoreProvider aborting(folder.File("aborting"), {"--abort-after"});
    ASSERT_TRUE(EchoWithin(aborting.Port(), "STORESCP"));
    QueryRetrieveProvider archive(folder.File("archive"), {});
    ASSERT_TRUE(archive.Started());
    ASSERT_TRUE(EchoWithin(archive.Port(), "QRSCP"));

    // Filled by the first case through its capture and judged after the loop, when the store
    // object no longer exists.
    std::string abortedLog;
    struct Case
    {
        const char* name;
        std::function<bool()> request;
        std::vector<std::string> words;
    };
    const Case cases[] = {
        {"storescp aborts the association",
         [&]
         {
             MCNetJob job;
             job.m_vFiles.resize(1);
             job.m_vFiles[0].strFilePath = image.c_str();
             // Has to run before ContextsForFiles, which builds its contexts from the class and
             // syntax of the entries; until here the entry has only a path.
             MCStoreSCU::ReadJobFiles(job, nullptr);
             MCStoreSCU store("STORESCP", false);
             const bool sent = store.Connect("127.0.0.1", aborting.Port()) &&
                               store.RequestCStore(MCNetFieldArray(), job.m_vFiles,
                                                   MCStoreSCU::ContextsForFiles(job.m_vFiles), nullptr);
             // Taken whether or not the send went through, since the log of the failed attempt is
             // what the checks after the loop need.
             abortedLog = static_cast<const char*>(store.GetLogMessage());
             return sent;
         },
         {"Association aborted by the peer"}},
        {"dcmqrscp does not know the move destination",
         [&]
         {
             // The archive was started without a table of destinations, so it cannot know this
             // title. The association itself is accepted, and the refusal comes as the status of
             // the move response.
             const OwnAETitle title("NOWHERE");
             MCNetJob job;
             job.m_nJobType = MCNetJob::JOB_CMOVE;
             job.m_strAETitle = "QRSCP";
             job.m_strHost = "127.0.0.1";
             job.m_nPort = archive.Port();
             job.m_vPresentationContexts = {
                 nettest::Context(1, "1.2.840.10008.5.1.4.1.2.2.2", {"1.2.840.10008.1.2.1", "1.2.840.10008.1.2"})};
             MCNetField level = Key(0x0008, 0x0052, "STUDY");
             MCNetField study = Key(0x0020, 0x000D, ARCHIVE[0].study);
             job.m_Identifier.Add(level);
             job.m_Identifier.Add(study);
             DNL_RequestCMove(job);
             // The function answers false by itself, so this case is judged by the failure text
             // alone.
             return false;
         },
         {"Status A801H", "Move Destination unknown"}},
        {"a node that accepts the connection and never answers",
         []
         {
             // The listener lives until the request has returned. The peer sends nothing at all,
             // so the request ends by its own waiting time, and the reason has to say so.
             nettest::Listener silent;
             return DNL_RequestCEcho("SILENT", "127.0.0.1", silent.Port(), false);
         },
         {"No answer within"}},
        {"a provider refuses the query with a comment",
         []
         {
             // The node finds nothing and refuses with a status and an Error Comment. The reason
             // has to hold all three parts: the status number, its meaning and the comment word
             // for word.
             nettest::ScriptedPeer peer(nettest::FindAnswers(0, 0xA700, "Archive volume full"));
             std::vector<MCNetFieldArray> results;
             MCNetFieldArray identifier;
             MCNetField study = Key(0x0020, 0x000D, "");
             identifier.Add(study);
             return DNL_RequestCFind("FINDSCP", "127.0.0.1", peer.Port(), false, "STUDY", identifier, results);
         },
         {"Status A700H", "Refused: Out of Resources", "Archive volume full"}},
    };
    for (const Case& c : cases)
    {
        EXPECT_FALSE(c.request()) << c.name;
        // Fetched before the next case runs, so that a reason cannot be credited to the wrong
        // request.
        const std::string said = static_cast<const char*>(DNL_GetLastFailure());
        for (const std::string& word : c.words)
            EXPECT_NE(said.find(word), std::string::npos) << c.name << ": \"" << said << "\" lacks \"" << word << "\"";
    }
    // The aborted association is over: no release is asked of the peer that left it.
    EXPECT_NE(abortedLog.find("C-STORE request was aborted by the server"), std::string::npos) << abortedLog;
    EXPECT_EQ(abortedLog.find("Sending A-RELEASE-RQ"), std::string::npos) << abortedLog;
}

// A send that cannot begin ends at once and says why: files without an SOP Class UID give no
// context to propose, and an association needs our own AE title.
TEST(RequesterFailures, SendsThatCannotBeginEndAndSayWhy)
{
    testsupport::TempFolder folder;
    const std::string image = OneImage(folder.Path());
    const std::string classless = folder.File("classless.dcm");
    // The class is taken out of a copy, because the second case sends the image itself and needs
    // it complete.
    std::filesystem::copy_file(image, folder.File("withclass.dcm"));
    // Neither the data set nor file meta information (there is none) names the class.
    ASSERT_EQ(
        testsupport::RunTool({LUMORA_TOOL_DCMODIFY, "-nb", "-e", "(0008,0016)", folder.File("withclass.dcm")}).exitCode,
        0);
    // The step before erased the class from the data set only. Writing the data set without file
    // meta information drops the other place where a class is kept.
    ASSERT_EQ(testsupport::RunTool({LUMORA_TOOL_DCMCONV, "-F", folder.File("withclass.dcm"), classless}).exitCode, 0);
    StoreProvider provider(folder.File("peer"));
    ASSERT_TRUE(EchoWithin(provider.Port(), "STORESCP"));
    struct Case
    {
        const char* name;
        const char* ownTitle;
        std::string path;
        std::vector<std::string> words;
    };
    // The first case fails for its file and the second for the setting: its image is complete, but
    // our own title is empty. The provider is up in both, so a missing peer cannot be the reason.
    const Case cases[] = {
        {"no file has a class", "LUMORA", classless, {"SOP Class UID", "classless.dcm"}},
        {"no own AE title", "", image, {"own AE title"}},
    };
    for (const Case& c : cases)
    {
        const OwnAETitle title(c.ownTitle);
        _SERVERLIST node = Node("STORESCP", provider.Port());
        std::vector<MCNetFile> files(1);
        // Only the path is given, so the class is looked for in the file during the request, and
        // its absence has to be reported with the file name.
        files[0].strFilePath = c.path.c_str();
        EXPECT_FALSE(DNL_RequestCStore(node, files, false)) << c.name;
        const std::string said = static_cast<const char*>(DNL_GetLastFailure());
        for (const std::string& word : c.words)
            EXPECT_NE(said.find(word), std::string::npos) << c.name << ": \"" << said << "\" lacks \"" << word << "\"";
    }
    // Neither request may have got as far as a transfer.
    EXPECT_TRUE(FilesIn(provider.Folder()).empty());
}

// A failed association keeps its reason where it is stored: the service log row's result and
// the association's log file say what the activity table said, read back by sqlite3 and from
// the file. echoscu meeting the same peer is the judge of the words.
TEST(RequesterFailures, TheStoredLogAndItsServiceLogRowNameTheReason)
{
    testsupport::TempFolder folder;
    const std::string logs = folder.File("logs");
    std::filesystem::create_directories(logs);
    const std::string serviceLog = logs + "/Service.log";
    // Runs sqlite3 as a process of its own on the same database file, so the rows are read
    // independently of the code that wrote them.
    const auto sql = [&](const std::string& statement) {
        return testsupport::RunTool({LUMORA_TOOL_SQLITE3, serviceLog, statement});
    };
    // The table is created before the log folder is set, so it is there when the first record is
    // written.
    ASSERT_EQ(sql("CREATE TABLE SERVICE (SERVICE_PRKEY INTEGER PRIMARY KEY AUTOINCREMENT, SERVICE_ID TEXT, SERVICE "
                  "TEXT, SERVICE_ROLE TEXT, AE_TITLE TEXT, PEER_AE_TITLE TEXT, SERVICE_RESULT TEXT, SERVICE_DATE "
                  "TEXT, SERVICE_TIME TEXT, SERVICE_DURATION INTEGER, SERVICE_TEXT_SIZE INTEGER, SERVICE_MESSAGE "
                  "TEXT);")
                  .exitCode,
              0);
    // Puts the setting back at the end of the test, also after a failed ASSERT. It is declared
    // after the temporary folder and so destroyed before it, which means the log folder is no
    // longer in use when the directory goes.
    struct LogFolderSet
    {
        explicit LogFolderSet(const std::string& path) { DNL_SetLogFolder(path.c_str()); }
        ~LogFolderSet() { DNL_SetLogFolder(""); }
    } logFolder(logs);

    QueryRetrieveProvider archive(folder.File("archive"), {});
    ASSERT_TRUE(archive.Started());
    ASSERT_TRUE(EchoWithin(archive.Port(), "QRSCP"));
    // This provider turns down every association, so EchoWithin, which needs an echo that
    // succeeds, cannot tell when it is ready. A bare TCP connect does that below.
    StoreProvider refusing(folder.File("refusing"), {"--refuse"});
    ASSERT_TRUE(refusing.Started());
    // Its refusal is judged, not a connect made before it listens.
    const int probe = nettest::ConnectLoopback(refusing.Port());
    ASSERT_GE(probe, 0);
    ::close(probe);
    const unsigned short closed = nettest::FreePort();
    const EchoCase cases[] = {
        {"nothing listens", "QRSCP", closed},
        {"called AE title not known", "WRONGAE", archive.Port()},
        {"every association refused", "STORESCP", refusing.Port()},
    };
    for (const EchoCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Kept outside the block because the row and the log file are looked up by this number
        // after the echo object is gone.
        unsigned int nID = 0;
        {
            MCEchoSCU echo(c.calledAE, false);
            nID = echo.GetServiceID();
            // The closed port fails in Connect, and the && then skips the echo. The two rejecting
            // peers accept the connection and fail in RequestCEcho, so both ways of failing are
            // covered.
            EXPECT_FALSE(echo.Connect("127.0.0.1", c.port, 3) && echo.RequestCEcho(MCEchoSCU::EchoContexts()));
            echo.Close();
        }
        const std::string reason = static_cast<const char*>(DNL_GetLastFailure());
        // An empty reason would be found in any text, and the checks of the row and the file would
        // lose their meaning.
        ASSERT_FALSE(reason.empty());
        for (const std::string& word : EchoscuWords(c.calledAE, c.port))
            EXPECT_NE(reason.find(word), std::string::npos) << "\"" << reason << "\" lacks \"" << word << "\"";

        MCServiceData record;
        // The record can still be fetched by its number after the echo object has been destroyed.
        // The row and the file are looked for only after it has been removed from the live ones.
        ASSERT_TRUE(MCServicePool::GetLiveServiceData(nID, record));
        DNL_RemoveServiceData(record);
        char id[16];
        // At least four hexadecimal digits and an H: number 26 becomes "001AH". Even eight digits
        // need only 10 of the 16 bytes.
        std::snprintf(id, sizeof id, "%04XH", nID);
        const testsupport::ToolResult row =
            sql(std::string("SELECT SERVICE_RESULT FROM SERVICE WHERE SERVICE_ID = '") + id + "';");
        // The result has to be the whole reason and nothing more; the line feed at the end is
        // added by sqlite3.
        EXPECT_EQ(row.output, "Failed: " + reason + "\n");
        const testsupport::ToolResult message =
            sql(std::string("SELECT SERVICE_MESSAGE FROM SERVICE WHERE SERVICE_ID = '") + id + "';");
        // In the database the line of the log ends with a carriage return and a line feed, while
        // the same line in the file below ends with a line feed alone.
        EXPECT_NE(message.output.find("# Failed: " + reason + "\r\n"), std::string::npos) << message.output;

        // The association's own log file, in the dated folders below the log folder.
        std::string file;
        // Earlier cases leave their files in the same tree, so the name is matched with the
        // service number in it. The search descends into subfolders and needs no knowledge of how
        // these are named.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(logs))
            if (entry.path().filename().string().find(std::string("Service ") + id + " (C-ECHO-SCU)") !=
                std::string::npos)
                file = entry.path().string();
        ASSERT_FALSE(file.empty());
        EXPECT_NE(testsupport::ReadText(file).find("# Failed: " + reason + "\n"), std::string::npos) << file;
    }
}
