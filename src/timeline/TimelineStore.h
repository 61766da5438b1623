#pragma once

#include "app/base/AppEnvironmentContext.h"
#include "core/Clock.h"
#include "core/UserDefaults.h"
#include "timeline/TimelineCompactionIngesting.h"
#include "timeline/TimelineCompactionStoreing.h"
#include "timeline/TimelineEntry.h"
#include "timeline/TimelineEntryCache.h"
#include "timeline/TimelineEntrySnapshot.h"
#include "timeline/TimelineEntryUpdateRequest.h"
#include "timeline/TimelineEntryValues.h"
#include "timeline/TimelineStoreChange.h"
#include "timeline/TimelineStoreExecutor.h"

#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

namespace quenlith {

class TimelineDatabase;

// The program's timeline, on the main thread: the environment's on-disk store, a cache of
// every entry in memory (newest first) that all queries answer from, the newest 100 entries
// published for the views, and the write operations of every writer. Writes go through the
// executor; they report no error to their callers (failures are logged). The cache follows
// each committed change, so it always holds what a complete reload would give.
class TimelineStore : public QObject, public TimelineCompactionStoreing {
    Q_OBJECT
public:
    static constexpr qsizetype publishedEntryLimit = 100;
    static inline const QString compactOnlyMigrationKey = QStringLiteral("timelineStore.compactOnlyMigration.v1");

    // The process's store, for the current environment, created on first use (main thread).
    static TimelineStore& shared();

    // Sets up at once: opens the environment's store, runs the one-time migration, loads
    // the cache and creates the executor. A failed setup leaves a store that writes nothing
    // and answers every query from an empty cache, for good.
    explicit TimelineStore(const AppEnvironmentContext& context, std::shared_ptr<Clock> clock = Clock::system(),
                           QObject* parent = nullptr);
    ~TimelineStore() override;

    bool isInitialized() const { return m_isInitialized; }
    // The newest entries for the views: the first 100 of cachedEntries().
    const QList<TimelineEntry>& recentEntries() const { return m_recentEntries; }
    // Every stored entry, newest first.
    const QList<TimelineEntry>& cachedEntries() const { return m_cache.entries(); }
    // Nothing until setup succeeded, and for good when it failed.
    TimelineStoreExecutor* executor() const { return m_executor.get(); }
    std::shared_ptr<UserDefaults> defaults() const { return m_defaults; }
    // "QuenlithTimeline-" and the environment's raw value.
    QString timelineStoreName() const { return m_timelineStoreName; }
    QString databasePath() const { return m_databasePath; }
    // The database file of an environment: in the environment's own folder.
    static QString databasePath(const AppEnvironmentContext& context);

    // Where new entries pending compaction go; held weakly. Without one, recording still works.
    void setCompactionIngester(std::weak_ptr<TimelineCompactionIngesting> ingester) { m_ingester = std::move(ingester); }

    // Records a new entry with a new id and the current time; the id, or nothing when it
    // was not written. Entries of types that are never compacted are stored as compacted.
    QCoro::Task<std::optional<QUuid>> recordEntry(TimelineEntryValues values);
    QCoro::Task<std::optional<QUuid>> record(TimelineEntryValues values) { return recordEntry(std::move(values)); }
    // Records a suggestion notification that was shown to the user.
    QCoro::Task<> recordSuggestion(QString body);
    QCoro::Task<> updateEntry(TimelineEntryUpdateRequest request);
    QCoro::Task<> markEntriesCompacted(QList<QUuid> ids, QDateTime at) override;
    QCoro::Task<> deleteEntry(QUuid id);
    // Deletes every entry; the migration flag stays set.
    QCoro::Task<> clearAll();
    // Reloads the whole cache from the store.
    QCoro::Task<> refreshCache();
    // Rebuilds the cache and the published entries from snapshots, newest first.
    void republish(const QList<TimelineEntrySnapshot>& snapshots);

    // Queries, answered from the cache at once. Limits below 0 count as 0.
    QList<TimelineEntry> recentEntries(qsizetype limit) const;
    // The whole cache is filtered before the cut, so old entries of a rare type are found.
    QList<TimelineEntry> recentEntries(const QList<TimelineEntryType>& types, qsizetype limit) const;
    // Oldest first: by timestamp, then by the text of the id.
    QList<TimelineEntry> pendingCompactionEntries(std::optional<qsizetype> limit = std::nullopt) const override;
    static bool isPendingCompaction(const TimelineEntry& entry);
    // Case-insensitive substring search over the newest candidates only (at least 200, or at
    // least 100 of the given types); an empty query gives the newest entries.
    QList<TimelineEntry> search(const QString& query, const std::optional<QList<TimelineEntryType>>& types,
                                qsizetype limit) const;
    // One key per type, zero included.
    QMap<TimelineEntryType, qsizetype> countByType() const;
    std::optional<TimelineEntry> entry(const QUuid& id) const;

Q_SIGNALS:
    void recentEntriesChanged();

private:
    void setup();
    void runCompactOnlyMigration(TimelineDatabase& database, UserDefaults& defaults, const QString& flagKey);
    void apply(const TimelineStoreChange& change);
    void publish();
    template <typename Visit>
    void forEachNewest(const TimelineEntryTypeSet* types, qsizetype count, Visit&& visit) const;

    std::shared_ptr<Clock> m_clock;
    std::shared_ptr<UserDefaults> m_defaults;
    QString m_timelineStoreName;
    QString m_databasePath;
    bool m_isInitialized = false;
    TimelineEntryCache m_cache;
    QList<TimelineEntry> m_recentEntries;
    std::weak_ptr<TimelineCompactionIngesting> m_ingester;
    std::unique_ptr<TimelineStoreExecutor> m_executor;
};

} // namespace quenlith
