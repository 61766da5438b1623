#pragma once

#include "app/AppCoordinatorServices.h"
#include "app/MenuBarCoordinating.h"
#include "core/UserDefaults.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace quenlith {

// Owns and wires the long-lived services, follows the backend session, and is the one
// entry point for starting and stopping capture and the agent, opening windows and handling
// deep links. Main thread only. Services of subsystems that are not present are skipped.
class AppCoordinator : public QObject, public MenuBarCoordinating {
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
    QCoro::Task<> refreshPermissions() override;
    void startCapture() override;
    void stopCapture() override;
    void enableAgent() override;
    void disableAgent() override;
    void showPermissionsReminder();
    QCoro::Task<> syncOnboardingDataIfNeeded();
    QCoro::Task<> promptForSignInIfNeeded();
    void handleDeepLink(const QUrl& url);

    void toggleQuenlithMemoryDebug() override;
    void showQuenlithMemoryLogin() override;
    void toggleConfigEditor() override;
    void showNotificationHistory();
    void toggleNotificationHistory() override;
    void toggleTimelineDebug() override;
    void showWorkspace(const QString& section) override;
    void showClaudeCodeSetup() override;
    void toggleActivityMonitor() override;
    void toggleChatWindow();
    void toggleNotificationPanel() override;

    // What the menu bar reads and commands (services that are absent answer defaults).
    MenuBarStateNotifier* stateNotifier() override { return &m_stateNotifier; }
    AgentState agentState() const override { return AgentState::idle; }
    std::optional<QString> agentCurrentAgentId() const override { return std::nullopt; }
    std::optional<QString> personaCurrentAgentId() const override { return std::nullopt; }
    bool isMeetingActive() const override { return false; }
    std::optional<MeetingProvider> activeMeetingProvider() const override { return std::nullopt; }
    bool isTranscribing() const override { return false; }
    bool isMemoryAuthenticated() const override;
    bool isMemoryConnected() const override;
    int recentFailedOperationsCount() const override { return 0; }
    void pruneRecentErrors() override { }
    bool allPermissionsGranted() const override;
    QStringList missingPermissions() const override;
    QCoro::Task<> requestAllPermissions() override;
    void startNewChatSession() override;
    void revealLogsFolder() override;
    std::optional<UpdateNotice> checkForUpdates() override;
    void requestTermination() override;

    // Set by the launch: the file log's folder reveal and the application's quit path.
    void setRevealLogsFolder(std::function<void()> reveal) { m_revealLogsFolder = std::move(reveal); }
    void setTerminationHandler(std::function<void()> terminate) { m_terminate = std::move(terminate); }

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
    MenuBarStateNotifier m_stateNotifier;
    std::function<void()> m_revealLogsFolder;
    std::function<void()> m_terminate;
};

} // namespace quenlith
