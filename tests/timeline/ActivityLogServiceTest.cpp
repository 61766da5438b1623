/*
 * Checks the in-memory activity feed against a writer that runs on a manual clock. It covers the
 * 1000-entry cap and the change signal, and how recall, thought, chat-event and failure entries
 * fill their extended records. It also covers the debug printout and clearing the list. Two
 * standalone tests check the usage-details text and the table of entry-type icons and raw names.
 * Entries are read through feed.entries(), whose last element is the newest.
 */
#include "timeline/ActivityLogService.h"

#include "TimelineTestSupport.h"
#include "timeline/ActivityLogWriter.h"

#include "support/LogCapture.h"

#include <QDir>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace quenlith;

namespace {

using EntryType = ActivityLogEntry::EntryType;

class ActivityLogServiceTest : public test::TimelineTest {
protected:
    // The clock is manual, so an entry's timestamp can be compared exactly with m_clock->now().
    std::shared_ptr<test::ManualClock> m_clock = std::make_shared<test::ManualClock>();
};

const QUuid kSession = QUuid::fromString(QStringLiteral("{6f1c2d3e-4b5a-4c6d-8e7f-901a2b3c4d5e}"));
// The same UUID as kSession, written in upper case without braces; the extended records store
// session ids in this form.
const QString kSessionText = QStringLiteral("6F1C2D3E-4B5A-4C6D-8E7F-901A2B3C4D5E");

} // namespace

TEST_F(ActivityLogServiceTest, KeepsTheNewest1000AndHandsEveryEntryToTheWriter)
{
    int written = 0;
    // The gate is read once for every entry the writer is handed.
    ActivityLogWriter writer(m_clock, [&] {
        ++written;
        return false;
    });
    ActivityLogService feed(writer, m_clock);
    // Filling exactly to the cap keeps all 1000 entries.
    for (int i = 0; i < 1000; ++i) {
        feed.log(EntryType::dataCapture, QStringLiteral("entry %1").arg(i));
    }
    ASSERT_EQ(feed.entries().size(), 1000);
    // The spy is made after the fill, so it counts only the signals of the 1001st entry.
    QSignalSpy changes(&feed, &ActivityLogService::entriesChanged);
    feed.log(EntryType::screenshot, QStringLiteral("entry 1000"), QStringLiteral("details"), kSession);

    // One entry past the cap emits entriesChanged twice. The writer was still handed all 1001
    // entries, and "entry 0" is dropped so "entry 1" becomes the first.
    EXPECT_EQ(changes.count(), 2);
    EXPECT_EQ(written, 1001);
    ASSERT_EQ(feed.entries().size(), 1000);
    EXPECT_EQ(feed.entries().first().message, QStringLiteral("entry 1"));
    const ActivityLogEntry& newest = feed.entries().last();
    EXPECT_EQ(newest.message, QStringLiteral("entry 1000"));
    EXPECT_EQ(newest.type, EntryType::screenshot);
    EXPECT_EQ(newest.details, QStringLiteral("details"));
    EXPECT_EQ(newest.associatedTimelineObjectId, kSession);
    EXPECT_EQ(newest.timestamp, m_clock->now());
    // No extended data was passed, so the entry's optional stays empty.
    EXPECT_FALSE(newest.extendedData);
    EXPECT_FALSE(newest.id.isNull());
    EXPECT_NE(newest.id, feed.entries().first().id);
}

TEST_F(ActivityLogServiceTest, BuildsTheRecallThoughtAndChatRecords)
{
    ActivityLogWriter writer(m_clock, [] { return false; });
    ActivityLogService feed(writer, m_clock);
    const auto last = [&] { return feed.entries().last(); };

    // An empty recall list still gives an extended record, with count 0 and the query.
    feed.logMemoryRecall(QStringLiteral("plans"), {});
    EXPECT_EQ(last().type, EntryType::memoryRecall);
    EXPECT_EQ(last().message, QStringLiteral("Recalled 0 memories for: \"plans\""));
    ExtendedActivityData expected;
    expected.recalledMemoryCount = 0;
    expected.recallQuery = QStringLiteral("plans");
    EXPECT_EQ(last().extendedData, expected);

    // 99 letters and then one emoji of several code points: the preview keeps it whole.
    const QString hundred = QString(99, u'x') + QStringLiteral("👍🏽");
    const auto cut = RecalledMemorySummary::fromMemory(QStringLiteral("m1"), hundred + QStringLiteral("tail"), {}, 0.5, m_clock->now());
    EXPECT_EQ(cut.contentPreview, hundred);
    const auto whole = RecalledMemorySummary::fromMemory(QStringLiteral("m2"), hundred, {}, 0.5, m_clock->now());
    EXPECT_EQ(whole.contentPreview, hundred);
    feed.logMemoryRecall(QStringLiteral("q"), {cut, whole},
                         ActivityInvocationContext {ActivityInvocationOrigin::voiceQuery, kSession});
    // The count in the message comes from the length of the list, here 2.
    EXPECT_EQ(last().message, QStringLiteral("Recalled 2 memories for: \"q\""));
    EXPECT_EQ(last().extendedData->recalledMemories, QList<RecalledMemorySummary>({cut, whole}));
    EXPECT_EQ(last().extendedData->recalledMemoryCount, 2);
    EXPECT_EQ(last().extendedData->invocationOrigin, QStringLiteral("voiceQuery"));
    // A voiceQuery origin is recorded with chat mode "voice".
    EXPECT_EQ(last().extendedData->chatMode, QStringLiteral("voice"));

    struct ThoughtCase {
        const char* name;
        std::optional<ActivityInvocationContext> context;
        std::optional<QString> origin;
        std::optional<QString> sessionId;
        std::optional<QString> mode;
    };
    // automaticAgent keeps its session but gets no mode. manualChat without a session records the
    // origin alone, with no mode. notificationReply is recorded with mode "manual".
    const ThoughtCase thoughts[] = {
        {"agent with a session: no mode", ActivityInvocationContext {ActivityInvocationOrigin::automaticAgent, kSession},
         QStringLiteral("automaticAgent"), kSessionText, std::nullopt},
        {"chat without a session: the origin only", ActivityInvocationContext {ActivityInvocationOrigin::manualChat, std::nullopt},
         QStringLiteral("manualChat"), std::nullopt, std::nullopt},
        {"notification reply is a manual chat", ActivityInvocationContext {ActivityInvocationOrigin::notificationReply, kSession},
         QStringLiteral("notificationReply"), kSessionText, QStringLiteral("manual")},
    };
    // Without a context there is no extended record; the message is fixed and the thought text
    // goes to details.
    feed.logThought(QStringLiteral("Considering"));
    EXPECT_EQ(last().type, EntryType::aiThought);
    EXPECT_EQ(last().message, QStringLiteral("Thinking..."));
    EXPECT_EQ(last().details, QStringLiteral("Considering"));
    EXPECT_FALSE(last().extendedData);
    for (const ThoughtCase& c : thoughts) {
        feed.logThought(QStringLiteral("Considering"), c.context);
        ExtendedActivityData record;
        record.invocationOrigin = c.origin;
        record.chatSessionId = c.sessionId;
        record.chatMode = c.mode;
        EXPECT_EQ(last().extendedData, record) << c.name;
    }

    const ActivityChatSession voice {kSession, ActivityInvocationOrigin::voiceQuery, false};
    test::LogCapture log;
    // With no role and no text, the record has no role, text, hash or count fields.
    feed.logChatEvent(ActivityLogChatEventKind::assistantReplyReceived, voice, std::nullopt, std::nullopt);
    // The log line names the event kind and the session id in its upper-case form.
    EXPECT_TRUE(log.contains(QStringLiteral("💬 ActivityLogService: logChatEvent(assistantReplyReceived) for session ") + kSessionText));
    EXPECT_EQ(last().type, EntryType::chatEvent);
    EXPECT_EQ(last().message, QStringLiteral("Assistant reply received"));
    ExtendedActivityData bare;
    bare.chatSessionId = kSessionText;
    bare.invocationOrigin = QStringLiteral("voiceQuery");
    bare.chatMode = QStringLiteral("voice");
    bare.chatEventKind = QStringLiteral("assistantReplyReceived");
    EXPECT_EQ(last().extendedData, bare);

    const ActivityChatSession typed {kSession, ActivityInvocationOrigin::manualChat, true};
    // A manualChat session is recorded with mode "manual".
    feed.logChatEvent(ActivityLogChatEventKind::userMessageSent, typed, ActivityChatMessageRole::user, QStringLiteral("héllo 👍🏽"));
    EXPECT_EQ(last().message, QStringLiteral("User message sent"));
    EXPECT_EQ(last().extendedData->chatMode, QStringLiteral("manual"));
    EXPECT_EQ(last().extendedData->chatMessageRole, QStringLiteral("user"));
    EXPECT_EQ(last().extendedData->chatMessageText, QStringLiteral("héllo 👍🏽"));
    EXPECT_EQ(last().extendedData->chatMessageHash, QStringLiteral("3ff204bceb7e42bf2673c3aed219a61f04c443abb47fa5703251426433ae1c7a"));
    // h, é, l, l, o and the space make 6, and the toned emoji counts as 1, giving 7. The count is
    // of visible characters, not UTF-16 units, which would give more for the emoji.
    EXPECT_EQ(last().extendedData->chatMessageCharCount, 7);
    EXPECT_EQ(sha256Hex(QString()), QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));

    // A failure becomes an error entry with a fixed message and the reason in details; its record
    // has kind "responseFailed" and no message fields.
    feed.logChatResponseFailed(typed, QStringLiteral("The model did not answer"));
    EXPECT_EQ(last().type, EntryType::error);
    EXPECT_EQ(last().message, QStringLiteral("Chat response failed"));
    EXPECT_EQ(last().details, QStringLiteral("The model did not answer"));
    ExtendedActivityData failed;
    failed.chatSessionId = kSessionText;
    failed.invocationOrigin = QStringLiteral("manualChat");
    failed.chatMode = QStringLiteral("manual");
    failed.chatEventKind = QStringLiteral("responseFailed");
    EXPECT_EQ(last().extendedData, failed);
}

TEST_F(ActivityLogServiceTest, PrintsEachEntryWhenDebugging)
{
    ActivityLogWriter writer(m_clock, [] { return false; });
    test::LogCapture log;
    ActivityLogService feed(writer, m_clock);
    // Constructing the feed prints two lines: one saying it is initialized and one with the
    // writer's current file path.
    EXPECT_EQ(log.lines().value(0), QStringLiteral("📋 ActivityLogService: Initialized"));
    EXPECT_EQ(log.lines().value(1), QStringLiteral("📋 ActivityLogService: JSON log path: ") + writer.currentLogFilePath());
    log.clear();

    ExtendedActivityData tool;
    tool.memoryId = QStringLiteral("m-1");
    tool.toolName = QStringLiteral("search_timeline");
    feed.log(EntryType::toolResult, QStringLiteral("Tool ran"), QStringLiteral("3 results"), std::nullopt, tool);
    // The entry prints the tool-result icon, then "ActivityLog:" and the message, then one
    // indented line for each set field: details, memory id and tool name.
    EXPECT_EQ(log.lines(), QStringList({QStringLiteral("🔧 ActivityLog: Tool ran"), QStringLiteral("   Details: 3 results"),
                                        QStringLiteral("   Memory ID: m-1"), QStringLiteral("   Tool: search_timeline")}));

    // With debug logging off, logging an entry prints nothing, even for an error entry.
    ConfigStore::shared().setDebugLogging(false);
    log.clear();
    feed.log(EntryType::error, QStringLiteral("Quiet"));
    EXPECT_TRUE(log.lines().isEmpty());
}

TEST_F(ActivityLogServiceTest, ClearingEmptiesTheListButNotTheDayFiles)
{
    // This writer is built without a gate and writes lines to the day file, so the file's line
    // count follows the entries written.
    ActivityLogWriter writer(m_clock);
    ActivityLogService feed(writer, m_clock);
    feed.log(EntryType::dataCapture, QStringLiteral("App launched"));
    const QString path = writer.currentLogFilePath();
    ASSERT_EQ(test::readFile(path).count('\n'), 1);

    QSignalSpy changes(&feed, &ActivityLogService::entriesChanged);
    // Clearing emits once and empties the list, but the file keeps its line; the next entry is
    // appended as the second line.
    feed.clearEntries();
    EXPECT_EQ(changes.count(), 1);
    EXPECT_TRUE(feed.entries().isEmpty());
    EXPECT_EQ(test::readFile(path).count('\n'), 1);
    feed.log(EntryType::dataCapture, QStringLiteral("System wake"));
    ASSERT_EQ(feed.entries().size(), 1);
    EXPECT_EQ(feed.entries().first().message, QStringLiteral("System wake"));
    EXPECT_EQ(test::readFile(path).count('\n'), 2);
}

TEST(ActivityLogUsage, DetailsListTheCountsThatWereReported)
{
    // With no counts reported, "prompt: 0" is still printed and nothing follows it.
    EXPECT_EQ(ActivityLogService::llmUsageDetails(QStringLiteral("gemini-x"), QStringLiteral("generateContent"), false, {}),
              QStringLiteral("model: gemini-x | endpoint: generateContent | usedCachedContent: false | prompt: 0"));
    // The positional values fill prompt, cached, output, toolUse, thoughts and total, in that
    // order.
    ActivityLLMUsage usage {120, 80, 30, 5, 12, 247};
    EXPECT_EQ(ActivityLogService::llmUsageDetails(QStringLiteral("m"), QStringLiteral("e"), true, usage),
              QStringLiteral("model: m | endpoint: e | usedCachedContent: true | prompt: 120 | cached: 80 | output: 30 | "
                             "toolUse: 5 | thoughts: 12 | total: 247"));
    // Only the total is set: the other counts are left out, while prompt still shows 0.
    ActivityLLMUsage some;
    some.totalTokenCount = 9;
    EXPECT_EQ(ActivityLogService::llmUsageDetails(QStringLiteral("m"), QStringLiteral("e"), false, some),
              QStringLiteral("model: m | endpoint: e | usedCachedContent: false | prompt: 0 | total: 9"));
}

TEST(ActivityLogEntryType, IconsAndNames)
{
    const auto all = ActivityLogEntry::allEntryTypes();
    // allEntryTypes() returns 13 types, and its order fixes the order of the icons and names
    // joined below.
    ASSERT_EQ(all.size(), 13);
    QStringList icons;
    QStringList names;
    for (const auto type : all) {
        icons << ActivityLogEntry::icon(type);
        names << ActivityLogEntry::rawName(type);
        // entryTypeFromRaw() also accepts a type's icon as the raw value.
        EXPECT_EQ(ActivityLogEntry::entryTypeFromRaw(ActivityLogEntry::icon(type)), type);
    }
    EXPECT_EQ(icons.join(QString()), QStringLiteral("📍📸🌐🎤🔍🤖🧠❌💾🧲📋🔧💬"));
    EXPECT_EQ(names.join(u','), QStringLiteral("dataCapture,screenshot,webData,audio,triggerCheck,agentActivity,aiThought,error,"
                                               "memoryWrite,memoryRecall,contextBuild,toolResult,chatEvent"));
    EXPECT_EQ(ActivityLogEntry::icon(ActivityLogEntry::EntryType::error).toUtf8(), QByteArray("\xE2\x9D\x8C"));
    // The icon followed by one more code point is not read back as a type.
    EXPECT_FALSE(ActivityLogEntry::entryTypeFromRaw(QStringLiteral("❌\uFE0F")));
}
