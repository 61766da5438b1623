#pragma once

#include "timeline/SqliteStatement.h"

#include <QString>

#include <exception>
#include <type_traits>
#include <utility>

struct sqlite3;

namespace quenlith {

// One SQLite connection, closed with its owner. A connection is used by one thread at a
// time (the executor's, or the store's setup before the executor exists). Failures throw
// TimelineStoreError.
class SqliteConnection {
public:
    // Opens the file for reading and writing, creating it when missing.
    explicit SqliteConnection(const QString& path);
    ~SqliteConnection();
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    void execute(const char* sql);
    SqliteStatement prepare(const char* sql);
    // The first column of the first row of a one-off query (a pragma); empty without a row.
    QString singleText(const char* sql);
    // Rows changed by the last INSERT, UPDATE or DELETE.
    qint64 changes() const;
    sqlite3* handle() const { return m_handle; }

    // Runs `work` as one transaction: committed when it returns, rolled back when it (or the
    // commit) throws.
    template <typename F>
    auto inTransaction(F&& work) -> decltype(work())
    {
        execute("BEGIN IMMEDIATE");
        try {
            if constexpr (std::is_void_v<decltype(work())>) {
                work();
                execute("COMMIT");
            } else {
                auto result = work();
                execute("COMMIT");
                return result;
            }
        } catch (...) {
            rollback();
            throw;
        }
    }

private:
    void rollback() noexcept;
    [[noreturn]] void fail(int result) const;

    sqlite3* m_handle = nullptr;
};

} // namespace quenlith
