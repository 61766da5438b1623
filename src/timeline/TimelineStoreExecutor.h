#pragma once

#include "core/Clock.h"
#include "core/SerialExecutor.h"
#include "timeline/TimelineEntry.h"
#include "timeline/TimelineEntrySnapshot.h"
#include "timeline/TimelineEntryUpdateRequest.h"
#include "timeline/TimelineEntryWriteRequest.h"
#include "timeline/TimelineStoreChange.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace quenlith {

class TimelineDatabase;

// The actor through which every change of the timeline store goes: one thread with its own
// SQLite connection, running one operation at a time, each write in one transaction.
// Operations throw TimelineStoreError unchanged and log nothing; the caller decides.
// After each commit the change is reported, on the executor's thread, to the handler given
// at creation (the store follows it in its cache).
class TimelineStoreExecutor {
public:
    using ChangeHandler = std::function<void(const TimelineStoreChange& change)>;

    // Opens its own connection to the database file; throws TimelineStoreError.
    TimelineStoreExecutor(const QString& databasePath, std::shared_ptr<Clock> clock, ChangeHandler onChange = {});
    // Finishes the operations already queued, then closes the connection.
    ~TimelineStoreExecutor();
    TimelineStoreExecutor(const TimelineStoreExecutor&) = delete;
    TimelineStoreExecutor& operator=(const TimelineStoreExecutor&) = delete;

    // Creates one new entry from the request; no lookup for an existing id is made.
    QCoro::Task<> insert(TimelineEntryWriteRequest request);
    // Applies the present fields; an id that is not stored is not an error.
    QCoro::Task<> update(TimelineEntryUpdateRequest request);
    // Sets compactedAt on every listed entry; ids that match nothing are ignored.
    QCoro::Task<> markCompacted(QList<QUuid> ids, QDateTime at);
    QCoro::Task<> deleteEntry(QUuid id);
    // The stored entry, raw type and tag data as stored.
    QCoro::Task<std::optional<TimelineEntry>> fetchEntry(QUuid id);
    QCoro::Task<> deleteAll();
    // Every entry, newest first.
    QCoro::Task<QList<TimelineEntrySnapshot>> fetchAllSnapshots();

private:
    void report(TimelineStoreChange change) const;

    std::shared_ptr<Clock> m_clock;
    ChangeHandler m_onChange;
    std::unique_ptr<TimelineDatabase> m_database;
    // Last, so it is destroyed first: queued work finishes while the connection is open.
    SerialExecutor m_serial;
};

} // namespace quenlith
