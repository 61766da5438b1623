#pragma once

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

namespace quenlith {

// A partial change of one stored entry: an absent field leaves the stored value as it is,
// so an update can set a value but never clear one.
struct TimelineEntryUpdateRequest {
    QUuid id {};
    std::optional<QString> rawContent = std::nullopt;
    // The entry's timestamp becomes the time of the update.
    bool refreshTimestamp = false;
    std::optional<bool> isActive = std::nullopt;
    std::optional<double> audioConfidence = std::nullopt;
    std::optional<QDateTime> compactedAt = std::nullopt;
    // Stored as the entry's quenlithMemoryId.
    std::optional<QString> backendMemoryId = std::nullopt;
};

} // namespace quenlith
