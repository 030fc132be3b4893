/*
 * Runs the database side of a study store on SQLite: opening a connection, preparing and stepping
 * statements, and turning outside text into forms that suit the database, file names and display.
 * SQL goes from a connection into a statement object, which waits out a busy database itself, so
 * callers see only rows, completion or an error. Frequently used statements are borrowed from the
 * connection and handed back when the object ends, so statement objects must end before their
 * connection closes. A store brackets its work with a begin and an end call, and between them may
 * recall the keys of rows it already handled. The text helpers at the end need no connection.
 */
#include "database/NSSQLServer.h"

#include "core/Portability.h"
#include "network/NetSettings.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

namespace
{
bool IsASCII(const char* text, size_t size)
{
    for (size_t i = 0; i < size; ++i)
        if (static_cast<unsigned char>(text[i]) >= 0x80)
            return false;
    return true;
}

// UTF-8 to UTF-16. A byte that does not start a valid sequence stands for its ISO 8859-1
// character, so the same bytes always give the same text.
std::u16string ToUTF16(const std::string& text)
{
    std::u16string result;
    result.reserve(text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    size_t n = text.size();
    for (size_t i = 0; i < n;)
    {
        unsigned char c = p[i];
        char32_t code = c;
        size_t extra = 0;
        // The lead byte gives the number of continuation bytes and the first payload bits. C0, C1
        // and F5 upwards never occur in UTF-8 and 80 to BF only continue a sequence, so these
        // leave extra at 0 and count as invalid.
        if (c >= 0xC2 && c <= 0xDF)
            extra = 1, code = c & 0x1F;
        else if (c >= 0xE0 && c <= 0xEF)
            extra = 2, code = c & 0x0F;
        else if (c >= 0xF0 && c <= 0xF4)
            extra = 3, code = c & 0x07;
        bool valid = c < 0x80 || extra > 0;
        if (extra > 0)
        {
            for (size_t k = 1; valid && k <= extra; ++k)
            {
                if (i + k >= n || (p[i + k] & 0xC0) != 0x80)
                    valid = false;
                else
                    code = (code << 6) | (p[i + k] & 0x3F);
            }
            // Rejects code points written in more bytes than they need, surrogates, and values
            // above 10FFFF. Two-byte forms need no length check, since C2 is the lowest lead byte
            // accepted.
            if (valid && ((extra == 2 && code < 0x800) || (extra == 3 && (code < 0x10000 || code > 0x10FFFF)) ||
                          (code >= 0xD800 && code <= 0xDFFF)))
                valid = false;
        }
        if (!valid)
        {
            // Only the lead byte is consumed, so reading resumes at the very next byte: E2 82 41
            // gives U+00E2, U+0082 and "A".
            result.push_back(static_cast<char16_t>(c));
            ++i;
            continue;
        }
        if (code >= 0x10000)
        {
            // Splits into a surrogate pair: U+1F600 less 10000 is F600, whose upper bits 3D give
            // D83D and whose lower ten bits 200 give DE00.
            code -= 0x10000;
            result.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            result.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        }
        else
            result.push_back(static_cast<char16_t>(code));
        i += extra + 1;
    }
    return result;
}

std::string ToUTF8(const char16_t* text, size_t count)
{
    std::string result;
    result.reserve(count);
    for (size_t i = 0; i < count; ++i)
    {
        char32_t code = text[i];
        // The look-ahead is bounded by count, so a high surrogate in the last place reads nothing
        // beyond the text. D83D DE00 joins back to 1F600.
        if (code >= 0xD800 && code <= 0xDBFF && i + 1 < count && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
        {
            code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        if (code < 0x80)
            result.push_back(static_cast<char>(code));
        else if (code < 0x800)
        {
            result.push_back(static_cast<char>(0xC0 | (code >> 6)));
            result.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
        else if (code < 0x10000)
        {
            result.push_back(static_cast<char>(0xE0 | (code >> 12)));
            result.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            result.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
        else
        {
            result.push_back(static_cast<char>(0xF0 | (code >> 18)));
            result.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
            result.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            result.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }
    return result;
}

bool IsBusy(int rc)
{
    // Extended result codes keep the primary code in their low byte, so SQLITE_BUSY_SNAPSHOT (517,
    // which is 5 + 2 * 256) counts as busy too.
    return (rc & 0xFF) == SQLITE_BUSY;
}

// FOLDED_NAME(text): the name filter's comparison form; NULL stays NULL.
void FoldedNameOf(sqlite3_context* context, int, sqlite3_value** values)
{
    // The text is asked for before its size: this call may convert the value, and
    // sqlite3_value_bytes then counts the bytes of the UTF-8 form.
    const unsigned char* text = sqlite3_value_text(values[0]);
    if (text == nullptr)
    {
        sqlite3_result_null(context);
        return;
    }
    const std::string folded = NSSQLServer::FoldedName(
        std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(sqlite3_value_bytes(values[0]))));
    // SQLITE_TRANSIENT makes SQLite take its own copy, because folded ends with this function.
    sqlite3_result_text(context, folded.c_str(), static_cast<int>(folded.size()), SQLITE_TRANSIENT);
}
} // namespace

NSDBStatement::NSDBStatement(sqlite3* db, const std::string& sql)
{
    if (db == nullptr)
        return;
    // The length passed to SQLite is in bytes, hence the factor for two-byte units.
    std::u16string text = ToUTF16(sql);
    int rc;
    while (IsBusy(rc = sqlite3_prepare16_v2(db, text.c_str(), static_cast<int>(text.size() * sizeof(char16_t)),
                                            &m_pStatement, nullptr)))
    {
        sqlite3_finalize(m_pStatement);
        m_pStatement = nullptr;
        Sleep(1);
    }
    // After any error the pointer is null, which is how IsPrepared reports the failure.
    if (rc != SQLITE_OK)
        Finalize();
}

NSDBStatement::NSDBStatement(NSSQLServer& server, const std::string& sql)
{
    if (server.m_pDB == nullptr)
        return;
    // References into a std::map stay valid while other entries are added, so m_pInUse may point
    // into this entry until Close clears the map.
    NSSQLServer::KeptStatement& kept = server.m_mKept[sql];
    if (kept.inUse)
    {
        // Sharing a statement that is still being stepped would reset its rows. The fresh one is
        // moved over by the swap, and with m_pInUse left null it is finalised rather than
        // returned.
        NSDBStatement fresh(server.m_pDB, sql);
        std::swap(m_pStatement, fresh.m_pStatement);
        return;
    }
    if (kept.statement == nullptr)
    {
        NSDBStatement prepared(server.m_pDB, sql);
        std::swap(kept.statement, prepared.m_pStatement);
        // The entry stays with a null statement, so the next use of this text tries to prepare it
        // again.
        if (kept.statement == nullptr)
            return;
    }
    kept.inUse = true;
    m_pStatement = kept.statement;
    m_pInUse = &kept.inUse;
}

NSDBStatement::~NSDBStatement()
{
    Finalize();
}

bool NSDBStatement::Bind(int index, const std::string& value)
{
    if (m_pStatement == nullptr)
        return false;
    // ASCII is the same text in either form: bound as it is, without the round trip through
    // UTF-16 that other bytes take (a byte that is not UTF-8 counts as Latin-1 there).
    if (IsASCII(value.data(), value.size()))
        return sqlite3_bind_text(m_pStatement, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT) ==
               SQLITE_OK;
    std::u16string text = ToUTF16(value);
    return sqlite3_bind_text16(m_pStatement, index, text.c_str(), static_cast<int>(text.size() * sizeof(char16_t)),
                               SQLITE_TRANSIENT) == SQLITE_OK;
}

bool NSDBStatement::Bind(int index, long long value)
{
    return m_pStatement != nullptr && sqlite3_bind_int64(m_pStatement, index, value) == SQLITE_OK;
}

int NSDBStatement::Step()
{
    if (m_pStatement == nullptr)
        return SQLITE_MISUSE;
    int rc;
    // A reset keeps the bound values, so the retry runs with the same parameters.
    while (IsBusy(rc = sqlite3_step(m_pStatement)))
    {
        // A busy step must be reset before it is tried again.
        sqlite3_reset(m_pStatement);
        Sleep(1);
    }
    return rc;
}

std::string NSDBStatement::GetText(int column)
{
    // The type is read first because SQLite leaves it undefined once a column's text has been
    // converted.
    if (m_pStatement == nullptr || sqlite3_column_type(m_pStatement, column) == SQLITE_NULL)
        return "(null)";
    if (const auto* plain = reinterpret_cast<const char*>(sqlite3_column_text(m_pStatement, column)))
    {
        const auto size = static_cast<size_t>(sqlite3_column_bytes(m_pStatement, column));
        if (IsASCII(plain, size))
            return std::string(plain, size);
    }
    // Text with other bytes is fetched as UTF-16, the form in which Bind passed it, and encoded as
    // UTF-8 here.
    const auto* text = static_cast<const char16_t*>(sqlite3_column_text16(m_pStatement, column));
    if (text == nullptr)
        return "(null)";
    int bytes = sqlite3_column_bytes16(m_pStatement, column);
    return ToUTF8(text, static_cast<size_t>(bytes) / sizeof(char16_t));
}

long long NSDBStatement::GetInteger(int column)
{
    if (m_pStatement == nullptr || sqlite3_column_type(m_pStatement, column) == SQLITE_NULL)
        return 0;
    // Goes through the text whatever the column's type: "12abc" gives 12, and text without leading
    // digits gives 0.
    return std::strtoll(GetText(column).c_str(), nullptr, 10);
}

void NSDBStatement::Finalize()
{
    if (m_pStatement == nullptr)
        return;
    if (m_pInUse != nullptr)
    {
        // A kept statement goes back to its connection, ready for the next use.
        sqlite3_reset(m_pStatement);
        // A reset alone leaves the old values bound, and the next borrower could run with a
        // parameter it never set.
        sqlite3_clear_bindings(m_pStatement);
        *m_pInUse = false;
        m_pInUse = nullptr;
        m_pStatement = nullptr;
        return;
    }
    while (IsBusy(sqlite3_finalize(m_pStatement)))
        Sleep(1);
    m_pStatement = nullptr;
}

NSSQLServer::~NSSQLServer()
{
    Close();
}

bool NSSQLServer::Open(const std::string& strPath, const std::string&)
{
    if (m_bConnected)
        Close();
    m_bConnected = false;
    // The code never creates a database: a missing file is a failure, not a new empty file.
    struct stat info;
    if (strPath.empty() || stat(strPath.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    std::u16string path = ToUTF16(strPath);
    auto open = [&]
    {
        // The flags are chosen from m_bOneThread, which therefore has to be set before Open. This
        // form takes the path as UTF-8, the other as UTF-16.
        return m_bOneThread ? sqlite3_open_v2(strPath.c_str(), &m_pDB,
                                              SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr)
                            : sqlite3_open16(path.c_str(), &m_pDB);
    };
    int rc;
    while (IsBusy(rc = open()))
    {
        // SQLite usually hands out a handle even when opening fails, and it has to be closed
        // before the pointer is overwritten.
        sqlite3_close(m_pDB);
        m_pDB = nullptr;
        Sleep(1);
    }
    if (rc != SQLITE_OK)
    {
        sqlite3_close(m_pDB);
        m_pDB = nullptr;
        return false;
    }
    m_bConnected = true;
    // SQL functions belong to a single connection, so each one opened registers its own.
    sqlite3_create_function_v2(m_pDB, "FOLDED_NAME", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, FoldedNameOf,
                               nullptr, nullptr, nullptr);
    // Readers never wait for a writer, and a commit needs no sync of the log (a crash may
    // lose the last commits, never the database).
    Exec("PRAGMA journal_mode=WAL");
    Exec("PRAGMA synchronous=NORMAL");
    return true;
}

bool NSSQLServer::Exec(const std::string& sql)
{
    if (!m_bConnected)
        return false;
    NSDBStatement statement(m_pDB, sql);
    if (!statement.IsPrepared())
        return false;
    int rc;
    while ((rc = statement.Step()) == SQLITE_ROW)
        ;
    return rc == SQLITE_DONE;
}

NSSQLServer* DBThreadConnection()
{
    // Device and inode identify the file itself, so a database replaced under the same path is
    // noticed and opened anew.
    struct Cached
    {
        NSSQLServer server;
        std::string path;
        dev_t device = 0;
        ino_t inode = 0;
    };
    // One per thread, closed by its destructor when the thread ends. Callers get a pointer to it
    // and must neither delete it nor pass it to another thread.
    thread_local Cached cached;
    cached.server.m_bOneThread = true;
    const std::string path(DNL_GetDBFile());
    struct stat info;
    if (path.empty() || stat(path.c_str(), &info) != 0)
    {
        cached.server.Close();
        return nullptr;
    }
    if (!cached.server.IsConnected() || cached.path != path || cached.device != info.st_dev ||
        cached.inode != info.st_ino)
    {
        // Noted before opening; if that fails the connection stays closed, and the next call tries
        // again because IsConnected is false.
        cached.path = path;
        cached.device = info.st_dev;
        cached.inode = info.st_ino;
        if (!cached.server.Open(path, std::string()))
            return nullptr;
    }
    return &cached.server;
}

bool NSSQLServer::Open(CStringA strPath, CStringA strUnused)
{
    // The explicit std::string arguments select the other overload; CStringA arguments would call
    // this one again.
    return Open(std::string(strPath), std::string(strUnused));
}

bool NSSQLServer::Open(CStringA strUnused)
{
    return Open(std::string(DNL_GetDBFile()), std::string(strUnused));
}

namespace
{
// Beyond this many rows remembered, a store starts afresh: a long run of many studies does not
// grow the memory.
constexpr size_t kStoreRowsHeld = 256;
} // namespace

void NSSQLServer::BeginStoreRows()
{
    // Stays -1 when the version cannot be read, which forces the remembered rows to be dropped
    // below.
    long long version = -1;
    {
        NSDBStatement pragma(*this, "PRAGMA data_version");
        if (pragma.Step() == SQLITE_ROW)
            version = pragma.GetInteger(0);
    }
    // Both numbers are needed: data_version moves only for commits of other connections,
    // total_changes only for this one's own changes.
    const long long changes = m_pDB != nullptr ? sqlite3_total_changes(m_pDB) : -1;
    // The size is checked only here, so a store under way never loses its rows to the limit.
    if (version < 0 || version != m_nStoreRowsVersion || changes != m_nStoreRowsChanges ||
        m_mStoreRows.size() > kStoreRowsHeld)
        m_mStoreRows.clear();
    m_nStoreRowsVersion = version;
    m_bStoreRows = true;
}

void NSSQLServer::EndStoreRows(bool bCommitted)
{
    // After a rollback the remembered keys may belong to rows that no longer exist.
    if (!bCommitted)
        m_mStoreRows.clear();
    // Taken after the store so that its own writes do not count as foreign: if it ends at 43
    // changes, the next begin keeps the rows at 43 and drops them at 44.
    m_nStoreRowsChanges = m_pDB != nullptr ? sqlite3_total_changes(m_pDB) : -1;
    m_bStoreRows = false;
}

void NSSQLServer::ForgetStoreRows()
{
    m_mStoreRows.clear();
}

bool NSSQLServer::RecallStoreRow(const std::string& strIdentity, const std::string& strValues, long long& nKey) const
{
    if (!m_bStoreRows)
        return false;
    const auto found = m_mStoreRows.find(strIdentity);
    // Other values under a known identity count as not found and leave nKey untouched; the caller
    // then consults the database.
    if (found == m_mStoreRows.end() || found->second.values != strValues)
        return false;
    nKey = found->second.key;
    return true;
}

void NSSQLServer::RememberStoreRow(const std::string& strIdentity, std::string strValues, long long nKey)
{
    // Outside a store nothing is remembered. A repeated identity replaces the earlier key and
    // values.
    if (m_bStoreRows)
        m_mStoreRows[strIdentity] = {nKey, std::move(strValues)};
}

void NSSQLServer::Close()
{
    // A later Open may name another database, where these keys would mean other rows.
    m_mStoreRows.clear();
    m_nStoreRowsVersion = m_nStoreRowsChanges = -1;
    m_bStoreRows = false;
    // A connection with statements left open does not close.
    for (auto& [sql, kept] : m_mKept)
        if (kept.statement != nullptr)
            sqlite3_finalize(kept.statement);
    m_mKept.clear();
    if (m_bConnected && m_pDB != nullptr)
    {
        // SQLite answers busy as long as a statement on the connection is unfinalised, so one
        // still held by a caller would keep this loop waiting.
        while (IsBusy(sqlite3_close(m_pDB)))
            Sleep(1);
    }
    m_pDB = nullptr;
    m_bConnected = false;
}

CStringA NSSQLServer::GetValidString(const CStringA& strText)
{
    // Every store logs five values through this: one pass over a text without NUL bytes, the
    // general steps for the rest.
    const char* text = strText;
    const size_t length = static_cast<size_t>(strText.GetLength());
    // A shorter strlen means a NUL inside the text. The quick path cannot take that, as strchr
    // would match NUL with the end of its symbol list and blank it.
    if (std::strlen(text) == length)
    {
        std::string result(text, length);
        for (char& ch : result)
            if (std::strchr("^\\/:<>*\"'?|", ch) != nullptr)
                ch = ' ';
        const size_t first = result.find_first_not_of(" \t\n");
        if (first == std::string::npos)
            return CStringA();
        const size_t last = result.find_last_not_of(" \t\n");
        return CStringA(result.c_str() + first, static_cast<unsigned long>(last - first + 1));
    }
    CStringA result(strText);
    for (const char* symbol : {"^", "\\", "/", ":", "<", ">", "*", "\"", "'", "?", "|"})
        result.Replace(symbol, " ");
    result.TrimLeft(" \t\n");
    result.TrimRight(" \t\n");
    return result;
}

std::string NSSQLServer::GetValidString(const std::string& strText)
{
    std::string result(strText);
    // Replacing byte by byte leaves UTF-8 intact, since the bytes of multi-byte characters are all
    // 80 or above. "^DOE:A?" becomes "DOE A".
    for (char& ch : result)
    {
        switch (ch)
        {
            case '^':
            case '/':
            case ':':
            case '<':
            case '>':
            case '*':
            case '"':
            case '?':
            case '|': ch = ' '; break;
            default: break;
        }
    }
    size_t first = result.find_first_not_of(" \t");
    if (first == std::string::npos)
        return std::string();
    size_t last = result.find_last_not_of(" \t");
    return result.substr(first, last - first + 1);
}

std::string DBSafePathName(const std::string& strName)
{
    std::string result(strName);
    for (char& ch : result)
    {
        // Without the cast, a signed char would make UTF-8 bytes from 80 up negative and so blank
        // them as control characters.
        if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F || ch == '/' || ch == '\\')
            ch = ' ';
    }
    // Trimming blanks is enough, as tabs and line feeds have become blanks by now. Dots survive:
    // "../x" becomes ".. x".
    size_t first = result.find_first_not_of(' ');
    if (first == std::string::npos)
        return std::string();
    return result.substr(first, result.find_last_not_of(' ') - first + 1);
}

std::string DBSafePathComponent(const std::string& strName)
{
    std::string result = DBSafePathName(strName);
    // "." and ".." name the folder itself or its parent.
    if (result.find_first_not_of('.') == std::string::npos)
        return std::string();
    return result;
}

std::string DBPersonNameForDisplay(const std::string& strName)
{
    std::string result(strName);
    // Drops empty trailing components with their marks: "DOE^JOHN^^" becomes "DOE JOHN", and a
    // name of marks alone becomes empty.
    while (!result.empty() && (result.back() == '^' || result.back() == ' '))
        result.pop_back();
    for (char& ch : result)
        if (ch == '^')
            ch = ' ';
    return result;
}
