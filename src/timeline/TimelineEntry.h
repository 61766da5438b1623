#pragma once

#include "core/Json.h"
#include "timeline/TimelineEntrySnapshot.h"
#include "timeline/TimelineEntryType.h"

#include <QByteArray>
#include <QDateTime>
#include <QSharedDataPointer>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace quenlith {

// One timeline entry with its 18 stored properties. A value with implicitly shared data:
// copies are cheap and share every text, and changing a copy (copy-on-write) never changes
// the store or anyone else's copy. The entries the store hands out are such detached copies.
class TimelineEntry {
public:
    TimelineEntry();
    // A new entry from its values, as the store creates one: the type kept as its raw value,
    // the tags encoded as a JSON array of strings.
    TimelineEntry(const QUuid& id, const QDateTime& timestamp, const TimelineEntryValues& values);
    explicit TimelineEntry(const TimelineEntrySnapshot& snapshot);
    ~TimelineEntry();
    TimelineEntry(const TimelineEntry&);
    TimelineEntry& operator=(const TimelineEntry&);
    TimelineEntry(TimelineEntry&&) noexcept;
    TimelineEntry& operator=(TimelineEntry&&) noexcept;

    QUuid id() const;
    QDateTime timestamp() const;
    const QString& shortDescription() const;
    const std::optional<QString>& detailedDescription() const;
    const std::optional<QString>& quenlithMemoryId() const;
    const std::optional<QString>& rawContent() const;
    std::optional<QDateTime> compactedAt() const;
    const QString& entryTypeRaw() const;
    const std::optional<QString>& screenshotPath() const;
    const std::optional<QString>& webURL() const;
    const std::optional<QString>& documentURL() const;
    const std::optional<QString>& localFilePath() const;
    const std::optional<QString>& appContext() const;
    double importance() const;
    const std::optional<QByteArray>& tagsData() const;
    const std::optional<QString>& sessionId() const;
    bool isActive() const;
    std::optional<double> audioConfidence() const;

    void setId(const QUuid& id);
    void setTimestamp(const QDateTime& timestamp);
    void setShortDescription(const QString& text);
    void setDetailedDescription(const std::optional<QString>& text);
    void setQuenlithMemoryId(const std::optional<QString>& id);
    void setRawContent(const std::optional<QString>& text);
    void setCompactedAt(const std::optional<QDateTime>& date);
    void setEntryTypeRaw(const QString& raw);
    void setScreenshotPath(const std::optional<QString>& path);
    void setWebURL(const std::optional<QString>& url);
    void setDocumentURL(const std::optional<QString>& url);
    void setLocalFilePath(const std::optional<QString>& path);
    void setAppContext(const std::optional<QString>& app);
    void setImportance(double importance);
    void setTagsData(const std::optional<QByteArray>& data);
    void setSessionId(const std::optional<QString>& id);
    void setIsActive(bool active);
    void setAudioConfidence(const std::optional<double>& confidence);

    // The case named by entryTypeRaw, exactly; focusEvent when none is.
    TimelineEntryType entryType() const;
    // tagsData decoded as an array of strings; nothing readable gives no tags.
    QStringList tags() const;
    TimelineEntrySnapshot snapshot() const;

    // The entry as one conversation content for the cloud model:
    // {"role": "user", "parts": [{"text": ...}]}.
    Json geminiContent() const;
    // The same content under its provider-neutral name.
    Json llmContent() const { return geminiContent(); }

    static TimelineEntryType entryTypeFromRaw(QStringView raw);
    static QStringList decodeTags(const std::optional<QByteArray>& data);
    static std::optional<QByteArray> encodeTags(const QStringList& tags);

private:
    struct Data;
    QSharedDataPointer<Data> d;
};

} // namespace quenlith

// Moving an entry in memory moves only its shared-data pointer.
Q_DECLARE_TYPEINFO(quenlith::TimelineEntry, Q_RELOCATABLE_TYPE);
