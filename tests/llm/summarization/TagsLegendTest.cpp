/*
 * Tests TagsLegendManager, which turns an app name, a URL and activity tags into normalised source
 * and tag entries with counts and timestamps, builds a prompt section from them, and saves them to
 * a JSON file after a debounce. The fixture gives the manager a clock and a sleeper that only move
 * when the test moves them. Tests set clock->current to pick timestamps and end debounce waits
 * with releaseOne or releaseAll, so the timing of each write is decided by the test. Recreating
 * the manager over the same path stands for a restart that reads the saved or planted file back.
 */
#include "SummarizationTestFixture.h"

#include "core/IsoDate.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <QTimeZone>

using namespace Qt::StringLiterals;

namespace quenlith::test {
namespace {

// Time stands still until a test assigns current, so firstSeen, lastSeen and lastUpdated can be
// predicted exactly and compared as literal UTC strings in the saved file.
class StepClock final : public Clock {
public:
    QDateTime now() const override { return current; }
    QDateTime current = QDateTime(QDate(2026, 3, 4), QTime(10, 0, 0), Qt::UTC);
};

class TagsLegendTest : public ::testing::Test {
protected:
    // Every test starts with a manager over an empty temporary home, so no legend file exists yet.
    TagsLegendTest() { manager = makeManager(); }

    std::unique_ptr<TagsLegendManager> makeManager()
    {
        // Shares the fixture's clock and sleeper, so a manager made again after a restart keeps
        // the same time and its waits land in the same queue.
        return std::make_unique<TagsLegendManager>(path(), clock, sleeper);
    }
    // The file every test checks for existence, content and permissions; it lives under the
    // temporary home's data directory.
    QString path() const { return home.dataHome() + u"/Quenlith/staging/Data/tags-legend.json"_s; }
    // Ends every pending debounce wait, oldest first.
    void releaseAll()
    {
        // releaseNext returns false once no wait is left. Processing events after each release
        // lets the continuation of that wait run before the next wait is ended.
        while (sleeper->releaseNext()) {
            QCoreApplication::processEvents();
        }
        // Runs anything the last release queued, such as the write itself.
        QCoreApplication::processEvents();
    }
    void releaseOne()
    {
        // Ends only the oldest wait, so a test can look at the file between a superseded wait and
        // the newest one.
        sleeper->releaseNext();
        QCoreApplication::processEvents();
    }

    TemporaryHome home;
    // Declared before manager, so they are destroyed after it.
    std::shared_ptr<StepClock> clock = std::make_shared<StepClock>();
    std::shared_ptr<ManualSleeper> sleeper = std::make_shared<ManualSleeper>();
    std::unique_ptr<TagsLegendManager> manager;
};

TEST_F(TagsLegendTest, RecordingReturnsNormalisedTagsInOrder)
{
    struct Case {
        std::optional<QString> app;
        std::optional<QString> url;
        QStringList tags;
        QStringList expected;
    };
    const QList<Case> cases {
        {u"Visual Studio Code"_s, std::nullopt, {}, {u"visual_studio_code"_s}},
        {u"My App.Beta"_s, std::nullopt, {}, {u"my_app_beta"_s}},
        {u"Safari"_s, u"https://www.GitHub.com/org/repo"_s, {u"Code Review"_s, u"coding"_s},
         {u"safari"_s, u"github.com"_s, u"code_review"_s, u"coding"_s}},
        {std::nullopt, std::nullopt, {u"Coding"_s, u" coding "_s, QString(), u"\t"_s}, {u"coding"_s}},
        {u"Slack"_s, std::nullopt, {u"Slack"_s}, {u"slack"_s}},
        {QString(), u"file:///home/user/notes.txt"_s, {}, {}},
        {std::nullopt, u"notes"_s, {}, {}},
    };
    for (const Case& c : cases) {
        // The joined expected list labels any failing case.
        EXPECT_EQ(manager->recordSources(c.app, c.url, c.tags), c.expected) << c.expected.join(u',').toStdString();
    }
    const TagsLegend& legend = manager->legend();
    EXPECT_EQ(legend.activityTags.value(u"coding"_s), 3); // once with Safari, twice in the blank-filled list
    EXPECT_EQ(legend.activityTags.value(u"slack"_s), 1);  // counted although it repeats the app id
    EXPECT_FALSE(legend.activityTags.contains(QString()));
    // A file address or a plain word adds no website.
    const auto websites = std::count_if(legend.sources.cbegin(), legend.sources.cend(),
                                        [](const auto& s) { return s.type == TagsLegend::SourceType::website; });
    EXPECT_EQ(websites, 1);
    // Sources keep the order they were first recorded in, and displayName keeps the original
    // casing while the id is normalised.
    EXPECT_EQ(legend.sources.first().displayName, u"Visual Studio Code"_s);
    EXPECT_EQ(legend.sources.first().usageCount, 1);
}

TEST_F(TagsLegendTest, RepeatedSourceKeepsFirstSeenAndCountsUses)
{
    manager->recordSources(u"Slack"_s, std::nullopt, {});
    const QDateTime first = clock->current;
    // Moving the clock 90 s apart is what lets firstSeen and lastSeen differ below.
    clock->current = clock->current.addSecs(90);
    manager->recordSources(u"slack"_s, u"https://slack/"_s, {});

    const auto& sources = manager->legend().sources;
    ASSERT_EQ(sources.size(), 2); // the app and the website of the same id are two sources
    EXPECT_EQ(sources[0].type, TagsLegend::SourceType::app);
    EXPECT_EQ(sources[0].usageCount, 2);
    EXPECT_EQ(sources[0].displayName, u"Slack"_s);
    EXPECT_EQ(sources[0].firstSeen, first);
    EXPECT_EQ(sources[0].lastSeen, clock->current);
    EXPECT_EQ(sources[1].type, TagsLegend::SourceType::website);
    EXPECT_EQ(sources[1].id, u"slack"_s);
}

TEST_F(TagsLegendTest, PromptSectionAndTopTags)
{
    const QString closing = u"\nWhen using recall() to search memories, you can filter by these tags.\n"_s
                            u"New activity tags emerge organically based on actual user behavior.\n"_s;
    // An empty legend yields only the heading and the closing text, with no section of its own.
    EXPECT_EQ(manager->memoryTagsPromptSection(), u"\n## Memory Tags Reference\n"_s + closing);

    QStringList expectedApps;
    for (int i = 0; i < 20; ++i) {
        // Pads i to two digits, giving app00 to app19, so the names also sort by number.
        const QString app = u"app%1"_s.arg(i, 2, 10, QLatin1Char('0'));
        // app19 is used most, app00 least.
        for (int use = 0; use <= i; ++use) {
            manager->recordSources(app, std::nullopt, {});
        }
        // App i is recorded i + 1 times. The expected list keeps only the 15 most used apps, app19
        // first, and the three websites follow in recording order.
        if (i >= 5) {
            expectedApps.prepend(app);
        }
    }
    for (const QString& site : {u"a.org"_s, u"b.org"_s, u"c.org"_s}) {
        manager->recordSources(std::nullopt, u"https://"_s + site, {});
    }
    EXPECT_EQ(manager->memoryTagsPromptSection(),
              u"\n## Memory Tags Reference\n\n### Known Sources (Apps & Websites)\n"_s
                  + (expectedApps + QStringList {u"a.org"_s, u"b.org"_s, u"c.org"_s}).join(u", "_s) + u"\n"_s + closing);

    // A recording with no app or URL still counts tags: coding twice and reading once, so coding
    // ranks first. topActivityTags(0) returns nothing, and any larger limit returns at most that
    // many tags.
    manager->recordSources(std::nullopt, std::nullopt, {u"reading"_s, u"coding"_s, u"coding"_s});
    EXPECT_EQ(manager->topActivityTags(0), QStringList());
    EXPECT_EQ(manager->topActivityTags(1), QStringList {u"coding"_s});
    EXPECT_EQ(manager->topActivityTags(10), (QStringList {u"coding"_s, u"reading"_s}));
    EXPECT_TRUE(manager->memoryTagsPromptSection().contains(
        u"\n### Common Activity Tags (by frequency)\ncoding, reading\n"_s));
}

TEST_F(TagsLegendTest, BurstOfRecordingsWritesOnceAfterTheDebounce)
{
    for (int i = 0; i < 3; ++i) {
        // Each recording starts its own 2000 ms wait, so the burst leaves several waits pending
        // while only the newest one may write.
        manager->recordSources(u"Terminal"_s, u"https://example.com"_s, {u"coding"_s});
    }
    ASSERT_GT(sleeper->pendingCount(), 1u);
    for (const auto& requested : sleeper->requested()) {
        EXPECT_EQ(requested, std::chrono::milliseconds(2000));
    }
    EXPECT_TRUE(manager->hasPendingSave());
    // Every wait but the newest belongs to a superseded save: ending them writes nothing.
    while (sleeper->pendingCount() > 1) {
        releaseOne();
    }
    EXPECT_FALSE(QFileInfo::exists(path()));
    // The clock moves 2 s before the newest wait ends, which is why lastUpdated reads 10:00:02
    // while the sources' firstSeen stays at 10:00:00.
    clock->current = clock->current.addSecs(2);
    releaseOne();
    ASSERT_TRUE(QFileInfo::exists(path()));
    EXPECT_FALSE(manager->hasPendingSave());
    EXPECT_EQ(manager->legend().lastUpdated, clock->current);
    // Owner read and write only.
    EXPECT_EQ(posixMode(path()), 0600);

    const QByteArray text = readFile(path());
    EXPECT_TRUE(text.contains("\"lastUpdated\": \"2026-03-04T10:00:02Z\"")) << text.toStdString();
    EXPECT_TRUE(text.contains("\"firstSeen\": \"2026-03-04T10:00:00Z\""));
    // Sorted keys: "activityTags" before "lastUpdated" before "sources" before "version".
    EXPECT_LT(text.indexOf("\"activityTags\""), text.indexOf("\"lastUpdated\""));
    EXPECT_LT(text.indexOf("\"sources\""), text.indexOf("\"version\""));
}

TEST_F(TagsLegendTest, LegendSurvivesARestart)
{
    // The URL's path is dropped, so the website id is example.com. Terminal is recorded twice, so
    // its count is 2 after the reload.
    manager->recordSources(u"Terminal"_s, u"https://example.com/x"_s, {u"coding"_s, u"Debugging"_s});
    manager->recordSources(u"Terminal"_s, std::nullopt, {u"coding"_s});
    // Only a finished save reaches the file; without releasing the wait the new manager would find
    // nothing to read.
    releaseAll();
    const TagsLegend before = manager->legend();
    manager.reset();

    manager = makeManager();
    const TagsLegend& after = manager->legend();
    ASSERT_EQ(after.sources.size(), 2);
    EXPECT_EQ(after.sources[0].id, u"terminal"_s);
    EXPECT_EQ(after.sources[0].usageCount, 2);
    EXPECT_EQ(after.sources[1].id, u"example.com"_s);
    EXPECT_EQ(after.sources[0].firstSeen, before.sources[0].firstSeen);
    EXPECT_EQ(after.activityTags, before.activityTags);
    EXPECT_EQ(after.lastUpdated, before.lastUpdated);
    EXPECT_EQ(after.version, 1);
}

TEST_F(TagsLegendTest, RejectedFileGivesAFreshLegendThatTheNextSaveReplaces)
{
    // A well-formed legend whose version is 7, so the test can tell a loaded value from the 1 of a
    // fresh save.
    const QByteArray valid = R"({"activityTags":{"coding":4},"lastUpdated":"2026-01-01T00:00:00Z","sources":[
        {"displayName":"Terminal","firstSeen":"2026-01-01T00:00:00Z","id":"terminal","lastSeen":"2026-01-01T00:00:00Z",
         "type":"app","usageCount":3}],"version":7})";
    ASSERT_TRUE(writeFile(path(), valid));
    manager = makeManager();
    EXPECT_EQ(manager->legend().version, 7); // kept as read, never interpreted
    EXPECT_EQ(manager->legend().activityTags.value(u"coding"_s), 4);

    // Each variant below is rejected on load: fractional seconds in a timestamp, a renamed member,
    // and text that is not JSON. Each one leaves an empty legend and leaves the file as it was.
    QByteArray fractional = valid;
    fractional.replace("\"lastUpdated\":\"2026-01-01T00:00:00Z\"", "\"lastUpdated\":\"2026-01-01T00:00:00.250Z\"");
    QByteArray missingMember = valid;
    missingMember.replace("\"version\":7", "\"versions\":7");
    for (const QByteArray& bad : {fractional, missingMember, QByteArray("not json")}) {
        ASSERT_TRUE(writeFile(path(), bad));
        manager = makeManager();
        EXPECT_TRUE(manager->legend().sources.isEmpty()) << bad.toStdString();
        EXPECT_TRUE(manager->legend().activityTags.isEmpty());
        EXPECT_EQ(readFile(path()), bad); // untouched until the next save
    }
    // The first save after a rejected load replaces the file with a fresh legend at version 1.
    manager->recordSources(u"Files"_s, std::nullopt, {});
    releaseAll();
    const Json saved = json::parse(readFile(path()));
    EXPECT_EQ(saved["sources"][0]["id"], "files");
    EXPECT_EQ(saved["version"], 1);
}

TEST_F(TagsLegendTest, ClearAllDeletesTheFileUntilTheNextRecording)
{
    manager->recordSources(u"Files"_s, std::nullopt, {u"reading"_s});
    releaseAll();
    ASSERT_TRUE(QFileInfo::exists(path()));

    // Leaves a save pending, so the test can show that clearAll cancels it as well as deleting the
    // file.
    manager->recordSources(u"Files"_s, std::nullopt, {});
    manager->clearAll();
    EXPECT_FALSE(QFileInfo::exists(path()));
    EXPECT_FALSE(manager->hasPendingSave());
    releaseAll(); // the save pending before the clear stays cancelled
    EXPECT_FALSE(QFileInfo::exists(path()));
    EXPECT_TRUE(manager->legend().sources.isEmpty());
    // With nothing recorded, the prompt section has no "###" subsections.
    EXPECT_FALSE(manager->memoryTagsPromptSection().contains(u"###"_s));

    // A new recording schedules a new save, and that save creates the file again.
    manager->recordSources(u"Files"_s, std::nullopt, {});
    releaseAll();
    EXPECT_TRUE(QFileInfo::exists(path()));
}

} // namespace
} // namespace quenlith::test
