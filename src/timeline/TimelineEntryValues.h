#pragma once

#include "timeline/TimelineEntryType.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace quenlith {

// What a writer chooses for a timeline entry: every field of an entry except its id and
// timestamp, which the store assigns. Texts are implicitly shared, so passing these around
// never copies the captured text.
struct TimelineEntryValues {
    QString shortDescription {};
    std::optional<QString> detailedDescription = std::nullopt;
    // Stored as the entry's quenlithMemoryId.
    std::optional<QString> backendMemoryId = std::nullopt;
    std::optional<QString> rawContent = std::nullopt;
    std::optional<QDateTime> compactedAt = std::nullopt;
    TimelineEntryType entryType = TimelineEntryType::focusEvent;
    std::optional<QString> screenshotPath = std::nullopt;
    std::optional<QString> webURL = std::nullopt;
    std::optional<QString> documentURL = std::nullopt;
    std::optional<QString> localFilePath = std::nullopt;
    std::optional<QString> appContext = std::nullopt;
    double importance = 0;
    QStringList tags {};
    std::optional<QString> sessionId = std::nullopt;
    bool isActive = false;
    std::optional<double> audioConfidence = std::nullopt;

    bool operator==(const TimelineEntryValues&) const = default;
};

} // namespace quenlith
