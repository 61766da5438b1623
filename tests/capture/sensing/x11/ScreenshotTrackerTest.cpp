#include "SensingDesktop.h"

#include "app/base/ConfigStore.h"
#include "app/base/PermissionManager.h"
#include "app/base/PrivacyPreferences.h"
#include "capture/sensing/ScreenshotTracker.h"
#include "core/UserDefaults.h"
#include "platform/linux/X11IdleMonitor.h"
#include "platform/window-server/WindowServerError.h"
#include "platform/window-server/linux/X11WindowCapturer.h"
#include "support/FakePlatform.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "timeline/ActivityLogService.h"
#include "timeline/ActivityLogWriter.h"

using namespace quenlith;
using namespace quenlith::test;

namespace {

// The real window layer, except that the stacking order can be made unknown.
class StackingSwitch final : public WindowServer {
public:
    explicit StackingSwitch(std::shared_ptr<WindowServer> real) : m_real(std::move(real)) { }
    std::optional<RunningApplication> frontmostApplication() override { return m_real->frontmostApplication(); }
    std::optional<WindowInfo> activeWindow() override { return m_real->activeWindow(); }
    std::vector<WindowInfo> windows() override { return m_real->windows(); }
    std::optional<std::vector<WindowInfo>> windowsFrontToBack() override
    {
        return stackingKnown ? m_real->windowsFrontToBack() : std::nullopt;
    }
    bool stackingKnown = true;

private:
    std::shared_ptr<WindowServer> m_real;
};

// A display that refuses the picture.
class RefusingCapturer final : public WindowCapturer {
public:
    QCoro::Task<QImage> captureWindow(quint32) override
    {
        throw WindowServerError(QStringLiteral("The connection to the X display was lost"));
        co_return QImage();
    }
};

struct Delivery {
    QImage image;
    QImage fullCapture;
    QString reason;
    std::optional<ScreenshotCaptureContext> context;
};

class ScreenshotTrackerTest : public SensingDesktopTest {
protected:
    void SetUp() override
    {
        SensingDesktopTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        m_defaults = UserDefaults::suite(QStringLiteral("com.example.screenshots"));
        m_config = std::make_unique<ConfigStore>(m_defaults);
        // The tests drive the dwell ticks themselves, on their own clock.
        m_config->setScreenshotPollingInterval(3600);
        m_privacy = std::make_unique<PrivacyPreferences>(m_defaults);
        m_writer = std::make_unique<ActivityLogWriter>(m_clock, [] { return false; });
        m_feed = std::make_unique<ActivityLogService>(*m_writer, m_clock);
        m_screen->granted = true;
        m_permissions = std::make_unique<PermissionManager>(
            PermissionProbes {m_screen, std::make_shared<FakeMicrophoneAccess>(), std::make_shared<FakeAccessibilityAccess>()},
            m_defaults);
        m_stacking = std::make_shared<StackingSwitch>(m_windows);
        m_capturer = std::make_shared<X11WindowCapturer>();
    }

    std::unique_ptr<ScreenshotTracker> makeTracker(QStringList ownIds = ScreenshotTracker::defaultOwnApplicationIds())
    {
        ScreenshotTracker::Environment environment {*m_config, *m_privacy, *m_feed, m_stacking, m_capturer,
                                                    std::make_shared<X11IdleMonitor>(), m_clock, std::move(ownIds)};
        auto tracker = std::make_unique<ScreenshotTracker>(*m_permissions, true, std::move(environment));
        tracker->setOnScreenshotCaptured([this](const QImage& image, const QImage& fullCapture, const QString& reason,
                                                const std::optional<ScreenshotCaptureContext>& context) {
            m_deliveries.push_back({image, fullCapture, reason, context});
        });
        return tracker;
    }

    FocusEvent eventFor(const TestWindow& window, const QString& title, const QString& id, const QString& name)
    {
        FocusEvent event;
        event.timestamp = m_clock->now();
        event.processIdentifier = qint32(window.processId());
        event.bundleId = id;
        event.appName = name;
        event.windowTitle = title;
        return event;
    }

    int screenshotEntries() const
    {
        int count = 0;
        for (const ActivityLogEntry& entry : m_feed->entries()) {
            count += entry.message == u"Screenshot captured" ? 1 : 0;
        }
        return count;
    }

    void advance(double seconds) { m_clock->set(m_clock->now().addMSecs(qint64(seconds * 1000))); }

    TemporaryHome m_home;
    std::shared_ptr<FakeClock> m_clock = std::make_shared<FakeClock>(QDateTime(QDate(2026, 5, 6), QTime(10, 0), Qt::UTC));
    std::shared_ptr<UserDefaults> m_defaults;
    std::unique_ptr<ConfigStore> m_config;
    std::unique_ptr<PrivacyPreferences> m_privacy;
    std::unique_ptr<ActivityLogWriter> m_writer;
    std::unique_ptr<ActivityLogService> m_feed;
    std::shared_ptr<FakeScreenCaptureAccess> m_screen = std::make_shared<FakeScreenCaptureAccess>();
    std::unique_ptr<PermissionManager> m_permissions;
    std::shared_ptr<StackingSwitch> m_stacking;
    std::shared_ptr<X11WindowCapturer> m_capturer;
    std::vector<Delivery> m_deliveries;
};

QRgb centre(const QImage& image)
{
    return image.pixel(image.width() / 2, image.height() / 2) | 0xFF000000u;
}

} // namespace

TEST_F(ScreenshotTrackerTest, ChoosesTheFrontApplicationsWindowBySizeTitleAndStacking)
{
    struct Window {
        const char* title;
        const char* className;
        QRect geometry;
    };
    struct Case {
        const char* what;
        std::vector<Window> windows;
        int front; // activated last
        const char* focusedTitle;
        int expected; // -1: nothing captured
        bool stackingKnown = true;
        bool frontIsOwnApp = false;
        bool frontIsExcluded = false;
    };
    const QRect big {80, 80, 360, 260};
    const std::vector<Case> cases {
        {"a side of exactly 100 is too small", {{"Tall", "SizeApp", {60, 60, 100, 300}}, {"Small", "SizeApp", {300, 60, 101, 101}}},
         0, "Tall", 1},
        {"only a 100 x 100 window", {{"Tiny", "TinyApp", {60, 60, 100, 100}}}, 0, "Tiny", -1},
        {"exact title, other applications ignored",
         {{"Doc One", "DocApp", big}, {"Doc Two", "DocApp", big}, {"Doc Two", "OtherApp", big}}, 0, "Doc Two", 1},
        {"partial title", {{"Report.odt - Writer", "WriterApp", big}, {"Notes.odt - Writer", "WriterApp", big}}, 0, "Notes.odt", 1},
        {"same title twice: the one in front", {{"Same", "TwinApp", big}, {"Same", "TwinApp", big}}, 0, "Same", 0},
        {"several partial matches: the one in front",
         {{"Mail - Inbox", "MailApp", big}, {"Mail - Sent", "MailApp", big}}, 0, "Mail", 0},
        {"no title matches: the one in front",
         {{"One", "ListApp", big}, {"Two", "ListApp", big}, {"Three", "ListApp", big}}, 1, "Unrelated", 1},
        {"stacking unknown: the first listed",
         {{"One", "ListApp", big}, {"Two", "ListApp", big}, {"Three", "ListApp", big}}, 1, "Unrelated", 0, false},
        {"our own application", {{"Quenlith", "OwnApp", big}}, 0, "Quenlith", -1, true, true},
        {"an excluded application", {{"Bank", "BankApp", big}}, 0, "Bank", -1, true, false, true},
    };
    const QRgb palette[] = {0xFFE02020, 0xFF20C020, 0xFF2040E0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::unique_ptr<TestWindow>> windows;
        for (size_t i = 0; i < c.windows.size(); ++i) {
            const Window& w = c.windows[i];
            windows.push_back(open(QString::fromUtf8(w.title), QString::fromUtf8(w.className), w.geometry,
                                   QStringLiteral("solid:%1").arg(palette[i], 8, 16, QLatin1Char('0'))));
            ASSERT_TRUE(windows.back());
        }
        ASSERT_TRUE(activate(*windows[size_t(c.front)]));
        const QString frontId = QString::fromUtf8(c.windows[size_t(c.front)].className).toLower();
        m_privacy->setExcludedAppBundleIds(c.frontIsExcluded ? QSet<QString> {frontId} : QSet<QString> {});
        m_stacking->stackingKnown = c.stackingKnown;
        auto tracker = makeTracker(c.frontIsOwnApp ? QStringList {frontId} : ScreenshotTracker::defaultOwnApplicationIds());
        m_deliveries.clear();
        const int entriesBefore = screenshotEntries();

        ScreenshotCaptureContext context {QStringLiteral("App"), frontId, QString::fromUtf8(c.focusedTitle), {}, {}, {}};
        test::await(tracker->captureScreenshot(QStringLiteral("App/Window Switch: App"), context));
        EXPECT_FALSE(tracker->isCapturing());
        if (c.expected < 0) {
            EXPECT_TRUE(m_deliveries.empty());
            EXPECT_EQ(screenshotEntries(), entriesBefore);
        } else {
            ASSERT_EQ(m_deliveries.size(), 1u);
            EXPECT_EQ(centre(m_deliveries[0].image), palette[c.expected]);
            EXPECT_EQ(m_deliveries[0].context, context);
            EXPECT_EQ(screenshotEntries(), entriesBefore + 1);
        }
    }
}

TEST_F(ScreenshotTrackerTest, DwellCapturesOnlyChangedOrStalePictures)
{
    setDiagnosticGates([] { return true; }, [] { return false; });
    LogCapture log;
    auto window = open(QStringLiteral("Spreadsheet"), QStringLiteral("CalcApp"), {60, 60, 640, 400});
    ASSERT_TRUE(window);
    ASSERT_TRUE(activate(*window));
    auto tracker = makeTracker();

    test::await(tracker->handleFocusChange(eventFor(*window, QStringLiteral("Spreadsheet"), QStringLiteral("calcapp"), QStringLiteral("Calc"))));
    ASSERT_EQ(m_deliveries.size(), 1u);
    EXPECT_EQ(m_deliveries[0].reason, QStringLiteral("App/Window Switch: Calc"));
    EXPECT_EQ(m_deliveries[0].image.size(), QSize(1280, 800));
    // Recognition reads the window as captured, whatever the stored picture's size.
    EXPECT_EQ(m_deliveries[0].fullCapture.size(), QSize(640, 400));
    ASSERT_TRUE(m_deliveries[0].context);
    EXPECT_EQ(m_deliveries[0].context->windowTitle, QStringLiteral("Spreadsheet"));
    EXPECT_TRUE(tracker->isMonitoring());
    const QDateTime first = m_clock->now();
    EXPECT_EQ(tracker->lastCaptureTime(), first);

    advance(2);
    test::await(tracker->dwellTimerFired());
    EXPECT_TRUE(log.contains(QStringLiteral("📸 ScreenshotTracker: Dwell timer: 3.0s remaining")));
    advance(4); // 6 s into the dwell, unchanged
    test::await(tracker->dwellTimerFired());
    EXPECT_EQ(m_deliveries.size(), 1u);
    EXPECT_TRUE(log.contains(QStringLiteral("📸 ScreenshotTracker: Skipping, change below threshold")));

    ASSERT_TRUE(window->command(QStringLiteral("pattern checker:40")));
    advance(2);
    test::await(tracker->dwellTimerFired());
    ASSERT_EQ(m_deliveries.size(), 2u);
    EXPECT_EQ(m_deliveries[1].reason, QStringLiteral("Dwell + Visual Change"));

    advance(29.9); // unchanged, last delivery not yet 30 s old
    test::await(tracker->dwellTimerFired());
    EXPECT_EQ(m_deliveries.size(), 2u);
    advance(0.1); // exactly 30 s: forced
    test::await(tracker->dwellTimerFired());
    EXPECT_EQ(m_deliveries.size(), 3u);
    EXPECT_TRUE(log.contains(QStringLiteral("📸 ScreenshotTracker: Forcing capture — no capture in 30s, may have missed subtle changes")));

    // A focus change on an unchanged screen is always delivered, and restarts the countdown.
    test::await(tracker->handleFocusChange(eventFor(*window, QStringLiteral("Spreadsheet"), QStringLiteral("calcapp"), QStringLiteral("Calc"))));
    EXPECT_EQ(m_deliveries.size(), 4u);
    advance(1);
    test::await(tracker->dwellTimerFired());
    EXPECT_EQ(m_deliveries.size(), 4u);
    EXPECT_EQ(screenshotEntries(), 4);

    tracker->stopMonitoring();
    EXPECT_FALSE(tracker->isMonitoring());
    setDiagnosticGates(nullptr, nullptr);
}

TEST_F(ScreenshotTrackerTest, NothingIsCapturedWhileTheUserIsIdle)
{
    auto window = open(QStringLiteral("Editor"), QStringLiteral("EditApp"));
    ASSERT_TRUE(window);
    ASSERT_TRUE(activate(*window));
    m_config->setUserInactivityThreshold(1.0);
    X11IdleMonitor idle;
    // Nobody touches this display: its idle time only grows.
    ASSERT_TRUE(waitUntil([&] { return idle.idleSeconds() >= 1.2; }, std::chrono::seconds(10)));
    auto tracker = makeTracker();
    const FocusEvent event = eventFor(*window, QStringLiteral("Editor"), QStringLiteral("editapp"), QStringLiteral("Edit"));
    test::await(tracker->handleFocusChange(event));
    EXPECT_TRUE(m_deliveries.empty());
    EXPECT_TRUE(tracker->isMonitoring()); // an idle user does not stop the dwell timer

    ASSERT_EQ(m_desktop->run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("200"), QStringLiteral("150")}), 0);
    ASSERT_TRUE(waitUntil([&] { return idle.idleSeconds() < 0.5; }));
    test::await(tracker->handleFocusChange(event));
    EXPECT_EQ(m_deliveries.size(), 1u);
}

TEST_F(ScreenshotTrackerTest, WithoutScreenRecordingNothingIsCapturedAndMonitoringStops)
{
    LogCapture log;
    auto window = open(QStringLiteral("Editor"), QStringLiteral("EditApp"));
    ASSERT_TRUE(window);
    ASSERT_TRUE(activate(*window));
    auto tracker = makeTracker();
    const FocusEvent event = eventFor(*window, QStringLiteral("Editor"), QStringLiteral("editapp"), QStringLiteral("Edit"));
    test::await(tracker->handleFocusChange(event));
    ASSERT_EQ(m_deliveries.size(), 1u);
    EXPECT_TRUE(tracker->isMonitoring());

    m_screen->granted = false;
    test::await(tracker->handleFocusChange(event));
    test::await(tracker->handleFocusChange(event));
    EXPECT_EQ(m_deliveries.size(), 1u);
    EXPECT_FALSE(tracker->isMonitoring());
    EXPECT_FALSE(m_permissions->screenRecordingGranted());

    // Without debug logging the availability line is written at the first check and at changes.
    QStringList availability;
    for (const QString& line : log.lines()) {
        if (line.startsWith(QStringLiteral("📸 ScreenshotTracker: Screen capture "))) {
            availability << line.section(u'[', 0, 0);
        }
    }
    EXPECT_EQ(availability, (QStringList {
        QStringLiteral("📸 ScreenshotTracker: Screen capture allowed reason=App/Window Switch: Edit stage=focus_change screenRecordingGranted=true "),
        QStringLiteral("📸 ScreenshotTracker: Screen capture suppressed reason=App/Window Switch: Edit stage=focus_change screenRecordingGranted=false "),
    }));
}

TEST_F(ScreenshotTrackerTest, ARefusedCaptureIsReportedAndChangesNothingElse)
{
    auto window = open(QStringLiteral("Editor"), QStringLiteral("EditApp"));
    ASSERT_TRUE(window);
    ASSERT_TRUE(activate(*window));
    m_capturer.reset();
    ScreenshotTracker::Environment environment {*m_config, *m_privacy, *m_feed, m_stacking, std::make_shared<RefusingCapturer>(),
                                                std::make_shared<FakeIdleMonitor>(), m_clock};
    ScreenshotTracker tracker(*m_permissions, true, std::move(environment));
    bool delivered = false;
    tracker.setOnScreenshotCaptured([&](const QImage&, const QImage&, const QString&, const std::optional<ScreenshotCaptureContext>&) { delivered = true; });

    test::await(tracker.handleFocusChange(eventFor(*window, QStringLiteral("Editor"), QStringLiteral("editapp"), QStringLiteral("Edit"))));
    EXPECT_FALSE(delivered);
    EXPECT_FALSE(tracker.isCapturing());
    EXPECT_FALSE(tracker.lastCaptureTime());
    // The dwell timer still runs, so a later tick tries again.
    EXPECT_TRUE(tracker.isMonitoring());
    ASSERT_FALSE(m_feed->entries().isEmpty());
    const ActivityLogEntry& entry = m_feed->entries().last();
    EXPECT_EQ(entry.type, ActivityLogEntry::EntryType::error);
    EXPECT_EQ(entry.message, QStringLiteral("Screenshot capture failed"));
    EXPECT_EQ(entry.details, QStringLiteral("The connection to the X display was lost"));
}
