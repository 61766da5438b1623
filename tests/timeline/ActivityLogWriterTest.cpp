/*
 * Exercises ActivityLogWriter against a staged application-support folder, driven by a manual
 * clock set two seconds before local midnight in Berlin. The tests cover the settings gate and the
 * production environment, one JSONL file per local day with private permissions, the JSON shape
 * jsonObject builds in quiet and verbose modes, and clearing the logs folder. They also cover how
 * lost lines and serialization failures are reported. Each test builds entries through the entry
 * helper and reads files back through lines, which also checks that every written file ends in a
 * newline.
 */
#include "timeline/ActivityLogWriter.h"

#include "TimelineTestSupport.h"
#include "core/DebugLog.h"

#include "support/LogCapture.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quenlith;

namespace {

using EntryType = ActivityLogEntry::EntryType;

class ActivityLogWriterTest : public test::TimelineTest {
protected:
    // The writer is expected to put its files in a Logs subfolder of the staged root, one per
    // local day, named activity-<day>.jsonl as dayFile builds it.
    QString logsFolder() const { return staging().applicationSupportRoot + QStringLiteral("/Logs"); }
    QString dayFile(const char* day) const { return logsFolder() + QStringLiteral("/activity-") + QString::fromUtf8(day) + QStringLiteral(".jsonl"); }

    // Berlin is an hour ahead of UTC in March, so local midnight is 23:00 UTC.
    test::ScopedTimeZone m_zone {"Europe/Berlin"};
    // The clock is shared with each writer, so advancing it here moves the writer's notion of now
    // as well. Three seconds of advance are enough to reach 2 March locally.
    std::shared_ptr<test::ManualClock> m_clock = std::make_shared<test::ManualClock>(
        QDateTime(QDate(2025, 3, 1), QTime(23, 59, 58), Qt::LocalTime));
};

// The entry gets a fresh random id and leaves all three optional fields unset, so its JSON holds
// only timestamp, type and message.
ActivityLogEntry entry(EntryType type, const QString& message, const QDateTime& when)
{
    return {QUuid::createUuid(), when, type, message, std::nullopt, std::nullopt, std::nullopt};
}

// Parses each non-empty line on its own. Splitting on newlines leaves an empty piece after the
// last one, and the isEmpty check drops it.
QList<Json> lines(const QString& path)
{
    QList<Json> result;
    const QByteArray bytes = test::readFile(path);
    // A file with bytes but no final newline fails here, so a torn last line is caught by every
    // test that reads a file.
    EXPECT_TRUE(bytes.isEmpty() || bytes.endsWith('\n')) << path.toStdString();
    for (const QByteArray& line : bytes.split('\n')) {
        if (!line.isEmpty()) {
            result.append(json::parse(line));
        }
    }
    return result;
}

} // namespace

TEST_F(ActivityLogWriterTest, WritesNothingInProduction)
{
    // The gate is asserted on right after, so the environment is the only thing that can stop the
    // write.
    m_bundle.setInfo(test::infoForEnvironment(QStringLiteral("production")));
    ASSERT_TRUE(ConfigStore::shared().activityLogJSONEnabled());
    // The production folder comes from a production context, not from staging(), since that is
    // where a production writer would put its files.
    const QString productionLogs = AppEnvironmentContext(AppEnvironment::production).applicationSupportRoot + QStringLiteral("/Logs");

    ActivityLogWriter writer(m_clock);
    writer.write(entry(EntryType::dataCapture, QStringLiteral("App launched"), m_clock->now()));
    EXPECT_FALSE(QFileInfo::exists(productionLogs));

    // Clearing still removes the folder in production, and does not make it again.
    ASSERT_TRUE(test::writeFile(productionLogs + QStringLiteral("/quenlith-2025-03-01.log"), "old"));
    // The old file has a different name, so clearing removes the whole folder, not just the
    // writer's own day files.
    writer.clearAllLogs();
    EXPECT_FALSE(QFileInfo::exists(productionLogs));
}

TEST_F(ActivityLogWriterTest, FollowsTheGateEntryByEntry)
{
    // With the gate off, a write does not even create the folder.
    ConfigStore::shared().setActivityLogJSONEnabled(false);
    ActivityLogWriter writer(m_clock);
    writer.write(entry(EntryType::dataCapture, QStringLiteral("while off"), m_clock->now()));
    EXPECT_FALSE(QFileInfo::exists(logsFolder()));

    // The gate is read again at each write, so the same writer starts writing without being
    // rebuilt.
    ConfigStore::shared().setActivityLogJSONEnabled(true);
    writer.write(entry(EntryType::dataCapture, QStringLiteral("turned on"), m_clock->now()));
    const auto written = lines(dayFile("2025-03-01"));
    ASSERT_EQ(written.size(), 1);
    EXPECT_EQ(written[0]["message"], "turned on");
}

TEST_F(ActivityLogWriterTest, AppendsToTheLocalDaysFileAndMovesOnAtMidnight)
{
    // A file left by an earlier run the same day is appended to, and made private.
    ASSERT_TRUE(test::writeFile(dayFile("2025-03-01"), "{\"message\":\"earlier run\"}\n"));
    // The pre-existing file is made readable by others (0604), so the 0600 check at the end proves
    // the writer tightens a file it did not create.
    QFile::setPermissions(dayFile("2025-03-01"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);

    // Capture starts before the writer is built, so an open done at construction would also be
    // counted.
    test::LogCapture log;
    ActivityLogWriter writer(m_clock);
    // The current path is known before any write and follows the clock's local date.
    EXPECT_EQ(writer.currentLogFilePath(), dayFile("2025-03-01"));
    writer.write(entry(EntryType::screenshot, QStringLiteral("one"), m_clock->now()));
    m_clock->advance(1000);
    writer.write(entry(EntryType::screenshot, QStringLiteral("two"), m_clock->now()));
    // Two writes on the same day open the file only once.
    EXPECT_EQ(log.lines().filter(QStringLiteral("📝 ActivityLogWriter: Opened log file at ")).size(), 1);

    // 00:00:01 in Berlin, still the first of March in UTC.
    m_clock->advance(2000);
    const QDateTime afterMidnight = m_clock->now();
    // After midnight the writer moves to the 2 March file on its own. The old file keeps all three
    // lines: the earlier run's, then one and two.
    writer.write(entry(EntryType::screenshot, QStringLiteral("three"), afterMidnight));
    EXPECT_EQ(writer.currentLogFilePath(), dayFile("2025-03-02"));

    const auto first = lines(dayFile("2025-03-01"));
    ASSERT_EQ(first.size(), 3);
    EXPECT_EQ(first[0]["message"], "earlier run");
    EXPECT_EQ(first[1]["message"], "one");
    EXPECT_EQ(first[2]["message"], "two");
    const auto second = lines(dayFile("2025-03-02"));
    ASSERT_EQ(second.size(), 1);
    EXPECT_EQ(second[0]["message"], "three");
    // The timestamp is written in UTC with milliseconds and a Z. 00:00:01 Berlin time is 23:00:01
    // UTC, still on 1 March, while the file is named by the local day.
    EXPECT_EQ(second[0]["timestamp"], "2025-03-01T23:00:01.000Z");
    // Moving to the new day's file logs a second open.
    EXPECT_EQ(log.lines().filter(QStringLiteral("📝 ActivityLogWriter: Opened log file at ")).size(), 2);

    // The folder is owner-only (0700), and both day files are 0600, including the one left at 0604
    // before the writer ran.
    EXPECT_EQ(test::posixMode(logsFolder()), 0700);
    EXPECT_EQ(test::posixMode(dayFile("2025-03-01")), 0600);
    EXPECT_EQ(test::posixMode(dayFile("2025-03-02")), 0600);
}

TEST_F(ActivityLogWriterTest, LinesHoldTheEntryAndItsDetailsAsTheSettingsSay)
{
    // A fixed id, so the expected JSON can hold its text. The writer prints it in upper case
    // without braces.
    const QUuid timelineId = QUuid::fromString(QStringLiteral("{0a1b2c3d-4e5f-4061-8273-94a5b6c7d8e9}"));
    // The milliseconds (123) check that the timestamp keeps three fractional digits.
    const QDateTime when(QDate(2025, 3, 1), QTime(9, 5, 7, 123), Qt::UTC);
    // Wraps extended data in a memoryRecall entry at the fixed time with message "m", matching
    // base below.
    const auto withData = [&](const ExtendedActivityData& data) {
        ActivityLogEntry e = entry(EntryType::memoryRecall, QStringLiteral("m"), when);
        e.extendedData = data;
        return e;
    };
    ExtendedActivityData rich;
    rich.memoryId = QStringLiteral("mem");
    rich.memoryContent = QStringLiteral("content");
    rich.memoryMetadata = Json {{"source", "chat"}};
    rich.toolArguments = Json {{"query", "a/b"}, {"limit", 5}, {"nested", {{"flag", true}}}};
    rich.toolResult = QStringLiteral("result");
    rich.fullResponse = QStringLiteral("full");
    // The count (4) is the length of "full". Quiet output keeps the count, and verbose output
    // writes fullResponse instead of it.
    rich.responseCharCount = 4;
    rich.thoughts = QStringList {QStringLiteral("t1"), QStringLiteral("t2"), QStringLiteral("t3")};
    // The recalled memory carries a date, but verbose output keeps only its id, preview, tags and
    // importance.
    rich.recalledMemories = QList<RecalledMemorySummary> {{QStringLiteral("r1"), QStringLiteral("preview"), {QStringLiteral("x")}, 0.5, when}};
    rich.selectedPersona = QStringLiteral("research-assistant");
    rich.patternImportance = 0.8;
    rich.timelineEntryTypes = QMap<QString, qint64> {{QStringLiteral("screenshot"), 3}};
    rich.chatMessageText = QStringLiteral("hi");
    rich.llmUsedCachedContent = false;
    // Lists that are present but empty: verbose output drops thoughts entirely, yet writes an
    // empty recalledMemories array with a count of 0.
    ExtendedActivityData emptyLists;
    emptyLists.thoughts = QStringList();
    emptyLists.recalledMemories = QList<RecalledMemorySummary>();
    // An explicit count of 7 beside a one-item list: the given count is written, not the list's
    // size.
    ExtendedActivityData countGiven;
    countGiven.recalledMemoryCount = 7;
    countGiven.recalledMemories = rich.recalledMemories;

    ActivityLogEntry full = entry(EntryType::chatEvent, QStringLiteral("with all"), when);
    full.details = QStringLiteral("details");
    full.associatedTimelineObjectId = timelineId;

    struct Case {
        const char* name;
        ActivityLogEntry entry;
        bool verbose;
        Json expected;
    };
    // These three keys are always present. plus adds an "extended" object, which appears even when
    // the record has no fields set.
    const Json base = {{"timestamp", "2025-03-01T09:05:07.123Z"}, {"type", "memoryRecall"}, {"message", "m"}};
    const auto plus = [&](const Json& extended) {
        Json line = base;
        line["extended"] = extended;
        return line;
    };
    // Quiet output leaves out memoryContent, toolResult, fullResponse and the memories themselves.
    // It replaces the thoughts with {"count":3} and derives recalledMemoryCount 1 from the list.
    const Case cases[] = {
        {"only the three keys", entry(EntryType::memoryRecall, QStringLiteral("m"), when), false, base},
        {"details and timeline id", full, false,
         {{"timestamp", "2025-03-01T09:05:07.123Z"}, {"type", "chatEvent"}, {"message", "with all"}, {"details", "details"},
          {"timelineObjectId", "0A1B2C3D-4E5F-4061-8273-94A5B6C7D8E9"}}},
        {"a record without fields", withData({}), false, plus(Json::object())},
        {"quiet: long texts left out, thoughts counted", withData(rich), false,
         plus({{"memoryId", "mem"}, {"toolArguments", *rich.toolArguments}, {"responseCharCount", 4}, {"thoughts", {{"count", 3}}},
               {"recalledMemoryCount", 1}, {"persona", "research-assistant"}, {"importance", 0.8},
               {"timelineEntryTypes", {{"screenshot", 3}}}, {"chatMessageText", "hi"}, {"llmUsedCachedContent", false}})},
        {"verbose: the full response replaces its length", withData(rich), true,
         plus({{"memoryId", "mem"}, {"memoryContent", "content"}, {"toolArguments", *rich.toolArguments}, {"toolResult", "result"},
               {"fullResponse", "full"}, {"thoughts", {"t1", "t2", "t3"}}, {"recalledMemoryCount", 1},
               {"recalledMemories", Json::array({{{"id", "r1"}, {"preview", "preview"}, {"tags", {"x"}}, {"importance", 0.5}}})},
               {"persona", "research-assistant"}, {"importance", 0.8}, {"timelineEntryTypes", {{"screenshot", 3}}},
               {"chatMessageText", "hi"}, {"llmUsedCachedContent", false}})},
        {"empty lists: no thoughts, an empty recall", withData(emptyLists), true,
         plus({{"recalledMemoryCount", 0}, {"recalledMemories", Json::array()}})},
        {"a given recall count wins", withData(countGiven), false, plus({{"recalledMemoryCount", 7}})},
    };
    ActivityLogWriter writer(m_clock);
    for (const Case& c : cases) {
        // jsonObject takes verbose as an argument, independent of the settings.
        EXPECT_EQ(writer.jsonObject(c.entry, c.verbose), c.expected) << c.name;
    }

    // Through the file: one compact line, slashes escaped, the text unchanged when read.
    ConfigStore::shared().setActivityLogVerbose(true);
    writer.write(withData(rich));
    const QByteArray bytes = test::readFile(dayFile("2025-03-01"));
    // In the file, the slash in "a/b" is escaped as \/; parsing gives "a/b" back.
    EXPECT_TRUE(bytes.contains(R"("query":"a\/b")")) << bytes.toStdString();
    // A single newline shows the object is written compactly, on one line.
    EXPECT_EQ(bytes.count('\n'), 1);
    const auto written = lines(dayFile("2025-03-01"));
    ASSERT_EQ(written.size(), 1);
    // A new entry can be compared because its random id is not part of the JSON.
    EXPECT_EQ(written[0], writer.jsonObject(withData(rich), true));
}

TEST_F(ActivityLogWriterTest, ClearingClosesTheFileAndRemovesTheFolder)
{
    ActivityLogWriter writer(m_clock);
    writer.write(entry(EntryType::dataCapture, QStringLiteral("before"), m_clock->now()));
    // A file of another name sits beside the day file, to show clearing takes everything in the
    // folder.
    ASSERT_TRUE(test::writeFile(logsFolder() + QStringLiteral("/quenlith-2025-03-01.log"), "file log"));
    writer.clearAllLogs();
    // Outside production the folder is made again, empty, unlike the production case.
    ASSERT_TRUE(QFileInfo(logsFolder()).isDir());
    EXPECT_TRUE(QDir(logsFolder()).isEmpty());

    // The next write opens the day file afresh, and it holds only "after", so the earlier line
    // went with the folder.
    writer.write(entry(EntryType::dataCapture, QStringLiteral("after"), m_clock->now()));
    const auto written = lines(dayFile("2025-03-01"));
    ASSERT_EQ(written.size(), 1);
    EXPECT_EQ(written[0]["message"], "after");
}

TEST_F(ActivityLogWriterTest, LostLinesArePrintedForChatEventsOrWhenDebugging)
{
    // A file where the folder should be: the day file cannot be opened.
    ASSERT_TRUE(test::writeFile(logsFolder(), "not a folder"));
    ActivityLogWriter writer(m_clock);
    // Capture starts after construction, so only messages from write are seen.
    test::LogCapture log;

    ConfigStore::shared().setDebugLogging(false);
    writer.write(entry(EntryType::toolResult, QStringLiteral("tool"), m_clock->now()));
    // With debug logging off, a lost toolResult line prints nothing.
    EXPECT_TRUE(log.lines().isEmpty());
    // A lost chatEvent line is printed even with debug logging off, and the message names the type
    // by its emoji.
    writer.write(entry(EntryType::chatEvent, QStringLiteral("chat"), m_clock->now()));
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines()[0].startsWith(QStringLiteral("❌ ActivityLogWriter: Failed to write 💬 entry - "))) << log.lines()[0].toStdString();

    // With debug logging on, a lost line of any type is printed.
    ConfigStore::shared().setDebugLogging(true);
    log.clear();
    writer.write(entry(EntryType::toolResult, QStringLiteral("tool"), m_clock->now()));
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines()[0].startsWith(QStringLiteral("❌ ActivityLogWriter: Failed to write 🔧 entry - ")));

    // JSON has no form for a number that is not finite: the whole line is lost.
    QFile::remove(logsFolder());
    log.clear();
    ActivityLogEntry bad = entry(EntryType::toolResult, QStringLiteral("nan"), m_clock->now());
    bad.extendedData = ExtendedActivityData();
    bad.extendedData->toolArguments = Json {{"x", std::numeric_limits<double>::quiet_NaN()}};
    writer.write(bad);
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines()[0].startsWith(QStringLiteral("❌ ActivityLogWriter: JSON serialization failed for 🔧 - ")));
    // The day file is not even created, so serialization fails before the file is opened.
    EXPECT_FALSE(QFileInfo::exists(dayFile("2025-03-01")));

    // The writer tries again at the next entry.
    writer.write(entry(EntryType::toolResult, QStringLiteral("recovered"), m_clock->now()));
    // The next good entry opens the file and writes one line; the earlier failure leaves nothing
    // stuck.
    ASSERT_EQ(lines(dayFile("2025-03-01")).size(), 1);
}
