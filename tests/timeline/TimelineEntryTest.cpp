/*
 * Checks how TimelineEntry turns its values into the single user message for a model, and how
 * stored raw type names and tag data are read back. ModelContentTest pins the time zone to New
 * York and the default locale to US English, so the date and time in the metadata line are fixed
 * text. makeEntry builds every entry with the same id and time and a short description of "Short".
 * contentText checks the message's shape before returning its one text part. A second test feeds
 * raw types and tag data that do not parse and expects a fallback, never a failure.
 */
#include "timeline/TimelineEntry.h"

#include "TimelineTestSupport.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <functional>

using namespace quenlith;

namespace {

// One fixed date and zone so the metadata line can be checked to the letter.
class ModelContentTest : public ::testing::Test {
protected:
    // The destructor restores the system locale, so later tests do not inherit US English.
    ModelContentTest() : m_zone("America/New_York")
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    ~ModelContentTest() override
    {
        QLocale::setDefault(QLocale::system());
    }

    test::ScopedTimeZone m_zone;
};

const QUuid kId = QUuid::fromString(QStringLiteral("0A1B2C3D-4E5F-4061-8273-94A5B6C7D8E9"));
// 14:05 UTC is 9:05 in New York in winter.
const QDateTime kWhen(QDate(2025, 3, 1), QTime(14, 5, 30), Qt::UTC);
// The metadata line without its closing bracket, so cases can add " mid:..." and " tags:..."
// before it. The time is 12-hour, with no leading zero on the hour.
const QString kMeta = QStringLiteral("[2025-03-01 9:05 AM tid:0A1B2C3D-4E5F-4061-8273-94A5B6C7D8E9");

// adjust runs after the defaults are set, so a case can override the short description or any
// other value.
TimelineEntry makeEntry(TimelineEntryType type, const std::function<void(TimelineEntryValues&)>& adjust = {})
{
    TimelineEntryValues values;
    values.entryType = type;
    values.shortDescription = QStringLiteral("Short");
    if (adjust) {
        adjust(values);
    }
    return TimelineEntry(kId, kWhen, values);
}

QString contentText(const TimelineEntry& entry)
{
    // The content must be an object with exactly two keys: role "user", and parts holding one
    // object whose only key is text.
    const Json content = entry.geminiContent();
    EXPECT_EQ(content.size(), 2u);
    EXPECT_EQ(content.at("role"), "user");
    EXPECT_EQ(content.at("parts").size(), 1u);
    EXPECT_EQ(content.at("parts").at(0).size(), 1u);
    return QString::fromStdString(content.at("parts").at(0).at("text").get<std::string>());
}

} // namespace

TEST_F(ModelContentTest, BuildsTheLinesOfEachKindOfEntry)
{
    using V = TimelineEntryValues;
    struct Case {
        const char* name;
        TimelineEntry entry;
        QString expected;
    };
    TimelineEntry unknownType = makeEntry(TimelineEntryType::screenshot);
    // The raw name differs from "screenshot" only in case, and that alone makes it read as
    // focusEvent.
    unknownType.setEntryTypeRaw(QStringLiteral("Screenshot"));
    TimelineEntry objectTags = makeEntry(TimelineEntryType::transcription, [](V& v) { v.isActive = true; });
    // Tag data as a JSON object, not an array, reads as no tags. The active transcription then
    // gets "(streaming)" and no speaker form.
    objectTags.setTagsData(QByteArray(R"({"tags":["user_speech"]})"));

    // Each line starts "<label>: <text>", adds optional parts joined by " | ", and ends with the
    // metadata part.
    const Case cases[] = {
        {"plain focus entry: main and metadata lines only", makeEntry(TimelineEntryType::focusEvent),
         QStringLiteral("Focus: Short | ") + kMeta + u']'},
        {"detailed description wins, an empty one too", makeEntry(TimelineEntryType::webContent, [](V& v) { v.detailedDescription = QString(); }),
         QStringLiteral("Web: ") + QStringLiteral(" | ") + kMeta + u']'},
        {"unknown raw type reads as Focus", unknownType, QStringLiteral("Focus: Short | ") + kMeta + u']'},
        {"sent notification shows only the short description, quoted",
         makeEntry(TimelineEntryType::sentNotification, [](V& v) { v.detailedDescription = QStringLiteral("Long"); }),
         QStringLiteral("SENT NOTIFICATION: \"Short\" | ") + kMeta + u']'},
        {"both speech tags: the user's speech wins; live meeting marker; low confidence",
         makeEntry(TimelineEntryType::transcription,
                   [](V& v) {
                       // The pipe and brackets in the text are kept as they are, not escaped.
                       v.detailedDescription = QStringLiteral("hello | [there]");
                       v.tags = {QStringLiteral("system_audio"), QStringLiteral("user_speech"), QStringLiteral("meeting_live")};
                       // 0.4 and 0.49 add the low-quality marker, while 0 and 0.5 add nothing, so
                       // the marker only appears strictly between those two values.
                       v.audioConfidence = 0.4;
                       // With meeting_live among the tags, an active entry shows "(live meeting)"
                       // instead of "(streaming)".
                       v.isActive = true;
                       // The App part comes after the quality marker and before the activity
                       // marker. Tags go into the metadata comma-joined, in the given order.
                       v.appContext = QStringLiteral("Calendar");
                   }),
         QStringLiteral("You said: hello | [there] | [low quality audio] | App: Calendar | (live meeting) | ") + kMeta
             + QStringLiteral(" tags:system_audio,user_speech,meeting_live]")},
        {"system audio, confidence 0.49, streaming",
         makeEntry(TimelineEntryType::transcription,
                   [](V& v) {
                       v.tags = {QStringLiteral("system_audio")};
                       v.audioConfidence = 0.49;
                       v.isActive = true;
                   }),
         QStringLiteral("Others said: Short | [low quality audio] | (streaming) | ") + kMeta + QStringLiteral(" tags:system_audio]")},
        {"confidence 0 adds nothing", makeEntry(TimelineEntryType::transcription, [](V& v) { v.audioConfidence = 0.0; }),
         QStringLiteral("Audio: Short | ") + kMeta + u']'},
        {"confidence 0.5 adds nothing", makeEntry(TimelineEntryType::transcription, [](V& v) { v.audioConfidence = 0.5; }),
         QStringLiteral("Audio: Short | ") + kMeta + u']'},
        {"unreadable tags: no tag forms, active transcription streams", objectTags,
         QStringLiteral("Audio: Short | (streaming) | ") + kMeta + u']'},
        {"every location line in order; empty app and memory id are left out",
         makeEntry(TimelineEntryType::screenshot,
                   [](V& v) {
                       // Empty strings count as absent, so no "App:" part and no mid appear.
                       v.appContext = QString();
                       v.backendMemoryId = QString();
                       v.screenshotPath = QStringLiteral("2025-03-01/090530.jpg");
                       v.documentURL = QStringLiteral("file:///doc.pdf");
                       v.localFilePath = QStringLiteral("/home/u/notes.txt");
                       v.webURL = QStringLiteral("https://example.com/a");
                       // This screenshot is active but gets no marker; without meeting_live, only
                       // a transcription shows "(streaming)".
                       v.isActive = true;
                   }),
         QStringLiteral("Screenshot: Short | Screenshot: 2025-03-01/090530.jpg | Document URL: file:///doc.pdf | "
                        "File: /home/u/notes.txt | URL: https://example.com/a | ")
             + kMeta + u']'},
        {"active entry of any type tagged live; memory id and tags in the metadata",
         makeEntry(TimelineEntryType::focusEvent,
                   [](V& v) {
                       v.isActive = true;
                       v.tags = {QStringLiteral("meeting_live")};
                       // In the metadata, the memory id comes before the tags.
                       v.backendMemoryId = QStringLiteral("mem-7");
                   }),
         QStringLiteral("Focus: Short | (live meeting) | ") + kMeta + QStringLiteral(" mid:mem-7 tags:meeting_live]")},
        {"fetched page label", makeEntry(TimelineEntryType::fetchedURL), QStringLiteral("Fetch: Short | ") + kMeta + u']'},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(contentText(c.entry), c.expected) << c.name;
    }
    // For a voiceQuery entry, llmContent returns the same JSON as geminiContent.
    EXPECT_EQ(makeEntry(TimelineEntryType::voiceQuery).llmContent(), makeEntry(TimelineEntryType::voiceQuery).geminiContent());
}

TEST(TimelineEntry, DerivedTypeAndTagsNeverFailARead)
{
    struct Case {
        const char* name;
        QString raw;
        std::optional<QByteArray> tagsData;
        TimelineEntryType type;
        QStringList tags;
    };
    const Case cases[] = {
        {"known type, tags", QStringLiteral("voiceQuery"), QByteArray(R"(["a","b"])"), TimelineEntryType::voiceQuery,
         {QStringLiteral("a"), QStringLiteral("b")}},
        {"no such case", QStringLiteral("meeting"), std::nullopt, TimelineEntryType::focusEvent, {}},
        {"other capitalisation", QStringLiteral("WebContent"), QByteArray(""), TimelineEntryType::focusEvent, {}},
        {"tags object", QStringLiteral("screenshot"), QByteArray(R"({"a":"b"})"), TimelineEntryType::screenshot, {}},
        {"array with a number", QStringLiteral("screenshot"), QByteArray(R"(["a",1])"), TimelineEntryType::screenshot, {}},
        {"not JSON", QStringLiteral("screenshot"), QByteArray("a,b"), TimelineEntryType::screenshot, {}},
    };
    // Each case sets both raw fields on a default entry. Type names match exactly, and tags must
    // be a JSON array of strings only; anything else, including no data, gives an empty list.
    for (const Case& c : cases) {
        TimelineEntry entry;
        entry.setEntryTypeRaw(c.raw);
        entry.setTagsData(c.tagsData);
        EXPECT_EQ(entry.entryType(), c.type) << c.name;
        EXPECT_EQ(entry.tags(), c.tags) << c.name;
        // The snapshot must derive the same type and tags as the entry itself.
        const TimelineEntrySnapshot snapshot = entry.snapshot();
        EXPECT_EQ(snapshot.entryType, c.type) << c.name;
        EXPECT_EQ(snapshot.tags, c.tags) << c.name;
    }

    // A new entry keeps the type's name and its tags as a JSON array; no tags are "[]".
    TimelineEntryValues values;
    values.entryType = TimelineEntryType::fetchedURL;
    // Building from values stores the enum's name and serializes the tags, here an empty list.
    const TimelineEntry created(kId, kWhen, values);
    EXPECT_EQ(created.entryTypeRaw(), QStringLiteral("fetchedURL"));
    EXPECT_EQ(created.tagsData(), QByteArray("[]"));
}
