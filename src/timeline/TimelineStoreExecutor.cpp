/*
 * Runs every database operation through serialCall on one serial queue and reports each committed
 * write through the handler given at construction. Writes run inside inTransaction, and the change
 * is reported only after the transaction returns; a throw ends the work before report is reached.
 * Updates, compactions and deletes report the places the database gives, so the cache can locate
 * entries; operations that match nothing report nothing. Reads use the same queue, so they see
 * every write queued earlier.
 */
#include "timeline/TimelineStoreExecutor.h"

#include "timeline/SerialCall.h"
#include "timeline/TimelineDatabase.h"
#include "timeline/TimelineStoreError.h"

namespace quenlith {

TimelineStoreExecutor::TimelineStoreExecutor(const QString& databasePath, std::shared_ptr<Clock> clock, ChangeHandler onChange)
    : m_clock(std::move(clock)),
      m_onChange(std::move(onChange)),
      m_database(std::make_unique<TimelineDatabase>(databasePath)),
      m_serial(QStringLiteral("TimelineStoreExecutor"))
{
}

TimelineStoreExecutor::~TimelineStoreExecutor() = default;

// Each operation names its work before awaiting it: g++ 12 destroys a closure that is a
// temporary of a co_await expression twice.

void TimelineStoreExecutor::report(TimelineStoreChange change) const
{
    // A null handler means changes are computed but not delivered.
    if (m_onChange) {
        m_onChange(change);
    }
}

QCoro::Task<> TimelineStoreExecutor::insert(TimelineEntryWriteRequest request)
{
    auto work = [this, request = std::move(request)] {
        // The cache takes the row as it reads back, so it holds exactly what a reload gives.
        const TimelineEntrySnapshot stored = m_database->inTransaction([&] {
            m_database->insert(request);
            // The row is read back in the same transaction. A missing row throws, so nothing is
            // reported.
            const auto entry = m_database->fetchEntry(request.id);
            if (!entry) {
                throw TimelineStoreError(0, QStringLiteral("The new entry was not stored"));
            }
            return entry->snapshot();
        });
        report({TimelineStoreChange::Kind::inserted, stored, {}, {}});
    };
    co_await serialCall(m_serial, std::move(work));
}

QCoro::Task<> TimelineStoreExecutor::update(TimelineEntryUpdateRequest request)
{
    auto work = [this, request = std::move(request)] {
        std::optional<TimelineEntryPlace> before;
        const auto stored = m_database->inTransaction([&]() -> std::optional<TimelineEntrySnapshot> {
            const auto entry = m_database->fetchEntry(request.id);
            if (!entry) {
                // An unknown id updates nothing and reports nothing.
                return std::nullopt;
            }
            // The place is taken before the update, because refreshTimestamp can change the
            // timestamp the cache uses to locate the entry.
            before = TimelineEntryPlace {entry->id(), entry->timestamp()};
            m_database->update(request, m_clock->now());
            const auto updated = m_database->fetchEntry(request.id);
            return updated ? std::optional(updated->snapshot()) : std::nullopt;
        });
        if (stored) {
            report({TimelineStoreChange::Kind::updated, stored, {*before}, {}});
        }
    };
    co_await serialCall(m_serial, std::move(work));
}

QCoro::Task<> TimelineStoreExecutor::markCompacted(QList<QUuid> ids, QDateTime at)
{
    // An empty list returns before any work is queued.
    if (ids.isEmpty()) {
        co_return;
    }
    auto work = [this, ids = std::move(ids), at] {
        const QList<TimelineEntryPlace> matched = m_database->inTransaction([&] { return m_database->setCompactedAt(ids, at); });
        if (!matched.isEmpty()) {
            // Reports the time as storedDate converts it, so the cache holds the same value a
            // reload would read.
            report({TimelineStoreChange::Kind::compacted, std::nullopt, matched, TimelineDatabase::storedDate(at)});
        }
    };
    co_await serialCall(m_serial, std::move(work));
}

QCoro::Task<> TimelineStoreExecutor::deleteEntry(QUuid id)
{
    auto work = [this, id] {
        // deleteEntry yields a place only when a row was removed, so a missing id reports nothing.
        if (const auto place = m_database->inTransaction([&] { return m_database->deleteEntry(id); })) {
            report({TimelineStoreChange::Kind::deleted, std::nullopt, {*place}, std::nullopt});
        }
    };
    co_await serialCall(m_serial, std::move(work));
}

QCoro::Task<std::optional<TimelineEntry>> TimelineStoreExecutor::fetchEntry(QUuid id)
{
    auto work = [this, id] { return m_database->fetchEntry(id); };
    co_return co_await serialCall(m_serial, std::move(work));
}

QCoro::Task<> TimelineStoreExecutor::deleteAll()
{
    auto work = [this] {
        m_database->inTransaction([&] { m_database->deleteAll(); });
        // Reported after every committed clear, even when the store was already empty.
        report({TimelineStoreChange::Kind::cleared, std::nullopt, {}, std::nullopt});
    };
    co_await serialCall(m_serial, std::move(work));
}

QCoro::Task<QList<TimelineEntrySnapshot>> TimelineStoreExecutor::fetchAllSnapshots()
{
    auto work = [this] { return m_database->fetchAllSnapshots(); };
    co_return co_await serialCall(m_serial, std::move(work));
}

} // namespace quenlith
