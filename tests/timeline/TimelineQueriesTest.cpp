/*
 * Tests TimelineStore's read queries against rows written to the staged database before the store
 * opens: recent entries, entries pending compaction, text search, counts by type and lookup by id.
 * RowBuilder gives rows ids in text order and times counted back from a fixed noon. Each case
 * supplies its rows and, optionally, SQL that gives rows raw types the enum does not know. Its
 * query is reduced to short descriptions or count strings. The loop gives each case a fresh
 * temporary home and sets the compact-only migration flag first, so the store sees the rows
 * exactly as written.
 */
#include "timeline/TimelineStore.h"

#include "TimelineTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace quenlith;

namespace {

using Type = TimelineEntryType;
using Rows = QList<TimelineEntryWriteRequest>;
using V = TimelineEntryWriteRequest;

const QDateTime kNow(QDate(2025, 3, 1), QTime(12, 0), Qt::UTC);

// The n-th id in text order.
QString idText(int n)
{
    // The twelve-digit zero padding makes text order match number order. idText(0) sorts before
    // every id the builder hands out, starting at 1.
    return QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'));
}

class RowBuilder {
public:
    // One row, `secondsAgo` before now; rows get ids in the order they are added.
    RowBuilder& add(const QString& label, Type type, qint64 secondsAgo, const std::function<void(V&)>& adjust = {})
    {
        // The id is the row's 1-based position, and its time is kNow minus secondsAgo.
        V request = test::row(idText(int(m_rows.size()) + 1), kNow.addSecs(-secondsAgo), type, label);
        if (adjust) {
            adjust(request);
        }
        m_rows.append(request);
        return *this;
    }
    // `count` rows "<prefix>0", "<prefix>1", ..., one second apart, the first the newest.
    RowBuilder& series(const QString& prefix, Type type, int count, qint64 firstSecondsAgo,
                       const std::function<void(int, V&)>& adjust = {})
    {
        for (int i = 0; i < count; ++i) {
            // adjust is captured by reference because add calls it at once, before series returns.
            // Passing nullptr lets add skip the call.
            add(prefix + QString::number(i), type, firstSecondsAgo + i, adjust ? std::function<void(V&)>([&, i](V& r) { adjust(i, r); }) : nullptr);
        }
        return *this;
    }
    Rows rows() const { return m_rows; }

private:
    Rows m_rows;
};

QStringList labels(const QList<TimelineEntry>& entries)
{
    QStringList result;
    for (const TimelineEntry& entry : entries) {
        result << entry.shortDescription();
    }
    return result;
}

// QMap iterates its keys in enum order, which fixes the order of the expected count strings.
QStringList counts(const QMap<TimelineEntryType, qsizetype>& byType)
{
    QStringList result;
    for (auto it = byType.cbegin(); it != byType.cend(); ++it) {
        result << toRaw(it.key()) + u'=' + QString::number(it.value());
    }
    return result;
}

class TimelineQueriesTest : public test::TimelineTest { };

} // namespace

TEST_F(TimelineQueriesTest, AnswerFromTheCache)
{
    struct Case {
        const char* name;
        Rows rows;
        const char* sql;
        std::function<QStringList(const TimelineStore&)> query;
        std::vector<const char*> expected;
    };
    const auto search = [](const char* query, std::optional<QList<Type>> types, qsizetype limit) {
        return [=](const TimelineStore& store) { return labels(store.search(QString::fromUtf8(query), types, limit)); };
    };
    // Rows f0, f1 and f2 sit 10, 11 and 12 seconds ago, so f0 is the newest.
    const Rows threeFocus = RowBuilder().series(QStringLiteral("f"), Type::focusEvent, 3, 10).rows();
    // "tie a" shares its time with "tie b" but has the lower id. Feedback, the sent notification
    // and the already compacted row should never come back as pending.
    const Rows pending = RowBuilder()
                             .add(QStringLiteral("tie b"), Type::screenshot, 100)
                             .add(QStringLiteral("tie a"), Type::screenshot, 100, [](V& r) { r.id = QUuid::fromString(idText(0)); })
                             .add(QStringLiteral("feedback"), Type::agentFeedback, 400)
                             .add(QStringLiteral("sent"), Type::sentNotification, 500)
                             .add(QStringLiteral("compacted"), Type::focusEvent, 600, [](V& r) { r.compactedAt = kNow; })
                             .add(QStringLiteral("oldest"), Type::transcription, 700)
                             .rows();
    const Rows tagged = RowBuilder()
                            .add(QStringLiteral("ab"), Type::focusEvent, 1, [](V& r) { r.tags = {QStringLiteral("a"), QStringLiteral("b")}; })
                            .add(QStringLiteral("live"), Type::transcription, 2, [](V& r) { r.tags = {QStringLiteral("meeting_live")}; })
                            .add(QStringLiteral("plain"), Type::focusEvent, 3)
                            .rows();
    // 201 entries; only the oldest mentions the needle.
    const Rows needleLast201 = RowBuilder()
                                   .series(QStringLiteral("n"), Type::focusEvent, 201, 1,
                                           [](int i, V& r) { r.rawContent = i == 200 ? QStringLiteral("a needle") : QStringLiteral("hay"); })
                                   .rows();
    const Rows needleLast200 = RowBuilder()
                                   .series(QStringLiteral("n"), Type::focusEvent, 200, 1,
                                           [](int i, V& r) { r.rawContent = i == 199 ? QStringLiteral("a needle") : QStringLiteral("hay"); })
                                   .rows();
    // 101 screenshots between focus entries; only the oldest screenshot mentions the needle.
    const Rows needleInOldestScreenshot = RowBuilder()
                                              .series(QStringLiteral("s"), Type::screenshot, 101, 1,
                                                      [](int i, V& r) { r.appContext = i == 100 ? QStringLiteral("Needle") : QStringLiteral("Hay"); })
                                              .series(QStringLiteral("f"), Type::focusEvent, 50, 1000)
                                              .rows();
    // Each row carries the needle in a different field, in different cases. The session-only row
    // must not match.
    const Rows everyField = RowBuilder()
                                .add(QStringLiteral("short needle"), Type::focusEvent, 1)
                                .add(QStringLiteral("detailed"), Type::focusEvent, 2, [](V& r) { r.detailedDescription = QStringLiteral("NEEDLE"); })
                                .add(QStringLiteral("raw"), Type::focusEvent, 3, [](V& r) { r.rawContent = QStringLiteral("xneedlex"); })
                                .add(QStringLiteral("app"), Type::focusEvent, 4, [](V& r) { r.appContext = QStringLiteral("Needle"); })
                                .add(QStringLiteral("web"), Type::focusEvent, 5, [](V& r) { r.webURL = QStringLiteral("https://needle.example"); })
                                .add(QStringLiteral("doc"), Type::focusEvent, 6, [](V& r) { r.documentURL = QStringLiteral("file:///needle.pdf"); })
                                .add(QStringLiteral("file"), Type::focusEvent, 7, [](V& r) { r.localFilePath = QStringLiteral("/tmp/needle"); })
                                .add(QStringLiteral("shot"), Type::focusEvent, 8, [](V& r) { r.screenshotPath = QStringLiteral("needle.jpg"); })
                                .add(QStringLiteral("session only"), Type::focusEvent, 9, [](V& r) { r.sessionId = QStringLiteral("needle"); })
                                .rows();

    // Recent queries return newest first. For pending entries, an unknown raw type ('Snapshot')
    // still counts as pending. The candidate window for search grows with the limit: at 10 it
    // stops short of the 201st row, while 21 reaches it.
    const Case cases[] = {
        {"recent with limit 0", threeFocus, nullptr, [](const TimelineStore& s) { return labels(s.recentEntries(qsizetype(0))); }, {}},
        {"recent with a limit above the count", threeFocus, nullptr,
         [](const TimelineStore& s) { return labels(s.recentEntries(qsizetype(10))); }, {"f0", "f1", "f2"}},
        {"recent of a rare type reaches past the newest 500",
         RowBuilder().series(QStringLiteral("f"), Type::focusEvent, 500, 1).series(QStringLiteral("s"), Type::screenshot, 7, 1000).rows(),
         nullptr, [](const TimelineStore& s) { return labels(s.recentEntries({Type::screenshot}, 5)); },
         {"s0", "s1", "s2", "s3", "s4"}},
        {"an unknown raw type is found as focusEvent",
         RowBuilder().add(QStringLiteral("odd"), Type::screenshot, 1).add(QStringLiteral("web"), Type::webContent, 2).rows(),
         "UPDATE TimelineEntry SET entryTypeRaw = 'Snapshot' WHERE shortDescription = 'odd'",
         [](const TimelineStore& s) { return labels(s.recentEntries({Type::focusEvent}, 5)); }, {"odd"}},
        {"pending: oldest first, ties by id text, never feedback or sent notifications", pending,
         "UPDATE TimelineEntry SET entryTypeRaw = 'Snapshot' WHERE shortDescription = 'oldest'",
         [](const TimelineStore& s) { return labels(s.pendingCompactionEntries()); }, {"oldest", "tie a", "tie b"}},
        {"pending with a limit", pending, nullptr, [](const TimelineStore& s) { return labels(s.pendingCompactionEntries(2)); },
         {"oldest", "tie a"}},
        {"search trims and ignores case",
         RowBuilder().add(QStringLiteral("chat"), Type::focusEvent, 1, [](V& r) { r.appContext = QStringLiteral("slack"); })
             .add(QStringLiteral("other"), Type::focusEvent, 2).rows(),
         nullptr, search(" Slack \n", std::nullopt, 10), {"chat"}},
        {"a query of spaces gives the newest", threeFocus, nullptr, search("   ", std::nullopt, 2), {"f0", "f1"}},
        {"a query of spaces with types gives the newest of those types",
         RowBuilder().series(QStringLiteral("f"), Type::focusEvent, 3, 1).series(QStringLiteral("s"), Type::screenshot, 3, 10).rows(), nullptr,
         search(" \t", QList<Type> {Type::screenshot}, 2), {"s0", "s1"}},
        {"no word boundaries", RowBuilder().add(QStringLiteral("Sent an email"), Type::focusEvent, 1)
                                   .add(QStringLiteral("other"), Type::focusEvent, 2, [](V& r) { r.rawContent = QStringLiteral("Mailbox full"); })
                                   .add(QStringLiteral("none"), Type::focusEvent, 3).rows(),
         nullptr, search("mail", std::nullopt, 10), {"Sent an email", "other"}},
        {"letters beyond ASCII are lowered too",
         RowBuilder().add(QStringLiteral("Grüße aus KÖLN"), Type::focusEvent, 1).add(QStringLiteral("KOLN"), Type::focusEvent, 2).rows(),
         nullptr, search("KÖln", std::nullopt, 10), {"Grüße aus KÖLN"}},
        {"every text field is searched, the session id is not", everyField, nullptr, search("needle", std::nullopt, 20),
         {"short needle", "detailed", "raw", "app", "web", "doc", "file", "shot"}},
        {"tags are searched joined by one space", tagged, nullptr, search("a b", std::nullopt, 10), {"ab"}},
        {"a tag is found by part of it", tagged, nullptr, search("live", std::nullopt, 10), {"live"}},
        {"a tag is found whole", tagged, nullptr, search("meeting_live", std::nullopt, 10), {"live"}},
        {"limit 10 without types looks at the newest 200 only", needleLast201, nullptr, search("needle", std::nullopt, 10), {}},
        {"the 200th newest is still searched", needleLast200, nullptr, search("needle", std::nullopt, 10), {"n199"}},
        {"an empty type list is no filter", needleLast201, nullptr, search("needle", QList<Type> {}, 10), {}},
        {"a larger limit widens the candidates", needleLast201, nullptr, search("needle", std::nullopt, 21), {"n200"}},
        {"with types only the newest 100 of those types are searched", needleInOldestScreenshot, nullptr,
         search("needle", QList<Type> {Type::screenshot}, 10), {}},
        {"without types the same entry is among the newest 200", needleInOldestScreenshot, nullptr,
         search("needle", std::nullopt, 10), {"s100"}},
        {"counts on an empty cache", {}, nullptr, [](const TimelineStore& s) { return counts(s.countByType()); },
         {"webContent=0", "focusEvent=0", "screenshot=0", "transcription=0", "voiceQuery=0", "agentFeedback=0", "fetchedURL=0",
          "sentNotification=0"}},
        {"counts cover the whole cache, unknown raw types as focusEvent",
         RowBuilder().series(QStringLiteral("s"), Type::screenshot, 150, 1).add(QStringLiteral("odd"), Type::voiceQuery, 500).rows(),
         "UPDATE TimelineEntry SET entryTypeRaw = 'voice' WHERE shortDescription = 'odd'",
         [](const TimelineStore& s) { return counts(s.countByType()); },
         {"webContent=0", "focusEvent=1", "screenshot=150", "transcription=0", "voiceQuery=0", "agentFeedback=0", "fetchedURL=0",
          "sentNotification=0"}},
        {"entry by id", threeFocus, nullptr,
         [](const TimelineStore& s) {
             // idText(2) is the second row added, so f1.
             const auto found = s.entry(QUuid::fromString(idText(2)));
             return found ? QStringList {found->shortDescription()} : QStringList();
         },
         {"f1"}},
        {"entry by an id that is not cached", threeFocus, nullptr,
         [](const TimelineStore& s) { return s.entry(QUuid::createUuid()) ? QStringList {QStringLiteral("found")} : QStringList(); }, {}},
    };

    for (const Case& c : cases) {
        // Each case gets its own home, so its rows and database do not carry over to the next
        // case.
        test::TemporaryHome home;
        // Rows written before the store opens are kept as they are, not migrated.
        staging().userDefaults->setBool(TimelineStore::compactOnlyMigrationKey, true);
        // The optional SQL edits the written rows, for example setting a raw type that matches no
        // enum case.
        test::writeRows(staging(), c.rows, c.sql);
        // The store opens after the rows exist, so its cache is filled from them.
        TimelineStore store(staging());
        ASSERT_TRUE(store.isInitialized()) << c.name;
        QStringList expected;
        for (const char* label : c.expected) {
            expected << QString::fromUtf8(label);
        }
        EXPECT_EQ(c.query(store), expected) << c.name;
    }
}
