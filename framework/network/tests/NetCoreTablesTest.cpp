// The engine's tables: settings, association registry and activity records, the service log,
// the node list and routing rules, and the received-series queue.

#include "core/tests/TestSupport.h"
#include "network/CDBService.h"
#include "network/MCService.h"
#include "network/MCServicePool.h"
#include "network/NetGlobals.h"
#include "network/NetLib.h"
#include "network/NetListener.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
using testsupport::RunTool;
using testsupport::TempFolder;

// An association with the texts and the socket a test gives it.
class FakeAssociation : public MCService
{
public:
    // The texts go straight into the protected fields, as no real negotiation fills them. If
    // socketpair fails, both ends keep their earlier values and the association has no socket from
    // here.
    FakeAssociation(const char* service, const char* role, const char* peer = "PEER") : MCService(peer)
    {
        m_strService = service;
        m_strRole = role;
        int pair[2] = {-1, -1};
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) == 0)
        {
            // One end becomes the association's own socket, so closing and terminating act on a
            // real descriptor. The destructor here closes only the other end; this one is left to
            // the base class.
            m_nSocket = pair[0];
            m_nOtherEnd = pair[1];
        }
        // Must come last: the registry's record takes the service and role from the fields set
        // above, and the base constructor was given only the peer.
        MCServicePool::UpdateServiceData(this);
    }
    ~FakeAssociation() override
    {
        if (m_nOtherEnd >= 0)
            close(m_nOtherEnd);
    }

private:
    // Stays -1 when no pair was made, and the destructor then closes nothing.
    int m_nOtherEnd = -1;
};

// The engine's log folder for one test; the service log database is made in it on request.
class LogFolder
{
public:
    // Points the engine's global log folder at a fresh temporary one. Without the service log the
    // folder has no database, which is how a test gets the missing-file case.
    explicit LogFolder(bool bWithServiceLog)
    {
        DNL_SetLogFolder(m_folder.Path().c_str());
        if (bWithServiceLog)
            Sql("CREATE TABLE SERVICE (SERVICE_PRKEY INTEGER PRIMARY KEY AUTOINCREMENT, SERVICE_ID TEXT, SERVICE TEXT, "
                "SERVICE_ROLE TEXT, AE_TITLE TEXT, PEER_AE_TITLE TEXT, SERVICE_RESULT TEXT, SERVICE_DATE TEXT, "
                "SERVICE_TIME TEXT, SERVICE_DURATION INTEGER, SERVICE_TEXT_SIZE INTEGER, SERVICE_MESSAGE TEXT);");
    }
    // The setting is cleared before m_folder is destroyed, since members go after the destructor's
    // body. The engine is therefore not left with the path of a deleted folder. Two objects must
    // not overlap, as the first to end would clear the other's setting.
    ~LogFolder() { DNL_SetLogFolder(""); }
    LogFolder(const LogFolder&) = delete;
    LogFolder& operator=(const LogFolder&) = delete;

    std::string ServiceLog() const { return m_folder.File("Service.log"); }
    // The sqlite3 program's answer, one row per line, columns separated by "|".
    std::string Sql(const std::string& statement) const
    {
        return RunTool({LUMORA_TOOL_SQLITE3, ServiceLog(), statement}).output;
    }

private:
    TempFolder m_folder{"netcore-log"};
};

// Builds a record that belongs to no association, so a test can log an ID the registry does not
// know. The duration of 7 and the title REMOTE are looked for in the logged rows.
MCServiceData RecordOf(unsigned int id, const char* role, const char* log)
{
    MCServiceData record;
    record.m_nServiceID = id;
    record.m_strService = "C-ECHO";
    record.m_strRole = role;
    record.m_strAETitle = "REMOTE";
    record.m_strServiceResult = "Succeeded";
    record.SetLogMessage(log);
    record.m_nDuration = 7;
    return record;
}

_SERVERLIST Node(const char* title, const char* host, unsigned int port)
{
    _SERVERLIST node;
    NetCopyField(node.szAETitle, title);
    NetCopyField(node.szHost, host);
    node.nPort = port;
    return node;
}
} // namespace

TEST(NetSettings, FoldersGetOneTrailingSlash)
{
    struct
    {
        const char* given;
        const char* stored;
    } cases[] = {{"/data/images", "/data/images/"}, {"/data/images/", "/data/images/"}};
    for (const auto& c : cases)
    {
        DNL_InitDBase("/data/db", c.given);
        EXPECT_STREQ(DNL_GetImageFolder(), c.stored) << c.given;
        DNL_SetLogFolder(c.given);
        // The getter would create the folder; the stored text is what matters here.
        std::vector<CStringA> folders = {c.given};
        DNL_SetBackupFolders(folders);
        // The old entry must be gone afterwards: this getter replaces the caller's list, unlike
        // DNL_GetServerList, which appends to it.
        std::vector<CStringA> back = {"old"};
        DNL_GetBackupFolders(back);
        ASSERT_EQ(back.size(), 1u);
        EXPECT_STREQ(back[0], c.stored);
    }
    // These settings are global to the process, so they are emptied again for the tests that
    // follow.
    DNL_SetLogFolder("");
    DNL_InitDBase("", "");
}

TEST(NetSettings, InitWithPortZeroStoresTextsAndStartsNoListener)
{
    // Port 0 still counts as success: the texts are stored, and the listener port reads 0 because
    // none was started.
    ASSERT_TRUE(DNL_InitNetLib("NetCoreTest", "2.5", 0, "CORE_AE"));
    EXPECT_STREQ(DNL_GetApplication(), "NetCoreTest");
    EXPECT_STREQ(DNL_GetVersion(), "2.5");
    EXPECT_STREQ(DNL_GetAETitle(), "CORE_AE");
    EXPECT_EQ(NetListenerPort(), 0u);
    // The file quality is only kept: the quality of stored files stays.
    const int stored = DNL_GetCompressedUSFileQuality();
    DNL_SetCompressedFileQuality(40);
    EXPECT_EQ(DNL_GetCompressedFileQuality(), 40);
    EXPECT_EQ(DNL_GetCompressedUSFileQuality(), stored);
    DNL_SetCompressedFileQuality(95);
}

TEST(NetSettings, EscapeTriplesRewriteTheirTwoDigits)
{
    struct
    {
        const char* given;
        std::vector<char> expected;
    } cases[] = {
        {"a=4Fb", {'a', '=', 4, 5, 'b'}},
        {"=4f", {'=', '4', 'f'}}, // lower case is no digit here
        {"=0", {'=', '0'}},       // too short
        {"x=G1=A2", {'x', '=', 'G', '1', '=', 10, 11}},
    };
    for (const auto& c : cases)
    {
        // The text is rewritten in place, so each case needs a writable copy with its terminator.
        // The terminator is dropped before the comparison, which covers the full original length:
        // the rewriting neither shortens nor moves the text.
        std::vector<char> buffer(c.given, c.given + std::strlen(c.given) + 1);
        char* text = buffer.data();
        DNL_ReplaceEscapeChars(text);
        buffer.pop_back();
        EXPECT_EQ(buffer, c.expected) << c.given;
    }
}

TEST(NetRegistry, IDsFollowEachOtherAndMessageIDsWrap)
{
    unsigned int first = 0, second = 0;
    MCServicePool::GetNextServiceID(first);
    MCServicePool::GetNextServiceID(second);
    EXPECT_EQ(second, first + 1);
    unsigned short id = 0, previous = 0;
    MCServicePool::GetNextMessageID(previous);
    bool sawZero = false;
    // 65536 steps take a 16-bit counter through each of its values once, so zero turns up wherever
    // the counter started. If the first ID was 0, for example, zero comes back on the last step,
    // right after 65535.
    for (int i = 0; i < 65536; ++i)
    {
        MCServicePool::GetNextMessageID(id);
        if (id == 0)
        {
            sawZero = true;
            EXPECT_EQ(previous, 65535);
        }
        previous = id;
    }
    EXPECT_TRUE(sawZero);
}

TEST(NetRegistry, TransferCountSeesConnectedStoresOnly)
{
    // Associations of other tests may still count, so only the difference is checked.
    unsigned long before = 0;
    DNL_TransferCount(before);
    FakeAssociation provider("C-STORE", "SCP");
    FakeAssociation mover("C-MOVE", "SCU");
    FakeAssociation closedStore("C-STORE", "SCU");
    // The object still exists but is no longer connected. Of the three associations only the
    // provider is then both a C-STORE and connected, which gives before + 1.
    closedStore.Close();
    unsigned long count = 0;
    DNL_TransferCount(count);
    EXPECT_EQ(count, before + 1);
    EXPECT_TRUE(DNL_IsActiveService(provider.GetServiceID()));
    EXPECT_FALSE(DNL_IsActiveService(closedStore.GetServiceID()));
}

TEST(NetRegistry, TerminatingMarksLogsClosesAndInterrupts)
{
    // Kept outside the block so that the ID can be tried again once the association is destroyed.
    unsigned int id = 0;
    {
        FakeAssociation association("C-FIND", "SCP", "FAR_AE");
        id = association.GetServiceID();
        ASSERT_EQ(DNL_TerminateServiceConnection(id), 1);
        EXPECT_EQ(association.GetSocket(), -1);
        EXPECT_TRUE(association.m_bInterrupted);
        MCServiceData record;
        // The record is fetched after the terminate, so it shows what the terminate wrote: the
        // result, the status and the log line naming the peer.
        ASSERT_TRUE(MCServicePool::GetLiveServiceData(id, record));
        EXPECT_STREQ(record.GetServiceResult(), "Failed");
        EXPECT_STREQ(record.GetConnectionStatus(), "Disconnected");
        EXPECT_NE(
            std::string(record.GetLogMessage()).find("# The connection with \"FAR_AE\" has been interrupted \r\n"),
            std::string::npos);
        EXPECT_FALSE(DNL_IsActiveService(id));
    }
    // Gone from the registry: nothing is left to interrupt.
    EXPECT_EQ(DNL_TerminateServiceConnection(id), 0);
    // The cast selects the overload that takes an association. Null is answered with 0, just as an
    // ID that is gone.
    EXPECT_EQ(DNL_TerminateServiceConnection(static_cast<MCService*>(nullptr)), 0);
}

TEST(NetRegistry, ConnectServicesWithoutRequesterLeavesProviderUnlinked)
{
    FakeAssociation provider("C-STORE", "SCP");
    // No requester has this message ID. The sum is computed as int and the cast brings it back to
    // 16 bits, so 65530 + 7 = 65537 becomes 1.
    EXPECT_FALSE(MCServicePool::ConnectServices(&provider, static_cast<unsigned short>(provider.GetMessageID() + 7)));
}

TEST(NetActivity, RemovedRecordsMoveToTheFinishedListAndTheServiceLog)
{
    LogFolder log(true);
    DNL_SetAETitle("OWN_AE");
    unsigned int id = 0;
    {
        FakeAssociation association("C-ECHO", "SCP", "ECHO_PEER");
        id = association.GetServiceID();
        // The apostrophe checks that the message survives being written as SQL text.
        association.AppendLogMessage("# it's done\r\n");
    }
    unsigned long finishedBefore = 0;
    DNL_GetFinishedServiceDataSize(finishedBefore);
    MCServiceData record;
    // The association was destroyed at the end of the block above, yet its record stays live until
    // DNL_RemoveServiceData moves it.
    ASSERT_TRUE(MCServicePool::GetLiveServiceData(id, record));
    DNL_RemoveServiceData(record);
    EXPECT_FALSE(MCServicePool::GetLiveServiceData(id, record));
    unsigned long finished = 0;
    DNL_GetFinishedServiceDataSize(finished);
    EXPECT_EQ(finished, finishedBefore + 1);
    MCServiceData last;
    // Finished records are indexed from 0 with the newest at the end, so finished - 1 is the one
    // just moved and finished itself is out of range.
    ASSERT_TRUE(DNL_GetFinishedServiceData(finished - 1, last));
    EXPECT_EQ(last.GetServiceID(), id);
    EXPECT_FALSE(DNL_GetFinishedServiceData(finished, last));
    CStringA text;
    // The log text can still be found by ID after the record has left the live list.
    DNL_GetLogMessage(id, text);
    EXPECT_NE(std::string(text).find("# it's done"), std::string::npos);

    // A record that is no longer live still leaves a row; the finished list stays. Records
    // other tests of this process left live keep their ids: take one none of them has.
    unsigned int gone = 255;
    for (MCServiceData live; MCServicePool::GetLiveServiceData(gone, live);)
        ++gone;
    DNL_RemoveServiceData(RecordOf(gone, "SCU", "plain"));
    DNL_GetFinishedServiceDataSize(finished);
    EXPECT_EQ(finished, finishedBefore + 1);

    CStringA id4, gone4;
    // The service log keeps IDs as at least four upper-case hex digits and an H: 255 is stored as
    // 00FFH.
    id4.Format("%04XH", id);
    gone4.Format("%04XH", gone);
    // Only the message's length and a match flag are selected, because the line break inside the
    // message would split its row in two. The doubled quote is SQL's way to write one.
    const std::string rows =
        log.Sql("SELECT SERVICE_ID, SERVICE, SERVICE_ROLE, AE_TITLE, PEER_AE_TITLE, "
                "SERVICE_TEXT_SIZE, length(SERVICE_MESSAGE), instr(SERVICE_MESSAGE, 'it''s done') > 0 "
                "FROM SERVICE ORDER BY SERVICE_PRKEY;");
    std::vector<std::string> lines;
    for (size_t at = 0, next; at < rows.size(); at = next + 1)
    {
        next = rows.find('\n', at);
        // The last row may come without a line break; it then runs to the end of the text and the
        // loop stops.
        if (next == std::string::npos)
            next = rows.size();
        lines.push_back(rows.substr(at, next - at));
    }
    ASSERT_EQ(lines.size(), 2u) << rows;
    // One quote counts twice in the text size.
    const size_t length = std::string(text).size();
    EXPECT_EQ(lines[0], std::string(id4) + "|C-ECHO|SCP|OWN_AE|ECHO_PEER|" + std::to_string(length + 1) + "|" +
                            std::to_string(length) + "|1");
    // The record's own m_strAETitle, REMOTE, lands in PEER_AE_TITLE, while AE_TITLE holds the
    // title set by DNL_SetAETitle. The text "plain" has no quote, so both sizes are 5.
    EXPECT_EQ(lines[1], std::string(gone4) + "|C-ECHO|SCU|OWN_AE|REMOTE|5|5|0");

    std::vector<CDBService> report;
    DNL_GetServiceReport("SCU", "", report);
    ASSERT_EQ(report.size(), 1u);
    EXPECT_STREQ(report[0].m_strServiceID, gone4);
    EXPECT_EQ(report[0].m_nServiceDuration, 7);
    EXPECT_STREQ(report[0].m_strServiceMessage, "plain");
    // The second argument is an SQL condition on the table's columns. The row with "plain" has
    // size 5 and drops out, and the earlier content of report is replaced.
    DNL_GetServiceReport("", "SERVICE_TEXT_SIZE > 5", report);
    ASSERT_EQ(report.size(), 1u);
    EXPECT_STREQ(report[0].m_strPeerAETitle, "ECHO_PEER");
    // Deletes by the row's key, so only the other row, the SCU one, remains.
    DNL_DeleteServiceReport(report[0].m_nKey);
    DNL_GetServiceReport("", "", report);
    ASSERT_EQ(report.size(), 1u);
    EXPECT_STREQ(report[0].m_strServiceRole, "SCU");
}

TEST(NetActivity, ServiceLogIdsAboveFourDigitsAndMissingFile)
{
    {
        // The block ends this folder before noLog is made; otherwise its destructor would clear
        // the setting noLog needs.
        LogFolder log(true);
        // Four digits are a minimum width, not a limit: 0x12345 is stored uncut as 12345H.
        DNL_RemoveServiceData(RecordOf(0x12345, "SCP", ""));
        EXPECT_EQ(log.Sql("SELECT SERVICE_ID FROM SERVICE;"), "12345H\n");
    }
    LogFolder noLog(false);
    // Starts with two entries to show that the report is emptied even when there is no database to
    // read.
    std::vector<CDBService> report(2);
    DNL_RemoveServiceData(RecordOf(9, "SCP", ""));
    DNL_GetServiceReport("", "", report);
    EXPECT_TRUE(report.empty());
    EXPECT_FALSE(testsupport::ReadBytes(noLog.ServiceLog()).size() > 0);
}

TEST(NetActivity, ReportConditionCannotChangeTheLog)
{
    LogFolder log(true);
    DNL_RemoveServiceData(RecordOf(3, "SCP", "kept"));
    std::vector<CDBService> report;
    // In turn: a condition that closes the bracket and adds a second statement, one that joins on
    // a second query, and one that reads another table. What these calls return is not checked,
    // only that the log keeps its single row.
    for (const char* condition : {"1); DELETE FROM SERVICE; --", "1) UNION SELECT * FROM SERVICE WHERE (1",
                                  "(SELECT count(*) FROM sqlite_master) >= 0"})
        DNL_GetServiceReport("", condition, report);
    DNL_GetServiceReport("", "", report);
    EXPECT_EQ(report.size(), 1u);
    // Counted by the separate sqlite3 program, so the answer comes from the file and not from the
    // engine's own reading.
    EXPECT_EQ(log.Sql("SELECT count(*) FROM SERVICE;"), "1\n");
}

TEST(NetNodes, LookupIgnoresCaseLastWinsAndListsAppend)
{
    DNL_SetServerList(
        {Node("ARCHIVE", "10.0.0.1", 104), Node("archive", "10.0.0.2", 11112), Node("OTHER", "10.0.0.3", 5)});
    struct
    {
        const char* title;
        bool found;
        const char* host;
        unsigned int port;
    } cases[] = {{"ARCHIVE", true, "10.0.0.2", 11112},
                 {"Archive", true, "10.0.0.2", 11112},
                 {"ARCHIVE ", false, "unchanged", 1},
                 {"NONE", false, "unchanged", 1}};
    for (const auto& c : cases)
    {
        // A failed lookup must leave host and port as they were, so they start with recognisable
        // values. The title with a trailing space fails too: this lookup does not trim.
        CStringA host = "unchanged";
        unsigned int port = 1;
        bool tls = true;
        EXPECT_EQ(MCServicePool::GetNodeHostAndPort(c.title, host, port, tls), c.found) << c.title;
        EXPECT_STREQ(host, c.host) << c.title;
        EXPECT_EQ(port, c.port) << c.title;
    }
    std::vector<_SERVERLIST> nodes = {Node("MINE1", "1.1.1.1", 1), Node("MINE2", "1.1.1.2", 2)};
    DNL_GetServerList(nodes);
    // The two nodes already there plus the three of the list, in their stored order. ARCHIVE and
    // archive both stay, as duplicates are only resolved by the lookup.
    ASSERT_EQ(nodes.size(), 5u);
    EXPECT_STREQ(nodes[0].szAETitle, "MINE1");
    EXPECT_STREQ(nodes[2].szAETitle, "ARCHIVE");
    EXPECT_STREQ(nodes[4].szAETitle, "OTHER");
    DNL_SetServerList({});
    nodes.clear();
    DNL_GetServerList(nodes);
    EXPECT_TRUE(nodes.empty());
}

TEST(NetNodes, RoutingRulesPickTheirDestinations)
{
    // The spaces around BACKUP are deliberate: routing trims titles on both sides, and the
    // destination comes back as plain BACKUP.
    DNL_SetServerList({Node("ARCHIVE", "10.0.0.1", 104), Node(" BACKUP ", "10.0.0.9", 4242)});
    auto rule = [](const char* source, const char* destination, int enabled)
    {
        _ROUTINGRULE r;
        NetCopyField(r.szSourceAETitle, source);
        NetCopyField(r.szDestinationAETitle, destination);
        r.nEnabled = enabled;
        return r;
    };
    // *ANY* matches every peer. Other sources are compared without surrounding spaces but with
    // exact case, so ct_1 gets nothing. Disabled rules and destinations missing from the node list
    // give nothing, and two matching rules for one node give it twice.
    struct
    {
        std::vector<_ROUTINGRULE> rules;
        const char* peer;
        std::vector<std::string> destinations;
    } cases[] = {
        {{rule("*ANY*", "ARCHIVE", 1)}, "WHOEVER", {"ARCHIVE"}},
        {{rule("CT_1", "ARCHIVE", 1)}, " CT_1 ", {"ARCHIVE"}},
        {{rule("CT_1", "ARCHIVE", 1)}, "ct_1", {}},
        {{rule("*ANY*", "ARCHIVE", 0)}, "CT_1", {}},
        {{rule("*ANY*", "NOWHERE", 1)}, "CT_1", {}},
        {{rule("*ANY*", "BACKUP", 1), rule(" CT_1", "BACKUP ", 1)}, "CT_1", {"BACKUP", "BACKUP"}},
    };
    for (auto& c : cases)
    {
        DNL_SetRutingRules(c.rules);
        std::vector<std::string> got;
        for (const _SERVERLIST& node : NetRoutingDestinations(c.peer))
            got.push_back(node.szAETitle);
        EXPECT_EQ(got, c.destinations) << c.peer;
    }
    std::vector<_ROUTINGRULE> none;
    DNL_SetRutingRules(none);
    DNL_SetServerList({});
}

TEST(NetNodes, ForwarderIsKeptAsGiven)
{
    DNL_SetForwarderHost("FWD", "127.0.0.1", 4000, true);
    CStringA title, host;
    unsigned int port = 0;
    bool tls = false;
    DNL_GetForwarderHost(title, host, port, tls);
    EXPECT_STREQ(title, "FWD");
    EXPECT_STREQ(host, "127.0.0.1");
    EXPECT_EQ(port, 4000u);
    EXPECT_TRUE(tls);
    DNL_SetForwarderHost("", "", 0, false);
}

TEST(NetTransferred, BatchesComeOutOnePerPollInOrder)
{
    // Empties the global queue first, so that the first poll returns this test's batch and not an
    // earlier one.
    DNL_RemoveTransferredFiles();
    auto batch = [](int64_t key, bool fromMove)
    {
        MCTransferredSeries series;
        series.m_nSeriesKey = key;
        series.m_bFromCMove = fromMove;
        // A batch is a list of lists; this one has a single inner list with a single series, read
        // below as out[0][0].
        return MCTransferredBatch{{series}};
    };
    MCTransferredBatch first = batch(11, true), second = batch(22, false);
    MCServicePool::AddTransferredSeries(first);
    MCServicePool::AddTransferredSeries(second);
    // Filled beforehand with key 99: a size of 1 and key 11 after the poll show that the output is
    // replaced, not appended to.
    MCTransferredBatch out = batch(99, true);
    ASSERT_TRUE(DNL_GetNextTransferredSeries(out));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0][0].m_nSeriesKey, 11);
    ASSERT_TRUE(DNL_GetNextTransferredSeries(out));
    EXPECT_EQ(out[0][0].m_nSeriesKey, 22);
    EXPECT_FALSE(out[0][0].m_bFromCMove);
    MCTransferredBatch untouched;
    // With the queue empty the poll answers false and leaves the output empty.
    EXPECT_FALSE(DNL_GetNextTransferredSeries(untouched));
    EXPECT_TRUE(untouched.empty());
}
