/*
 * Drives MCService associations without a real peer and checks the traces they leave: return
 * values, the log file on disk, dump files, and the MCServiceData records held by MCServicePool.
 * An association is found in the pool by its service ID from its construction on, and its record
 * can still be fetched after the association is destroyed. Several tests therefore put the
 * association in an inner scope and look at the files or the finished record once that scope has
 * ended. The log folder, application name and debug flag are global to the engine, so tests set
 * them before they create an association.
 */
#include "network/MCService.h"

#include "core/tests/TestSupport.h"
#include "network/MCNetJob.h"
#include "network/MCServicePool.h"
#include "network/NetGlobals.h"
#include "network/NetSettings.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <filesystem>
#include <string>
#include <vector>

namespace
{
// The day folder of today's associations below a log folder.
std::string DayFolder(const std::string& logFolder)
{
    const time_t now = time(nullptr);
    struct tm local = {};
    localtime_r(&now, &local);
    static const char* const months[12] = {"01 - January",   "02 - February", "03 - March",    "04 - April",
                                           "05 - May",       "06 - June",     "07 - July",     "08 - August",
                                           "09 - September", "10 - October",  "11 - November", "12 - December"};
    char day[64];
    // tm_year counts from 1900 and tm_mon from 0, so 5 March 2024 under the application "NetTest"
    // gives "<logFolder>/NetTest/2024/03 - March/05/". The trailing slash lets callers append a
    // file name directly.
    snprintf(day, sizeof day, "/%04d/%s/%02d/", local.tm_year + 1900, months[local.tm_mon], local.tm_mday);
    return logFolder + "/" + static_cast<const char*>(DNL_GetApplication()) + day;
}

std::vector<std::string> FilesIn(const std::string& folder)
{
    std::vector<std::string> names;
    // With an error code the iterator does not throw: a folder that does not exist gives an empty
    // list, and the caller's count check fails instead.
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
        names.push_back(entry.path().filename().string());
    return names;
}

// Points the engine's log tree (and database folders) at a test folder for one test, and
// away from it again, so that no later association recreates the removed folder.
class LogFolderFor
{
public:
    explicit LogFolderFor(const std::string& folder) { DNL_SetLogFolder(folder.c_str()); }
    ~LogFolderFor()
    {
        // Tests declare this object after their TempFolder and before the association. Destruction
        // runs in reverse, so the association ends first, then the engine lets go of the folder,
        // and the folder goes last.
        DNL_SetLogFolder("");
        DNL_InitDBase("", "");
    }
};

TEST(MCService, FreshAssociationHasNoSocketToUse)
{
    MCService association("PEER");
    // IsConnected() is already true here although the socket is still 0, so it cannot be used to
    // tell whether a socket exists.
    EXPECT_TRUE(association.IsConnected());
    EXPECT_EQ(association.GetSocket(), 0);
    unsigned char bytes[4] = {1, 2, 3, 4};
    // Without a socket both directions report 0 bytes rather than a negative error code.
    EXPECT_EQ(association.Send(bytes, 4, 0), 0);
    EXPECT_EQ(association.Receive(bytes, 4, 0), 0);
    EXPECT_FALSE(association.IsDataAvailable());
    EXPECT_EQ(association.m_nMaximumLength, 65534u);

    // The same AE title twice: the service ID, log file name and message ID must still differ, or
    // two associations with one peer would share a log file or a record.
    MCService other("PEER");
    EXPECT_NE(association.GetServiceID(), other.GetServiceID());
    EXPECT_NE(association.m_strLogFileName, other.m_strLogFileName);
    EXPECT_NE(association.GetMessageID(), other.GetMessageID());
}

TEST(MCService, LogFileIsWrittenWithLFAndNamedAfterTheResult)
{
    testsupport::TempFolder folder;
    DNL_SetApplication("NetTest", "1.0");
    const LogFolderFor logs(folder.Path());
    // The flag is read when the association is constructed, so it has to be set before the inner
    // scope.
    g_bEnableDebugMode = true;
    std::string base;
    unsigned int serviceID = 0;
    {
        MCService association("PEER");
        g_bEnableDebugMode = false; // a running association keeps what it started with
        EXPECT_TRUE(association.m_bDebugMode);
        association.m_strService = "C-ECHO";
        association.m_strRole = "SCU";
        association.AppendLogMessage("# Step\r\n    - detail\r\n\r\n");
        association.SetServiceResult("Succeeded");
        // A connected pair of local sockets stands in for the network: the association owns
        // pair[0], and the test plays the peer on pair[1].
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        association.m_nSocket = pair[0];
        // 1536 bytes are 1.5 x 1024, which the log has to show as "1.500 KBytes". The block is
        // small enough for the socket buffer, so sending and receiving in one thread does not
        // block.
        const std::vector<unsigned char> block(1536, 0x5A);
        ASSERT_EQ(send(pair[1], block.data(), block.size(), 0), 1536);
        std::vector<unsigned char> into(4096);
        long total = 0;
        // A stream socket may hand over the block in pieces, so the loop adds up what arrives
        // until it has 1536 bytes.
        while (total < 1536)
        {
            const long got = association.Receive(into.data(), static_cast<long>(into.size()), 0);
            ASSERT_GT(got, 0);
            total += got;
        }
        EXPECT_TRUE(association.IsDataAvailable() == false);
        close(pair[1]);
        association.Close();
        association.Close(); // a second close changes nothing more
        // The name and ID are copied out because they are needed after the association has been
        // destroyed.
        base = static_cast<const char*>(association.m_strLogFileName);
        serviceID = association.GetServiceID();

        MCServiceData running;
        ASSERT_TRUE(MCServicePool::GetLiveServiceData(serviceID, running));
        EXPECT_EQ(running.GetDuration(), 0u);
        // The record holds just the appended text. The line about the service being created,
        // checked further down, is found in the file but not here.
        EXPECT_STREQ(running.GetLogMessage(), "# Step\r\n    - detail\r\n\r\n");
        EXPECT_EQ(running.GetDataReceived(), 1536u);
    }
    const std::string day = DayFolder(folder.Path());
    // The final name joins the base name, service, role and result, as in "<base> (C-ECHO-SCU) -
    // Succeeded.txt". It is read after the scope because the association's end completes the file.
    const std::string text = testsupport::ReadText(day + base + " (C-ECHO-SCU) - Succeeded.txt");
    // The text was appended with CRLF, and the file must hold bare LF.
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_NE(text.find("# The service was created successfully\n\n"), std::string::npos) << text;
    EXPECT_NE(text.find("# Data received: 1.500 KBytes\n\n"), std::string::npos) << text;
    EXPECT_NE(text.find("# Step\n    - detail\n\n# Data received: 1.500 KBytes\n# Data sent: 0.000 KBytes\n"),
              std::string::npos)
        << text;
    // Counts the occurrences, since a plain search would not notice a second line written by the
    // second Close().
    size_t closed = 0;
    for (size_t at = text.find("The socket was closed"); at != std::string::npos;
         at = text.find("The socket was closed", at + 1))
        ++closed;
    EXPECT_EQ(closed, 1u);
    EXPECT_EQ(FilesIn(day).size(), 1u); // the running name was moved, not copied

    // The live record ends with the summary of the closed association.
    MCServiceData finished;
    ASSERT_TRUE(MCServicePool::GetLiveServiceData(serviceID, finished));
    EXPECT_STREQ(finished.GetConnectionStatus(), "Disconnected");
    // Unlike the file, the record's text keeps its CRLF line ends.
    EXPECT_NE(std::string(finished.GetLogMessage()).find("# Connection is closed (Service Duration: 0 sec)\r\n"),
              std::string::npos);
    EXPECT_STREQ(finished.GetServiceResult(), "Succeeded");
}

TEST(MCService, LogTreeFallsBackToTheImageFolder)
{
    testsupport::TempFolder folder;
    DNL_SetApplication("NetTest", "1.0");
    // The empty log folder is what triggers the fallback. The image folder given to DNL_InitDBase
    // then becomes the parent of ".Log Files".
    const LogFolderFor logs("");
    DNL_InitDBase(folder.File("db.sqlite").c_str(), folder.Path().c_str());
    MCService association("PEER");
    EXPECT_STREQ(DNL_GetLogFolder(), (folder.Path() + "/.Log Files/").c_str());
    // DayFolder puts in its own slash, so the folder is passed without the trailing one that
    // DNL_GetLogFolder() returns.
    EXPECT_STREQ(association.m_strLogFolder, DayFolder(folder.Path() + "/.Log Files").c_str());
    EXPECT_TRUE(std::filesystem::is_directory(static_cast<const char*>(association.m_strLogFolder)));
}

TEST(MCService, DumpFilesAreNumberedPerReceiveStep)
{
    testsupport::TempFolder folder;
    DNL_SetApplication("NetTest", "1.0");
    const LogFolderFor logs(folder.Path());
    MCService association("PEER");
    const unsigned char pdu[3] = {0x02, 0x00, 0x11};
    // The same PDU name three times within one step must give three files ending in -1, -2 and -3,
    // not one file overwritten twice.
    for (int i = 0; i < 3; ++i)
        association.WriteCompleteDumpFile("AAssociateAC", pdu, sizeof pdu);
    association.WriteDumpFile(pdu, sizeof pdu);
    // WriteDumpFile appends to a single file: two writes of 3 bytes leave 6.
    association.WriteDumpFile(pdu, sizeof pdu);
    const std::string base = static_cast<const char*>(association.m_strLogFolder) + std::string("AAssociateAC-") +
                             static_cast<const char*>(association.m_strLogFileName);
    for (int n = 1; n <= 3; ++n)
        EXPECT_EQ(testsupport::ReadBytes(base + "-2-" + std::to_string(n) + ".dump").size(), 3u) << n;
    EXPECT_EQ(testsupport::ReadBytes(static_cast<const char*>(association.m_strDumpFile)).size(), 6u);
}

TEST(MCServiceData, RecordsAreCopiesKeyedByServiceID)
{
    MCService association("REMOTE");
    association.m_strService = "C-GET";
    association.SetAction("Waiting for data...");
    // The second action replaces the first in the same record, so the loop below must find one
    // record and the later text.
    association.SetAction("1 file received");
    size_t records = 0;
    for (const MCServiceData& record : MCServicePool::GetLiveServiceData())
        if (record.GetServiceID() == association.GetServiceID())
        {
            ++records;
            EXPECT_STREQ(record.GetAction(), "1 file received");
            EXPECT_STREQ(record.GetService(), "C-GET");
            EXPECT_STREQ(record.GetAETitle(), "REMOTE");
        }
    EXPECT_EQ(records, 1u);
    MCServicePool::AddService(&association); // registering twice keeps one record
    records = 0;
    // The comparison adds 1 for a match and 0 otherwise.
    for (const MCServiceData& record : MCServicePool::GetLiveServiceData())
        records += record.GetServiceID() == association.GetServiceID();
    EXPECT_EQ(records, 1u);

    // The cast picks the constructor that takes an association. Given null it yields service ID 0
    // and still a usable date: tm_year above 100 means later than the year 2000.
    const MCServiceData empty(static_cast<const MCService*>(nullptr));
    EXPECT_EQ(empty.GetServiceID(), 0u);
    struct tm stamp = {};
    empty.GetDateTime(stamp);
    EXPECT_GT(stamp.tm_year, 100);

    MCNetJob job;
    job.m_nJobType = MCNetJob::JOB_CGET;
    MCNetField key;
    key.AddField(0x0020, 0x000D, 3, reinterpret_cast<const unsigned char*>("1.2"), ' ');
    job.m_Identifier.Add(key);
    job.m_vPresentationContexts.push_back({1, "1.2.840.10008.5.1.4.1.2.2.3", {"1.2.840.10008.1.2"}});
    MCNetJob copy(job);
    // Changing the original's first byte from '1' to '9' shows whether the copied job has its own
    // field data or points into the original's.
    job.m_Identifier.GetField(0ul)->m_pData[0] = '9';
    EXPECT_EQ(copy.m_Identifier.GetField(0ul)->m_pData[0], '1');
    EXPECT_EQ(copy.m_vPresentationContexts.size(), 1u);
    EXPECT_EQ(copy.m_pService, nullptr);
}
} // namespace

// The records read the log as the association wrote it, through every kind of change: lines
// appended one by one, appends without a refresh, the whole text replaced, a record taken
// before the change, and the finished record once the association is gone.
TEST(MCServiceData, RecordsReadTheLogAsTheAssociationWroteIt)
{
    MCServiceData early;
    unsigned int serviceID = 0;
    std::string expected;
    {
        MCService association("PEER");
        serviceID = association.GetServiceID();
        // This record is taken while the log is still empty and is read again later without being
        // fetched anew.
        ASSERT_TRUE(MCServicePool::GetLiveServiceData(serviceID, early));
        for (int i = 0; i < 2000; ++i)
        {
            const std::string line = "    - line " + std::to_string(i) + "\r\n";
            association.AppendLogMessage(line.c_str());
            expected += line;
        }
        // Writing to the member directly bypasses AppendLogMessage, so the records must not show
        // this line yet.
        association.m_strLogMessage += "# not refreshed yet\r\n";
        MCServiceData live;
        ASSERT_TRUE(MCServicePool::GetLiveServiceData(serviceID, live));
        EXPECT_EQ(std::string(live.GetLogMessage()), expected);
        // The early record also sees the 2000 lines, so records follow the association's log
        // instead of freezing it when they are taken.
        EXPECT_EQ(std::string(early.GetLogMessage()), expected);

        // Despite its name this replaces the whole text, including the line that was never
        // refreshed.
        association.InsertLogMessage("# replaced\r\n");
        ASSERT_TRUE(MCServicePool::GetLiveServiceData(serviceID, live));
        EXPECT_EQ(std::string(live.GetLogMessage()), "# replaced\r\n");
        association.AppendLogMessage("# after\r\n");
        EXPECT_EQ(std::string(early.GetLogMessage()), "# replaced\r\n# after\r\n");
        expected = "# replaced\r\n# after\r\n";
    }
    MCServiceData finished;
    ASSERT_TRUE(MCServicePool::GetLiveServiceData(serviceID, finished));
    // rfind with position 0 is a prefix test: the summary must come straight after the expected
    // text, with nothing in between.
    EXPECT_EQ(std::string(finished.GetLogMessage()).rfind(expected + "# Data received: ", 0), 0u)
        << finished.GetLogMessage();
    // A record's own log is its alone.
    MCServiceData copy(finished);
    // Setting a log on the copy has to detach it from the text it shared with the finished record.
    copy.SetLogMessage("other");
    EXPECT_STREQ(copy.GetLogMessage(), "other");
    EXPECT_NE(std::string(finished.GetLogMessage()), "other");
}
