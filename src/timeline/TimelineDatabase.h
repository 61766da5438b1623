#pragma once

#include "timeline/SqliteConnection.h"
#include "timeline/TimelineEntry.h"
#include "timeline/TimelineEntrySnapshot.h"
#include "timeline/TimelineEntryUpdateRequest.h"
#include "timeline/TimelineEntryWriteRequest.h"
#include "timeline/TimelineStoreChange.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace quenlith {

// The timeline's SQLite file: one table of entries with a unique id, schema version 1, WAL,
// and an index that gives "newest first" (timestamp, then id, both descending) without a
// sort. The file and its journals are private to the user. Each operation is one statement
// or a few; callers group them into transactions. Failures throw TimelineStoreError.
class TimelineDatabase {
public:
    static constexpr int schemaVersion = 1;

    // Opens the file (created 0600 when missing) and creates or checks the schema.
    explicit TimelineDatabase(const QString& path);

    template <typename F>
    auto inTransaction(F&& work) -> decltype(work())
    {
        return m_connection.inTransaction(std::forward<F>(work));
    }

    void insert(const TimelineEntryWriteRequest& request);
    // The stored row as it is, raw type and tag data included.
    std::optional<TimelineEntry> fetchEntry(const QUuid& id);
    // Applies the request's present fields; false when no entry has its id.
    bool update(const TimelineEntryUpdateRequest& request, const QDateTime& now);
    // Sets compactedAt on every entry whose id is listed; the places of those that matched.
    QList<TimelineEntryPlace> setCompactedAt(const QList<QUuid>& ids, const QDateTime& at);
    // The place of the deleted entry, or nothing when no entry has this id.
    std::optional<TimelineEntryPlace> deleteEntry(const QUuid& id);
    void deleteAll();
    // Every entry, newest first.
    QList<TimelineEntrySnapshot> fetchAllSnapshots();
    // The compact-only migration's change: empty memory ids become absent and every entry
    // without compactedAt gets `now`. True when anything changed.
    bool compactEveryEntry(const QDateTime& now);

    // What a stored date reads back as: milliseconds, and nothing for an invalid date.
    static std::optional<QDateTime> storedDate(const std::optional<QDateTime>& date);

    SqliteConnection& connection() { return m_connection; }

private:
    void prepareSchema();
    TimelineEntry entryFromRow(const SqliteStatement& row) const;
    SqliteStatement& statement(SqliteStatement& slot, const char* sql);

    SqliteConnection m_connection;
    SqliteStatement m_insert;
    SqliteStatement m_select;
    SqliteStatement m_update;
    SqliteStatement m_setCompacted;
    SqliteStatement m_delete;
};

} // namespace quenlith
