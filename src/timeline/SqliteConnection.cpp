/*
 * Wraps one SQLite connection: it is opened in the constructor and closed in the destructor, and
 * each failing result code becomes a TimelineStoreError carrying SQLite's message. Prepared
 * statements are handed out as SqliteStatement objects owned by the caller.
 */
#include "timeline/SqliteConnection.h"

#include "timeline/TimelineStoreError.h"

#include <sqlite3.h>

namespace quenlith {

SqliteConnection::SqliteConnection(const QString& path)
{
    // SQLITE_OPEN_NOMUTEX drops SQLite's per-connection lock, so the one-thread-at-a-time rule is
    // what keeps access serial.
    const int result = sqlite3_open_v2(path.toUtf8().constData(), &m_handle,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (result != SQLITE_OK) {
        // A failed open can still allocate a handle that holds the detailed message. It is closed
        // here because a destructor never runs after its constructor throws.
        const QString message = m_handle ? QString::fromUtf8(sqlite3_errmsg(m_handle)) : QString::fromUtf8(sqlite3_errstr(result));
        sqlite3_close_v2(m_handle);
        m_handle = nullptr;
        throw TimelineStoreError(result, message);
    }
    // With extended codes on, errors carry the detailed code, e.g. SQLITE_CONSTRAINT_UNIQUE rather
    // than SQLITE_CONSTRAINT.
    sqlite3_extended_result_codes(m_handle, 1);
}

SqliteConnection::~SqliteConnection()
{
    sqlite3_close_v2(m_handle);
}

void SqliteConnection::fail(int result) const
{
    throw TimelineStoreError(result, QString::fromUtf8(sqlite3_errmsg(m_handle)));
}

void SqliteConnection::execute(const char* sql)
{
    const int result = sqlite3_exec(m_handle, sql, nullptr, nullptr, nullptr);
    if (result != SQLITE_OK) {
        fail(result);
    }
}

SqliteStatement SqliteConnection::prepare(const char* sql)
{
    sqlite3_stmt* statement = nullptr;
    // SQLITE_PREPARE_PERSISTENT hints that the statement will be kept and reused, as
    // TimelineDatabase does with its cached statements.
    const int result = sqlite3_prepare_v3(m_handle, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
    if (result != SQLITE_OK) {
        sqlite3_finalize(statement);
        fail(result);
    }
    return SqliteStatement(statement);
}

QString SqliteConnection::singleText(const char* sql)
{
    SqliteStatement statement = prepare(sql);
    // The statement is finalized when it leaves scope, so only the first row is ever read.
    return statement.step() ? statement.text(0) : QString();
}

qint64 SqliteConnection::changes() const
{
    return sqlite3_changes64(m_handle);
}

void SqliteConnection::rollback() noexcept
{
    // After some errors SQLite has already rolled back; then there is nothing to undo.
    if (!sqlite3_get_autocommit(m_handle)) {
        sqlite3_exec(m_handle, "ROLLBACK", nullptr, nullptr, nullptr);
    }
}

} // namespace quenlith
