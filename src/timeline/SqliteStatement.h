#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

struct sqlite3_stmt;

namespace quenlith {

// One prepared SQLite statement, finalized with its owner. Binding indexes and column
// indexes start at 1 and 0 as in SQLite. Failures throw TimelineStoreError.
class SqliteStatement {
public:
    explicit SqliteStatement(sqlite3_stmt* statement = nullptr) : m_statement(statement) { }
    ~SqliteStatement();
    SqliteStatement(SqliteStatement&& other) noexcept;
    SqliteStatement& operator=(SqliteStatement&& other) noexcept;
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    bool isValid() const { return m_statement != nullptr; }

    void bind(int index, const QString& text);
    void bind(int index, const std::optional<QString>& text);
    void bind(int index, qint64 value);
    void bind(int index, double value);
    void bind(int index, const std::optional<double>& value);
    void bind(int index, const std::optional<qint64>& value);
    void bind(int index, const std::optional<QByteArray>& data);
    void bindNull(int index);

    // True while there is a row to read; false when the statement is done.
    bool step();
    // Makes the statement ready to run again with new bindings.
    void reset();

    bool isNull(int column) const;
    QString text(int column) const;
    std::optional<QString> optionalText(int column) const;
    qint64 integer(int column) const;
    std::optional<qint64> optionalInteger(int column) const;
    double real(int column) const;
    std::optional<double> optionalReal(int column) const;
    std::optional<QByteArray> blob(int column) const;

private:
    void check(int result) const;

    sqlite3_stmt* m_statement;
};

// Resets a statement when the scope that ran it ends, also by an exception.
class SqliteStatementUse {
public:
    explicit SqliteStatementUse(SqliteStatement& statement) : m_statement(statement) { }
    ~SqliteStatementUse() { m_statement.reset(); }
    SqliteStatementUse(const SqliteStatementUse&) = delete;
    SqliteStatementUse& operator=(const SqliteStatementUse&) = delete;

private:
    SqliteStatement& m_statement;
};

} // namespace quenlith
