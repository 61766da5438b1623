#include "capture/sensing/FocusTracker.h"

#include "app/base/ConfigStore.h"
#include "capture/sensing/BrowserBundleIds.h"
#include "capture/sensing/YouTubeVideoID.h"
#include "core/Clock.h"
#include "core/DebugLog.h"
#include "core/Sleeper.h"
#include "platform/window-server/WindowServer.h"

#include <QTimer>

#include <chrono>
#include <cmath>

namespace quenlith {

namespace {

// Bounds for settings the user can edit freely: a zero poll would spin, a huge wait overflow.
constexpr double minimumPollingSeconds = 0.1;
constexpr double maximumWaitSeconds = 24 * 3600;

std::chrono::milliseconds boundedDelay(double seconds, double minimum)
{
    if (!std::isfinite(seconds) || seconds < minimum) {
        seconds = minimum;
    }
    seconds = std::min(seconds, maximumWaitSeconds);
    return std::chrono::milliseconds(std::llround(seconds * 1000.0));
}

} // namespace

FrontmostApplicationProvider defaultFrontmostApplicationProvider(std::shared_ptr<WindowServer> workspace)
{
    return [workspace = std::move(workspace)]() -> std::optional<RunningApplicationSnapshot> {
        const std::optional<RunningApplication> front = workspace->frontmostApplication();
        if (!front) {
            return std::nullopt;
        }
        return RunningApplicationSnapshot {front->processIdentifier, front->applicationId.value_or(QStringLiteral("unknown")),
                                           front->localizedName.value_or(QStringLiteral("Unknown"))};
    };
}

FocusTracker::FocusTracker(std::shared_ptr<WindowServer> workspace,
                           std::shared_ptr<AccessibilitySnapshotServing> accessibilitySnapshotService,
                           FrontmostApplicationProvider frontmostApplicationProvider,
                           SafariURLExtractor safariURLExtractor, Environment environment, QObject* parent)
    : QObject(parent)
    , m_workspace(std::move(workspace))
    , m_accessibilitySnapshotService(std::move(accessibilitySnapshotService))
    , m_frontmostApplicationProvider(std::move(frontmostApplicationProvider))
    , m_safariURLExtractor(std::move(safariURLExtractor))
    , m_environment(std::move(environment))
{
    if (!m_environment.videoIdExtractor) {
        m_environment.videoIdExtractor = extractYouTubeVideoID;
    }
    if (!m_environment.clock) {
        m_environment.clock = Clock::system();
    }
    if (!m_environment.sleeper) {
        m_environment.sleeper = Sleeper::system();
    }
}

FocusTracker::~FocusTracker() = default;

void FocusTracker::setTracking(bool tracking)
{
    m_isTracking = tracking;
    Q_EMIT isTrackingChanged(tracking);
}

void FocusTracker::startTracking()
{
    if (m_isTracking) {
        return;
    }
    if (!m_environment.isAccessibilityTrusted || !m_environment.isAccessibilityTrusted()) {
        alwaysLog(u"⚠️", u"FocusTracker", QStringLiteral("Accessibility permission not granted"));
        return;
    }
    setTracking(true);
    installActivationObserver();
    startPolling();
    requestFocusCapture();
    alwaysLog(u"✅", u"FocusTracker", QStringLiteral("Started tracking"));
}

void FocusTracker::stopTracking()
{
    if (!m_isTracking) {
        return;
    }
    setTracking(false);
    removeActivationObserver();
    m_pollTimer.reset();
    ++m_focusCaptureGeneration;
    m_focusCaptureTaskRunning = false;
    ++m_debounceGeneration;
    m_hasPendingFocusCapture = false;

    m_currentApp.reset();
    m_currentWindow.reset();
    m_currentURL.reset();
    m_currentDocumentURL.reset();
    m_currentLocalFilePath.reset();
    m_lastEvent.reset();
    Q_EMIT currentFocusChanged();
    alwaysLog(u"⏹️", u"FocusTracker", QStringLiteral("Stopped tracking"));
}

void FocusTracker::installActivationObserver()
{
    if (!m_workspace) {
        return;
    }
    // Queued: the sample starts as a task of its own, never inside the display's event handling.
    m_appActivationObserver = connect(m_workspace.get(), &WindowServer::activeWindowChanged, this,
                                      &FocusTracker::requestFocusCapture, Qt::QueuedConnection);
}

void FocusTracker::removeActivationObserver()
{
    if (m_appActivationObserver) {
        disconnect(m_appActivationObserver);
        m_appActivationObserver = {};
    }
}

void FocusTracker::startPolling()
{
    m_pollTimer = std::make_unique<QTimer>();
    m_pollTimer->setInterval(boundedDelay(m_environment.config.focusPollingInterval(), minimumPollingSeconds));
    connect(m_pollTimer.get(), &QTimer::timeout, this, &FocusTracker::requestFocusCapture);
    m_pollTimer->start();
}

void FocusTracker::requestFocusCapture()
{
    if (!m_isTracking) {
        return;
    }
    if (m_focusCaptureTaskRunning) {
        m_hasPendingFocusCapture = true;
        return;
    }
    m_focusCaptureTaskRunning = true;
    runFocusCapture(m_focusCaptureGeneration);
}

QCoro::Task<> FocusTracker::runFocusCapture(quint64 generation)
{
    QPointer<FocusTracker> self(this);
    auto capture = captureCurrentFocus();
    const FocusEvent event = co_await capture;
    if (!self || generation != m_focusCaptureGeneration) {
        co_return;
    }
    handleCapturedEvent(event);
    // The subscriber may have stopped (and restarted) tracking meanwhile.
    if (!self || generation != m_focusCaptureGeneration) {
        co_return;
    }
    m_focusCaptureTaskRunning = false;
    if (m_hasPendingFocusCapture) {
        m_hasPendingFocusCapture = false;
        requestFocusCapture();
    }
}

QCoro::Task<FocusEvent> FocusTracker::captureCurrentFocus()
{
    // Everything the sample needs after the await is held here: the tracker may be gone by then.
    const std::shared_ptr<Clock> clock = m_environment.clock;
    const std::optional<RunningApplicationSnapshot> front
        = m_frontmostApplicationProvider ? m_frontmostApplicationProvider() : std::nullopt;
    if (!front) {
        FocusEvent event;
        event.timestamp = clock->now();
        event.processIdentifier = 0;
        event.bundleId = QStringLiteral("unknown");
        event.appName = QStringLiteral("Unknown");
        co_return event;
    }
    const std::shared_ptr<AccessibilitySnapshotServing> service = m_accessibilitySnapshotService;
    AccessibilitySnapshot snapshot;
    if (service) {
        auto pending = service->snapshot(front->processIdentifier, front->bundleId, m_safariURLExtractor);
        snapshot = co_await pending;
    }
    FocusEvent event;
    event.timestamp = clock->now();
    event.processIdentifier = front->processIdentifier;
    event.bundleId = front->bundleId;
    event.appName = front->appName;
    event.windowTitle = snapshot.windowTitle;
    event.url = snapshot.url;
    event.documentURL = snapshot.documentURL;
    event.localFilePath = snapshot.localFilePath;
    event.selectedText = snapshot.selectedText;
    co_return event;
}

void FocusTracker::handleCapturedEvent(const FocusEvent& event)
{
    if (!shouldEmit(event)) {
        return;
    }
    ++m_debounceGeneration;
    if (event.url && m_environment.videoIdExtractor(*event.url)) {
        emitEvent(event);
        return;
    }
    runDebounce(m_debounceGeneration, event);
}

QCoro::Task<> FocusTracker::runDebounce(quint64 generation, FocusEvent event)
{
    QPointer<FocusTracker> self(this);
    const std::shared_ptr<Sleeper> sleeper = m_environment.sleeper;
    const std::chrono::milliseconds delay = boundedDelay(m_environment.config.focusDebounceInterval(), 0.0);
    auto wait = sleeper->sleep(delay);
    co_await wait;
    if (!self || generation != m_debounceGeneration) {
        co_return;
    }
    emitEvent(event);
}

bool FocusTracker::shouldEmit(const FocusEvent& event) const
{
    if (!m_lastEvent) {
        return true;
    }
    const FocusEvent& last = *m_lastEvent;
    if (event.bundleId != last.bundleId || event.windowTitle != last.windowTitle || event.url != last.url
        || event.documentURL != last.documentURL || event.localFilePath != last.localFilePath) {
        return true;
    }
    // A selection that disappears or empties is no change.
    return event.selectedText && !event.selectedText->isEmpty() && event.selectedText != last.selectedText;
}

void FocusTracker::emitEvent(const FocusEvent& event)
{
    const QDateTime now = m_environment.clock->now();
    if (isBrowserBundleId(event.bundleId)) {
        const auto it = m_lastBrowserEmission.constFind(event.bundleId);
        if (it != m_lastBrowserEmission.constEnd() && it->url == event.url && it->title == event.windowTitle
            && double(it->time.msecsTo(now)) / 1000.0 < browserEmissionCooldown) {
            return;
        }
        m_lastBrowserEmission.insert(event.bundleId, BrowserEmission {event.url, event.windowTitle, now});
    }
    m_lastEvent = event;
    m_currentApp = event.appName;
    m_currentWindow = event.windowTitle;
    m_currentURL = event.url;
    m_currentDocumentURL = event.documentURL;
    m_currentLocalFilePath = event.localFilePath;
    Q_EMIT currentFocusChanged();
    QPointer<FocusTracker> self(this);
    if (m_onFocusChange) {
        m_onFocusChange(event);
    }
    if (self) {
        debugLog(u"📍", u"Focus Change", event.logDescription());
    }
}

} // namespace quenlith
