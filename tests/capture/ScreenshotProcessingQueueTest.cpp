#include "capture/ScreenshotProcessingQueue.h"

#include "CaptureTestSupport.h"

#include "support/LogCapture.h"

#include <QCoroTimer>

using namespace quenlith;

namespace {

// A clock that stands still until the test moves it.
class StepClock final : public Clock {
public:
    QDateTime now() const override { return m_now; }
    void advance(qint64 msecs) { m_now = m_now.addMSecs(msecs); }

private:
    QDateTime m_now = QDateTime(QDate(2025, 3, 1), QTime(9, 0), Qt::UTC);
};

ScreenshotCaptureContext context(const QString& title, std::optional<QString> webURL = std::nullopt)
{
    ScreenshotCaptureContext result;
    result.appName = QStringLiteral("Editor");
    result.bundleId = QStringLiteral("org.example.Editor");
    result.windowTitle = title;
    result.webURL = std::move(webURL);
    return result;
}

// Holds every capture in processing until the test releases it.
class HeldProcessor {
public:
    ScreenshotProcessingQueue::Processor processor()
    {
        return [this](QueuedScreenshotCapture capture, bool isStale) -> QCoro::Task<> {
            started.append({capture.key.windowTitle, isStale});
            const int ticket = int(started.size());
            while (released < ticket) {
                QTimer timer;
                timer.start(1);
                co_await timer;
            }
        };
    }
    void releaseAll() { released = 1 << 20; }
    void releaseOne() { ++released; }

    QList<std::pair<QString, bool>> started;
    int released = 0;
};

class ScreenshotProcessingQueueTest : public test::CaptureFixture {
protected:
    std::shared_ptr<StepClock> m_clock = std::make_shared<StepClock>();
    HeldProcessor m_held;
    ScreenshotProcessingQueue m_queue {m_held.processor(), m_activityLog, m_clock};

    void enqueue(const QString& title, std::optional<QString> webURL = std::nullopt)
    {
        m_queue.enqueue(testImage(), QImage(), QStringLiteral("Dwell + Visual Change"), context(title, std::move(webURL)));
    }
};

} // namespace

TEST(ScreenshotProcessingQueueKey, NormalisesItsPartsAndPicksTheResourceInOrder)
{
    const ScreenshotProcessingQueueKey none(std::nullopt);
    EXPECT_EQ(none.bundleId, QStringLiteral("unknown"));
    EXPECT_EQ(none.windowTitle, QString());
    EXPECT_EQ(none.description(), QStringLiteral("unknown | untitled | window:"));

    ScreenshotCaptureContext both = context(QStringLiteral("  Report.PDF  "), QStringLiteral("https://Example.com/A"));
    both.localFilePath = QStringLiteral("/Home/Me/Report.PDF");
    both.bundleId = QStringLiteral(" Org.Example.Editor ");
    const ScreenshotProcessingQueueKey file(both);
    EXPECT_EQ(file.bundleId, QStringLiteral("org.example.editor"));
    EXPECT_EQ(file.windowTitle, QStringLiteral("report.pdf"));
    EXPECT_EQ(file.resourceIdentifier, QStringLiteral("file:/home/me/report.pdf"));

    both.localFilePath.reset();
    both.documentURL = QStringLiteral("file:///Doc.odt");
    EXPECT_EQ(ScreenshotProcessingQueueKey(both).resourceIdentifier, QStringLiteral("document:file:///doc.odt"));
    both.documentURL = QStringLiteral("   ");
    EXPECT_EQ(ScreenshotProcessingQueueKey(both).resourceIdentifier, QStringLiteral("web:https://example.com/a"));

    const ScreenshotProcessingQueueKey blank(context(QStringLiteral("   ")));
    EXPECT_EQ(blank.windowTitle, QString());
    EXPECT_EQ(blank.resourceIdentifier, QStringLiteral("window:"));
    // The application name takes no part.
    ScreenshotCaptureContext renamed = context(QStringLiteral("A"));
    renamed.appName = QStringLiteral("Other");
    EXPECT_EQ(ScreenshotProcessingQueueKey(renamed), ScreenshotProcessingQueueKey(context(QStringLiteral("A"))));
}

TEST_F(ScreenshotProcessingQueueTest, AnIdleQueueStartsAtOnceAndReportsIdleAfterTheLastCapture)
{
    test::LogCapture log;
    enqueue(QStringLiteral("One"));
    EXPECT_EQ(m_queue.currentStats().activeCount, 1);
    ASSERT_TRUE(test::waitUntil([&] { return m_held.started.size() == 1; }));
    m_held.releaseAll();
    ASSERT_TRUE(test::waitUntil([&] { return m_queue.currentStats().processedCount == 1; }));
    ASSERT_TRUE(test::waitUntil([&] { return activityMessages().contains(QStringLiteral("Screenshot processing queue is idle")); }));

    EXPECT_EQ(activityMessages(), (QStringList {QStringLiteral("Processing screenshot capture"),
                                                QStringLiteral("Started screenshot processing immediately"),
                                                QStringLiteral("Screenshot processing queue is idle")}));
    EXPECT_TRUE(log.contains(QStringLiteral(
        "📸 ScreenshotProcessingQueue: Started screenshot processing immediately | org.example.editor | one | window:one")));
    const ScreenshotProcessingStats stats = m_queue.currentStats();
    EXPECT_EQ(stats.activeCount, 0);
    EXPECT_EQ(stats.pendingCount, 0);
    EXPECT_EQ(stats.processedCount, 1);
}

TEST_F(ScreenshotProcessingQueueTest, ABurstOverMoreKeysThanTheQueueHoldsEvictsAndReplaces)
{
    test::LogCapture log;
    enqueue(QStringLiteral("Active"));
    for (int i = 1; i <= 5; ++i) {
        enqueue(QStringLiteral("Key %1").arg(i));
    }
    // A newer capture of a waiting key replaces it and moves it to the back.
    enqueue(QStringLiteral("Key 3"));

    ScreenshotProcessingStats stats = m_queue.currentStats();
    EXPECT_EQ(stats.evictionCount, 1);
    EXPECT_EQ(stats.replacementCount, 1);
    EXPECT_EQ(stats.pendingCount, 4);
    EXPECT_EQ(stats.maxObservedPendingCount, 4);
    QStringList order;
    for (const ScreenshotProcessingQueueKey& key : m_queue.pendingOrder()) {
        order.append(key.windowTitle);
    }
    EXPECT_EQ(order, (QStringList {QStringLiteral("key 2"), QStringLiteral("key 4"), QStringLiteral("key 5"), QStringLiteral("key 3")}));
    EXPECT_TRUE(log.contains(QStringLiteral("📸 ScreenshotProcessingQueue: Evicted oldest pending screenshot capture | "
                                            "org.example.editor | key 1 | window:key 1 | active=1 | pending=3")));
    EXPECT_TRUE(log.contains(QStringLiteral("📸 ScreenshotProcessingQueue: Replaced pending screenshot capture | "
                                            "org.example.editor | key 3 | window:key 3 | active=1 | pending=4")));

    m_held.releaseAll();
    ASSERT_TRUE(test::waitUntil([&] { return m_queue.currentStats().processedCount == 5; }));
    QStringList processed;
    for (const auto& [title, stale] : m_held.started) {
        processed.append(title);
    }
    EXPECT_EQ(processed, (QStringList {QStringLiteral("active"), QStringLiteral("key 2"), QStringLiteral("key 4"),
                                       QStringLiteral("key 5"), QStringLiteral("key 3")}));
    stats = m_queue.currentStats();
    EXPECT_EQ(stats.activeCount, 0);
    EXPECT_EQ(stats.pendingCount, 0);
    EXPECT_EQ(stats.evictionCount, 1);
    EXPECT_EQ(stats.replacementCount, 1);
}

TEST_F(ScreenshotProcessingQueueTest, ACaptureThatWaitedMoreThanFifteenSecondsStartsStale)
{
    test::LogCapture log;
    enqueue(QStringLiteral("Active"));
    enqueue(QStringLiteral("Fresh"));
    ASSERT_TRUE(test::waitUntil([&] { return m_held.started.size() == 1; }));
    m_clock->advance(15000);
    m_held.releaseOne();
    ASSERT_TRUE(test::waitUntil([&] { return m_held.started.size() == 2; }));
    enqueue(QStringLiteral("Stale"));
    m_clock->advance(15500);
    m_held.releaseOne();
    ASSERT_TRUE(test::waitUntil([&] { return m_held.started.size() == 3; }));
    m_held.releaseAll();

    EXPECT_EQ(m_held.started[1], std::make_pair(QStringLiteral("fresh"), false));
    EXPECT_EQ(m_held.started[2], std::make_pair(QStringLiteral("stale"), true));
    EXPECT_EQ(m_queue.currentStats().staleFallbackCount, 1);
    EXPECT_TRUE(log.contains(QStringLiteral("📸 ScreenshotProcessingQueue: Processing screenshot capture | "
                                            "org.example.editor | fresh | window:fresh | stale=false | pending=0")));
    EXPECT_TRUE(log.contains(QStringLiteral("📸 ScreenshotProcessingQueue: Processing screenshot capture | "
                                            "org.example.editor | stale | window:stale | stale=true | pending=0")));
}

TEST_F(ScreenshotProcessingQueueTest, AProcessorThatThrowsDoesNotStallTheQueue)
{
    int calls = 0;
    ScreenshotProcessingQueue queue(
        [&calls](QueuedScreenshotCapture, bool) -> QCoro::Task<> {
            ++calls;
            throw Error(QStringLiteral("boom"));
            co_return;
        },
        m_activityLog, m_clock);
    queue.enqueue(testImage(), QImage(), QStringLiteral("r"), context(QStringLiteral("A")));
    queue.enqueue(testImage(), QImage(), QStringLiteral("r"), context(QStringLiteral("B")));
    ASSERT_TRUE(test::waitUntil([&] { return queue.currentStats().processedCount == 2; }));
    EXPECT_EQ(calls, 2);
}
