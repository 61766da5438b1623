#pragma once

#include "app/AppCoordinatorServices.h"
#include "core/UserDefaults.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

namespace quenlith {

// Owns and wires the long-lived services, follows the backend session, and is the one
// entry point for starting and stopping capture and the agent, opening windows and handling
// deep links. Main thread only. Services of subsystems that are not present are skipped.
class AppCoordinator : public QObject {
    Q_OBJECT
public:
    explicit AppCoordinator(AppCoordinatorServices services, std::shared_ptr<UserDefaults> defaults,
                            QObject* parent = nullptr);
    ~AppCoordinator() override;

    // The process-wide coordinator, set by the launch; empty before and after.
    static AppCoordinator* shared();
    static void setShared(AppCoordinator* coordinator);

    const AppCoordinatorServices& services() const { return m_services; }
    std::shared_ptr<UserDefaults> defaults() const { return m_defaults; }
    bool isInitialized() const { return m_isInitialized; }
    bool hasCompletedInitialAuth() const { return m_hasCompletedInitialAuth; }
    bool isBackendRetryRunning() const { return m_backendRetryTask.has_value(); }
    bool isPermissionsReminderRunning() const { return m_permissionsReminderTask.has_value(); }

    // Backend session, polling and recovery.
    void updateSyncPolling(const QString& reason);
    void handleSignOut();
    void startBackendRetryLoop();
    void handleAuthStateChange(bool isAuthenticated);
    void handleBackendAvailabilityChange(bool isUnavailable);
    QCoro::Task<> recoverAfterReauthentication();
    QCoro::Task<> restoreBackendSessionAtLaunch();

    // Capture, agent, windows, reminders, deep links.
    QCoro::Task<> refreshPermissions();
    void startCapture();
    void stopCapture();
    void enableAgent();
    void disableAgent();
    void showPermissionsReminder();
    QCoro::Task<> syncOnboardingDataIfNeeded();
    QCoro::Task<> promptForSignInIfNeeded();
    void handleDeepLink(const QUrl& url);

    void toggleQuenlithMemoryDebug();
    void showQuenlithMemoryLogin();
    void toggleConfigEditor();
    void showNotificationHistory();
    void toggleNotificationHistory();
    void toggleTimelineDebug();
    void showWorkspace(const QString& section);
    void showClaudeCodeSetup();
    void toggleActivityMonitor();
    void toggleChatWindow();
    void toggleNotificationPanel();

    static inline const QString hasCompletedOnboardingKey = QStringLiteral("hasCompletedOnboarding");
    static inline const QString isTrackingEnabledKey = QStringLiteral("isTrackingEnabled");
    static inline const QString isAgentEnabledKey = QStringLiteral("isAgentEnabled");
    static inline const QString hasOnboardingDataSyncedKey = QStringLiteral("hasOnboardingDataSynced");

    // Opens a window owned by another subsystem; says so in a debug line while it is absent.
    void openWindow(CoordinatorWindow window, bool toggle, const QString& section = {});

Q_SIGNALS:
    void isInitializedChanged(bool isInitialized);

private:
    bool flag(const QString& key) const;
    bool isCaptureBlocked() const;
    void reportModes(const QString& source);
    QCoro::Task<> runBackendRetryLoop(quint64 generation);
    QCoro::Task<> runPermissionsReminder(quint64 generation);
    QCoro::Task<> startRecoveryIfStillSignedIn();
    QCoro::Task<> flushCompaction(const QString& reason);

    AppCoordinatorServices m_services;
    std::shared_ptr<UserDefaults> m_defaults;
    bool m_isInitialized = false;
    bool m_hasShownQuenlithMemoryAlert = false;
    bool m_previousAuthState = false;
    bool m_hasCompletedInitialAuth = false;
    // Running tasks are named by a generation number: cancelling bumps the counter, and the
    // task ends at its next check.
    std::optional<quint64> m_backendRetryTask;
    std::optional<quint64> m_permissionsReminderTask;
    quint64 m_nextGeneration = 1;
};

} // namespace quenlith
