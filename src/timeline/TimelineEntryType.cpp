/*
 * Converts timeline entry types to and from their raw names and to short display labels.
 * allTimelineEntryTypes lists the cases in declaration order. toRaw indexes a static array by the
 * enum's numeric value, and timelineEntryTypeFromRaw scans every case against toRaw.
 */
#include "timeline/TimelineEntryType.h"

namespace quenlith {

QList<TimelineEntryType> allTimelineEntryTypes()
{
    return {
        TimelineEntryType::webContent,
        TimelineEntryType::focusEvent,
        TimelineEntryType::screenshot,
        TimelineEntryType::transcription,
        TimelineEntryType::voiceQuery,
        TimelineEntryType::agentFeedback,
        TimelineEntryType::fetchedURL,
        TimelineEntryType::sentNotification,
    };
}

QString toRaw(TimelineEntryType type)
{
    // One shared text per case: every cached entry's raw type points at these.
    static const QString names[] = {
        QStringLiteral("webContent"),
        QStringLiteral("focusEvent"),
        QStringLiteral("screenshot"),
        QStringLiteral("transcription"),
        QStringLiteral("voiceQuery"),
        QStringLiteral("agentFeedback"),
        QStringLiteral("fetchedURL"),
        QStringLiteral("sentNotification"),
    };
    // The index is the enum's numeric value, so the array must follow the enum's declaration
    // order; for example, transcription is 3 and gives "transcription".
    return names[int(type)];
}

std::optional<TimelineEntryType> timelineEntryTypeFromRaw(QStringView raw)
{
    // A linear scan over the eight cases. Only raw names match, so a label such as "Web" gives
    // nullopt.
    for (const TimelineEntryType type : allTimelineEntryTypes()) {
        if (raw == toRaw(type)) {
            return type;
        }
    }
    return std::nullopt;
}

QString timelineEntryTypeLabel(TimelineEntryType type)
{
    switch (type) {
    case TimelineEntryType::webContent: return QStringLiteral("Web");
    case TimelineEntryType::focusEvent: return QStringLiteral("Focus");
    case TimelineEntryType::screenshot: return QStringLiteral("Screenshot");
    case TimelineEntryType::transcription: return QStringLiteral("Audio");
    case TimelineEntryType::voiceQuery: return QStringLiteral("Voice");
    case TimelineEntryType::agentFeedback: return QStringLiteral("Feedback");
    case TimelineEntryType::fetchedURL: return QStringLiteral("Fetch");
    case TimelineEntryType::sentNotification: return QStringLiteral("Suggestion");
    }
    // Reached only for a value outside the declared cases; it gives an empty string.
    return {};
}

} // namespace quenlith
