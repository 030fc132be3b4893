/*
 * Covers the connection object, its prepared statements, the cleaning of names and the global
 * folder settings. The database tests work on their own copy of the template through NSSQLServer
 * and NSDBStatement. Where stored data matters, sqlite3 prints it as well, so an error made in
 * both writing and reading would still show. Statements end before their connection does, either
 * through an inner block or because they are declared after the server.
 */
#include "database/NSSQLServer.h"
#include "database/tests/DatabaseTestSupport.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <cstdio>
#include <chrono>
#include <thread>

using dbtest::TestDatabase;

TEST(NSSQLServer, TemplateHoldsTheFourTablesInColumnOrder)
{
    TestDatabase db;
    // SQLite's own tables, such as sqlite_sequence, start with "sqlite" and are left out.
    EXPECT_EQ(db.Query("select name from sqlite_master where type='table' and name not like 'sqlite%' order by name"),
              "IMAGE\nPATIENT\nSERIES\nSTUDY\n");
    // Readers address columns by position: check the first, a middle and the last one.
    const struct
    {
        const char* table;
        int position;
        const char* column;
    } cases[] = {{"PATIENT", 0, "PATIENT_PRKEY"},  {"PATIENT", 6, "PATIENT_PATH"}, {"STUDY", 19, "STUDY_PATH"},
                 {"STUDY", 20, "PATIENT_PRKEY"},   {"SERIES", 25, "PATH_IS_LINK"}, {"SERIES", 27, "STUDY_PRKEY"},
                 {"IMAGE", 16, "IMAGE_PATH_NAME"}, {"IMAGE", 18, "SERIES_PRKEY"}};
    for (const auto& c : cases)
    {
        std::string sql = std::string("select name from pragma_table_info('") + c.table +
                          "') where cid=" + std::to_string(c.position);
        EXPECT_EQ(db.Query(sql), std::string(c.column) + "\n") << c.table << " " << c.position;
    }
    // Positions count from 0, so with 28 columns STUDY_PRKEY at 27 is the last of SERIES, and with
    // 19 SERIES_PRKEY at 18 is the last of IMAGE. A column added at the end would pass the checks
    // above but not these.
    EXPECT_EQ(db.Query("select count(*) from pragma_table_info('SERIES')"), "28\n");
    EXPECT_EQ(db.Query("select count(*) from pragma_table_info('IMAGE')"), "19\n");
}

TEST(NSSQLServer, OpenCloseAndReopen)
{
    TestDatabase db;
    NSSQLServer server;
    // Closing an object that was never opened must do no harm.
    server.Close();
    EXPECT_FALSE(server.IsConnected());
    EXPECT_EQ(server.GetSQLiteDB(), nullptr);

    // This text names no database file, yet the call has to succeed: the file was set by
    // DNL_InitDBase in the TestDatabase constructor.
    ASSERT_TRUE(server.Open(CStringA("unused")));
    sqlite3* first = server.GetSQLiteDB();
    ASSERT_NE(first, nullptr);
    // Opening again closes the first handle: the database has one connection per object.
    ASSERT_TRUE(server.Open(CStringA(db.File().c_str()), CStringA("")));
    EXPECT_TRUE(server.IsConnected());
    server.Close();
    EXPECT_FALSE(server.IsConnected());
    EXPECT_EQ(server.GetSQLiteDB(), nullptr);
}

TEST(NSSQLServer, MissingDatabaseFileIsNotCreated)
{
    TestDatabase db;
    std::string missing = db.Folder().File("none.db");
    NSSQLServer server;
    // SQLite creates a missing file by default. Here that would turn a wrong path into an empty
    // database without tables, so opening has to fail instead.
    EXPECT_FALSE(server.Open(missing, ""));
    EXPECT_FALSE(server.IsConnected());
    EXPECT_EQ(server.GetSQLiteDB(), nullptr);
    EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST(NSSQLServer, ValidStringBothForms)
{
    const struct
    {
        // The column narrow is the result for a CStringA, wide the one for a std::string. The wide
        // form keeps the apostrophe and the backslash, which the narrow form turns into spaces. In
        // "DOE^JOHN^^^" each caret becomes a space, and the three at the end are then trimmed.
        const char* text;
        const char* narrow;
        const char* wide;
    } cases[] = {
        {"  A/B:C  ", "A B C", "A B C"},
        {"O'NEIL", "O NEIL", "O'NEIL"},
        {"DOE^JOHN^^^", "DOE JOHN", "DOE JOHN"},
        {"a\\b", "a b", "a\\b"},
        {"\t<x>*\"?|\t", "x", "x"},
        // Only the narrow form trims line feeds.
        {"x\n", "x", "x\n"},
        {"", "", ""},
    };
    for (const auto& c : cases)
    {
        EXPECT_STREQ(NSSQLServer::GetValidString(CStringA(c.text)), c.narrow) << c.text;
        EXPECT_EQ(NSSQLServer::GetValidString(std::string(c.text)), c.wide) << c.text;
    }
}

TEST(NSSQLServer, QuotesInValuesAreBoundNotFormatted)
{
    TestDatabase db;
    NSSQLServer server;
    ASSERT_TRUE(server.Open(db.File(), ""));
    // Formatted into the statement, this text would end the string and add a second statement that
    // drops the table.
    const std::string hostile = "x'); DROP TABLE PATIENT; --";
    {
        // The block ends the statement before the server closes; sqlite3_close refuses a
        // connection that still has open statements.
        NSDBStatement insert(server.GetSQLiteDB(), "INSERT INTO PATIENT (PATIENT_NAME, PATIENT_ID) VALUES (?, ?)");
        ASSERT_TRUE(insert.IsPrepared());
        ASSERT_TRUE(insert.Bind(1, hostile));
        ASSERT_TRUE(insert.Bind(2, std::string("\xC3\xA9t\xC3\xA9")));
        EXPECT_EQ(insert.Step(), SQLITE_DONE);
    }
    server.Close();
    EXPECT_EQ(db.Query("select PATIENT_NAME, PATIENT_ID from PATIENT"), hostile + "|\xC3\xA9t\xC3\xA9\n");
}

// Bound text is stored as UTF-8, a byte that is no part of a UTF-8 sequence as its Latin-1
// character, and read back as stored: sqlite3 itself reads the stored bytes.
TEST(NSSQLServer, TextIsStoredAsUTF8AndReadBackAsStored)
{
    // In "M\xDCLLER" the byte DC would open a two-byte sequence, but L cannot continue one. DC is
    // therefore taken as the Latin-1 character and stored as C3 9C. The other texts are valid
    // UTF-8 already and must not be converted a second time.
    const struct
    {
        std::string bound;
        std::string stored;
    } cases[] = {
        {"1.2.840.10008.5.1.4.1.1.2", "1.2.840.10008.5.1.4.1.1.2"},
        {"", ""},
        {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
        {"M\xDCLLER", "M\xC3\x9CLLER"},
        {"\xE2\x82\xAC \xF0\x9F\x98\x80", "\xE2\x82\xAC \xF0\x9F\x98\x80"},
    };
    TestDatabase db;
    NSSQLServer server;
    ASSERT_TRUE(server.Open(db.File(), ""));
    std::string expected;
    long long key = 0;
    for (const auto& c : cases)
    {
        NSDBStatement insert(server, "INSERT INTO PATIENT (PATIENT_PRKEY, PATIENT_NAME) VALUES (?, ?)");
        ASSERT_TRUE(insert.Bind(1, ++key));
        ASSERT_TRUE(insert.Bind(2, c.bound));
        EXPECT_EQ(insert.Step(), SQLITE_DONE);
        NSDBStatement select(server, "SELECT PATIENT_NAME FROM PATIENT WHERE PATIENT_PRKEY = ?");
        select.Bind(1, key);
        ASSERT_EQ(select.Step(), SQLITE_ROW);
        EXPECT_EQ(select.GetText(0), c.stored) << key;
        char hex[3];
        expected += std::to_string(key) + "|";
        // Builds what hex() prints, two capital digits per byte, so the comparison is about bytes.
        // The fourth case gives "4|4DC39C4C4C4552" and the empty text gives "2|".
        for (unsigned char ch : c.stored)
            std::snprintf(hex, sizeof hex, "%02X", ch), expected += hex;
        expected += "\n";
    }
    server.Close();
    EXPECT_EQ(db.Query("select PATIENT_PRKEY, hex(PATIENT_NAME) from PATIENT order by PATIENT_PRKEY"), expected);
}

TEST(NSSQLServer, NullColumnsReadAsNullTextAndZero)
{
    TestDatabase db;
    // Only the name is given, so SQLite assigns key 1 and PATIENT_ID stays NULL.
    db.Query("insert into PATIENT (PATIENT_NAME) values ('A')");
    NSSQLServer server;
    ASSERT_TRUE(server.Open(db.File(), ""));
    NSDBStatement select(server.GetSQLiteDB(), "SELECT PATIENT_PRKEY, PATIENT_ID, PATIENT_NAME FROM PATIENT");
    ASSERT_EQ(select.Step(), SQLITE_ROW);
    EXPECT_EQ(select.GetInteger(0), 1);
    // A NULL reads as the word "(null)" and not as empty text, so callers that test for an empty
    // string do not catch it.
    EXPECT_EQ(select.GetText(1), "(null)");
    EXPECT_EQ(select.GetInteger(1), 0);
    EXPECT_EQ(select.GetText(2), "A");
    EXPECT_EQ(select.Step(), SQLITE_DONE);
}

TEST(NSSQLServer, BadStatementIsNotPrepared)
{
    TestDatabase db;
    NSSQLServer server;
    ASSERT_TRUE(server.Open(db.File(), ""));
    NSDBStatement bad(server.GetSQLiteDB(), "SELECT * FROM NO_SUCH_TABLE");
    EXPECT_FALSE(bad.IsPrepared());
    // A loop that runs while Step returns SQLITE_ROW therefore ends at once on a bad statement.
    EXPECT_NE(bad.Step(), SQLITE_ROW);
    // The connection stays usable.
    NSDBStatement good(server.GetSQLiteDB(), "SELECT count(*) FROM STUDY");
    ASSERT_EQ(good.Step(), SQLITE_ROW);
    EXPECT_EQ(good.GetInteger(0), 0);
}

TEST(NSSQLServer, WriterWaitsForAnotherWritersTransaction)
{
    TestDatabase db;
    NSSQLServer holder;
    ASSERT_TRUE(holder.Open(db.File(), ""));
    // BEGIN IMMEDIATE takes the write lock right away. A plain BEGIN would take it only at the
    // first write, and the insert below would not have to wait.
    ASSERT_EQ(sqlite3_exec(holder.GetSQLiteDB(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

    // Step does not return -1, so this value means that the insert has not finished.
    std::atomic<int> result{-1};
    std::thread writer(
        [&]
        {
            // The writer needs a connection of its own; on the holder's connection the insert
            // would simply join the open transaction.
            NSSQLServer server;
            if (!server.Open(db.File(), ""))
                return;
            NSDBStatement insert(server.GetSQLiteDB(), "INSERT INTO PATIENT (PATIENT_NAME) VALUES (?)");
            insert.Bind(1, std::string("LATER"));
            result = insert.Step();
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(result.load(), -1) << "the insert must wait while the other transaction is open";
    // The waiting writer holds a read lock for a moment on every try, so the commit may have to
    // wait for it too.
    sqlite3_busy_timeout(holder.GetSQLiteDB(), 10000);
    ASSERT_EQ(sqlite3_exec(holder.GetSQLiteDB(), "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    writer.join();
    EXPECT_EQ(result.load(), SQLITE_DONE);
    EXPECT_EQ(db.Query("select PATIENT_NAME from PATIENT"), "LATER\n");
}

TEST(NetSettings, InitDBaseAddsOneTrailingSlash)
{
    // An empty folder stays empty, as a slash alone would name the root of the file system.
    const struct
    {
        const char* folder;
        const char* stored;
    } cases[] = {{"/data/images", "/data/images/"}, {"/data/images/", "/data/images/"}, {"", ""}};
    for (const auto& c : cases)
    {
        DNL_InitDBase("/data/MeridDBv3.db", c.folder);
        EXPECT_STREQ(DNL_GetImageFolder(), c.stored) << c.folder;
        EXPECT_STREQ(DNL_GetDBFile(), "/data/MeridDBv3.db");
    }
    // Unlike DNL_InitDBase, this call stores the folder as given, without adding a slash. The
    // settings are global, and the next TestDatabase sets them anew.
    DNL_SetImageFolder("/other");
    EXPECT_STREQ(DNL_GetImageFolder(), "/other");
    EXPECT_NE(g_hSQLMutex, nullptr);
}
