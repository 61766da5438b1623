#pragma once

#include "capture/sensing/ScreenshotCaptureContext.h"

#include <QHashFunctions>
#include <QString>

#include <optional>

namespace quenlith {

// What a capture shows: application, window and resource, normalised (trimmed, lower-cased).
// Captures of equal keys replace each other while they wait.
struct ScreenshotProcessingQueueKey {
    QString bundleId;
    QString windowTitle;
    // "file:", "document:", "web:" or "window:" followed by the normalised value.
    QString resourceIdentifier;

    ScreenshotProcessingQueueKey() = default;
    explicit ScreenshotProcessingQueueKey(const std::optional<ScreenshotCaptureContext>& context);

    // "bundleId | windowTitle (or untitled) | resourceIdentifier".
    QString description() const;

    bool operator==(const ScreenshotProcessingQueueKey&) const = default;
};

inline size_t qHash(const ScreenshotProcessingQueueKey& key, size_t seed = 0)
{
    return qHashMulti(seed, key.bundleId, key.windowTitle, key.resourceIdentifier);
}

} // namespace quenlith
