#pragma once

#include "capture/ScreenshotImageBox.h"
#include "capture/ScreenshotProcessingQueueKey.h"
#include "capture/sensing/ScreenshotCaptureContext.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

namespace quenlith {

// One capture waiting in the processing queue or in processing.
struct QueuedScreenshotCapture {
    QUuid id;
    ScreenshotProcessingQueueKey key;
    ScreenshotImageBoxPtr imageBox;
    // "App/Window Switch: <app>" or "Dwell + Visual Change".
    QString reason;
    std::optional<ScreenshotCaptureContext> captureContext;
    QDateTime capturedAt;
    // The staleness test measures from here.
    QDateTime enqueuedAt;
};

// The queue's counters at one moment; the counters never decrease.
struct ScreenshotProcessingStats {
    qint64 activeCount = 0;
    qint64 pendingCount = 0;
    qint64 processedCount = 0;
    qint64 replacementCount = 0;
    qint64 evictionCount = 0;
    qint64 staleFallbackCount = 0;
    qint64 maxObservedPendingCount = 0;

    bool operator==(const ScreenshotProcessingStats&) const = default;
};

} // namespace quenlith
