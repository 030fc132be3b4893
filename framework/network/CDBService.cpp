/*
 * Appends, reads and deletes rows of the SERVICE table in an SQLite file. Each public function
 * opens its own connection, prepares one statement, binds values, steps it, then finalizes and
 * closes in that order, so calls share nothing but the file itself. When the file cannot be opened
 * or the statement cannot be prepared, the call quietly does nothing, and a report stays empty.
 * Reports splice the caller's condition into the SQL text, so they open the file read-only and
 * prepare under an authorizer.
 */
#include "network/CDBService.h"

#include "network/MCServiceData.h"
#include "network/NetGlobals.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <thread>

namespace
{
// A busy database is waited for without limit, 1 ms at a time.
template <typename Call> int Retry(Call call)
{
    int rc = call();
    while (rc == SQLITE_BUSY)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        rc = call();
    }
    return rc;
}

// The service log in the log folder, opened for one operation; null when the file is missing
// or does not open. The engine never creates it.
sqlite3* OpenServiceLog(bool bReadOnly)
{
    const CStringA path = DNL_GetLogFolder() + "Service.log";
    struct stat info = {};
    if (stat(path, &info) != 0 || !S_ISREG(info.st_mode))
        return nullptr;
    sqlite3* db = nullptr;
    // Neither mode includes SQLITE_OPEN_CREATE, so a file that vanishes after the stat check makes
    // the open fail instead of being created empty.
    const int flags = bReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
    const int rc = Retry([&] { return sqlite3_open_v2(path, &db, flags, nullptr); });
    if (rc != SQLITE_OK)
    {
        // SQLite usually hands back a handle even when opening fails, and it has to be closed;
        // closing null does nothing.
        sqlite3_close(db);
        return nullptr;
    }
    return db;
}

void CloseServiceLog(sqlite3* db)
{
    // sqlite3_close answers SQLITE_BUSY while a statement is still unfinalized, and Retry would
    // then loop forever, so callers must finalize first.
    Retry([&] { return sqlite3_close(db); });
}

// One whole statement; text after it (a second statement) is refused.
sqlite3_stmt* Prepare(sqlite3* db, const std::string& sql)
{
    sqlite3_stmt* statement = nullptr;
    const char* tail = nullptr;
    const int rc = Retry([&] { return sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, &tail); });
    bool onlyBlanks = true;
    // tail points just past the first statement: "SELECT 1; ;" leaves only blanks and semicolons
    // and passes, while "SELECT 1; DELETE FROM SERVICE" is refused.
    for (const char* c = tail; c && *c; ++c)
        if (*c != ' ' && *c != '\t' && *c != '\r' && *c != '\n' && *c != ';')
            onlyBlanks = false;
    if (rc != SQLITE_OK || !statement || !onlyBlanks)
    {
        sqlite3_finalize(statement);
        return nullptr;
    }
    return statement;
}

void BindText(sqlite3_stmt* statement, int index, const CStringA& text)
{
    // SQLITE_TRANSIENT makes SQLite copy the bytes at once, so the text may be a temporary that
    // ends with the call.
    sqlite3_bind_text(statement, index, text, static_cast<int>(text.GetLength()), SQLITE_TRANSIENT);
}

CStringA ColumnText(sqlite3_stmt* statement, int column)
{
    const unsigned char* text = sqlite3_column_text(statement, column);
    return text ? CStringA(reinterpret_cast<const char*>(text)) : CStringA();
}

int ColumnInt(sqlite3_stmt* statement, int column)
{
    const unsigned char* text = sqlite3_column_text(statement, column);
    return text ? std::atoi(reinterpret_cast<const char*>(text)) : 0;
}

// The report reads the table only: the caller's condition cannot write, attach or change
// anything.
int ReadOnlyAuthorizer(void*, int action, const char*, const char*, const char*, const char*)
{
    // SQLite asks this while it compiles the statement. One denied action makes the prepare fail,
    // so the report is empty rather than partly filtered.
    switch (action)
    {
        case SQLITE_SELECT:
        case SQLITE_READ:
        case SQLITE_FUNCTION: return SQLITE_OK;
        default: return SQLITE_DENY;
    }
}
} // namespace

void CDBServiceWrite(const MCServiceData& record)
{
    sqlite3* db = OpenServiceLog(false);
    if (!db)
        return;
    // The eleven columns pair with bind indexes 1 to 11 below; change both together. SERVICE_PRKEY
    // is not supplied here.
    const char* sql = "INSERT INTO SERVICE (SERVICE_ID, SERVICE, SERVICE_ROLE, AE_TITLE, PEER_AE_TITLE, "
                      "SERVICE_RESULT, SERVICE_DATE, SERVICE_TIME, SERVICE_DURATION, SERVICE_TEXT_SIZE, "
                      "SERVICE_MESSAGE) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
    sqlite3_stmt* statement = Prepare(db, sql);
    if (statement)
    {
        const time_t now = time(nullptr);
        struct tm local = {};
        localtime_r(&now, &local);
        CStringA id, date, clock;
        id.Format("%04XH", record.GetServiceID());
        date.Format("%04d%02d%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
        clock.Format("%02d%02d%02d", local.tm_hour, local.tm_min, local.tm_sec);
        const CStringA message = record.GetLogMessage();
        // Sized as the text would be with its quotes doubled for an SQL literal.
        long long size = message.GetLength();
        // A message of "can't" is 5 characters long and counts as 6, though it is bound unescaped.
        for (int i = 0; i < message.GetLength(); ++i)
            if (message[i] == '\'')
                ++size;
        BindText(statement, 1, id);
        BindText(statement, 2, record.GetService());
        BindText(statement, 3, record.GetRole());
        BindText(statement, 4, DNL_GetAETitle());
        BindText(statement, 5, record.GetAETitle());
        // A failure keeps its reason, as the activity table showed it.
        BindText(statement, 6, record.GetResultText());
        BindText(statement, 7, date);
        BindText(statement, 8, clock);
        sqlite3_bind_int64(statement, 9, static_cast<sqlite3_int64>(record.GetDuration()));
        sqlite3_bind_int64(statement, 10, size);
        BindText(statement, 11, message);
        Retry([&] { return sqlite3_step(statement); });
    }
    Retry([&] { return sqlite3_finalize(statement); });
    CloseServiceLog(db);
}

void DNL_GetServiceReport(CStringA strRole, CStringA strCondition, std::vector<CDBService>& vcRows)
{
    vcRows.clear();
    sqlite3* db = OpenServiceLog(true);
    if (!db)
        return;
    // The loop below reads columns by position, 0 to 11, so the table's column order matters, with
    // the key first.
    std::string sql = "SELECT * FROM SERVICE";
    // The parentheses keep an OR inside the condition from undoing the role filter: without them,
    // role AND a OR b would also return the b rows of other roles.
    if (!strRole.IsEmpty() && !strCondition.IsEmpty())
        sql += " WHERE SERVICE_ROLE = ? AND (" + std::string(strCondition) + ")";
    else if (!strRole.IsEmpty())
        sql += " WHERE SERVICE_ROLE = ?";
    else if (!strCondition.IsEmpty())
        sql += " WHERE (" + std::string(strCondition) + ")";
    sqlite3_set_authorizer(db, ReadOnlyAuthorizer, nullptr);
    sqlite3_stmt* statement = Prepare(db, sql);
    sqlite3_set_authorizer(db, nullptr, nullptr);
    if (statement)
    {
        // The role's placeholder precedes the condition, so its index is 1 in both forms that have
        // it.
        if (!strRole.IsEmpty())
            BindText(statement, 1, strRole);
        // Any result other than a row ends the loop, an error included; rows read before it stay
        // in the list.
        while (Retry([&] { return sqlite3_step(statement); }) == SQLITE_ROW)
        {
            CDBService row;
            row.m_nKey = ColumnInt(statement, 0);
            row.m_strServiceID = ColumnText(statement, 1);
            row.m_strService = ColumnText(statement, 2);
            row.m_strServiceRole = ColumnText(statement, 3);
            row.m_strAETitle = ColumnText(statement, 4);
            row.m_strPeerAETitle = ColumnText(statement, 5);
            row.m_strServiceResult = ColumnText(statement, 6);
            row.m_strServiceDate = ColumnText(statement, 7);
            row.m_strServiceTime = ColumnText(statement, 8);
            row.m_nServiceDuration = ColumnInt(statement, 9);
            row.m_nServiceTextSize = ColumnInt(statement, 10);
            row.m_strServiceMessage = ColumnText(statement, 11);
            vcRows.push_back(row);
        }
    }
    Retry([&] { return sqlite3_finalize(statement); });
    CloseServiceLog(db);
}

void DNL_DeleteServiceReport(long long nKey)
{
    sqlite3* db = OpenServiceLog(false);
    if (!db)
        return;
    sqlite3_stmt* statement = Prepare(db, "DELETE FROM SERVICE WHERE SERVICE_PRKEY = ?");
    if (statement)
    {
        // A key that matches no row deletes nothing.
        sqlite3_bind_int64(statement, 1, nKey);
        Retry([&] { return sqlite3_step(statement); });
    }
    Retry([&] { return sqlite3_finalize(statement); });
    CloseServiceLog(db);
}
