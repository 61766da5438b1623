/*
 * Holds one timeline entry's values behind a copy-on-write pointer, and turns an entry into the
 * text line the language model reads. The raw type and the encoded tags are stored as the database
 * keeps them, and their decoded forms are kept beside them. The value constructor and the two raw
 * setters fill both forms, so readers never parse again. snapshot() hands out only the decoded
 * forms. geminiContent() joins a type-specific lead, labelled fields, live state and a bracketed
 * metadata block with " | ".
 */
#include "timeline/TimelineEntry.h"

#include "core/Characters.h"

#include <QLocale>
#include <QTimeZone>

#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <memory>

namespace quenlith {

// Shared payload of every copy. Each setter writes through the non-const d->, which detaches this
// copy first, so other copies keep their values.
struct TimelineEntry::Data : QSharedData {
    QUuid id;
    QDateTime timestamp;
    QString shortDescription;
    std::optional<QString> detailedDescription;
    std::optional<QString> quenlithMemoryId;
    std::optional<QString> rawContent;
    std::optional<QDateTime> compactedAt;
    // A default entry reads as focusEvent both raw and derived, matching the entryType default
    // below.
    QString entryTypeRaw = toRaw(TimelineEntryType::focusEvent);
    std::optional<QString> screenshotPath;
    std::optional<QString> webURL;
    std::optional<QString> documentURL;
    std::optional<QString> localFilePath;
    std::optional<QString> appContext;
    double importance = 0;
    std::optional<QByteArray> tagsData;
    std::optional<QString> sessionId;
    bool isActive = false;
    std::optional<double> audioConfidence;
    // Derived from entryTypeRaw and tagsData whenever they are set: the queries read them for
    // every cached entry.
    TimelineEntryType entryType = TimelineEntryType::focusEvent;
    // Kept equal to decodeTags(tagsData); it is written only by setTagsData and by the value
    // constructor.
    QStringList tags;
};

namespace {

// Absent and empty text are treated alike, so an empty field adds no line to the content.
bool isPresentAndNotEmpty(const std::optional<QString>& text)
{
    return text && !text->isEmpty();
}

// "yyyy-MM-dd h:mm a" in the current locale and time zone. Building an ICU formatter is
// costly, so one is kept per thread and rebuilt when the locale or the zone changes.
QString formatMetadataDate(const QDateTime& date)
{
    struct Cached {
        QString localeName;
        QByteArray zoneId;
        std::unique_ptr<icu::SimpleDateFormat> format;
    };
    // One formatter per thread, so a formatter is never used by two threads at once.
    thread_local Cached cached;
    const QString localeName = QLocale().bcp47Name();
    const QByteArray zoneId = QTimeZone::systemTimeZoneId();
    // Rebuilt on the thread's first call, and whenever the locale's BCP 47 name or the system zone
    // id differs from the cached pair.
    if (!cached.format || cached.localeName != localeName || cached.zoneId != zoneId) {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Locale locale = icu::Locale::forLanguageTag(localeName.toStdString(), status);
        // A failure while reading the language tag is not kept; only the formatter's own status
        // below decides the fallback.
        status = U_ZERO_ERROR;
        auto format = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString("yyyy-MM-dd h:mm a"), locale, status);
        if (U_FAILURE(status)) {
            // On failure nothing is cached, so the next call tries ICU again. The Qt fallback uses
            // the same pattern, with AP for the half of the day.
            return date.toLocalTime().toString(QStringLiteral("yyyy-MM-dd h:mm AP"));
        }
        std::unique_ptr<icu::TimeZone> zone(
            icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zoneId.toStdString())));
        // An id that ICU does not recognise yields its unknown zone, so ICU's default zone is used
        // instead.
        if (*zone == icu::TimeZone::getUnknown()) {
            zone.reset(icu::TimeZone::createDefault());
        }
        // The formatter takes ownership of the zone, hence release().
        format->adoptTimeZone(zone.release());
        cached = {localeName, zoneId, std::move(format)};
    }
    icu::UnicodeString text;
    // UDate counts milliseconds since the epoch, which is the unit toMSecsSinceEpoch gives.
    cached.format->format(UDate(date.toMSecsSinceEpoch()), text);
    // ICU text is UTF-16, like QChar, so the buffer is copied without conversion.
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

} // namespace

TimelineEntry::TimelineEntry() : d(new Data) { }

TimelineEntry::TimelineEntry(const QUuid& id, const QDateTime& timestamp, const TimelineEntryValues& values)
    : d(new Data)
{
    d->id = id;
    d->timestamp = timestamp;
    d->shortDescription = values.shortDescription;
    d->detailedDescription = values.detailedDescription;
    // The values call the memory id backendMemoryId; it is stored here as quenlithMemoryId.
    d->quenlithMemoryId = values.backendMemoryId;
    d->rawContent = values.rawContent;
    d->compactedAt = values.compactedAt;
    // Raw and derived type are set together, so for entries built this way entryTypeRaw always
    // names entryType.
    d->entryTypeRaw = toRaw(values.entryType);
    d->entryType = values.entryType;
    d->screenshotPath = values.screenshotPath;
    d->webURL = values.webURL;
    d->documentURL = values.documentURL;
    d->localFilePath = values.localFilePath;
    d->appContext = values.appContext;
    d->importance = values.importance;
    // Tags are kept both encoded for the database and decoded for readers.
    d->tagsData = encodeTags(values.tags);
    d->tags = values.tags;
    d->sessionId = values.sessionId;
    d->isActive = values.isActive;
    d->audioConfidence = values.audioConfidence;
}

// Delegates with the snapshot as its values, so the raw type and tag data are rebuilt from the
// decoded forms. A row whose raw type was unrecognised therefore comes back with raw type
// focusEvent.
TimelineEntry::TimelineEntry(const TimelineEntrySnapshot& snapshot)
    : TimelineEntry(snapshot.id, snapshot.timestamp, snapshot)
{
}

TimelineEntry::~TimelineEntry() = default;
TimelineEntry::TimelineEntry(const TimelineEntry&) = default;
TimelineEntry& TimelineEntry::operator=(const TimelineEntry&) = default;
TimelineEntry::TimelineEntry(TimelineEntry&&) noexcept = default;
TimelineEntry& TimelineEntry::operator=(TimelineEntry&&) noexcept = default;

QUuid TimelineEntry::id() const { return d->id; }
QDateTime TimelineEntry::timestamp() const { return d->timestamp; }
const QString& TimelineEntry::shortDescription() const { return d->shortDescription; }
const std::optional<QString>& TimelineEntry::detailedDescription() const { return d->detailedDescription; }
const std::optional<QString>& TimelineEntry::quenlithMemoryId() const { return d->quenlithMemoryId; }
const std::optional<QString>& TimelineEntry::rawContent() const { return d->rawContent; }
std::optional<QDateTime> TimelineEntry::compactedAt() const { return d->compactedAt; }
const QString& TimelineEntry::entryTypeRaw() const { return d->entryTypeRaw; }
const std::optional<QString>& TimelineEntry::screenshotPath() const { return d->screenshotPath; }
const std::optional<QString>& TimelineEntry::webURL() const { return d->webURL; }
const std::optional<QString>& TimelineEntry::documentURL() const { return d->documentURL; }
const std::optional<QString>& TimelineEntry::localFilePath() const { return d->localFilePath; }
const std::optional<QString>& TimelineEntry::appContext() const { return d->appContext; }
double TimelineEntry::importance() const { return d->importance; }
const std::optional<QByteArray>& TimelineEntry::tagsData() const { return d->tagsData; }
const std::optional<QString>& TimelineEntry::sessionId() const { return d->sessionId; }
bool TimelineEntry::isActive() const { return d->isActive; }
std::optional<double> TimelineEntry::audioConfidence() const { return d->audioConfidence; }

void TimelineEntry::setId(const QUuid& id) { d->id = id; }
void TimelineEntry::setTimestamp(const QDateTime& timestamp) { d->timestamp = timestamp; }
void TimelineEntry::setShortDescription(const QString& text) { d->shortDescription = text; }
void TimelineEntry::setDetailedDescription(const std::optional<QString>& text) { d->detailedDescription = text; }
void TimelineEntry::setQuenlithMemoryId(const std::optional<QString>& id) { d->quenlithMemoryId = id; }
void TimelineEntry::setRawContent(const std::optional<QString>& text) { d->rawContent = text; }
void TimelineEntry::setCompactedAt(const std::optional<QDateTime>& date) { d->compactedAt = date; }
void TimelineEntry::setEntryTypeRaw(const QString& raw)
{
    d->entryTypeRaw = raw;
    // The derived type follows every raw change. An unknown raw value reads as focusEvent but is
    // kept verbatim.
    d->entryType = entryTypeFromRaw(raw);
}
void TimelineEntry::setScreenshotPath(const std::optional<QString>& path) { d->screenshotPath = path; }
void TimelineEntry::setWebURL(const std::optional<QString>& url) { d->webURL = url; }
void TimelineEntry::setDocumentURL(const std::optional<QString>& url) { d->documentURL = url; }
void TimelineEntry::setLocalFilePath(const std::optional<QString>& path) { d->localFilePath = path; }
void TimelineEntry::setAppContext(const std::optional<QString>& app) { d->appContext = app; }
void TimelineEntry::setImportance(double importance) { d->importance = importance; }
void TimelineEntry::setTagsData(const std::optional<QByteArray>& data)
{
    d->tagsData = data;
    // Decoded once here, rather than on each tags() call.
    d->tags = decodeTags(data);
}
void TimelineEntry::setSessionId(const std::optional<QString>& id) { d->sessionId = id; }
void TimelineEntry::setIsActive(bool active) { d->isActive = active; }
void TimelineEntry::setAudioConfidence(const std::optional<double>& confidence) { d->audioConfidence = confidence; }

TimelineEntryType TimelineEntry::entryType() const
{
    return d->entryType;
}

QStringList TimelineEntry::tags() const
{
    return d->tags;
}

// Carries the decoded type and tags, not the raw type or the tag bytes.
TimelineEntrySnapshot TimelineEntry::snapshot() const
{
    TimelineEntrySnapshot result;
    result.id = d->id;
    result.timestamp = d->timestamp;
    result.shortDescription = d->shortDescription;
    result.detailedDescription = d->detailedDescription;
    result.backendMemoryId = d->quenlithMemoryId;
    result.rawContent = d->rawContent;
    result.compactedAt = d->compactedAt;
    result.entryType = d->entryType;
    result.screenshotPath = d->screenshotPath;
    result.webURL = d->webURL;
    result.documentURL = d->documentURL;
    result.localFilePath = d->localFilePath;
    result.appContext = d->appContext;
    result.importance = d->importance;
    result.tags = d->tags;
    result.sessionId = d->sessionId;
    result.isActive = d->isActive;
    result.audioConfidence = d->audioConfidence;
    return result;
}

TimelineEntryType TimelineEntry::entryTypeFromRaw(QStringView raw)
{
    return timelineEntryTypeFromRaw(raw).value_or(TimelineEntryType::focusEvent);
}

QStringList TimelineEntry::decodeTags(const std::optional<QByteArray>& data)
{
    // Absent and empty data both mean no tags, without parsing.
    if (!data || data->isEmpty()) {
        return {};
    }
    try {
        const Json value = json::parse(*data);
        // A valid JSON value that is not an array, such as an object, also gives no tags.
        if (!value.is_array()) {
            return {};
        }
        return json::as<QStringList>(value, "tagsData");
    } catch (const JsonError&) {
        return {};
    }
}

std::optional<QByteArray> TimelineEntry::encodeTags(const QStringList& tags)
{
    // Always returns a value, even for an empty list.
    return json::dump(json::toJson(tags));
}

Json TimelineEntry::geminiContent() const
{
    const TimelineEntryType type = d->entryType;
    const QStringList& entryTags = d->tags;
    // The detailed description wins whenever it is present, even if it is empty; otherwise the
    // short one is used.
    const QString& content = d->detailedDescription ? *d->detailedDescription : d->shortDescription;

    QStringList lines;
    if (type == TimelineEntryType::sentNotification) {
        // A sent notification quotes only the short description, whatever the detailed one holds.
        lines << QStringLiteral("SENT NOTIFICATION: \"") + d->shortDescription + u'"';
    } else if (type == TimelineEntryType::transcription) {
        QString prefix = QStringLiteral("Audio: ");
        // user_speech is checked first, so an entry tagged with both reads as the user's speech.
        if (entryTags.contains(u"user_speech")) {
            prefix = QStringLiteral("You said: ");
        } else if (entryTags.contains(u"system_audio")) {
            prefix = QStringLiteral("Others said: ");
        }
        lines << prefix + content;
        // Only confidences strictly between 0 and 0.5 are flagged. For example, 0.3 adds the flag,
        // while 0, 0.5 or an absent value add nothing.
        if (d->audioConfidence && *d->audioConfidence > 0 && *d->audioConfidence < 0.5) {
            lines << QStringLiteral("[low quality audio]");
        }
    } else {
        lines << timelineEntryTypeLabel(type) + u": " + content;
    }
    // Fixed output order of the optional fields; empty or absent ones are skipped.
    const std::pair<const char16_t*, const std::optional<QString>*> labelled[] = {
        {u"App: ", &d->appContext},
        {u"Screenshot: ", &d->screenshotPath},
        {u"Document URL: ", &d->documentURL},
        {u"File: ", &d->localFilePath},
        {u"URL: ", &d->webURL},
    };
    for (const auto& [label, value] : labelled) {
        if (isPresentAndNotEmpty(*value)) {
            lines << QString::fromUtf16(label) + **value;
        }
    }
    if (d->isActive) {
        // A meeting_live tag wins for any type; otherwise only an active transcription is marked.
        if (entryTags.contains(u"meeting_live")) {
            lines << QStringLiteral("(live meeting)");
        } else if (type == TimelineEntryType::transcription) {
            lines << QStringLiteral("(streaming)");
        }
    }
    // Date and id always open the metadata block. The memory id and the tags follow only when
    // present.
    QStringList metadata {formatMetadataDate(d->timestamp), QStringLiteral("tid:") + uuidString(d->id)};
    if (isPresentAndNotEmpty(d->quenlithMemoryId)) {
        metadata << QStringLiteral("mid:") + *d->quenlithMemoryId;
    }
    if (!entryTags.isEmpty()) {
        metadata << QStringLiteral("tags:") + entryTags.join(u',');
    }
    lines << u'[' + metadata.join(u' ') + u']';

    // Take a transcription tagged user_speech with short text hi, no detailed text, confidence 0.3
    // and app Zoom. Its text reads "You said: hi | [low quality audio] | App: Zoom | [<date>
    // tid:<id> tags:user_speech]". toStdString encodes that text as UTF-8.
    return Json {
        {"role", "user"},
        {"parts", Json::array({Json {{"text", lines.join(QStringLiteral(" | ")).toStdString()}}})},
    };
}

} // namespace quenlith
