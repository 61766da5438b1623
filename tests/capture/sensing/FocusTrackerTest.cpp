#include "app/base/ConfigStore.h"
#include "capture/sensing/FocusTracker.h"
#include "core/UserDefaults.h"
#include "support/FakePlatform.h"
#include "support/LogCapture.h"
#include "support/ManualSleeper.h"
#include "support/TestEnvironment.h"

#include <QCoroSignal>

#include <gtest/gtest.h>

#include <deque>

using namespace quenlith;
using namespace quenlith::test;

namespace {

class SnapshotGate : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void opened();
};

// Answers the snapshot the test sets; while `hold` is on, each answer waits for release().
class FakeSnapshotService final : public AccessibilitySnapshotServing {
public:
    QCoro::Task<AccessibilitySnapshot> snapshot(qint32 processIdentifier, QString bundleId, SafariURLExtractor) override
    {
        ++calls;
        lastProcess = processIdentifier;
        lastBundleId = bundleId;
        const AccessibilitySnapshot answer = next;
        if (hold) {
            auto gate = std::make_shared<SnapshotGate>();
            m_gates.push_back(gate);
            co_await qCoro(gate.get(), &SnapshotGate::opened);
        }
        co_return answer;
    }
    bool release()
    {
        if (m_gates.empty()) {
            return false;
        }
        auto gate = m_gates.front();
        m_gates.pop_front();
        Q_EMIT gate->opened();
        return true;
    }

    AccessibilitySnapshot next;
    bool hold = false;
    int calls = 0;
    qint32 lastProcess = 0;
    QString lastBundleId;

private:
    std::deque<std::shared_ptr<SnapshotGate>> m_gates;
};

class FocusTrackerTest : public ::testing::Test {
protected:
    FocusTrackerTest()
        : m_config(UserDefaults::suite(QStringLiteral("com.example.focus")))
        , m_clock(std::make_shared<FakeClock>(QDateTime(QDate(2026, 1, 2), QTime(9, 0), Qt::UTC)))
        , m_sleeper(std::make_shared<ManualSleeper>())
        , m_snapshots(std::make_shared<FakeSnapshotService>())
    {
    }

    std::unique_ptr<FocusTracker> makeTracker(bool trusted = true)
    {
        FocusTracker::Environment environment {m_config, [trusted] { return trusted; }, {}, m_clock, m_sleeper};
        auto tracker = std::make_unique<FocusTracker>(
            nullptr, m_snapshots, [this] { return m_front; }, SafariURLExtractor {}, std::move(environment));
        tracker->setOnFocusChange([this](const FocusEvent& event) { m_emitted.push_back(event); });
        return tracker;
    }

    void show(const QString& bundleId, const std::optional<QString>& title, const std::optional<QString>& url = {},
              const std::optional<QString>& selection = {}, qint32 pid = 100, const QString& name = QStringLiteral("App"))
    {
        m_front = RunningApplicationSnapshot {pid, bundleId, name};
        m_snapshots->next = AccessibilitySnapshot {title, url, {}, {}, selection};
    }

    // Resumed waits continue on the next turns of the event loop.
    static void turn()
    {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
        }
    }
    // Every pending debounce runs out.
    void settle()
    {
        turn();
        while (m_sleeper->releaseNext()) {
            turn();
        }
    }
    bool releaseSnapshot()
    {
        const bool released = m_snapshots->release();
        turn();
        return released;
    }
    // One poll tick, then the debounce (if one started) runs out.
    void sample(FocusTracker& tracker)
    {
        tracker.requestFocusCapture();
        settle();
    }

    void advance(int seconds) { m_clock->set(m_clock->now().addSecs(seconds)); }

    TemporaryHome m_home;
    ConfigStore m_config;
    std::shared_ptr<FakeClock> m_clock;
    std::shared_ptr<ManualSleeper> m_sleeper;
    std::shared_ptr<FakeSnapshotService> m_snapshots;
    std::optional<RunningApplicationSnapshot> m_front;
    std::vector<FocusEvent> m_emitted;
};

} // namespace

TEST_F(FocusTrackerTest, StartsOnlyWithAccessibilityTrustAndOnlyOnce)
{
    LogCapture log;
    show(QStringLiteral("org.gnome.TextEditor"), QStringLiteral("notes"));
    auto untrusted = makeTracker(false);
    untrusted->startTracking();
    EXPECT_FALSE(untrusted->isTracking());
    EXPECT_EQ(m_snapshots->calls, 0);
    EXPECT_EQ(log.lines(), QStringList {QStringLiteral("⚠️ FocusTracker: Accessibility permission not granted")});
    untrusted->requestFocusCapture();
    EXPECT_EQ(m_snapshots->calls, 0);

    log.clear();
    auto tracker = makeTracker();
    tracker->startTracking();
    tracker->startTracking();
    EXPECT_TRUE(tracker->isTracking());
    EXPECT_EQ(m_snapshots->calls, 1); // the immediate first sample
    EXPECT_EQ(m_snapshots->lastProcess, 100);
    EXPECT_EQ(m_snapshots->lastBundleId, QStringLiteral("org.gnome.TextEditor"));
    tracker->stopTracking();
    tracker->stopTracking();
    EXPECT_EQ(log.lines(), (QStringList {QStringLiteral("✅ FocusTracker: Started tracking"),
                                         QStringLiteral("⏹️ FocusTracker: Stopped tracking")}));
    // The debounce that the first sample started was cancelled by the stop.
    settle();
    EXPECT_TRUE(m_emitted.empty());
}

TEST_F(FocusTrackerTest, RequestsDuringARunningCaptureCollapseIntoOneFollowUp)
{
    show(QStringLiteral("editor"), QStringLiteral("a"));
    m_snapshots->hold = true;
    auto tracker = makeTracker();
    tracker->startTracking();
    tracker->requestFocusCapture();
    tracker->requestFocusCapture();
    tracker->requestFocusCapture();
    EXPECT_EQ(m_snapshots->calls, 1);
    ASSERT_TRUE(releaseSnapshot());
    EXPECT_EQ(m_snapshots->calls, 2);
    ASSERT_TRUE(releaseSnapshot());
    EXPECT_EQ(m_snapshots->calls, 2);
    EXPECT_FALSE(releaseSnapshot());

    // A capture that finishes after a stop is discarded and starts no follow-up.
    tracker->requestFocusCapture();
    EXPECT_EQ(m_snapshots->calls, 3);
    tracker->requestFocusCapture();
    tracker->stopTracking();
    m_emitted.clear();
    ASSERT_TRUE(releaseSnapshot());
    settle();
    EXPECT_EQ(m_snapshots->calls, 3);
    EXPECT_TRUE(m_emitted.empty());
}

TEST_F(FocusTrackerTest, OnlyRealChangesAreEmitted)
{
    struct Step {
        const char* bundleId;
        const char* title;
        const char* selection;
        qint32 pid;
        const char* name;
        bool emitted;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases {
        {"same window sampled again", {{"ed", "doc", nullptr, 1, "Ed", true}, {"ed", "doc", nullptr, 1, "Ed", false},
                                       {"ed", "doc", nullptr, 1, "Ed", false}}},
        {"new selection is a change, clearing it is not",
         {{"ed", "doc", nullptr, 1, "Ed", true}, {"ed", "doc", "word", 1, "Ed", true}, {"ed", "doc", "", 1, "Ed", false},
          {"ed", "doc", nullptr, 1, "Ed", false}, {"ed", "doc", "word", 1, "Ed", false}, {"ed", "doc", "other", 1, "Ed", true}}},
        {"only name or process differ", {{"ed", "doc", nullptr, 1, "Ed", true}, {"ed", "doc", nullptr, 2, "Editor", false}}},
        {"title and application", {{"ed", "doc", nullptr, 1, "Ed", true}, {"ed", nullptr, nullptr, 1, "Ed", true},
                                   {"term", nullptr, nullptr, 1, "Ed", true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_emitted.clear();
        auto tracker = makeTracker();
        for (const Step& step : c.steps) {
            const size_t before = m_emitted.size();
            show(QString::fromUtf8(step.bundleId), step.title ? std::optional(QString::fromUtf8(step.title)) : std::nullopt,
                 {}, step.selection ? std::optional(QString::fromUtf8(step.selection)) : std::nullopt, step.pid,
                 QString::fromUtf8(step.name));
            if (!tracker->isTracking()) {
                tracker->startTracking();
                settle();
            } else {
                sample(*tracker);
            }
            EXPECT_EQ(m_emitted.size() - before, step.emitted ? 1u : 0u) << step.bundleId << " " << (step.title ? step.title : "-");
        }
    }
}

TEST_F(FocusTrackerTest, ABurstEmitsOnlyItsLastEventOneIntervalLater)
{
    m_config.setFocusDebounceInterval(1.5);
    auto tracker = makeTracker();
    show(QStringLiteral("ed"), QStringLiteral("one"));
    tracker->startTracking();
    show(QStringLiteral("ed"), QStringLiteral("two"));
    tracker->requestFocusCapture();
    EXPECT_TRUE(m_emitted.empty());
    ASSERT_EQ(m_sleeper->requested().size(), 2u);
    EXPECT_EQ(m_sleeper->requested().back(), std::chrono::milliseconds(1500));
    settle();
    ASSERT_EQ(m_emitted.size(), 1u);
    EXPECT_EQ(m_emitted[0].windowTitle, QStringLiteral("two"));
    EXPECT_EQ(tracker->currentWindow(), QStringLiteral("two"));
    EXPECT_EQ(tracker->currentApp(), QStringLiteral("App"));

    // Back to "two" while "three" waits: no change against "two", so "three" still comes.
    show(QStringLiteral("ed"), QStringLiteral("three"));
    tracker->requestFocusCapture();
    show(QStringLiteral("ed"), QStringLiteral("two"));
    tracker->requestFocusCapture();
    settle();
    ASSERT_EQ(m_emitted.size(), 2u);
    EXPECT_EQ(m_emitted[1].windowTitle, QStringLiteral("three"));
    sample(*tracker);
    ASSERT_EQ(m_emitted.size(), 3u);
    EXPECT_EQ(m_emitted[2].windowTitle, QStringLiteral("two"));
}

TEST_F(FocusTrackerTest, AVideoPageIsEmittedAtOnceAndCancelsThePendingEvent)
{
    auto tracker = makeTracker();
    show(QStringLiteral("firefox"), QStringLiteral("News"), QStringLiteral("https://news.example/"));
    tracker->startTracking();
    show(QStringLiteral("firefox"), QStringLiteral("A talk - YouTube"), QStringLiteral("https://www.youtube.com/watch?v=dQw4w9WgXcQ&t=3"));
    tracker->requestFocusCapture();
    ASSERT_EQ(m_emitted.size(), 1u);
    EXPECT_EQ(m_emitted[0].url, QStringLiteral("https://www.youtube.com/watch?v=dQw4w9WgXcQ&t=3"));
    settle();
    EXPECT_EQ(m_emitted.size(), 1u);
}

TEST_F(FocusTrackerTest, ABrowserTabIsNotReportedAgainWithinItsCooldown)
{
    auto tracker = makeTracker();
    const QString tabA = QStringLiteral("https://a.example/");
    show(QStringLiteral("google-chrome"), QStringLiteral("A - Google Chrome"), tabA);
    tracker->startTracking();
    settle();
    ASSERT_EQ(m_emitted.size(), 1u);

    advance(10);
    show(QStringLiteral("org.gnome.Terminal"), QStringLiteral("bash"));
    sample(*tracker);
    ASSERT_EQ(m_emitted.size(), 2u);

    advance(20);
    show(QStringLiteral("google-chrome"), QStringLiteral("A - Google Chrome"), tabA);
    sample(*tracker);
    EXPECT_EQ(m_emitted.size(), 2u);
    EXPECT_EQ(tracker->currentApp(), QStringLiteral("App"));
    EXPECT_EQ(tracker->currentWindow(), QStringLiteral("bash"));

    // Another tab is reported whatever the cooldown.
    show(QStringLiteral("google-chrome"), QStringLiteral("B - Google Chrome"), QStringLiteral("https://b.example/"));
    sample(*tracker);
    ASSERT_EQ(m_emitted.size(), 3u);
    show(QStringLiteral("org.gnome.Terminal"), QStringLiteral("bash"));
    sample(*tracker);
    ASSERT_EQ(m_emitted.size(), 4u);

    // 60 s after tab A was reported it counts again.
    advance(30);
    show(QStringLiteral("google-chrome"), QStringLiteral("A - Google Chrome"), tabA);
    sample(*tracker);
    ASSERT_EQ(m_emitted.size(), 5u);
    EXPECT_EQ(m_emitted.back().url, tabA);

    // The records survive a restart, so a fresh first sample still waits for the cooldown.
    tracker->stopTracking();
    EXPECT_FALSE(tracker->currentApp());
    tracker->startTracking();
    settle();
    EXPECT_EQ(m_emitted.size(), 5u);
}

TEST_F(FocusTrackerTest, NoFrontmostApplicationGivesPlaceholdersAndARestartEmitsAgain)
{
    auto tracker = makeTracker();
    m_front.reset();
    tracker->startTracking();
    settle();
    ASSERT_EQ(m_emitted.size(), 1u);
    EXPECT_EQ(m_emitted[0].processIdentifier, 0);
    EXPECT_EQ(m_emitted[0].bundleId, QStringLiteral("unknown"));
    EXPECT_EQ(m_emitted[0].appName, QStringLiteral("Unknown"));
    EXPECT_FALSE(m_emitted[0].windowTitle);
    EXPECT_EQ(m_emitted[0].timestamp, m_clock->now());
    EXPECT_EQ(m_snapshots->calls, 0);

    tracker->stopTracking();
    tracker->startTracking();
    settle();
    EXPECT_EQ(m_emitted.size(), 2u);
}

#include "FocusTrackerTest.moc"
