#pragma once

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace quenlith {

// What a timeline entry records. The raw value of each case is its name.
enum class TimelineEntryType : std::uint8_t {
    webContent,
    focusEvent,
    screenshot,
    transcription,
    voiceQuery,
    agentFeedback,
    fetchedURL,
    sentNotification,
};

// Every case, in declaration order.
QList<TimelineEntryType> allTimelineEntryTypes();
QString toRaw(TimelineEntryType type);
// Exact, case-sensitive match of the whole text.
std::optional<TimelineEntryType> timelineEntryTypeFromRaw(QStringView raw);
// The short word for a type in the store's messages and in an entry's model content
// ("Web", "Focus", "Screenshot", "Audio", "Voice", "Feedback", "Fetch", "Suggestion").
QString timelineEntryTypeLabel(TimelineEntryType type);

inline size_t qHash(TimelineEntryType type, size_t seed = 0)
{
    return ::qHash(int(type), seed);
}

// A set of entry types as one bit per case, for filters over the whole cache.
class TimelineEntryTypeSet {
public:
    TimelineEntryTypeSet() = default;
    explicit TimelineEntryTypeSet(const QList<TimelineEntryType>& types)
    {
        for (const TimelineEntryType type : types) {
            m_bits |= bit(type);
        }
    }
    bool contains(TimelineEntryType type) const { return (m_bits & bit(type)) != 0; }
    bool isEmpty() const { return m_bits == 0; }

private:
    static std::uint16_t bit(TimelineEntryType type) { return std::uint16_t(1u << unsigned(type)); }
    std::uint16_t m_bits = 0;
};

} // namespace quenlith
