#pragma once

// The services of other subsystems as the application coordinator drives them. Each is a
// narrow interface that its owning subsystem implements; the coordinator receives them in
// AppCoordinatorServices and skips every step whose service is absent (not built yet, or left
// out by a test).

#include "core/Clock.h"
#include "core/Sleeper.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace quenlith {

// The grant state of the three permissions (the permission manager).
class PermissionStatus {
public:
    virtual ~PermissionStatus() = default;
    virtual QCoro::Task<> checkAllPermissions() = 0;
    virtual QCoro::Task<> requestAllPermissions() = 0;
    virtual bool screenRecordingGranted() const = 0;
    virtual bool microphoneGranted() const = 0;
    virtual bool accessibilityGranted() const = 0;
    virtual bool allPermissionsGranted() const = 0;
};

// The backend session (the sign-in service). `notifier()` emits
// authenticationChanged(bool) and backendAvailabilityChanged(bool).
class BackendSessionNotifier : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void authenticationChanged(bool isAuthenticated);
    void backendTemporarilyUnavailableChanged(bool isUnavailable);
};

class BackendSession {
public:
    virtual ~BackendSession() = default;
    virtual bool isAuthenticated() const = 0;
    virtual bool isBackendTemporarilyUnavailable() const = 0;
    virtual bool hasStoredCredentials() const = 0;
    virtual std::optional<QString> currentUserId() const = 0;
    virtual BackendSessionNotifier* notifier() = 0;
};

// The memory client's session calls. Errors derive from quenlith::Error; an authentication
// error answers true from isAuthenticationError().
class MemorySession {
public:
    virtual ~MemorySession() = default;
    virtual QCoro::Task<> restoreSession() = 0;
    // The statistics probe; only success or failure matters here.
    virtual QCoro::Task<> getStats() = 0;
    virtual bool isConnected() const = 0;
    virtual bool isAuthenticated() const = 0;
    virtual bool isAuthenticationError(const std::exception_ptr& error) const = 0;
    virtual void resetErrorTracker() = 0;
};

// The backend notification poller.
class NotificationPolling {
public:
    virtual ~NotificationPolling() = default;
    virtual bool isPolling() const = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
};

// The capture coordinator.
class CaptureControlling {
public:
    virtual ~CaptureControlling() = default;
    virtual bool isCapturing() const = 0;
    virtual void startCapture() = 0;
    virtual void stopCapture() = 0;
    // Stops capture, ends meetings and finalises the last one.
    virtual QCoro::Task<> shutdown() = 0;
};

// The timeline compaction service.
class CompactionFlushing {
public:
    virtual ~CompactionFlushing() = default;
    virtual QCoro::Task<> flush(QString reason) = 0;
};

// The automatic agent's trigger service.
class AgentTriggerControlling {
public:
    virtual ~AgentTriggerControlling() = default;
    virtual bool isEnabled() const = 0;
    virtual void enable() = 0;
    virtual void disable() = 0;
};

// The start-stop parts of the voice and persona services.
class ListeningControlling {
public:
    virtual ~ListeningControlling() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
};

// The agent personas.
class PersonaInitializing {
public:
    virtual ~PersonaInitializing() = default;
    virtual QCoro::Task<> initializePersonas() = 0;
    virtual void resetForReauthentication() = 0;
};

// The user profile kept by the backend (text-to-text tables).
class UserProfileSource {
public:
    virtual ~UserProfileSource() = default;
    virtual QCoro::Task<> reload() = 0;
    virtual QHash<QString, QString> userProfile() const = 0;
    virtual QHash<QString, QString> agentSoul() const = 0;
    virtual QCoro::Task<> saveOnboardingProfile(QString profileDescription) = 0;
};

// Work that only needs to be started (digital twins, the daily summary).
class BackgroundRefreshing {
public:
    virtual ~BackgroundRefreshing() = default;
    virtual QCoro::Task<> refresh() = 0;
};

// Short notices in the notification window.
class StatusNoticePresenting {
public:
    virtual ~StatusNoticePresenting() = default;
    virtual void showStatusNotice(const QString& iconName, const QString& message) = 0;
};

// The analytics service's mode report.
class AnalyticsModes {
public:
    virtual ~AnalyticsModes() = default;
    virtual void updateModes(bool suggestionsEnabled, bool captureEnabled, const QString& source) = 0;
    virtual void updateSentryContext(const std::optional<QString>& userId) = 0;
};

// Windows owned by later subsystems, opened through the coordinator.
enum class CoordinatorWindow {
    quenlithMemoryDebug,
    quenlithMemoryLogin,
    configEditor,
    notificationHistory,
    timelineDebug,
    workspace,
    claudeCodeSetup,
    activityMonitor,
    chat,
    notificationPanel,
    onboarding,
    activationSidebar,
    permissionsReminder,
};

class WindowOpening {
public:
    virtual ~WindowOpening() = default;
    // Shows (toggle false) or toggles the window; `section` selects a workspace section.
    virtual void open(CoordinatorWindow window, bool toggle, const QString& section) = 0;
};

// Asks the user to sign in; answers true when they chose to.
class SignInPrompting {
public:
    virtual ~SignInPrompting() = default;
    virtual QCoro::Task<bool> promptForSignIn() = 0;
};

struct AppCoordinatorServices {
    std::shared_ptr<Clock> clock = Clock::system();
    std::shared_ptr<Sleeper> sleeper = Sleeper::system();
    std::shared_ptr<PermissionStatus> permissions;
    std::shared_ptr<BackendSession> backendSession;
    std::shared_ptr<MemorySession> memory;
    std::shared_ptr<NotificationPolling> poller;
    std::shared_ptr<CaptureControlling> capture;
    std::shared_ptr<CompactionFlushing> compaction;
    std::shared_ptr<AgentTriggerControlling> agentTrigger;
    std::shared_ptr<ListeningControlling> wakeWord;
    std::shared_ptr<ListeningControlling> personaClassifier;
    std::shared_ptr<PersonaInitializing> personas;
    std::shared_ptr<UserProfileSource> userProfile;
    std::shared_ptr<BackgroundRefreshing> digitalTwins;
    std::shared_ptr<BackgroundRefreshing> dailySummary;
    std::shared_ptr<StatusNoticePresenting> statusNotices;
    std::shared_ptr<AnalyticsModes> analytics;
    std::shared_ptr<WindowOpening> windows;
    std::shared_ptr<SignInPrompting> signInPrompt;
};

} // namespace quenlith
