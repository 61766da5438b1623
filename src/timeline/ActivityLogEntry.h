#pragma once

#include "timeline/ExtendedActivityData.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace quenlith {

// One entry of the activity feed; made only when it is logged and never changed after.
struct ActivityLogEntry {
    // The raw value of each case is its icon, one emoji.
    enum class EntryType {
        dataCapture,
        screenshot,
        webData,
        audio,
        triggerCheck,
        agentActivity,
        aiThought,
        error,
        memoryWrite,
        memoryRecall,
        contextBuild,
        toolResult,
        chatEvent,
    };

    QUuid id;
    QDateTime timestamp;
    EntryType type = EntryType::dataCapture;
    QString message;
    std::optional<QString> details;
    std::optional<QUuid> associatedTimelineObjectId;
    std::optional<ExtendedActivityData> extendedData;

    // Every type, in declaration order.
    static QList<EntryType> allEntryTypes();
    // The type's emoji, which is its raw value.
    static QString icon(EntryType type);
    // The case name ("dataCapture", ...), as the day files write it.
    static QString rawName(EntryType type);
    // The type whose icon is exactly `raw`.
    static std::optional<EntryType> entryTypeFromRaw(QStringView raw);
};

inline QString toRaw(ActivityLogEntry::EntryType type)
{
    return ActivityLogEntry::icon(type);
}

inline size_t qHash(ActivityLogEntry::EntryType type, size_t seed = 0)
{
    return ::qHash(int(type), seed);
}

} // namespace quenlith
