#pragma once

#include "capture/QueuedScreenshotCapture.h"
#include "core/Clock.h"

#include <QCoroTask>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace quenlith {

class ActivityLogService;

// Stands between the capture coordinator and the capture processor: one capture in
// processing at a time; waiting captures coalesced by what they show (a newer capture of a key
// replaces the waiting one); at most four keys wait, a fifth pushes out the one that waited
// longest; a capture that waited more than 15 s is processed as stale (no model summary).
//
// Runs on the main thread: its bookkeeping is a few map operations, and the processing it
// starts does its heavy work on the OCR service's executor. One decision at a time follows
// from that, as does the release of the pictures on the main thread.
class ScreenshotProcessingQueue : public QObject {
    Q_OBJECT
public:
    // The work done for each capture; awaited, its outcome does not matter here.
    using Processor = std::function<QCoro::Task<>(QueuedScreenshotCapture capture, bool isStale)>;

    static constexpr qsizetype maxPendingKeys = 4;
    static constexpr double staleThreshold = 15.0;

    ScreenshotProcessingQueue(Processor processor, ActivityLogService& activityLog,
                              std::shared_ptr<Clock> clock = Clock::system(), QObject* parent = nullptr);
    ~ScreenshotProcessingQueue() override;

    void enqueue(QImage image, QImage recognitionImage, QString reason, std::optional<ScreenshotCaptureContext> context);
    ScreenshotProcessingStats currentStats() const;

    // The waiting keys, the one that has waited longest first.
    const QList<ScreenshotProcessingQueueKey>& pendingOrder() const { return m_pendingOrder; }
    const std::optional<QueuedScreenshotCapture>& activeCapture() const { return m_activeCapture; }

Q_SIGNALS:
    // After every finished capture, with the counters as they now stand.
    void captureFinished();

private:
    void start(QueuedScreenshotCapture capture);
    QCoro::Task<> runActiveCapture(QueuedScreenshotCapture capture, bool isStale);
    void finishActiveCapture();
    QString statusLine(const ScreenshotProcessingQueueKey& key) const;
    void log(const QString& message, const std::optional<QString>& details = std::nullopt);
    void notePendingCount();

    Processor m_processor;
    ActivityLogService& m_activityLog;
    std::shared_ptr<Clock> m_clock;
    std::optional<QueuedScreenshotCapture> m_activeCapture;
    QHash<ScreenshotProcessingQueueKey, QueuedScreenshotCapture> m_pendingByKey;
    QList<ScreenshotProcessingQueueKey> m_pendingOrder;
    qint64 m_processedCount = 0;
    qint64 m_replacementCount = 0;
    qint64 m_evictionCount = 0;
    qint64 m_staleFallbackCount = 0;
    qint64 m_maxObservedPendingCount = 0;
};

} // namespace quenlith
