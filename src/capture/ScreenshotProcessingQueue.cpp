/*
 * Runs at most one screenshot capture at a time and keeps the waiting ones in a map keyed by
 * ScreenshotProcessingQueueKey, with one capture per key and keys kept in arrival order. A newer
 * capture for a key already waiting replaces the older one. When the number of keys reaches
 * maxPendingKeys, the oldest key is evicted. start() marks a capture active and schedules
 * runActiveCapture() for the next event-loop turn. That calls finishActiveCapture(), which starts
 * the next pending capture, so m_activeCapture, m_pendingOrder and m_pendingByKey must change
 * together.
 */
#include "capture/ScreenshotProcessingQueue.h"

#include "capture/ScreenshotPipelineLog.h"
#include "core/DebugLog.h"
#include "core/Error.h"

#include <QPointer>
#include <QTimer>

namespace quenlith {

namespace {
const QString component = QStringLiteral("ScreenshotProcessingQueue");
}

ScreenshotProcessingQueue::ScreenshotProcessingQueue(Processor processor, ActivityLogService& activityLog,
                                                     std::shared_ptr<Clock> clock, QObject* parent)
    : QObject(parent), m_processor(std::move(processor)), m_activityLog(activityLog), m_clock(std::move(clock))
{
}

ScreenshotProcessingQueue::~ScreenshotProcessingQueue() = default;

void ScreenshotProcessingQueue::enqueue(QImage image, QImage recognitionImage, QString reason,
                                        std::optional<ScreenshotCaptureContext> context)
{
    const QDateTime now = m_clock->now();
    QueuedScreenshotCapture capture;
    capture.id = QUuid::createUuid();
    // The key is built before the context is moved into the capture.
    capture.key = ScreenshotProcessingQueueKey(context);
    capture.imageBox = std::make_shared<const ScreenshotImageBox>(ScreenshotImageBox {std::move(image), std::move(recognitionImage)});
    capture.reason = std::move(reason);
    capture.captureContext = std::move(context);
    capture.capturedAt = now;
    capture.enqueuedAt = now;
    // The key is copied here because the capture is moved away in every branch below.
    const ScreenshotProcessingQueueKey key = capture.key;

    // A capture starts at once only when nothing is running and nothing is waiting, so it never
    // jumps ahead of waiting keys.
    if (!m_activeCapture && m_pendingOrder.isEmpty()) {
        start(std::move(capture));
        log(QStringLiteral("Started screenshot processing immediately"), key.description());
        return;
    }
    // The newer capture replaces the older one, and its key moves to the back. A key that keeps
    // being replaced therefore waits behind keys queued after it.
    if (m_pendingByKey.contains(key)) {
        ++m_replacementCount;
        m_pendingByKey.insert(key, std::move(capture));
        m_pendingOrder.removeOne(key);
        m_pendingOrder.append(key);
        notePendingCount();
        log(QStringLiteral("Replaced pending screenshot capture"), statusLine(key));
        return;
    }
    // Eviction happens before the insert, so the number of pending keys never exceeds
    // maxPendingKeys.
    if (m_pendingOrder.size() >= maxPendingKeys) {
        const ScreenshotProcessingQueueKey evicted = m_pendingOrder.takeFirst();
        m_pendingByKey.remove(evicted);
        ++m_evictionCount;
        log(QStringLiteral("Evicted oldest pending screenshot capture"), statusLine(evicted));
    }
    m_pendingByKey.insert(key, std::move(capture));
    m_pendingOrder.append(key);
    notePendingCount();
    log(QStringLiteral("Queued screenshot capture"), statusLine(key));
}

ScreenshotProcessingStats ScreenshotProcessingQueue::currentStats() const
{
    ScreenshotProcessingStats stats;
    stats.activeCount = m_activeCapture ? 1 : 0;
    stats.pendingCount = m_pendingOrder.size();
    stats.processedCount = m_processedCount;
    stats.replacementCount = m_replacementCount;
    stats.evictionCount = m_evictionCount;
    stats.staleFallbackCount = m_staleFallbackCount;
    stats.maxObservedPendingCount = m_maxObservedPendingCount;
    return stats;
}

void ScreenshotProcessingQueue::start(QueuedScreenshotCapture capture)
{
    // The wait is in seconds, for example 12.5 after 12 500 ms. An immediate start waits about
    // zero and is never stale.
    const double waited = double(capture.enqueuedAt.msecsTo(m_clock->now())) / 1000.0;
    const bool isStale = waited > staleThreshold;
    if (isStale) {
        ++m_staleFallbackCount;
    }
    const QString details = capture.key.description() + QStringLiteral(" | stale=") + (isStale ? u"true" : u"false")
        + QStringLiteral(" | pending=") + QString::number(m_pendingOrder.size());
    // The copy stays as the active capture, and the original moves into the scheduled call.
    m_activeCapture = capture;
    // A task of its own, begun on the next turn of the event loop and not awaited: the caller's
    // decision is logged first, and further captures arrive and wait while it runs.
    QTimer::singleShot(0, this, [this, capture = std::move(capture), isStale]() mutable {
        runActiveCapture(std::move(capture), isStale);
    });
    log(QStringLiteral("Processing screenshot capture"), details);
}

QCoro::Task<> ScreenshotProcessingQueue::runActiveCapture(QueuedScreenshotCapture capture, bool isStale)
{
    // The queue may be destroyed while the processor is awaited. A copy of the processor keeps the
    // call valid, and self is checked before touching members.
    QPointer<ScreenshotProcessingQueue> self(this);
    const Processor processor = m_processor;
    try {
        co_await processor(std::move(capture), isStale);
    } catch (...) {
        // The processor reports its own outcomes; one that escapes must not stall the queue.
        alwaysLog(logPrefix(u"📸", component) + QStringLiteral("Screenshot processing failed: ")
                  + describeError(std::current_exception()));
    }
    if (self) {
        self->finishActiveCapture();
    }
}

void ScreenshotProcessingQueue::finishActiveCapture()
{
    // Every run counts as processed, including drops and failures.
    ++m_processedCount;
    m_activeCapture.reset();
    if (!m_pendingOrder.isEmpty()) {
        const ScreenshotProcessingQueueKey next = m_pendingOrder.takeFirst();
        // Taking from both the list and the map keeps them in step.
        QueuedScreenshotCapture capture = m_pendingByKey.take(next);
        start(std::move(capture));
    } else {
        log(QStringLiteral("Screenshot processing queue is idle"));
    }
    // The signal is emitted after the next capture, if any, has been scheduled.
    Q_EMIT captureFinished();
}

QString ScreenshotProcessingQueue::statusLine(const ScreenshotProcessingQueueKey& key) const
{
    return key.description() + QStringLiteral(" | active=") + (m_activeCapture ? u"1" : u"0") + QStringLiteral(" | pending=")
        + QString::number(m_pendingOrder.size());
}

void ScreenshotProcessingQueue::notePendingCount()
{
    // The peak is updated only after replacements and inserts.
    m_maxObservedPendingCount = std::max<qint64>(m_maxObservedPendingCount, m_pendingOrder.size());
}

void ScreenshotProcessingQueue::log(const QString& message, const std::optional<QString>& details)
{
    logScreenshotStep(m_activityLog, component, message, details);
}

} // namespace quenlith
