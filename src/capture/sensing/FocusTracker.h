#pragma once

#include "capture/sensing/AccessibilitySnapshot.h"
#include "capture/sensing/FocusEvent.h"

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class QTimer;

namespace quenlith {

class Clock;
class ConfigStore;
class Sleeper;
class WindowServer;

// Tells the frontmost application, or nothing when there is none.
using FrontmostApplicationProvider = std::function<std::optional<RunningApplicationSnapshot>()>;
// The workspace's frontmost application: "unknown" / "Unknown" where the id or name is missing.
FrontmostApplicationProvider defaultFrontmostApplicationProvider(std::shared_ptr<WindowServer> workspace);

// The video identifier of a video page address, or nothing.
using VideoIdExtractor = std::function<std::optional<QString>(const QString& text)>;

// Follows what the user looks at: samples the frontmost application and its focused window
// on activation and on a poll, drops samples that show nothing new, waits for the focus to
// settle and hands each change to onFocusChange. Main thread.
class FocusTracker : public QObject {
    Q_OBJECT
public:
    // What the tracker needs besides the four things the coordinator names.
    struct Environment {
        ConfigStore& config;
        // Whether this process may read other applications' interfaces (AT-SPI).
        std::function<bool()> isAccessibilityTrusted;
        VideoIdExtractor videoIdExtractor;
        std::shared_ptr<Clock> clock;
        std::shared_ptr<Sleeper> sleeper;
    };
    struct BrowserEmission {
        std::optional<QString> url;
        std::optional<QString> title;
        QDateTime time;
    };

    FocusTracker(std::shared_ptr<WindowServer> workspace,
                 std::shared_ptr<AccessibilitySnapshotServing> accessibilitySnapshotService,
                 FrontmostApplicationProvider frontmostApplicationProvider, SafariURLExtractor safariURLExtractor,
                 Environment environment, QObject* parent = nullptr);
    ~FocusTracker() override;

    void startTracking();
    void stopTracking();

    bool isTracking() const { return m_isTracking; }
    const std::optional<QString>& currentApp() const { return m_currentApp; }
    const std::optional<QString>& currentWindow() const { return m_currentWindow; }
    const std::optional<QString>& currentURL() const { return m_currentURL; }
    const std::optional<QString>& currentDocumentURL() const { return m_currentDocumentURL; }
    const std::optional<QString>& currentLocalFilePath() const { return m_currentLocalFilePath; }

    // The single subscriber; called after the current properties have been updated.
    void setOnFocusChange(std::function<void(const FocusEvent&)> handler) { m_onFocusChange = std::move(handler); }

    static constexpr double browserEmissionCooldown = 60.0;

    // Exposed for tests: one sample as the poll would take it.
    void requestFocusCapture();

Q_SIGNALS:
    void isTrackingChanged(bool isTracking);
    // One signal for the five current properties, after they changed.
    void currentFocusChanged();

private:
    void installActivationObserver();
    void removeActivationObserver();
    void startPolling();
    QCoro::Task<FocusEvent> captureCurrentFocus();
    QCoro::Task<> runFocusCapture(quint64 generation);
    QCoro::Task<> runDebounce(quint64 generation, FocusEvent event);
    void handleCapturedEvent(const FocusEvent& event);
    bool shouldEmit(const FocusEvent& event) const;
    void emitEvent(const FocusEvent& event);
    void setTracking(bool tracking);

    std::shared_ptr<WindowServer> m_workspace;
    std::shared_ptr<AccessibilitySnapshotServing> m_accessibilitySnapshotService;
    FrontmostApplicationProvider m_frontmostApplicationProvider;
    SafariURLExtractor m_safariURLExtractor;
    Environment m_environment;

    bool m_isTracking = false;
    std::optional<QString> m_currentApp;
    std::optional<QString> m_currentWindow;
    std::optional<QString> m_currentURL;
    std::optional<QString> m_currentDocumentURL;
    std::optional<QString> m_currentLocalFilePath;
    std::function<void(const FocusEvent&)> m_onFocusChange;
    QMetaObject::Connection m_appActivationObserver;
    std::unique_ptr<QTimer> m_pollTimer;
    std::optional<FocusEvent> m_lastEvent;
    // Cancellation by generation: a task whose number is no longer current does nothing.
    quint64 m_debounceGeneration = 0;
    quint64 m_focusCaptureGeneration = 0;
    bool m_focusCaptureTaskRunning = false;
    bool m_hasPendingFocusCapture = false;
    QHash<QString, BrowserEmission> m_lastBrowserEmission;
};

} // namespace quenlith
