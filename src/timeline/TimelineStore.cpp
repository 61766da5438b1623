/*
 * Keeps the timeline's in-memory cache in step with the on-disk store. Setup opens the database
 * once, runs the compact-only migration and loads every snapshot into the cache before creating
 * the executor that owns all later access. Writes are queued on the executor, and each committed
 * change comes back through a queued call to apply(), which updates the cache and republishes the
 * newest entries with recentEntriesChanged. Queries read only the cache. Write failures are turned
 * into text by failureOf and logged, never rethrown. After inserting an entry pending compaction,
 * recordEntry hands the cached copy to the ingester while one is alive.
 */
#include "timeline/TimelineStore.h"

#include "core/DebugLog.h"
#include "core/PrivateFiles.h"
#include "timeline/TimelineDatabase.h"
#include "timeline/TimelineStoreError.h"

#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <exception>
#include <limits>

namespace quenlith {

namespace {

QString describe(const std::exception& error)
{
    // The program's own Error type gives its description; any other std::exception gives what()
    // decoded as UTF-8.
    if (const auto* own = dynamic_cast<const Error*>(&error)) {
        return own->description();
    }
    return QString::fromUtf8(error.what());
}

// The text of the error a write ended with, or nothing when it succeeded.
QCoro::Task<std::optional<QString>> failureOf(QCoro::Task<> write)
{
    std::optional<QString> failure;
    // Awaiting inside try turns any std::exception the write throws into text. Exceptions of other
    // types are not caught here.
    try {
        co_await write;
    } catch (const std::exception& error) {
        failure = describe(error);
    }
    co_return failure;
}

bool isPending(TimelineEntryType type, const std::optional<QDateTime>& compactedAt)
{
    // Feedback and sent notifications are never pending. Every other type is pending until it has
    // a compactedAt.
    if (type == TimelineEntryType::agentFeedback || type == TimelineEntryType::sentNotification) {
        return false;
    }
    return !compactedAt.has_value();
}

qsizetype atLeastZero(qsizetype limit)
{
    // Negative limits become 0, so first() and the size comparisons never see a negative count.
    return std::max<qsizetype>(limit, 0);
}

// max(10 × limit, floor), without overflowing for absurd limits.
qsizetype candidateCount(qsizetype limit, qsizetype floor)
{
    constexpr qsizetype most = std::numeric_limits<qsizetype>::max() / 10;
    // For example, limit 5 with floor 200 gives max(50, 200) = 200, and limit 30 with floor 100
    // gives 300. A limit above max/10 saturates to the largest qsizetype instead of overflowing
    // the multiplication.
    return std::max(limit > most ? std::numeric_limits<qsizetype>::max() : limit * 10, floor);
}

// Whether a text, lower-cased, contains the (lower-cased) query. Captured text is mostly
// ASCII, which is lowered here into one reused buffer; any other text takes toLower(), so
// the answer is always that of toLower().contains().
class LoweredSearch {
public:
    explicit LoweredSearch(const QString& query) : m_query(query) { }

    bool foundIn(const QString& text)
    {
        // A text shorter than the query cannot contain it, so it is rejected without lowering.
        if (text.size() < m_query.size()) {
            return false;
        }
        // One buffer is reused for every text checked. It is sized to exactly this text, so no
        // tail from a longer earlier text takes part in the match.
        m_buffer.resize(text.size());
        char16_t* out = reinterpret_cast<char16_t*>(m_buffer.data());
        const char16_t* in = reinterpret_cast<const char16_t*>(text.constData());
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t c = in[i];
            // The first non-ASCII code unit abandons the fast path. The whole text then goes
            // through toLower(), so letters beyond ASCII are lowered too.
            if (c >= 0x80) {
                return text.toLower().contains(m_query);
            }
            // Only A–Z move by the ASCII case distance; digits, punctuation and lower case pass
            // unchanged.
            out[i] = (c >= u'A' && c <= u'Z') ? char16_t(c + (u'a' - u'A')) : c;
        }
        return QStringView(m_buffer).contains(m_query);
    }

    bool matches(const TimelineEntry& entry)
    {
        // Fields are tried in order: short description, then each optional text that is set, then
        // the tags. The first hit returns true. Because the tags are joined with a space, a query
        // can match across two adjacent tags: tags "a" and "b" match the query "a b".
        if (foundIn(entry.shortDescription())) {
            return true;
        }
        for (const auto* text : {&entry.detailedDescription(), &entry.rawContent(), &entry.appContext(), &entry.webURL(),
                                 &entry.documentURL(), &entry.localFilePath(), &entry.screenshotPath()}) {
            if (*text && foundIn(**text)) {
                return true;
            }
        }
        return foundIn(entry.tags().join(u' '));
    }

private:
    QString m_query;
    QString m_buffer;
};

} // namespace

TimelineStore& TimelineStore::shared()
{
    // Allocated on first call and never deleted, so the shared store lives until the process
    // exits.
    static TimelineStore* instance = new TimelineStore(AppEnvironmentContext::current());
    return *instance;
}

TimelineStore::TimelineStore(const AppEnvironmentContext& context, std::shared_ptr<Clock> clock, QObject* parent)
    : QObject(parent),
      m_clock(std::move(clock)),
      m_defaults(context.userDefaults),
      m_timelineStoreName(QStringLiteral("QuenlithTimeline-") + context.environment.rawValue()),
      m_databasePath(databasePath(context))
{
    // Runs in the constructor. When it fails, m_executor stays null and every write returns early.
    setup();
}

QString TimelineStore::databasePath(const AppEnvironmentContext& context)
{
    // The environment's own folder: its parent is shared by all environments and is what the
    // migration of earlier data copies from.
    return context.applicationSupportRoot + QStringLiteral("/QuenlithTimeline-") + context.environment.rawValue()
        + QStringLiteral(".sqlite");
}

TimelineStore::~TimelineStore()
{
    // Let queued writes finish while this object can still take their changes.
    m_executor.reset();
}

void TimelineStore::setup()
{
    try {
        QList<TimelineEntrySnapshot> snapshots;
        {
            const QString folder = QFileInfo(m_databasePath).absolutePath();
            // The folder is created before the file is opened. A failure throws with code 0 and is
            // handled by the catch below, like any database error.
            if (!PrivateFiles::makePrivateDirectory(folder)) {
                throw TimelineStoreError(0, QStringLiteral("Cannot create the folder %1").arg(folder));
            }
            // This local database is destroyed at the end of the block, before the executor
            // creates its own TimelineDatabase for the same path.
            TimelineDatabase database(m_databasePath);
            runCompactOnlyMigration(database, *m_defaults, compactOnlyMigrationKey);
            snapshots = database.fetchAllSnapshots();
        }
        // Changes are reported on the executor's thread; this object follows them on its own,
        // in commit order, before the writer that awaits the change resumes.
        m_executor = std::make_unique<TimelineStoreExecutor>(m_databasePath, m_clock, [this](const TimelineStoreChange& change) {
            // `this` is the context object, so the call runs on this object's thread and is
            // dropped if the store is gone. The change is captured by value because it outlives
            // the executor's callback.
            QMetaObject::invokeMethod(this, [this, change] { apply(change); }, Qt::QueuedConnection);
        });
        // The cache is filled from the snapshots read during setup.
        republish(snapshots);
        m_isInitialized = true;
        debugLog(QStringLiteral("✅ TimelineStore: SwiftData container initialized"));
    } catch (const std::exception& error) {
        alwaysLog(QStringLiteral("❌ TimelineStore: Failed to initialize SwiftData container: ") + describe(error));
        // Any failure resets everything, so the store stays inert: writes return early and queries
        // see an empty cache.
        m_executor.reset();
        m_cache.clear();
        m_recentEntries.clear();
        m_isInitialized = false;
    }
}

void TimelineStore::runCompactOnlyMigration(TimelineDatabase& database, UserDefaults& defaults, const QString& flagKey)
{
    // An absent flag counts as false, so the migration runs.
    if (defaults.boolean(flagKey).value_or(false)) {
        return;
    }
    // Everything recorded before this migration counts as compacted already; a failed save
    // throws before the flag is set, so the migration runs again at the next launch.
    const QDateTime now = m_clock->now();
    // The flag is set only after the transaction returns. A throw from the save skips setBool and
    // reaches setup's catch.
    database.inTransaction([&] { database.compactEveryEntry(now); });
    defaults.setBool(flagKey, true);
}

void TimelineStore::apply(const TimelineStoreChange& change)
{
    switch (change.kind) {
    case TimelineStoreChange::Kind::inserted:
        m_cache.insert(TimelineEntry(*change.entry));
        break;
    case TimelineStoreChange::Kind::updated:
        // The entry is located by the place it had before the update, because a refreshed
        // timestamp moves it. value(0) gives a default place if the list is empty.
        m_cache.replace(change.places.value(0), TimelineEntry(*change.entry));
        break;
    case TimelineStoreChange::Kind::compacted:
        // compactedAt arrives already converted by the executor to the value as stored.
        m_cache.setCompactedAt(change.places, change.compactedAt);
        break;
    case TimelineStoreChange::Kind::deleted:
        m_cache.remove(change.places);
        break;
    case TimelineStoreChange::Kind::cleared:
        m_cache.clear();
        break;
    }
    // Every change republishes, even one that touches only entries beyond the first 100.
    publish();
}

void TimelineStore::publish()
{
    // Publishes at most 100 entries: 30 cached entries publish 30, and 250 publish 100.
    m_recentEntries = m_cache.entries().first(std::min(publishedEntryLimit, m_cache.entries().size()));
    Q_EMIT recentEntriesChanged();
}

void TimelineStore::republish(const QList<TimelineEntrySnapshot>& snapshots)
{
    QList<TimelineEntry> entries;
    entries.reserve(snapshots.size());
    for (const TimelineEntrySnapshot& snapshot : snapshots) {
        entries.append(TimelineEntry(snapshot));
    }
    // The snapshots are taken as given, and the cache's order is trusted to be newest first.
    m_cache.replaceAll(std::move(entries));
    publish();
}

QCoro::Task<std::optional<QUuid>> TimelineStore::recordEntry(TimelineEntryValues values)
{
    if (!m_executor) {
        debugLog(QStringLiteral("⚠️ TimelineStore: Cannot record entry - context not initialized"));
        co_return std::nullopt;
    }
    TimelineEntryWriteRequest request;
    // Assigning through the base reference fills only the TimelineEntryValues part; id and
    // timestamp are set next.
    static_cast<TimelineEntryValues&>(request) = std::move(values);
    request.id = QUuid::createUuid();
    request.timestamp = m_clock->now();
    // This is computed before compactedAt is filled in. A focusEvent given its own compactedAt is
    // therefore not pending and keeps that value.
    const bool pending = isPending(request.entryType, request.compactedAt);
    if (!pending) {
        // A sentNotification without compactedAt is stored as compacted at its own timestamp.
        request.compactedAt = request.compactedAt.value_or(request.timestamp);
    }
    // Copied now because the request is moved into the executor below.
    const QUuid id = request.id;
    const TimelineEntryType type = request.entryType;
    const QString shortDescription = request.shortDescription;

    // Detects whether the store was destroyed while the insert was awaited, before m_ingester or
    // the cache is touched.
    QPointer<TimelineStore> self(this);
    auto write = m_executor->insert(std::move(request));
    if (const auto failure = co_await failureOf(std::move(write))) {
        alwaysLog(QStringLiteral("❌ TimelineStore: Failed to save entry: ") + *failure);
        co_return std::nullopt;
    }
    debugLog(QStringLiteral("📝 TimelineStore: Recorded ") + timelineEntryTypeLabel(type) + QStringLiteral(" - \"")
             + shortDescription + u'"');
    // Non-pending entries are never handed to the ingester. The id is still returned when the
    // store is gone.
    if (!self || !pending) {
        co_return id;
    }
    // The cache already holds the new entry (its change arrived before this resumed); hand
    // over that copy, which shares its texts with the cache.
    if (const auto ingester = m_ingester.lock()) {
        // entry() scans the cache, which already holds the inserted entry because apply() ran
        // before this coroutine resumed.
        if (const auto stored = entry(id)) {
            // Awaiting the ingester means the caller of recordEntry also waits for ingestion.
            co_await ingester->ingest(*stored);
        }
    }
    co_return id;
}

QCoro::Task<> TimelineStore::recordSuggestion(QString body)
{
    TimelineEntryValues values;
    values.shortDescription = std::move(body);
    values.entryType = TimelineEntryType::sentNotification;
    values.appContext = QStringLiteral("Quenlith");
    values.importance = 0.3;
    values.tags = {QStringLiteral("quenlith"), QStringLiteral("notification"), QStringLiteral("sent")};
    // The id or failure of the write is dropped; failures are already logged by recordEntry.
    co_await recordEntry(std::move(values));
}

QCoro::Task<> TimelineStore::updateEntry(TimelineEntryUpdateRequest request)
{
    if (!m_executor) {
        co_return;
    }
    auto write = m_executor->update(std::move(request));
    if (const auto failure = co_await failureOf(std::move(write))) {
        debugLog(QStringLiteral("⚠️ TimelineStore: Failed to update entry: ") + *failure);
    }
}

QCoro::Task<> TimelineStore::markEntriesCompacted(QList<QUuid> ids, QDateTime at)
{
    // An empty list returns before any work is queued.
    if (!m_executor || ids.isEmpty()) {
        co_return;
    }
    auto write = m_executor->markCompacted(std::move(ids), at);
    if (const auto failure = co_await failureOf(std::move(write))) {
        debugLog(QStringLiteral("⚠️ TimelineStore: Failed to mark entries compacted: ") + *failure);
    }
}

QCoro::Task<> TimelineStore::deleteEntry(QUuid id)
{
    if (!m_executor) {
        co_return;
    }
    auto write = m_executor->deleteEntry(id);
    if (const auto failure = co_await failureOf(std::move(write))) {
        debugLog(QStringLiteral("⚠️ TimelineStore: Failed to delete entry: ") + *failure);
    }
}

QCoro::Task<> TimelineStore::clearAll()
{
    if (!m_executor) {
        co_return;
    }
    auto write = m_executor->deleteAll();
    if (const auto failure = co_await failureOf(std::move(write))) {
        debugLog(QStringLiteral("⚠️ TimelineStore: Failed to clear entries: ") + *failure);
        // Returns here so that the success message is logged only after a committed clear.
        co_return;
    }
    debugLog(QStringLiteral("🗑️ TimelineStore: Cleared all entries"));
}

QCoro::Task<> TimelineStore::refreshCache()
{
    if (!m_executor) {
        co_return;
    }
    // The fetch is awaited, so the store may be destroyed before it returns.
    QPointer<TimelineStore> self(this);
    std::optional<QList<TimelineEntrySnapshot>> snapshots;
    std::optional<QString> failure;
    try {
        // The fetch runs on the executor's serial queue, so it reflects every write queued before
        // it.
        snapshots = co_await m_executor->fetchAllSnapshots();
    } catch (const std::exception& error) {
        failure = describe(error);
    }
    if (failure) {
        debugLog(QStringLiteral("⚠️ TimelineStore: Failed to refresh cache: ") + *failure);
        co_return;
    }
    // snapshots is always set when there was no failure; republish is skipped only if the store is
    // gone.
    if (self) {
        republish(*snapshots);
    }
}

template <typename Visit>
void TimelineStore::forEachNewest(const TimelineEntryTypeSet* types, qsizetype count, Visit&& visit) const
{
    // Counts only the entries that pass the type filter, not the entries scanned. A null filter
    // lets every entry count.
    qsizetype taken = 0;
    for (const TimelineEntry& entry : m_cache.entries()) {
        if (taken >= count) {
            return;
        }
        if (types && !types->contains(entry.entryType())) {
            continue;
        }
        ++taken;
        // A visitor returning false stops the walk early, before count is reached.
        if (!visit(entry)) {
            return;
        }
    }
}

QList<TimelineEntry> TimelineStore::recentEntries(qsizetype limit) const
{
    const QList<TimelineEntry>& all = m_cache.entries();
    // For example, limit -5 becomes 0 and gives an empty list; limit 500 over 120 entries gives
    // all 120.
    return all.first(std::min(atLeastZero(limit), all.size()));
}

QList<TimelineEntry> TimelineStore::recentEntries(const QList<TimelineEntryType>& types, qsizetype limit) const
{
    // The whole cache is filtered before the cut, as the header states.
    const TimelineEntryTypeSet set(types);
    QList<TimelineEntry> result;
    forEachNewest(&set, atLeastZero(limit), [&](const TimelineEntry& entry) {
        result.append(entry);
        return true;
    });
    return result;
}

bool TimelineStore::isPendingCompaction(const TimelineEntry& entry)
{
    return isPending(entry.entryType(), entry.compactedAt());
}

QList<TimelineEntry> TimelineStore::pendingCompactionEntries(std::optional<qsizetype> limit) const
{
    // The cache is newest first by timestamp and then id text, so walking it backwards
    // gives oldest first with equal timestamps in ascending id text: no sort is needed.
    const qsizetype most = limit ? atLeastZero(*limit) : std::numeric_limits<qsizetype>::max();
    const QList<TimelineEntry>& all = m_cache.entries();
    QList<TimelineEntry> result;
    // The walk stops as soon as the result holds `most` entries.
    for (auto it = all.crbegin(); it != all.crend() && result.size() < most; ++it) {
        if (isPendingCompaction(*it)) {
            result.append(*it);
        }
    }
    return result;
}

QList<TimelineEntry> TimelineStore::search(const QString& query, const std::optional<QList<TimelineEntryType>>& types,
                                           qsizetype limit) const
{
    // An empty type list counts as no filter.
    const bool filtered = types && !types->isEmpty();
    const QString normalized = query.trimmed().toLower();
    // A blank or whitespace-only query falls back to the newest entries.
    if (normalized.isEmpty()) {
        return filtered ? recentEntries(*types, limit) : recentEntries(limit);
    }
    const qsizetype wanted = atLeastZero(limit);
    const TimelineEntryTypeSet set = filtered ? TimelineEntryTypeSet(*types) : TimelineEntryTypeSet();
    // For example, limit 10 unfiltered gives 200 candidates, limit 20 filtered gives max(200, 100)
    // = 200, and limit 50 unfiltered gives 500.
    const qsizetype candidates = candidateCount(wanted, filtered ? 100 : 200);
    QList<TimelineEntry> result;
    // A zero limit returns nothing before any text is lowered.
    if (wanted == 0) {
        return result;
    }
    LoweredSearch lowered(normalized);
    forEachNewest(filtered ? &set : nullptr, candidates, [&](const TimelineEntry& entry) {
        if (lowered.matches(entry)) {
            result.append(entry);
        }
        // The walk stops once enough matches are found. Otherwise it stops at the candidate cap,
        // so older matches are not returned.
        return result.size() < wanted;
    });
    return result;
}

QMap<TimelineEntryType, qsizetype> TimelineStore::countByType() const
{
    // One slot per enum case, indexed by the case's numeric value.
    qsizetype counts[8] = {};
    for (const TimelineEntry& entry : m_cache.entries()) {
        ++counts[int(entry.entryType())];
    }
    QMap<TimelineEntryType, qsizetype> result;
    // Every type gets a key, even one with a count of zero.
    for (const TimelineEntryType type : allTimelineEntryTypes()) {
        result.insert(type, counts[int(type)]);
    }
    return result;
}

std::optional<TimelineEntry> TimelineStore::entry(const QUuid& id) const
{
    // A linear scan of the cache that returns the first entry with this id.
    for (const TimelineEntry& candidate : m_cache.entries()) {
        if (candidate.id() == id) {
            return candidate;
        }
    }
    return std::nullopt;
}

} // namespace quenlith
