/*
 * Reads the UI-test switches from the process arguments and acts on them in two passes.
 * handleUITestLaunchArguments() replaces the stored arguments and applies the reset switches to
 * the given defaults early; applyUITestLaunchActions() later opens the requested screens through
 * the hooks, each of which may be empty and is then skipped. The chat switches start a fresh chat
 * session and publish either a workspace-folder choice or a prepared command for approval, and the
 * notification switch seeds two fixed history entries.
 */
#include "app/UITestLaunchSwitches.h"

#include "command-runner/CommandPreparation.h"
#include "core/DebugLog.h"

#include <QApplication>
#include <QDir>
#include <QUuid>

namespace quenlith {

namespace {

QString newIdentifier()
{
    // Upper-case identifiers without braces, fresh for every call, so each seed, selection and
    // approval gets its own id.
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

const QStringList& UITestLaunchSwitches::workspaceSections()
{
    static const QStringList sections = {QStringLiteral("profile"), QStringLiteral("integrations"),
                                         QStringLiteral("team"),    QStringLiteral("syncs"),
                                         QStringLiteral("privacy"), QStringLiteral("system"),
                                         QStringLiteral("settings")};
    return sections;
}

// The list keeps argument order for the prefix scan; the set answers exact-match lookups.
UITestLaunchSwitches::UITestLaunchSwitches(const QStringList& arguments)
    : m_arguments(arguments), m_set(arguments.begin(), arguments.end())
{
}

bool UITestLaunchSwitches::isUITestLaunchOverride() const
{
    return contains(openChat) || contains(chatCommandApproval) || contains(chatWorkspaceSelection)
        || contains(openNotificationHistory) || requestedWorkspaceSection().has_value();
}

std::optional<QString> UITestLaunchSwitches::requestedWorkspaceSection() const
{
    for (const QString& argument : m_arguments) {
        // Only the first argument carrying the prefix is looked at:
        // "--uitest-workspace-section=foo" followed by "--uitest-workspace-section=team" yields
        // nothing, since the first value is not a section.
        if (!argument.startsWith(workspaceSectionPrefix)) {
            continue;
        }
        // Everything after the first "=" is the value, so "--uitest-workspace-section=team" gives
        // "team".
        const QString value = argument.mid(argument.indexOf(u'=') + 1);
        if (workspaceSections().contains(value)) {
            return value;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

void UITestLaunchSwitches::handleUITestLaunchArguments(const QStringList& arguments, UserDefaults& defaults,
                                                       const UITestLaunchHooks& hooks)
{
    *this = UITestLaunchSwitches(arguments);
    // Effects are turned off only when the application object is a QApplication, since a core-only
    // application has no widgets to animate.
    if (contains(uiTesting)) {
        debugLog(QStringLiteral("🧪 Running in UI testing mode"));
        if (qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr) {
            QApplication::setEffectEnabled(Qt::UI_General, false);
        }
    }
    if (contains(resetOnboarding)) {
        debugLog(QStringLiteral("🧪 Resetting onboarding state for testing"));
        defaults.setBool(hasCompletedOnboardingKey, false);
        defaults.remove(onboardingCurrentStepKey);
    }
    if (contains(resetActivation)) {
        debugLog(QStringLiteral("🧪 Resetting activation sidebar state for testing"));
        resetActivationProgress(defaults);
    }
    if (contains(clearAuthState)) {
        debugLog(QStringLiteral("🧪 Clearing stored authentication state for testing"));
        if (hooks.clearAuthCredentials) {
            hooks.clearAuthCredentials();
            debugLog(QStringLiteral("🗑️ QuenlithMemoryClient: Cleared stored authentication credentials"));
        }
    }
    // Runs after the onboarding reset, so with both switches the completion key ends up absent
    // rather than false.
    if (contains(clearPreferences)) {
        debugLog(QStringLiteral("🧪 Clearing user preferences for testing"));
        defaults.remove(hasCompletedOnboardingKey);
        defaults.remove(onboardingCurrentStepKey);
    }
    // An override goes straight to its screen, so it wins over a reset of onboarding.
    if (isUITestLaunchOverride()) {
        // For example "--reset-onboarding --uitest-open-chat" leaves the key true, because this
        // step runs last.
        defaults.setBool(hasCompletedOnboardingKey, true);
        defaults.remove(onboardingCurrentStepKey);
    }
}

void UITestLaunchSwitches::applyUITestLaunchActions(const UITestLaunchHooks& hooks) const
{
    // Without an override switch nothing runs, so the seeding switch alone, with no screen switch,
    // does nothing.
    if (!isUITestLaunchOverride()) {
        return;
    }
    if (contains(seedNotificationHistory)) {
        seedNotificationHistoryForUITests(hooks);
    }
    if (contains(openNotificationHistory) && hooks.showNotificationHistory) {
        hooks.showNotificationHistory();
    }
    if (const auto section = requestedWorkspaceSection(); section && hooks.showWorkspace) {
        hooks.showWorkspace(*section);
    }
    prepareUITestChatSession(hooks);
}

void UITestLaunchSwitches::prepareUITestChatSession(const UITestLaunchHooks& hooks) const
{
    // Only the three chat switches get past here; opening chat alone starts a session, clears
    // pending approvals and returns.
    if (!contains(openChat) && !contains(chatCommandApproval) && !contains(chatWorkspaceSelection)) {
        return;
    }
    if (!hooks.startNewChatSession) {
        return;
    }
    // A missing session id ends the step, since both published requests must name a session.
    const std::optional<QString> sessionId = hooks.startNewChatSession();
    if (!sessionId) {
        return;
    }
    const auto clearPending = [&] {
        if (hooks.clearPendingApprovals) {
            hooks.clearPendingApprovals();
        }
    };
    clearPending();
    const QString temporaryPath = QDir::tempPath();
    // The workspace-folder switch wins over the command switch: with both given only the folder
    // choice is published.
    if (contains(chatWorkspaceSelection)) {
        clearPending();
        if (hooks.publishWorkspaceRootSelection) {
            hooks.publishWorkspaceRootSelection({newIdentifier(), *sessionId, temporaryPath});
        }
        return;
    }
    if (!contains(chatCommandApproval)) {
        return;
    }
    // A git overview in the temporary folder, with that folder as the only allowed root, 8 seconds
    // and 32768 output bytes.
    SafeTerminalHelperRequest request;
    request.operation = SafeTerminalOperation::gitOverview;
    request.cwd = temporaryPath.toStdString();
    request.allowedRoots = {temporaryPath.toStdString()};
    request.timeoutSeconds = 8;
    request.maxOutputBytes = 32768;
    SafeTerminalPreparedCommand command;
    try {
        command = prepareCommand(request);
    } catch (const std::exception&) {
        return;
    }
    clearPending();
    if (hooks.publishCommandApproval) {
        hooks.publishCommandApproval({newIdentifier(), *sessionId, std::move(command)});
    }
}

void UITestLaunchSwitches::seedNotificationHistoryForUITests(const UITestLaunchHooks& hooks) const
{
    if (hooks.replaceNotificationHistory) {
        hooks.replaceNotificationHistory(notificationHistorySeeds());
    }
}

std::vector<UITestNotificationSeed> UITestLaunchSwitches::notificationHistorySeeds()
{
    // The clock is read once, so both entries are dated identically.
    const QDateTime now = QDateTime::currentDateTime();
    const QString triggerReason = QStringLiteral("ui-test");
    const QString source = QStringLiteral("timeline");
    return {
        {newIdentifier(), now, QStringLiteral("Follow up on the Linear rollout plan."),
         QStringLiteral("Draft a concise next step for the rollout."),
         QStringLiteral("Confirm the rollout owner, verify the remaining blockers, and post the handoff update in Linear."),
         QStringLiteral("research-assistant"),
         QStringLiteral("The user has an actionable rollout task that benefits from a short next step."),
         QStringLiteral("ui-test-memory-1"),
         QStringLiteral("Reviewed Linear rollout notes for the deterministic coverage pass."),
         {QStringLiteral("linear"), QStringLiteral("automation")}, 0.8, source, triggerReason},
        {newIdentifier(), now, QStringLiteral("Settings shell smoke coverage is ready."),
         QStringLiteral("Capture the deterministic settings-state result."),
         QStringLiteral("The workspace settings shell opened successfully and the sharing controls are interactive."),
         QStringLiteral("productivity-coach"),
         QStringLiteral("Surface the workspace shell result so the user can inspect it."),
         QStringLiteral("ui-test-memory-2"),
         QStringLiteral("Opened the workspace settings section from a controlled UITest launch argument."),
         {QStringLiteral("workspace"), QStringLiteral("settings")}, 0.7, source, triggerReason},
    };
}

void UITestLaunchSwitches::resetActivationProgress(UserDefaults& defaults)
{
    // Removing each key leaves it absent, not false.
    for (const QString& key : {QStringLiteral("onboarding.v2.permissions_completed"),
                               QStringLiteral("onboarding.v2.mcp_completed"),
                               QStringLiteral("onboarding.v2.integrations_completed"),
                               QStringLiteral("hasCompletedActivation")}) {
        defaults.remove(key);
    }
}

} // namespace quenlith
