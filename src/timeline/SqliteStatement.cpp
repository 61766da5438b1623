/*
 * Owns one prepared statement and adds typed binding and column reading on top of the SQLite C
 * API. A move hands the statement over and leaves the source null; finalizing null does nothing,
 * so destroying a moved-from or default object finalizes nothing. The optional overloads bind NULL
 * for an empty value, and the optional readers return nullopt for a NULL column, so absent values
 * read back as absent. Failed binds and steps throw TimelineStoreError with the connection's
 * message.
 */
#include "timeline/SqliteStatement.h"

#include "timeline/TimelineStoreError.h"

#include <sqlite3.h>

#include <utility>

namespace quenlith {

SqliteStatement::~SqliteStatement()
{
    sqlite3_finalize(m_statement);
}

SqliteStatement::SqliteStatement(SqliteStatement&& other) noexcept
    : m_statement(std::exchange(other.m_statement, nullptr))
{
}

SqliteStatement& SqliteStatement::operator=(SqliteStatement&& other) noexcept
{
    // A move onto itself is skipped. Otherwise the old statement is finalized before this object
    // takes the other one.
    if (this != &other) {
        sqlite3_finalize(m_statement);
        m_statement = std::exchange(other.m_statement, nullptr);
    }
    return *this;
}

void SqliteStatement::check(int result) const
{
    if (result != SQLITE_OK) {
        // The message is read from the statement's own connection, which sqlite3_db_handle finds.
        throw TimelineStoreError(result, QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(m_statement))));
    }
}

void SqliteStatement::bind(int index, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because utf8 is destroyed when
    // this method returns.
    check(sqlite3_bind_text64(m_statement, index, utf8.constData(), sqlite3_uint64(utf8.size()), SQLITE_TRANSIENT, SQLITE_UTF8));
}

void SqliteStatement::bind(int index, const std::optional<QString>& text)
{
    if (text) {
        bind(index, *text);
    } else {
        bindNull(index);
    }
}

void SqliteStatement::bind(int index, qint64 value)
{
    check(sqlite3_bind_int64(m_statement, index, value));
}

void SqliteStatement::bind(int index, double value)
{
    check(sqlite3_bind_double(m_statement, index, value));
}

void SqliteStatement::bind(int index, const std::optional<double>& value)
{
    if (value) {
        bind(index, *value);
    } else {
        bindNull(index);
    }
}

void SqliteStatement::bind(int index, const std::optional<qint64>& value)
{
    if (value) {
        bind(index, *value);
    } else {
        bindNull(index);
    }
}

void SqliteStatement::bind(int index, const std::optional<QByteArray>& data)
{
    if (!data) {
        bindNull(index);
        return;
    }
    // A zero-length blob still has to read back as present, so never pass a null pointer.
    static const char empty = 0;
    const char* bytes = data->isEmpty() ? &empty : data->constData();
    check(sqlite3_bind_blob64(m_statement, index, bytes, sqlite3_uint64(data->size()), SQLITE_TRANSIENT));
}

void SqliteStatement::bindNull(int index)
{
    check(sqlite3_bind_null(m_statement, index));
}

bool SqliteStatement::step()
{
    const int result = sqlite3_step(m_statement);
    if (result == SQLITE_ROW) {
        return true;
    }
    if (result == SQLITE_DONE) {
        return false;
    }
    // Any other code throws, such as a constraint violation or SQLITE_BUSY once the busy timeout
    // has passed.
    throw TimelineStoreError(result, QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(m_statement))));
}

void SqliteStatement::reset()
{
    // reset also runs from the SqliteStatementUse destructor, so it throws nothing. Its result
    // only repeats an error that step already threw. Clearing the bindings keeps a value from one
    // run out of the next.
    sqlite3_reset(m_statement);
    sqlite3_clear_bindings(m_statement);
}

bool SqliteStatement::isNull(int column) const
{
    return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

QString SqliteStatement::text(int column) const
{
    // sqlite3_column_text is called before sqlite3_column_bytes so that the byte count is that of
    // the UTF-8 text; a NULL column gives an empty string.
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
    return QString::fromUtf8(bytes, sqlite3_column_bytes(m_statement, column));
}

std::optional<QString> SqliteStatement::optionalText(int column) const
{
    if (isNull(column)) {
        return std::nullopt;
    }
    return text(column);
}

qint64 SqliteStatement::integer(int column) const
{
    // A NULL column reads as 0; optionalInteger tells the two apart.
    return sqlite3_column_int64(m_statement, column);
}

std::optional<qint64> SqliteStatement::optionalInteger(int column) const
{
    if (isNull(column)) {
        return std::nullopt;
    }
    return integer(column);
}

double SqliteStatement::real(int column) const
{
    return sqlite3_column_double(m_statement, column);
}

std::optional<double> SqliteStatement::optionalReal(int column) const
{
    if (isNull(column)) {
        return std::nullopt;
    }
    return real(column);
}

std::optional<QByteArray> SqliteStatement::blob(int column) const
{
    if (isNull(column)) {
        return std::nullopt;
    }
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(m_statement, column));
    const int size = sqlite3_column_bytes(m_statement, column);
    // A zero-length blob comes back as an empty but non-null QByteArray, which keeps it distinct
    // from NULL and matches how bind stores it.
    return size > 0 ? QByteArray(bytes, size) : QByteArray("");
}

} // namespace quenlith
