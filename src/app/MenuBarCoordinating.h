#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace quenlith {

// Emitted on the coordinator's side; the menu bar listens with queued connections, so a
// change is seen on a later event-loop turn, after the change that caused it.
class MenuBarStateNotifier : public QObject {
    Q_OBJECT
Q_SIGNALS:
    // Something the menu bar reads through MenuBarCoordinating may have changed: the agent
    // coordinator's state or persona, the persona classifier's persona, the meeting flag,
    // the live meeting, audio transcription, the memory client's session flags or the count
    // of recent storage failures. Emitting more often than needed is harmless.
    void stateChanged();
    // The computer has woken from sleep.
    void systemDidWake();
};

// What the menu bar reads of the application coordinator and the services behind it, and the
// commands it gives them. Main thread only. A service that does not exist yet answers with
// the value given under each member and ignores commands.
class MenuBarCoordinating {
public:
    // The agent coordinator's state.
    enum class AgentState { idle, running, completed, failed };
    // The provider of the live meeting, as the tooltip names it.
    enum class MeetingProvider { zoom, teams, googleMeet, slack, webex, unknown };
    // What the update manager answers when updates are unavailable in this build.
    struct UpdateNotice {
        QString title;
        QString message;
    };

    virtual ~MenuBarCoordinating() = default;

    // Lives at least as long as the menu bar controller.
    virtual MenuBarStateNotifier* stateNotifier() = 0;

    // --- State ---

    // The agent coordinator's published state; idle without an agent coordinator.
    virtual AgentState agentState() const = 0;
    // The persona of the agent coordinator's current run; nothing without one.
    virtual std::optional<QString> agentCurrentAgentId() const = 0;
    // The persona classifier's current persona; nothing without a classifier.
    virtual std::optional<QString> personaCurrentAgentId() const = 0;
    // The capture coordinator's isMeetingActive; false without a capture coordinator.
    virtual bool isMeetingActive() const = 0;
    // The provider of the live meeting store's active session; nothing when no session is
    // live or there is no meeting store.
    virtual std::optional<MeetingProvider> activeMeetingProvider() const = 0;
    // The audio transcription service's isTranscribing; false without the service.
    virtual bool isTranscribing() const = 0;
    // The memory client's isAuthenticated and isConnected; false without a memory client.
    virtual bool isMemoryAuthenticated() const = 0;
    virtual bool isMemoryConnected() const = 0;
    // The memory error tracker's recentFailedOperationsCount; 0 without a tracker.
    virtual int recentFailedOperationsCount() const = 0;
    // Lets the memory error tracker drop its recent errors older than its window (600 s),
    // given the current time; publishes a changed count through stateChanged().
    virtual void pruneRecentErrors() = 0;

    // --- Capture and agent (AppCoordinator) ---

    virtual void startCapture() = 0;
    virtual void stopCapture() = 0;
    virtual void enableAgent() = 0;
    virtual void disableAgent() = 0;

    // --- Permissions ---

    // AppCoordinator::refreshPermissions(): re-reads every permission (and may start capture).
    virtual QCoro::Task<> refreshPermissions() = 0;
    // The coordinator's permission manager; false and every permission missing without one.
    virtual bool allPermissionsGranted() const = 0;
    // Display names of the missing permissions in the order "Screen Recording",
    // "Microphone", "Accessibility".
    virtual QStringList missingPermissions() const = 0;
    // Asks for every permission and checks again.
    virtual QCoro::Task<> requestAllPermissions() = 0;

    // --- Windows and panels ---

    // A new manual chat session with no prompt and no digital twin; the chat window comes up.
    virtual void startNewChatSession() = 0;
    // The notification manager's toggleNotificationPanel().
    virtual void toggleNotificationPanel() = 0;
    // AppCoordinator::showQuenlithMemoryLogin(): the account window.
    virtual void showQuenlithMemoryLogin() = 0;
    // AppCoordinator::showWorkspace(section:), the section by its raw value ("profile",
    // "integrations", "team", "settings", ...): selects and stores the section, then shows.
    virtual void showWorkspace(const QString& section) = 0;
    virtual void showClaudeCodeSetup() = 0;
    // Shows or hides the notification history (AppCoordinator::toggleNotificationHistory()).
    virtual void toggleNotificationHistory() = 0;
    virtual void toggleConfigEditor() = 0;
    virtual void toggleQuenlithMemoryDebug() = 0;
    virtual void toggleTimelineDebug() = 0;
    virtual void toggleActivityMonitor() = 0;
    // The file log's revealLogsFolder().
    virtual void revealLogsFolder() = 0;

    // --- Updates and the application ---

    // The update manager's checkForUpdates(): nothing when the updater has taken over, else
    // the notice to show. Without an update manager, the coordinator answers with a notice.
    virtual std::optional<UpdateNotice> checkForUpdates() = 0;
    // Asks the application to terminate; the launch's termination handling follows.
    virtual void requestTermination() = 0;
};

} // namespace quenlith
