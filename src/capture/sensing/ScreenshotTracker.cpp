#include "capture/sensing/ScreenshotTracker.h"

#include "app/base/ConfigStore.h"
#include "app/base/PermissionManager.h"
#include "app/base/PrivacyPreferences.h"
#include "capture/sensing/ScreenshotImageHelpers.h"
#include "core/Bundle.h"
#include "core/Clock.h"
#include "core/DebugLog.h"
#include "platform/IdleMonitor.h"
#include "platform/window-server/WindowCapturer.h"
#include "platform/window-server/WindowServer.h"
#include "platform/window-server/WindowServerError.h"
#include "timeline/ActivityLogService.h"

#include <QPointer>
#include <QSet>
#include <QTimer>

#include <bit>
#include <cmath>
#include <limits>

namespace quenlith {

namespace {

constexpr int minimumWindowSide = 100;

void trackerDebug(const QString& message)
{
    debugLog(u"📸", u"ScreenshotTracker", message);
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString titleOrUntitled(const WindowInfo& window)
{
    return window.title.value_or(QStringLiteral("untitled"));
}

double secondsBetween(const QDateTime& from, const QDateTime& to)
{
    return double(from.msecsTo(to)) / 1000.0;
}

} // namespace

QStringList ScreenshotTracker::defaultOwnApplicationIds()
{
    QStringList ids {QStringLiteral("quenlith")};
    const QString bundleId = Bundle::main().bundleIdentifier();
    ids.append(bundleId.isEmpty() ? Bundle::fallbackIdentifier() : bundleId);
    return ids;
}

QString ScreenshotTracker::focusChangeReason(const QString& appName)
{
    return QStringLiteral("App/Window Switch: ") + appName;
}

ScreenshotTracker::ScreenshotTracker(PermissionManager& permissionManager, bool isEnabled, Environment environment,
                                     QObject* parent)
    : QObject(parent)
    , m_permissionManager(permissionManager)
    , m_isEnabled(isEnabled)
    , m_environment(std::move(environment))
{
    if (!m_environment.clock) {
        m_environment.clock = Clock::system();
    }
    m_lastActivityTime = m_environment.clock->now();
    trackerDebug(QStringLiteral("Initialized (enabled: ") + boolText(m_isEnabled) + u')');
}

ScreenshotTracker::~ScreenshotTracker() = default;

void ScreenshotTracker::setCapturing(bool capturing)
{
    m_isCapturing = capturing;
    Q_EMIT isCapturingChanged(capturing);
}

QCoro::Task<> ScreenshotTracker::handleFocusChange(FocusEvent event)
{
    if (!m_isEnabled) {
        co_return;
    }
    const ScreenshotCaptureContext context = ScreenshotCaptureContext::fromFocusEvent(event);
    m_currentCaptureContext = context;
    m_currentFocusedWindowTitle = event.windowTitle;
    trackerDebug(QStringLiteral("Focus change detected - ") + event.appName + QStringLiteral(", window: ")
                 + event.windowTitle.value_or(QStringLiteral("nil")));
    const QString reason = focusChangeReason(event.appName);
    if (!isScreenCaptureAvailable(reason, QStringLiteral("focus_change"))) {
        stopMonitoring();
        co_return;
    }
    QPointer<ScreenshotTracker> self(this);
    auto capture = captureScreenshot(reason, context);
    co_await capture;
    if (!self) {
        co_return;
    }
    if (isScreenCaptureAvailable(reason, QStringLiteral("dwell_monitoring"))) {
        startDwellMonitoring();
    } else {
        stopMonitoring();
    }
}

void ScreenshotTracker::recordActivity()
{
    m_lastActivityTime = m_environment.clock->now();
    trackerDebug(QStringLiteral("Activity detected, resetting dwell timer"));
}

void ScreenshotTracker::stopMonitoring()
{
    m_pollingTimer.reset();
    trackerDebug(QStringLiteral("Stopped monitoring"));
}

bool ScreenshotTracker::isScreenCaptureAvailable(const QString& reason, const QString& stage)
{
    const std::shared_ptr<ScreenCaptureAccess> provider = m_permissionManager.screenRecordingStatusProvider();
    const bool granted = provider && provider->preflight();
    m_permissionManager.setScreenRecordingGranted(granted);
    m_permissionManager.updateAllPermissionsGranted();
    if (isDebugLoggingEnabled() || m_lastLoggedScreenRecordingAvailability != granted) {
        alwaysLog(u"📸", u"ScreenshotTracker",
                  QStringLiteral("Screen capture ") + (granted ? QStringLiteral("allowed") : QStringLiteral("suppressed"))
                      + QStringLiteral(" reason=") + reason + QStringLiteral(" stage=") + stage
                      + QStringLiteral(" screenRecordingGranted=") + boolText(granted) + QStringLiteral(" [")
                      + appBuildSummary() + u']');
    }
    m_lastLoggedScreenRecordingAvailability = granted;
    return granted;
}

QCoro::Task<> ScreenshotTracker::captureScreenshot(QString reason, std::optional<ScreenshotCaptureContext> context)
{
    if (m_isCapturing) {
        trackerDebug(QStringLiteral("Already capturing, skipping"));
        co_return;
    }
    const ConfigStore& config = m_environment.config;
    const double idle = m_environment.idleMonitor ? m_environment.idleMonitor->idleSeconds() : 0.0;
    if (idle >= config.userInactivityThreshold()) {
        trackerDebug(QStringLiteral("Skipping - user inactive (") + QString::asprintf("%.0f", idle)
                     + QStringLiteral("s idle)"));
        co_return;
    }
    if (!isScreenCaptureAvailable(reason, QStringLiteral("capture_start"))) {
        stopMonitoring();
        co_return;
    }
    const std::optional<ScreenshotCaptureContext> resolved = context ? context : m_currentCaptureContext;
    m_currentFocusedWindowTitle = resolved ? resolved->windowTitle : std::nullopt;
    setCapturing(true);

    if (!isScreenCaptureAvailable(reason, QStringLiteral("shareable_content"))) {
        stopMonitoring();
        setCapturing(false);
        co_return;
    }
    std::optional<WindowInfo> window;
    try {
        window = selectCaptureWindow(m_environment.windowServer->windows());
    } catch (const WindowServerError& error) {
        reportCaptureFailure(error.description());
        co_return;
    }
    if (!window) {
        trackerDebug(QStringLiteral("No active window found"));
        setCapturing(false);
        co_return;
    }
    if (!isScreenCaptureAvailable(reason, QStringLiteral("capture_image"))) {
        stopMonitoring();
        setCapturing(false);
        co_return;
    }

    QPointer<ScreenshotTracker> self(this);
    const std::shared_ptr<WindowCapturer> capturer = m_environment.windowCapturer;
    QImage captured;
    std::optional<QString> failure;
    try {
        auto pending = capturer->captureWindow(window->windowId);
        captured = co_await pending;
    } catch (const WindowServerError& error) {
        failure = error.description();
    }
    if (!self) {
        co_return;
    }
    if (failure) {
        reportCaptureFailure(*failure);
        co_return;
    }
    if (captured.isNull()) {
        // The window went away (unmapped) between the choice and the capture.
        trackerDebug(QStringLiteral("No active window found"));
        setCapturing(false);
        co_return;
    }

    const std::uint64_t hash = perceptualHash(captured);
    const QDateTime now = m_environment.clock->now();
    if (m_lastScreenshotHash) {
        const double difference = double(std::popcount(hash ^ *m_lastScreenshotHash)) / 64.0;
        trackerDebug(QStringLiteral("Visual difference: ") + QString::asprintf("%.1f%%", difference * 100.0));
        if (difference < config.screenshotVisualChangeThreshold() && reason.contains(QStringLiteral("Dwell"))) {
            const double since = m_lastCaptureTime ? secondsBetween(*m_lastCaptureTime, now)
                                                   : std::numeric_limits<double>::infinity();
            if (since < config.screenshotMaxStaleAge()) {
                trackerDebug(QStringLiteral("Skipping, change below threshold"));
                setCapturing(false);
                co_return;
            }
            trackerDebug(QStringLiteral("Forcing capture — no capture in ") + QString::asprintf("%.0fs", since)
                         + QStringLiteral(", may have missed subtle changes"));
        }
    }

    const QImage image = downsample(captured, config);
    m_lastScreenshotHash = hash;
    m_lastCaptureTime = now;
    Q_EMIT lastCaptureTimeChanged();
    if (m_onScreenshotCaptured) {
        m_onScreenshotCaptured(image, captured, reason, resolved);
        if (!self) {
            co_return;
        }
    }
    trackerDebug(QStringLiteral("Screenshot captured (") + reason + u')');
    m_environment.activityLog.log(ActivityLogEntry::EntryType::screenshot, QStringLiteral("Screenshot captured"), reason);
    setCapturing(false);
}

void ScreenshotTracker::reportCaptureFailure(const QString& description)
{
    debugLog(u"❌", u"ScreenshotTracker", QStringLiteral("Capture failed - ") + description);
    m_environment.activityLog.log(ActivityLogEntry::EntryType::error, QStringLiteral("Screenshot capture failed"),
                                  description);
    setCapturing(false);
}

std::optional<WindowInfo> ScreenshotTracker::selectCaptureWindow(const std::vector<WindowInfo>& windows)
{
    const std::optional<RunningApplication> front = m_environment.windowServer->frontmostApplication();
    if (!front) {
        return std::nullopt;
    }
    if (front->applicationId && m_environment.ownApplicationIds.contains(*front->applicationId)) {
        trackerDebug(QStringLiteral("Skipping capture - Quenlith is frontmost"));
        return std::nullopt;
    }
    if (front->applicationId && m_environment.privacyPreferences.excludedAppBundleIds().contains(*front->applicationId)) {
        debugLog(u"🛡️", u"ScreenshotTracker",
                 QStringLiteral("Skipping capture - excluded app '")
                     + front->localizedName.value_or(*front->applicationId) + u'\'');
        return std::nullopt;
    }

    std::vector<WindowInfo> candidates;
    for (const WindowInfo& window : windows) {
        if (window.applicationId == front->applicationId && window.isOnScreen
            && window.frame.width() > minimumWindowSide && window.frame.height() > minimumWindowSide) {
            candidates.push_back(window);
        }
    }
    if (candidates.size() == 1) {
        trackerDebug(QStringLiteral("Single window found: ") + titleOrUntitled(candidates.front()));
        return candidates.front();
    }
    if (candidates.empty()) {
        return std::nullopt;
    }

    if (m_currentFocusedWindowTitle && !m_currentFocusedWindowTitle->isEmpty()) {
        const QString& focused = *m_currentFocusedWindowTitle;
        std::vector<WindowInfo> exact;
        std::vector<WindowInfo> partial;
        for (const WindowInfo& window : candidates) {
            if (window.title == focused) {
                exact.push_back(window);
            }
            if (window.title && !window.title->isEmpty()
                && (window.title->contains(focused) || focused.contains(*window.title))) {
                partial.push_back(window);
            }
        }
        if (exact.size() == 1) {
            trackerDebug(QStringLiteral("Found window by exact title match: ") + focused);
            return exact.front();
        }
        if (exact.size() > 1) {
            trackerDebug(QStringLiteral("Multiple windows with title '") + focused + QStringLiteral("', using z-order"));
            if (auto byOrder = frontmostWindowByZOrder(exact, front->processIdentifier)) {
                return byOrder;
            }
        }
        if (partial.size() == 1) {
            trackerDebug(QStringLiteral("Found window by partial title match: ") + titleOrUntitled(partial.front()));
            return partial.front();
        }
    }

    if (auto byOrder = frontmostWindowByZOrder(candidates, front->processIdentifier)) {
        trackerDebug(QStringLiteral("Found frontmost window by z-order: ") + titleOrUntitled(*byOrder));
        return byOrder;
    }
    trackerDebug(QStringLiteral("Falling back to first window: ") + titleOrUntitled(candidates.front()));
    return candidates.front();
}

std::optional<WindowInfo> ScreenshotTracker::frontmostWindowByZOrder(const std::vector<WindowInfo>& windows,
                                                                     qint32 processIdentifier)
{
    const std::optional<std::vector<WindowInfo>> stacking = m_environment.windowServer->windowsFrontToBack();
    if (!stacking) {
        trackerDebug(QStringLiteral("CGWindowListCopyWindowInfo failed"));
        return std::nullopt;
    }
    QSet<quint32> ids;
    for (const WindowInfo& window : windows) {
        ids.insert(window.windowId);
    }
    for (const WindowInfo& entry : *stacking) {
        // A window that does not tell its process is passed over.
        if (entry.processIdentifier == 0 || entry.processIdentifier != processIdentifier || !ids.contains(entry.windowId)) {
            continue;
        }
        for (const WindowInfo& window : windows) {
            if (window.windowId == entry.windowId) {
                return window;
            }
        }
    }
    return std::nullopt;
}

void ScreenshotTracker::startDwellMonitoring()
{
    stopMonitoring();
    m_lastActivityTime = m_environment.clock->now();
    double seconds = m_environment.config.screenshotPollingInterval();
    // A zero or broken interval would spin the main thread.
    if (!std::isfinite(seconds) || seconds < 0.05) {
        seconds = 0.05;
    }
    m_pollingTimer = std::make_unique<QTimer>();
    m_pollingTimer->setInterval(std::chrono::milliseconds(std::llround(std::min(seconds, 86400.0) * 1000.0)));
    connect(m_pollingTimer.get(), &QTimer::timeout, this, [this] { dwellTimerFired(); });
    m_pollingTimer->start();
    trackerDebug(QStringLiteral("Started dwell monitoring"));
}

QCoro::Task<> ScreenshotTracker::dwellTimerFired()
{
    const ConfigStore& config = m_environment.config;
    const double elapsed = secondsBetween(m_lastActivityTime, m_environment.clock->now());
    const double threshold = config.screenshotDwellThreshold();
    if (elapsed >= threshold) {
        auto capture = captureScreenshot(dwellReason, m_currentCaptureContext);
        co_await capture;
    } else {
        trackerDebug(QStringLiteral("Dwell timer: ") + QString::asprintf("%.1fs", threshold - elapsed)
                     + QStringLiteral(" remaining"));
    }
}

} // namespace quenlith
