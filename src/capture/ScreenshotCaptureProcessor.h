#pragma once

#include "capture/IntegrationsBackend.h"
#include "capture/QueuedScreenshotCapture.h"
#include "capture/screenshots/ScreenshotProcessingResult.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace quenlith {

class ActivityLogService;
class ConfigStore;
class PrivacyPreferences;
class ScreenshotOCRService;
class ScreenshotStorageManager;
class TagsLegendManager;
class TimelineStore;

// Turns one capture from the processing queue into a screenshot entry of the timeline, or
// drops it: saves and recognises it, runs the privacy gates that need only the text, has it
// summarised, runs the five gates (too little text, excluded domain, private phrase, excluded
// privacy category, too little or too uncertain text), then records the entry and asks the
// backend to run its integrations. A capture dropped by a privacy gate leaves no file behind.
// Each call ends with exactly one log line. Main thread; the recognition itself runs on the
// OCR service's executor.
class ScreenshotCaptureProcessor {
public:
    struct Services {
        ConfigStore& config;
        PrivacyPreferences& privacyPreferences;
        ScreenshotOCRService& ocrService;
        ScreenshotStorageManager& storage;
        TagsLegendManager& tagsLegend;
        TimelineStore& timeline;
        ActivityLogService& activityLog;
        std::shared_ptr<IntegrationsBackend> backend;
    };

    static inline const QString staleSkipReason = QStringLiteral("queued screenshot became stale before processing started");
    static constexpr float minimumConfidence = 0.65f;
    static constexpr qint64 minimumWordCount = 20;

    explicit ScreenshotCaptureProcessor(Services services);

    // Never throws; every outcome is logged.
    QCoro::Task<> process(QueuedScreenshotCapture capture, bool isStale);

    // The key, the summary mode and the four durations, joined with " | ".
    static QString processingSummary(const ScreenshotProcessingResult& result, const ScreenshotProcessingQueueKey& key);
    // 0.3 for direct activity or 0.2 for viewed content, raised by text, confidence and words.
    static double importance(bool viewedContent, bool hasText, float confidence, qint64 wordCount);

private:
    struct Drop {
        QString message;
        QString details;
    };
    // The privacy gates that read only text: excluded domains, then private phrases.
    std::optional<Drop> textPrivacyDrop(const QString& lowerText, const ScreenshotProcessingQueueKey& key) const;
    void dropWithFile(const Drop& drop, const ScreenshotReference& reference);
    void log(const QString& message, const std::optional<QString>& details = std::nullopt);

    Services m_services;
};

} // namespace quenlith
