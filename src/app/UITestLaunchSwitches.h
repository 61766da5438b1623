#pragma once

#include "command-runner/SafeTerminalPreparedCommand.h"
#include "core/UserDefaults.h"

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace quenlith {

// One fixed entry that the notification-history switch puts in the history.
struct UITestNotificationSeed {
    QString id;
    QDateTime date;
    QString body;
    QString suggestionPrompt;
    QString answer;
    QString agentId;
    // The one agent step, a thought.
    QString agentThought;
    // The one context memory.
    QString memoryId;
    QString memoryContent;
    QStringList memoryTags;
    double memoryImportance = 0;
    QString memorySource;
    QString triggerReason;
};

struct UITestWorkspaceRootSelection {
    QString id;
    QString sessionId;
    QString suggestedPath;
};

struct UITestCommandApproval {
    QString id;
    QString sessionId;
    SafeTerminalPreparedCommand command;
};

// What the switches reach in services of other subsystems, set by the launch. An empty
// function stands for a service that does not exist (yet): its step is skipped.
struct UITestLaunchHooks {
    // The sign-in service's clearCredentials().
    std::function<void()> clearAuthCredentials;
    // Clears the history, then records each entry in order at its front (the last ends first).
    std::function<void(const std::vector<UITestNotificationSeed>& entries)> replaceNotificationHistory;
    std::function<void()> showNotificationHistory;
    std::function<void(const QString& section)> showWorkspace;
    // A new chat session with no prompt and no twin; its identifier, or nothing.
    std::function<std::optional<QString>()> startNewChatSession;
    // Ends a pending workspace-folder choice as denied, then denies a pending command.
    std::function<void()> clearPendingApprovals;
    std::function<void(const UITestWorkspaceRootSelection& selection)> publishWorkspaceRootSelection;
    std::function<void(const UITestCommandApproval& approval)> publishCommandApproval;
};

// The command-line switches of automated user-interface tests: whole arguments, except the
// workspace-section switch, which is a prefix. No rule matches every "--uitest" argument.
// The launch handles them twice: resets before any service exists, screens at the end.
class UITestLaunchSwitches {
public:
    static inline const QString uiTesting = QStringLiteral("--uitesting");
    static inline const QString resetOnboarding = QStringLiteral("--reset-onboarding");
    static inline const QString resetActivation = QStringLiteral("--reset-activation");
    static inline const QString clearAuthState = QStringLiteral("--clear-auth-state");
    static inline const QString clearPreferences = QStringLiteral("--clear-preferences");
    static inline const QString openChat = QStringLiteral("--uitest-open-chat");
    static inline const QString chatCommandApproval = QStringLiteral("--uitest-chat-command-approval");
    static inline const QString chatWorkspaceSelection = QStringLiteral("--uitest-chat-workspace-selection");
    static inline const QString seedNotificationHistory = QStringLiteral("--uitest-seed-notification-history");
    static inline const QString openNotificationHistory = QStringLiteral("--uitest-open-notification-history");
    static inline const QString workspaceSectionPrefix = QStringLiteral("--uitest-workspace-section=");

    static inline const QString hasCompletedOnboardingKey = QStringLiteral("hasCompletedOnboarding");
    static inline const QString onboardingCurrentStepKey = QStringLiteral("onboardingCurrentStep");

    // The raw values of the workspace window's sections.
    static const QStringList& workspaceSections();

    UITestLaunchSwitches() = default;
    // The process's arguments, program path included.
    explicit UITestLaunchSwitches(const QStringList& arguments);

    const QSet<QString>& uiTestingArguments() const { return m_set; }
    bool contains(const QString& argument) const { return m_set.contains(argument); }
    // "--uitesting": no animations and no install offer; not an override.
    bool isUITesting() const { return contains(uiTesting); }
    // Any switch that puts the application straight into a screen; the launch then shows no
    // first-run window, reminder or workspace window.
    bool isUITestLaunchOverride() const;
    // The section of the workspace-section switch when it names one. Of several such
    // switches the first given wins.
    std::optional<QString> requestedWorkspaceSection() const;

    // Launch step 2: takes the arguments and applies the reset switches to the environment's
    // suite, in a fixed order; an override then marks onboarding completed.
    void handleUITestLaunchArguments(const QStringList& arguments, UserDefaults& environmentDefaults,
                                     const UITestLaunchHooks& hooks);
    // Near the end of the launch: opens the screen under test.
    void applyUITestLaunchActions(const UITestLaunchHooks& hooks) const;
    void prepareUITestChatSession(const UITestLaunchHooks& hooks) const;
    void seedNotificationHistoryForUITests(const UITestLaunchHooks& hooks) const;

    // The two history entries, in the order they are recorded (new identifiers, dated now).
    static std::vector<UITestNotificationSeed> notificationHistorySeeds();
    // The stored progress of the activation sidebar.
    static void resetActivationProgress(UserDefaults& defaults);

private:
    QStringList m_arguments;
    QSet<QString> m_set;
};

} // namespace quenlith
