/*
 * Exercises the timeline store end to end against a real database file in a private home for each
 * test: recording and reading back after a reopen, the one-time migration that stamps older
 * entries as compacted, separate environments, failed setup and failed inserts, updates,
 * compaction marks, deletes and clears. Every store a test opens gets the same ManualClock, so
 * timestamps change only when the test advances it and same-millisecond ties can be reproduced.
 * Coroutine results are driven to completion with test::await. Rows the store would not write
 * itself are planted first with test::writeRows. A long random run checks that the cache, updated
 * change by change, always matches a fresh read of the database, and a child process killed in the
 * middle of a burst checks that every acknowledged write survives.
 */
#include "timeline/TimelineStore.h"

#include "TimelineTestSupport.h"
#include "timeline/SqliteConnection.h"
#include "timeline/TimelineDatabase.h"

#include "support/LogCapture.h"
#include "support/Wait.h"

#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <limits>
#include <random>

using namespace quenlith;

namespace {

using Type = TimelineEntryType;

// Adds a manual clock to the shared timeline fixture; a reopened store gets the same clock, so it
// sees the time the test left it at.
class TimelineStoreTest : public test::TimelineTest {
protected:
    // Handed to each store as a shared pointer, so advances the test makes are seen by stores that
    // are already open.
    std::shared_ptr<test::ManualClock> m_clock = std::make_shared<test::ManualClock>();
};

// Value snapshots in list order, so whole lists can be compared with EXPECT_EQ; an empty list
// gives an empty list.
QList<TimelineEntrySnapshot> snapshotsOf(const QList<TimelineEntry>& entries)
{
    QList<TimelineEntrySnapshot> result;
    for (const TimelineEntry& entry : entries) {
        result.append(entry.snapshot());
    }
    return result;
}

// Ids in list order, for asserting ordering and membership without comparing every field.
QList<QUuid> idsOf(const QList<TimelineEntry>& entries)
{
    QList<QUuid> result;
    for (const TimelineEntry& entry : entries) {
        result.append(entry.id());
    }
    return result;
}

// Test ingester that keeps each entry it is handed and records whether the store already listed
// that entry as pending at the moment of handoff.
class RecordingIngester : public TimelineCompactionIngesting {
public:
    explicit RecordingIngester(const TimelineStore& store) : m_store(store) { }
    QCoro::Task<> ingest(TimelineEntry entry) override
    {
        // Looked up through the store during the call, so the result shows whether the store had
        // written the entry before handing it over.
        pendingWhenIngested.append(idsOf(m_store.pendingCompactionEntries()).contains(entry.id()));
        entries.append(entry);
        co_return;
    }
    QList<TimelineEntry> entries;
    QList<bool> pendingWhenIngested;

private:
    // A reference, so the store must outlive any ingest call; in these tests the store is a local
    // that lives for the whole test.
    const TimelineStore& m_store;
};

} // namespace

// Records one entry with every field filled, two ties and one later entry, then reopens the store
// and expects the same snapshots in the same order, plus the database path and owner-only file
// modes.
TEST_F(TimelineStoreTest, EntriesSurviveARestartWithTheirValuesAndOrder)
{
    // Started before the store is constructed, so the initialization message is captured.
    test::LogCapture log;
    TimelineEntryValues full;
    full.shortDescription = QStringLiteral("Reading the plan");
    full.detailedDescription = QStringLiteral("Quarterly plan, section 3 | \"draft\"");
    full.backendMemoryId = QStringLiteral("mem-1");
    // Accented letters, an emoji with a skin-tone modifier and 3000 extra characters check that
    // long non-ASCII text round-trips unchanged.
    full.rawContent = QStringLiteral("Grüße 👋🏽 ") + QString(3000, u'r');
    full.entryType = Type::screenshot;
    full.screenshotPath = QStringLiteral("2025-03-01/090000.jpg");
    full.webURL = QStringLiteral("https://example.com/plan?q=1");
    full.documentURL = QStringLiteral("file:///plan.pdf");
    full.localFilePath = QStringLiteral("/home/u/plan.pdf");
    full.appContext = QStringLiteral("Preview");
    full.importance = 0.75;
    full.tags = {QStringLiteral("work"), QStringLiteral("plan")};
    full.sessionId = QStringLiteral("session-9");
    full.isActive = true;
    full.audioConfidence = 0.25;

    QList<TimelineEntrySnapshot> recorded;
    TimelineEntrySnapshot expectedFull;
    {
        TimelineStore store(staging(), m_clock);
        ASSERT_TRUE(store.isInitialized());
        EXPECT_TRUE(log.contains(QStringLiteral("✅ TimelineStore: SwiftData container initialized")));
        EXPECT_TRUE(store.cachedEntries().isEmpty());
        EXPECT_TRUE(store.recentEntries().isEmpty());
        // A fresh store on an empty database sets the compact-only flag at once, so entries
        // recorded later are not treated as pre-migration data at the next launch.
        EXPECT_EQ(store.defaults()->boolean(TimelineStore::compactOnlyMigrationKey), true);
        EXPECT_EQ(store.timelineStoreName(), QStringLiteral("QuenlithTimeline-staging"));

        const auto fullId = test::await(store.recordEntry(full));
        ASSERT_TRUE(fullId);
        // Copies the value part through the base class, then adds the id the store returned and
        // the current clock time, which is the entry's timestamp because the clock has not moved
        // yet.
        static_cast<TimelineEntryValues&>(expectedFull) = full;
        expectedFull.id = *fullId;
        expectedFull.timestamp = m_clock->now();
        // Two more at the same millisecond, and one later: ties keep one fixed order.
        ASSERT_TRUE(test::await(store.recordEntry(test::entryValues(Type::focusEvent, QStringLiteral("tie one")))));
        ASSERT_TRUE(test::await(store.recordEntry(test::entryValues(Type::webContent, QStringLiteral("tie two")))));
        // 1500 ms later, so this entry is strictly newest and sorts first.
        m_clock->advance(1500);
        ASSERT_TRUE(test::await(store.recordEntry(test::entryValues(Type::voiceQuery, QStringLiteral("later")))));

        // Newest first: "later" is at index 0, and the three same-millisecond entries follow in
        // the store's fixed tie order.
        ASSERT_EQ(store.cachedEntries().size(), 4);
        EXPECT_EQ(store.cachedEntries().first().shortDescription(), QStringLiteral("later"));
        EXPECT_EQ(store.entry(*fullId)->snapshot(), expectedFull);
        // The published list shares the cache's texts.
        const qsizetype at = idsOf(store.cachedEntries()).indexOf(*fullId);
        // The full entry must sit at the same index in both lists before their raw-content buffers
        // are compared.
        ASSERT_EQ(idsOf(store.recentEntries()).indexOf(*fullId), at);
        EXPECT_EQ(store.recentEntries()[at].rawContent()->constData(), store.cachedEntries()[at].rawContent()->constData());
        // Taken before the store is destroyed at the end of this block, for comparison with the
        // reopened store.
        recorded = snapshotsOf(store.cachedEntries());
    }

    // A second store on the same environment reads the file the first one wrote; the shared clock
    // keeps timestamps comparable.
    TimelineStore reopened(staging(), m_clock);
    ASSERT_TRUE(reopened.isInitialized());
    EXPECT_EQ(snapshotsOf(reopened.cachedEntries()), recorded);
    EXPECT_EQ(reopened.entry(expectedFull.id)->snapshot(), expectedFull);

    const QString path = TimelineStore::databasePath(staging());
    EXPECT_EQ(reopened.databasePath(), path);
    EXPECT_EQ(QFileInfo(path).absolutePath(), staging().applicationSupportRoot);
    EXPECT_EQ(QFileInfo(path).fileName(), QStringLiteral("QuenlithTimeline-staging.sqlite"));
    // The directory must be owner-only (0700), and the database plus its WAL and shared-memory
    // side files owner read/write (0600).
    EXPECT_EQ(test::posixMode(QFileInfo(path).absolutePath()), 0700);
    for (const QString& file : QStringList {path, path + QStringLiteral("-wal"), path + QStringLiteral("-shm")}) {
        EXPECT_EQ(test::posixMode(file), 0600) << file.toStdString();
    }
}

// Plants three rows before any store opens. The first open must stamp a and c with the clock time
// and leave b's existing stamp and memory id alone; a later open must not run the migration again.
TEST_F(TimelineStoreTest, CompactOnlyMigrationRunsOnceAndOnlyForOlderEntries)
{
    const QDateTime earlier(QDate(2025, 2, 1), QTime(8, 0), Qt::UTC);
    const QDateTime alreadyCompacted(QDate(2025, 2, 2), QTime(8, 0), Qt::UTC);
    auto a = test::row(QStringLiteral("00000000-0000-4000-8000-00000000000A"), earlier, Type::screenshot, QStringLiteral("a"));
    // An empty memory id, to see how the migration treats it.
    a.backendMemoryId = QString();
    auto b = test::row(QStringLiteral("00000000-0000-4000-8000-00000000000B"), earlier.addSecs(60), Type::focusEvent, QStringLiteral("b"));
    b.backendMemoryId = QStringLiteral("mem-b");
    b.compactedAt = alreadyCompacted;
    auto c = test::row(QStringLiteral("00000000-0000-4000-8000-00000000000C"), earlier.addSecs(120), Type::transcription, QStringLiteral("c"));
    test::writeRows(staging(), {a, b, c});
    // No flag yet, so the first open treats every stored row as older data.
    EXPECT_FALSE(staging().userDefaults->contains(TimelineStore::compactOnlyMigrationKey));

    // The clock time at the first open is the stamp the migration writes.
    const QDateTime migratedAt = m_clock->now();
    {
        TimelineStore store(staging(), m_clock);
        ASSERT_TRUE(store.isInitialized());
        EXPECT_EQ(store.defaults()->boolean(TimelineStore::compactOnlyMigrationKey), true);
        EXPECT_EQ(store.entry(a.id)->compactedAt(), migratedAt);
        // After migration a's empty memory id reads as no id at all, whereas d, which no migration
        // touches, reads back as an empty string.
        EXPECT_EQ(store.entry(a.id)->quenlithMemoryId(), std::nullopt);
        EXPECT_EQ(store.entry(b.id)->compactedAt(), alreadyCompacted);
        EXPECT_EQ(store.entry(b.id)->quenlithMemoryId(), QStringLiteral("mem-b"));
        EXPECT_EQ(store.entry(c.id)->compactedAt(), migratedAt);
        EXPECT_TRUE(store.pendingCompactionEntries().isEmpty());
    }

    // A later entry written while the flag is set stays pending across the next launch.
    auto d = test::row(QStringLiteral("00000000-0000-4000-8000-00000000000D"), earlier.addSecs(180), Type::screenshot, QStringLiteral("d"));
    d.backendMemoryId = QString();
    test::writeRows(staging(), {d});
    // One hour later: if the migration ran again, a's stamp would move to this time and d would be
    // stamped too.
    m_clock->advance(3600 * 1000);
    TimelineStore again(staging(), m_clock);
    EXPECT_EQ(again.entry(d.id)->compactedAt(), std::nullopt);
    EXPECT_EQ(again.entry(d.id)->quenlithMemoryId(), QString());
    EXPECT_EQ(again.entry(a.id)->compactedAt(), migratedAt);
    // Only d is pending, because a, b and c all carry compaction stamps.
    EXPECT_EQ(idsOf(again.pendingCompactionEntries()), QList<QUuid>({d.id}));
}

// Staging and production use separate database files and separate defaults files, so recording in
// staging leaves production's flag unset until a production store opens.
TEST_F(TimelineStoreTest, EachEnvironmentHasItsOwnStoreAndFlag)
{
    const AppEnvironmentContext production(AppEnvironment::production);
    TimelineStore stagingStore(staging(), m_clock);
    ASSERT_TRUE(test::await(stagingStore.recordEntry(test::entryValues(Type::focusEvent, QStringLiteral("staging only")))));
    EXPECT_FALSE(production.userDefaults->contains(TimelineStore::compactOnlyMigrationKey));

    TimelineStore productionStore(production, m_clock);
    ASSERT_TRUE(productionStore.isInitialized());
    EXPECT_EQ(productionStore.timelineStoreName(), QStringLiteral("QuenlithTimeline-production"));
    EXPECT_NE(productionStore.databasePath(), stagingStore.databasePath());
    EXPECT_TRUE(productionStore.cachedEntries().isEmpty());
    EXPECT_EQ(production.userDefaults->boolean(TimelineStore::compactOnlyMigrationKey), true);
    EXPECT_NE(production.userDefaults->filePath(), staging().userDefaults->filePath());
}

// Overwrites the stored row with a raw type string the store does not map and a tags blob holding
// a JSON object. The store must read them as focus event and no tags while leaving the stored
// bytes unchanged.
TEST_F(TimelineStoreTest, AnUnknownRawTypeReadsAsFocusEvent)
{
    const auto odd = test::row(QStringLiteral("00000000-0000-4000-8000-0000000000EE"), m_clock->now(), Type::screenshot, QStringLiteral("odd"));
    test::writeRows(staging(), {odd},
              "UPDATE TimelineEntry SET entryTypeRaw = 'Screenshot', tagsData = CAST('{\"a\":1}' AS BLOB)");
    // Flag set: the row stays pending, as it was written.
    staging().userDefaults->setBool(TimelineStore::compactOnlyMigrationKey, true);

    TimelineStore store(staging(), m_clock);
    ASSERT_EQ(store.cachedEntries().size(), 1);
    const TimelineEntry& cached = store.cachedEntries().first();
    EXPECT_EQ(cached.entryType(), Type::focusEvent);
    EXPECT_TRUE(cached.tags().isEmpty());
    // Filtering, counting and the pending list all use the type as read, so the row is found under
    // focus event and not under screenshot.
    EXPECT_EQ(idsOf(store.recentEntries({Type::focusEvent}, 5)), QList<QUuid>({odd.id}));
    EXPECT_TRUE(store.recentEntries({Type::screenshot}, 5).isEmpty());
    EXPECT_EQ(store.countByType().value(Type::focusEvent), 1);
    EXPECT_EQ(idsOf(store.pendingCompactionEntries()), QList<QUuid>({odd.id}));
    // The content payload's text must start with the focus-event prefix and the short description;
    // rfind at position 0 is a starts-with test.
    const std::string text = cached.geminiContent()["parts"][0]["text"];
    EXPECT_EQ(text.rfind("Focus: odd | [", 0), 0u) << text;

    // The stored row itself is untouched.
    const auto stored = test::await(store.executor()->fetchEntry(odd.id));
    ASSERT_TRUE(stored);
    // Read through the executor, the stored raw values come back as written, so the fallback
    // applies only to the cached view.
    EXPECT_EQ(stored->entryTypeRaw(), QStringLiteral("Screenshot"));
    EXPECT_EQ(stored->tagsData(), QByteArray(R"({"a":1})"));
}

// Once an ingester is set, a recorded entry with no given compaction time is handed over, and it
// is already listed as pending when that happens. Agent feedback, entries given a compactedAt and
// suggestions are stamped instead and are not handed over.
TEST_F(TimelineStoreTest, OnlyPendingEntriesAreHandedToCompaction)
{
    TimelineStore store(staging(), m_clock);
    // Without a compaction service recording still works.
    ASSERT_TRUE(test::await(store.recordEntry(test::entryValues(Type::screenshot, QStringLiteral("before wiring")))));

    // Set only after the first recording, so that earlier screenshot stays pending but is not
    // ingested.
    const auto ingester = std::make_shared<RecordingIngester>(store);
    store.setCompactionIngester(ingester);
    test::LogCapture log;
    const auto screenshot = test::await(store.recordEntry(test::entryValues(Type::screenshot, QStringLiteral("Editing report.md"))));
    ASSERT_TRUE(screenshot);
    EXPECT_EQ(store.entry(*screenshot)->compactedAt(), std::nullopt);
    ASSERT_EQ(ingester->entries.size(), 1);
    EXPECT_EQ(ingester->entries.first().id(), *screenshot);
    EXPECT_EQ(ingester->pendingWhenIngested, QList<bool>({true}));
    EXPECT_TRUE(log.contains(QStringLiteral("📝 TimelineStore: Recorded Screenshot - \"Editing report.md\"")));

    m_clock->advance(1000);
    const auto feedback = test::await(store.recordEntry(test::entryValues(Type::agentFeedback, QStringLiteral("Liked it"))));
    ASSERT_TRUE(feedback);
    // Agent feedback is stamped compacted at the current clock time instead of being handed to the
    // ingester.
    EXPECT_EQ(store.entry(*feedback)->compactedAt(), m_clock->now());

    const QDateTime given(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC);
    auto givenCompaction = test::entryValues(Type::transcription, QStringLiteral("already compacted"));
    givenCompaction.compactedAt = given;
    const auto transcription = test::await(store.recordEntry(givenCompaction));
    // A compaction time supplied by the caller is kept as given.
    EXPECT_EQ(store.entry(*transcription)->compactedAt(), given);

    m_clock->advance(1000);
    // A suggestion becomes a sent-notification entry with a fixed app context, importance 0.3 and
    // fixed tags. It is inactive, has no raw content and is already compacted.
    test::await(store.recordSuggestion(QStringLiteral("Try the new layout")));
    EXPECT_TRUE(log.contains(QStringLiteral("📝 TimelineStore: Recorded Suggestion - \"Try the new layout\"")));
    const TimelineEntry suggestion = store.cachedEntries().first();
    EXPECT_EQ(suggestion.entryType(), Type::sentNotification);
    EXPECT_EQ(suggestion.appContext(), QStringLiteral("Quenlith"));
    EXPECT_EQ(suggestion.importance(), 0.3);
    EXPECT_EQ(suggestion.tags(), QStringList({QStringLiteral("quenlith"), QStringLiteral("notification"), QStringLiteral("sent")}));
    EXPECT_EQ(suggestion.compactedAt(), m_clock->now());
    EXPECT_FALSE(suggestion.isActive());
    EXPECT_EQ(suggestion.rawContent(), std::nullopt);

    // Still one: only the screenshot recorded after wiring reached the ingester.
    EXPECT_EQ(ingester->entries.size(), 1);
}

// Spoils the file before the store opens it, once with 4096 bytes of junk and once with a real
// database whose user_version is 2. In both cases the store is not initialized, has no executor,
// and later calls write nothing and return empty results.
TEST_F(TimelineStoreTest, AFailedSetupLeavesAStoreThatWritesNothing)
{
    struct Case {
        const char* name;
        std::function<void(const QString& path)> spoil;
    };
    const Case cases[] = {
        {"not a database", [](const QString& path) { test::writeFile(path, QByteArray(4096, 'x')); }},
        {"a newer schema", [](const QString& path) {
             TimelineDatabase database(path);
             database.connection().execute("PRAGMA user_version = 2");
         }},
    };
    for (const Case& c : cases) {
        // A fresh private home for each case, so one case's spoiled file cannot carry over to the
        // next.
        test::TemporaryHome home;
        const QString path = TimelineStore::databasePath(staging());
        // The directory has to exist before the spoil step can write the file.
        ASSERT_TRUE(PrivateFiles::makePrivateDirectory(QFileInfo(path).absolutePath()));
        c.spoil(path);

        // With debug logging off, the setup error is the only line; the rejected recording below
        // adds none.
        ConfigStore::shared().setDebugLogging(false);
        test::LogCapture log;
        TimelineStore store(staging(), m_clock);
        // Exactly one line, and it is the setup error.
        ASSERT_EQ(log.lines().size(), 1) << c.name;
        EXPECT_TRUE(log.lines().first().startsWith(QStringLiteral("❌ TimelineStore: Failed to initialize SwiftData container: ")))
            << c.name;
        EXPECT_FALSE(store.isInitialized()) << c.name;
        EXPECT_EQ(store.executor(), nullptr) << c.name;
        EXPECT_FALSE(test::await(store.recordEntry(test::entryValues(Type::focusEvent, QStringLiteral("x"))))) << c.name;
        EXPECT_EQ(log.lines().size(), 1) << c.name;

        // With debug logging on, the same rejected recording logs a warning.
        ConfigStore::shared().setDebugLogging(true);
        EXPECT_FALSE(test::await(store.recordEntry(test::entryValues(Type::focusEvent, QStringLiteral("x"))))) << c.name;
        EXPECT_TRUE(log.contains(QStringLiteral("⚠️ TimelineStore: Cannot record entry - context not initialized"))) << c.name;
        // Update and clear on an uninitialized store are awaited here only to show that they
        // complete.
        test::await(store.updateEntry({.id = QUuid::createUuid(), .rawContent = QStringLiteral("x")}));
        test::await(store.clearAll());
        EXPECT_TRUE(store.cachedEntries().isEmpty()) << c.name;
        EXPECT_TRUE(store.search(QStringLiteral("x"), std::nullopt, 10).isEmpty()) << c.name;
        // Counts still cover all 8 entry types, each at zero, even with no database.
        EXPECT_EQ(store.countByType().size(), 8) << c.name;
        for (const qsizetype count : store.countByType()) {
            EXPECT_EQ(count, 0) << c.name;
        }
    }
}

// A NaN importance makes the insert fail. The store must return no id, log one error that names
// the column, leave the cache as it was and hand nothing to the ingester.
TEST_F(TimelineStoreTest, AFailedInsertChangesNothingAndReportsNoId)
{
    TimelineStore store(staging(), m_clock);
    const auto ingester = std::make_shared<RecordingIngester>(store);
    store.setCompactionIngester(ingester);
    ASSERT_TRUE(test::await(store.recordEntry(test::entryValues(Type::screenshot, QStringLiteral("kept")))));
    const auto before = snapshotsOf(store.cachedEntries());

    ConfigStore::shared().setDebugLogging(false);
    test::LogCapture log;
    // SQLite stores a NaN as NULL, which the importance column refuses.
    auto broken = test::entryValues(Type::screenshot, QStringLiteral("broken"));
    broken.importance = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(test::await(store.recordEntry(broken)), std::nullopt);
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines().first().startsWith(QStringLiteral("❌ TimelineStore: Failed to save entry: ")));
    EXPECT_TRUE(log.lines().first().contains(QStringLiteral("importance")));
    EXPECT_EQ(snapshotsOf(store.cachedEntries()), before);
    // The one ingested entry is "kept"; the failed entry never reached the ingester.
    EXPECT_EQ(ingester->entries.size(), 1);
}

// Unknown ids and empty lists change nothing and publish nothing; an id-only update is a no-op;
// only fields that are set get updated; refreshTimestamp moves an entry to the clock time; a later
// compaction stamp overwrites an earlier one; clearAll empties disk and cache but keeps the flag.
TEST_F(TimelineStoreTest, UpdatesMarksDeletesAndClearsFollowTheExecutorRules)
{
    TimelineStore store(staging(), m_clock);
    auto first = test::entryValues(Type::transcription, QStringLiteral("first"));
    first.rawContent = QStringLiteral("old raw");
    const QUuid a = *test::await(store.recordEntry(first));
    m_clock->advance(10);
    const QUuid b = *test::await(store.recordEntry(test::entryValues(Type::focusEvent, QStringLiteral("second"))));
    m_clock->advance(10);
    const QUuid c = *test::await(store.recordEntry(test::entryValues(Type::webContent, QStringLiteral("third"))));
    const QUuid unknown = QUuid::createUuid();
    // Counts change notifications from here on, so the no-op steps below must leave it at zero.
    QSignalSpy published(&store, &TimelineStore::recentEntriesChanged);
    auto before = snapshotsOf(store.cachedEntries());

    test::await(store.updateEntry({.id = unknown, .rawContent = QStringLiteral("x")}));
    test::await(store.markEntriesCompacted({}, m_clock->now()));
    test::await(store.markEntriesCompacted({unknown}, m_clock->now()));
    test::await(store.deleteEntry(unknown));
    EXPECT_EQ(snapshotsOf(store.cachedEntries()), before);
    EXPECT_EQ(published.count(), 0);

    test::await(store.updateEntry({.id = a}));
    EXPECT_EQ(snapshotsOf(store.cachedEntries()), before);

    // Raw content is not part of this request, so it must stay "old raw".
    test::await(store.updateEntry({.id = a, .isActive = true, .audioConfidence = 0.9, .backendMemoryId = QStringLiteral("m")}));
    EXPECT_EQ(store.entry(a)->rawContent(), QStringLiteral("old raw"));
    EXPECT_TRUE(store.entry(a)->isActive());
    EXPECT_EQ(store.entry(a)->audioConfidence(), 0.9);
    EXPECT_EQ(store.entry(a)->quenlithMemoryId(), QStringLiteral("m"));

    m_clock->advance(60'000);
    // a was at start+0, b at +10, c at +20; after the refresh a is at +60020, so the newest-first
    // order becomes a, c, b.
    test::await(store.updateEntry({.id = a, .rawContent = QStringLiteral("new raw"), .refreshTimestamp = true}));
    EXPECT_EQ(idsOf(store.cachedEntries()), QList<QUuid>({a, c, b}));
    EXPECT_EQ(store.entry(a)->timestamp(), m_clock->now());
    EXPECT_EQ(store.entry(a)->rawContent(), QStringLiteral("new raw"));

    const QDateTime once(QDate(2025, 3, 2), QTime(1, 0), Qt::UTC);
    const QDateTime twice = once.addSecs(3600);
    // The unknown id is ignored; the known ids are stamped.
    test::await(store.markEntriesCompacted({a, b, unknown}, once));
    EXPECT_EQ(store.entry(a)->compactedAt(), once);
    EXPECT_EQ(store.entry(b)->compactedAt(), once);
    test::await(store.markEntriesCompacted({a}, twice));
    EXPECT_EQ(store.entry(a)->compactedAt(), twice);
    // c is now the only entry without a stamp.
    EXPECT_EQ(idsOf(store.pendingCompactionEntries()), QList<QUuid>({c}));

    test::await(store.deleteEntry(b));
    EXPECT_EQ(idsOf(store.cachedEntries()), QList<QUuid>({a, c}));

    // The 2 remaining entries plus 148 new ones make 150, more than the 100 the published list
    // holds; each 1 ms advance keeps the new entries strictly newest first.
    for (int i = 0; i < 148; ++i) {
        m_clock->advance(1);
        test::await(store.recordEntry(test::entryValues(Type::screenshot, QStringLiteral("bulk %1").arg(i))));
    }
    EXPECT_EQ(store.cachedEntries().size(), 150);
    // The published list is the first 100 entries of the cache, in the same order.
    EXPECT_EQ(idsOf(store.recentEntries()), idsOf(store.cachedEntries().first(100)));

    test::LogCapture log;
    test::await(store.clearAll());
    EXPECT_TRUE(store.cachedEntries().isEmpty());
    EXPECT_TRUE(store.recentEntries().isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("🗑️ TimelineStore: Cleared all entries")));
    // The flag survives a clear, so entries recorded after it are not swept up by a migration at
    // the next launch.
    EXPECT_EQ(store.defaults()->boolean(TimelineStore::compactOnlyMigrationKey), true);
    TimelineStore reopened(staging(), m_clock);
    EXPECT_TRUE(reopened.cachedEntries().isEmpty());
}

// The cache is updated change by change rather than reloaded; after every step of a long
// random run it must hold exactly what a reload from disk gives.
TEST_F(TimelineStoreTest, TheCacheFollowsEveryWriteAsAReloadWould)
{
    // A fixed seed, so every run replays the same 400 steps and the step number in a failure can
    // be reproduced.
    TimelineStore store(staging(), m_clock);
    std::mt19937 random(20250301);
    // Draws 0 to 99 and compares, so chance(25) is true for about a quarter of draws.
    const auto chance = [&](int percent) { return int(random() % 100) < percent; };
    // About one pick in ten, and every pick while nothing has been recorded, is a fresh id the
    // store has never seen, which exercises the unknown-id paths.
    const auto anyOf = [&](const QList<QUuid>& ids) { return ids.isEmpty() || chance(10) ? QUuid::createUuid() : ids[random() % ids.size()]; };
    const QList<TimelineEntryType> types = allTimelineEntryTypes();
    const QStringList tagPool {QStringLiteral("user_speech"), QStringLiteral("meeting_live"), QStringLiteral("a/b"), QStringLiteral("x")};
    QList<QUuid> recorded;
    qsizetype largest = 0;

    const auto values = [&] {
        // A random type and a description drawn from 1000 values, so descriptions often repeat.
        TimelineEntryValues v = test::entryValues(types[random() % types.size()], QStringLiteral("entry %1").arg(random() % 1000));
        if (chance(50)) {
            v.rawContent = QString(int(random() % 64), u'r');
        }
        if (chance(10)) {
            // A lone surrogate cannot be stored as UTF-8; the cache must show what was stored.
            v.detailedDescription = QStringLiteral("odd ") + QChar(0xD800);
        }
        // Given stamps lie a minute in the past, so they differ from stamps the store writes at
        // the current time.
        if (chance(20)) {
            v.compactedAt = m_clock->now().addSecs(-60);
        }
        // A NaN audio confidence is accepted, but a NaN importance fails the insert as in the
        // failed-insert test, so about 3% of recordings return no id and must leave the cache
        // unchanged.
        if (chance(10)) {
            v.audioConfidence = std::numeric_limits<double>::quiet_NaN();
        }
        if (chance(3)) {
            v.importance = std::numeric_limits<double>::quiet_NaN();
        }
        for (const QString& tag : tagPool) {
            if (chance(25)) {
                v.tags << tag;
            }
        }
        return v;
    };
    const auto update = [&] {
        // Each field is set on its own chance, so an update can be anything from an id alone,
        // which changes nothing, to every field at once.
        TimelineEntryUpdateRequest u {.id = anyOf(recorded)};
        if (chance(50)) {
            u.rawContent = QStringLiteral("updated %1").arg(random());
        }
        u.refreshTimestamp = chance(30);
        if (chance(30)) {
            u.isActive = chance(50);
        }
        if (chance(30)) {
            u.audioConfidence = double(random() % 100) / 100;
        }
        if (chance(20)) {
            u.compactedAt = m_clock->now();
        }
        if (chance(20)) {
            u.backendMemoryId = QStringLiteral("mem-%1").arg(random() % 10);
        }
        return u;
    };
    // Only acknowledged recordings add their id, so failed inserts become targets only through the
    // random unknown ids.
    const auto record = [&]() -> QCoro::Task<> {
        if (const auto id = co_await store.recordEntry(values())) {
            recorded.append(*id);
        }
    };

    for (int step = 0; step < 400; ++step) {
        // Time stands still (ties), creeps, jumps, or goes back (entries land mid-list).
        switch (random() % 4) {
        case 0: break;
        case 1: m_clock->advance(1); break;
        case 2: m_clock->advance(qint64(random() % 5000)); break;
        default: m_clock->advance(-qint64(random() % 3000)); break;
        }
        // Weights: 45 record, 20 update, 8 mark through the store, 8 delete, 8 concurrent batch;
        // the rest mark through the executor, except that a draw of 99 from step 300 on clears
        // everything.
        const int operation = int(random() % 100);
        if (operation < 45) {
            test::await(record());
        } else if (operation < 65) {
            test::await(store.updateEntry(update()));
        } else if (operation < 73) {
            QList<QUuid> ids;
            // Zero to five ids, possibly repeated or unknown, stamped up to 99 s in the past.
            for (int i = int(random() % 6); i > 0; --i) {
                ids << anyOf(recorded);
            }
            test::await(store.markEntriesCompacted(ids, m_clock->now().addSecs(-qint64(random() % 100))));
        } else if (operation < 81) {
            test::await(store.deleteEntry(anyOf(recorded)));
        } else if (operation < 89) {
            // Writes in flight together, one of them straight through the executor.
            test::await([&]() -> QCoro::Task<> {
                auto one = record();
                auto two = store.updateEntry(update());
                // A write that bypasses the store's own calls; the reload check below only passes
                // if the store's cache also reflects executor writes.
                auto three = store.executor()->update(update());
                auto four = record();
                // Each task starts when it is created, so all four are outstanding before the
                // first one is awaited.
                co_await one;
                co_await two;
                co_await three;
                co_await four;
            }());
        } else if (operation < 99 || step < 300) {
            // A mark made directly through the executor, with one id that may be unknown.
            test::await(store.executor()->markCompacted({anyOf(recorded)}, m_clock->now()));
        } else {
            // Reached only in the last 100 steps, so the cache can first grow past 100 entries.
            test::await(store.clearAll());
        }

        QList<TimelineEntry> reloaded;
        // The reference is every row read back from disk in stored order and wrapped as an entry,
        // just as a fresh load would build it.
        for (const TimelineEntrySnapshot& snapshot : test::await(store.executor()->fetchAllSnapshots())) {
            reloaded.append(TimelineEntry(snapshot));
        }
        test::expectSameEntries(store.cachedEntries(), reloaded);
        // The published list must match the first 100 reloaded entries or all of them if there are
        // fewer; min keeps first() in range.
        test::expectSameEntries(store.recentEntries(), reloaded.first(std::min<qsizetype>(100, reloaded.size())));
        // Stops at the first step that diverges and names it, rather than piling up failures on a
        // state that is already wrong.
        if (HasFailure()) {
            FAIL() << "after step " << step;
        }
        largest = std::max(largest, store.cachedEntries().size());
    }
    // Shows the run actually crossed the 100-entry cap of the published list.
    EXPECT_GT(largest, 100);

    // A new store over the same file must load exactly the entries the long-lived cache ended
    // with.
    TimelineStore reopened(staging(), m_clock);
    test::expectSameEntries(reopened.cachedEntries(), store.cachedEntries());
}

// Runs the write-burst helper as a child process and collects the ids it prints. After at least 80
// it kills the child with SIGKILL, then checks that the file passes integrity_check and still
// holds every printed id.
TEST_F(TimelineStoreTest, KillingAWriterMidBurstKeepsEveryAcknowledgedWrite)
{
    QProcess child;
    // Path of the write-burst helper, given as a macro.
    child.setProgram(QStringLiteral(QUENLITH_TIMELINE_WRITE_BURST));
    child.start();
    ASSERT_TRUE(child.waitForStarted(10'000));
    QStringList acknowledged;
    QByteArray unread;
    // A partial trailing line stays in unread until its newline arrives, so an id split across two
    // reads is never taken as two half ids.
    const auto readLines = [&] {
        unread += child.readAllStandardOutput();
        for (qsizetype end = unread.indexOf('\n'); end >= 0; end = unread.indexOf('\n')) {
            acknowledged << QString::fromUtf8(unread.left(end));
            unread.remove(0, end + 1);
        }
    };
    // Stops once 80 ids are in or the child has exited; the assert below tells the two apart and
    // shows the child's error output if it died early.
    const bool enough = test::waitUntil(
        [&] {
            readLines();
            return acknowledged.size() >= 80 || child.state() == QProcess::NotRunning;
        },
        std::chrono::seconds(30));
    ASSERT_TRUE(enough);
    ASSERT_EQ(child.state(), QProcess::Running) << child.readAllStandardError().toStdString();
    ::kill(pid_t(child.processId()), SIGKILL);
    ASSERT_TRUE(child.waitForFinished(10'000));
    // SIGKILL gives the child no chance to flush or close, so the file is left as a crash would
    // leave it.
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
    // Every line it printed before it died was an acknowledged write.
    readLines();

    {
        // A raw connection checks the file as the killed process left it, before a store opens it.
        SqliteConnection connection(TimelineStore::databasePath(staging()));
        SqliteStatement check = connection.prepare("PRAGMA integrity_check");
        ASSERT_TRUE(check.step());
        EXPECT_EQ(check.text(0), QStringLiteral("ok"));
    }
    TimelineStore store(staging(), m_clock);
    ASSERT_TRUE(store.isInitialized());
    QSet<QUuid> stored;
    for (const TimelineEntry& entry : store.cachedEntries()) {
        stored.insert(entry.id());
    }
    for (const QString& id : acknowledged) {
        EXPECT_TRUE(stored.contains(QUuid::fromString(id))) << id.toStdString();
    }
    // The store may hold more than was printed: a write can commit and the child can die before
    // printing its id.
    EXPECT_GE(stored.size(), acknowledged.size());
}
