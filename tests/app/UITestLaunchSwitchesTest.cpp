/*
 * Exercises the parser that reads UI-test switches from a full argument list whose first entry is
 * the program path. The first test checks which arguments count as screen overrides and which
 * workspace section is requested. A fixture group runs handleUITestLaunchArguments against a test
 * defaults suite and inspects which keys are left. A recording helper captures the order of hook
 * calls made by applyUITestLaunchActions. Hooks are optional callbacks, and the tests expect any
 * missing one to be skipped without error.
 */
#include "app/UITestLaunchSwitches.h"

#include "core/DebugLog.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace quenlith;

namespace {

// Fixed first argument, so every test passes a realistic argv. The parser keeps it as an ordinary
// argument, as the contains check at the end of the first test shows.
const QString kProgram = QStringLiteral("/usr/bin/quenlith");

// Prepends kProgram, so launch({"--uitesting"}) yields ["/usr/bin/quenlith", "--uitesting"]. The
// switch list may be empty, which leaves only the program path.
QStringList launch(const QStringList& switches)
{
    return QStringList {kProgram} + switches;
}

// Matching is exact and case-sensitive. A section value must be one of the accepted lower-case
// names, and a switch with a suffix, an "=value", a single dash or other letter case is ignored.
// --uitesting and the seed switch alone are not overrides. When two section switches are given,
// only the first is considered, even if it is rejected.
TEST(UITestLaunchSwitchesTest, SwitchesAreWholeArgumentsAndTheSectionIsAPrefix)
{
    struct Case {
        QStringList switches;
        bool isOverride;
        // Empty when no section should be reported, including when the value after "=" is
        // rejected.
        std::optional<QString> section;
    };
    const Case cases[] = {
        {{}, false, std::nullopt},
        {{QStringLiteral("--uitesting")}, false, std::nullopt},
        {{QStringLiteral("--uitest-seed-notification-history")}, false, std::nullopt},
        {{QStringLiteral("--uitest-open-chat")}, true, std::nullopt},
        {{QStringLiteral("--uitest-chat-command-approval")}, true, std::nullopt},
        {{QStringLiteral("--uitest-chat-workspace-selection")}, true, std::nullopt},
        {{QStringLiteral("--uitest-open-notification-history")}, true, std::nullopt},
        {{QStringLiteral("--uitest-workspace-section=team")}, true, QStringLiteral("team")},
        {{QStringLiteral("--uitest-workspace-section=settings")}, true, QStringLiteral("settings")},
        // Not a section, or nothing after the "=".
        {{QStringLiteral("--uitest-workspace-section=lounge")}, false, std::nullopt},
        {{QStringLiteral("--uitest-workspace-section=")}, false, std::nullopt},
        {{QStringLiteral("--uitest-workspace-section=team=1")}, false, std::nullopt},
        {{QStringLiteral("--uitest-workspace-section=Team")}, false, std::nullopt},
        // Only whole arguments match; the test prefix alone matches nothing.
        {{QStringLiteral("--uitest-workspace-section")}, false, std::nullopt},
        {{QStringLiteral("--uitest-open-chat=1")}, false, std::nullopt},
        {{QStringLiteral("--uitest-open-chat-now")}, false, std::nullopt},
        {{QStringLiteral("--uitest-open")}, false, std::nullopt},
        {{QStringLiteral("--uitest-unknown")}, false, std::nullopt},
        {{QStringLiteral("--uitest")}, false, std::nullopt},
        {{QStringLiteral("-uitest-open-chat")}, false, std::nullopt},
        {{QStringLiteral("--UITEST-OPEN-CHAT")}, false, std::nullopt},
        // The first section switch given decides.
        {{QStringLiteral("--uitest-workspace-section=privacy"), QStringLiteral("--uitest-workspace-section=team")},
         true, QStringLiteral("privacy")},
        {{QStringLiteral("--uitest-workspace-section=lounge"), QStringLiteral("--uitest-workspace-section=team")},
         false, std::nullopt},
    };
    // Each row builds a fresh parser, so no state carries between cases. SCOPED_TRACE prints the
    // joined switches when an expectation in the row fails.
    for (const Case& c : cases) {
        const UITestLaunchSwitches switches(launch(c.switches));
        SCOPED_TRACE(c.switches.join(u' ').toStdString());
        EXPECT_EQ(switches.isUITestLaunchOverride(), c.isOverride);
        EXPECT_EQ(switches.requestedWorkspaceSection(), c.section);
    }
    // --uitesting is a flag separate from the overrides. It also needs the bare argument, so
    // "--uitesting=1" leaves it off.
    EXPECT_TRUE(UITestLaunchSwitches(launch({QStringLiteral("--uitesting")})).isUITesting());
    EXPECT_FALSE(UITestLaunchSwitches(launch({QStringLiteral("--uitesting=1")})).isUITesting());
    // contains() looks at the raw arguments, so even the program path is found.
    EXPECT_TRUE(UITestLaunchSwitches(launch({})).contains(kProgram));
}

// m_home is declared before m_defaults, so it is constructed before the suite is opened and
// destroyed after it. Each test gets its own fixture instance, so SetUp's records are rewritten
// for every test.
class UITestLaunchSwitchesDefaultsTest : public ::testing::Test {
protected:
    // The environment's suite with onboarding in progress and records the resets keep.
    void SetUp() override
    {
        m_defaults->setBool(QStringLiteral("hasCompletedOnboarding"), true);
        // A non-default step, so its removal by --reset-onboarding is visible.
        m_defaults->setInteger(QStringLiteral("onboardingCurrentStep"), 2);
        m_defaults->setBool(QStringLiteral("hasCompletedActivation"), true);
        m_defaults->setBool(QStringLiteral("onboarding.v2.permissions_completed"), true);
        m_defaults->setBool(QStringLiteral("onboarding.v2.mcp_completed"), true);
        m_defaults->setBool(QStringLiteral("onboarding.v2.integrations_completed"), true);
        m_defaults->setString(QStringLiteral("appConfiguration.v1"), QStringLiteral("{}"));
        m_defaults->setString(QStringLiteral("userPreferences.v1"), QStringLiteral("{}"));
    }
    // Runs the handler on a default-constructed parser, passing the switches through the call
    // together with the suite and hooks. It returns the stored keys sorted, so tests compare which
    // records survive regardless of storage order.
    QStringList handle(const QStringList& switches, const UITestLaunchHooks& hooks = {})
    {
        UITestLaunchSwitches launchSwitches;
        launchSwitches.handleUITestLaunchArguments(launch(switches), *m_defaults, hooks);
        QStringList keys = m_defaults->keys();
        keys.sort();
        return keys;
    }

    test::TemporaryHome m_home;
    std::shared_ptr<UserDefaults> m_defaults = UserDefaults::suite(QStringLiteral("test.uitest"));
};

// --reset-onboarding alone sets the completion flag false and removes the step. With a valid
// section override also given, the completion flag is left true while the step is still removed.
TEST_F(UITestLaunchSwitchesDefaultsTest, ResetOnboardingUnlessAnOverrideWins)
{
    handle({QStringLiteral("--reset-onboarding")});
    EXPECT_EQ(m_defaults->boolean(QStringLiteral("hasCompletedOnboarding")), false);
    EXPECT_FALSE(m_defaults->contains(QStringLiteral("onboardingCurrentStep")));

    // Restores the step removed by the first call, so the second call's removal can be observed.
    m_defaults->setInteger(QStringLiteral("onboardingCurrentStep"), 2);
    handle({QStringLiteral("--reset-onboarding"), QStringLiteral("--uitest-workspace-section=team")});
    EXPECT_EQ(m_defaults->boolean(QStringLiteral("hasCompletedOnboarding")), true);
    EXPECT_FALSE(m_defaults->contains(QStringLiteral("onboardingCurrentStep")));
}

// The two calls share one suite, so the second result depends on the first. --clear-preferences
// removes only the onboarding flag and step, leaving six keys. --reset-activation then removes the
// activation flag and the three onboarding.v2 flags, leaving the two configuration records.
TEST_F(UITestLaunchSwitchesDefaultsTest, ClearPreferencesAndResetActivationRemoveOnlyTheirKeys)
{
    EXPECT_EQ(handle({QStringLiteral("--clear-preferences")}),
              (QStringList {QStringLiteral("appConfiguration.v1"), QStringLiteral("hasCompletedActivation"),
                            QStringLiteral("onboarding.v2.integrations_completed"),
                            QStringLiteral("onboarding.v2.mcp_completed"),
                            QStringLiteral("onboarding.v2.permissions_completed"),
                            QStringLiteral("userPreferences.v1")}));
    EXPECT_EQ(handle({QStringLiteral("--reset-activation")}),
              (QStringList {QStringLiteral("appConfiguration.v1"), QStringLiteral("userPreferences.v1")}));
}

// The gates are set so that the handler's log lines reach the capture. They are reset to null at
// the end so later tests see the default gates.
TEST_F(UITestLaunchSwitchesDefaultsTest, ClearAuthStateClearsTheCredentialsWhenThereIsASignInService)
{
    setDiagnosticGates([] { return true; }, [] { return false; });
    test::LogCapture log;
    int cleared = 0;
    UITestLaunchHooks hooks;
    hooks.clearAuthCredentials = [&] { ++cleared; };
    // With a clear hook present, the hook runs once and three lines are logged in this order: the
    // UI-testing notice, the clearing notice, then the credentials line.
    handle({QStringLiteral("--clear-auth-state"), QStringLiteral("--uitesting")}, hooks);
    EXPECT_EQ(cleared, 1);
    EXPECT_EQ(log.lines(), (QStringList {QStringLiteral("🧪 Running in UI testing mode"),
                                         QStringLiteral("🧪 Clearing stored authentication state for testing"),
                                         QStringLiteral("🗑️ QuenlithMemoryClient: Cleared stored authentication credentials")}));
    log.clear();
    // Without --uitesting there is no mode line, and without a clear hook the credentials line is
    // not logged. Only the clearing notice remains.
    handle({QStringLiteral("--clear-auth-state")});
    EXPECT_EQ(log.lines(), QStringList {QStringLiteral("🧪 Clearing stored authentication state for testing")});
    setDiagnosticGates(nullptr, nullptr);
}

// Records every hook call in order.
struct RecordedLaunch {
    // Each hook appends one text label to calls. The workspace-choice and approval hooks also keep
    // their ids, and the approval hook keeps the command. The lambdas capture this, so the
    // RecordedLaunch must outlive the hooks it hands out.
    UITestLaunchHooks hooks()
    {
        UITestLaunchHooks h;
        h.replaceNotificationHistory = [this](const std::vector<UITestNotificationSeed>& entries) {
            QStringList bodies;
            for (const auto& entry : entries) {
                bodies.append(entry.body);
            }
            // The bodies are joined with " | " into one label for the whole batch, which is the
            // form of the history string the table expects.
            calls.append(QStringLiteral("history: ") + bodies.join(QStringLiteral(" | ")));
        };
        h.showNotificationHistory = [this] { calls.append(QStringLiteral("show history")); };
        h.showWorkspace = [this](const QString& section) { calls.append(QStringLiteral("workspace ") + section); };
        // Returns the fixed id "SESSION", so the later publish labels can be compared literally.
        h.startNewChatSession = [this]() -> std::optional<QString> {
            calls.append(QStringLiteral("new session"));
            return QStringLiteral("SESSION");
        };
        h.clearPendingApprovals = [this] { calls.append(QStringLiteral("clear pending")); };
        h.publishWorkspaceRootSelection = [this](const UITestWorkspaceRootSelection& selection) {
            calls.append(QStringLiteral("workspace choice ") + selection.sessionId + u' ' + selection.suggestedPath);
            ids.append(selection.id);
        };
        h.publishCommandApproval = [this](const UITestCommandApproval& approval) {
            calls.append(QStringLiteral("approval ") + approval.sessionId);
            ids.append(approval.id);
            command = approval.command;
        };
        return h;
    }
    // Clears calls first, so each run reports only its own hook calls. ids and command are not
    // cleared and build up across runs.
    QStringList run(const QStringList& switches)
    {
        calls.clear();
        UITestLaunchSwitches(launch(switches)).applyUITestLaunchActions(hooks());
        return calls;
    }

    QStringList calls;
    QStringList ids;
    SafeTerminalPreparedCommand command;
};

// Seeding alone or a rejected section calls nothing, while seeding plus opening history replaces
// the history and then shows it. Every chat switch starts a session and clears pending approvals.
// The selection and approval switches clear once more before publishing. When both are given, only
// the workspace choice is published, with the system temp directory as its suggested path.
TEST(UITestLaunchActionsTest, EachOverrideOpensItsScreen)
{
    // The suggested path depends on the machine, so the expected label is built from it at run
    // time.
    const QString tmp = QDir::tempPath();
    const QString history = QStringLiteral(
        "history: Follow up on the Linear rollout plan. | Settings shell smoke coverage is ready.");
    struct Case {
        QStringList switches;
        QStringList calls;
    };
    const Case cases[] = {
        {{QStringLiteral("--uitest-seed-notification-history")}, {}},
        {{QStringLiteral("--uitest-workspace-section=lounge")}, {}},
        {{QStringLiteral("--uitest-seed-notification-history"), QStringLiteral("--uitest-open-notification-history")},
         {history, QStringLiteral("show history")}},
        {{QStringLiteral("--uitest-workspace-section=team")}, {QStringLiteral("workspace team")}},
        {{QStringLiteral("--uitest-open-chat")}, {QStringLiteral("new session"), QStringLiteral("clear pending")}},
        {{QStringLiteral("--uitest-chat-workspace-selection"), QStringLiteral("--uitest-chat-command-approval")},
         {QStringLiteral("new session"), QStringLiteral("clear pending"), QStringLiteral("clear pending"),
          QStringLiteral("workspace choice SESSION ") + tmp}},
        {{QStringLiteral("--uitest-chat-command-approval")},
         {QStringLiteral("new session"), QStringLiteral("clear pending"), QStringLiteral("clear pending"),
          QStringLiteral("approval SESSION")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.switches.join(u' ').toStdString());
        RecordedLaunch recorded;
        EXPECT_EQ(recorded.run(c.switches), c.calls);
    }

    // A separate run inspects the published approval: a gitOverview operation, an 8-second
    // timeout, a 32768-byte output cap and at least one command.
    RecordedLaunch approval;
    approval.run({QStringLiteral("--uitest-chat-command-approval")});
    EXPECT_EQ(approval.command.operation.value(), SafeTerminalOperation::gitOverview);
    EXPECT_EQ(approval.command.timeoutSeconds, 8);
    EXPECT_EQ(approval.command.maxOutputBytes, 32768);
    EXPECT_FALSE(approval.command.commands.empty());
    // Exactly one id is recorded. 36 upper-case characters is consistent with the textual form of
    // a UUID, eight, four, four, four and twelve hex digits joined by hyphens.
    ASSERT_EQ(approval.ids.size(), 1);
    EXPECT_EQ(approval.ids[0], approval.ids[0].toUpper());
    EXPECT_EQ(approval.ids[0].size(), 36);
}

// Default-constructed hooks are all empty. With every switch set, the actions must skip each
// absent callback instead of calling it, which EXPECT_NO_THROW checks.
TEST(UITestLaunchActionsTest, AbsentServicesAreSkipped)
{
    const UITestLaunchSwitches switches(launch({QStringLiteral("--uitest-open-notification-history"),
                                                QStringLiteral("--uitest-seed-notification-history"),
                                                QStringLiteral("--uitest-workspace-section=team"),
                                                QStringLiteral("--uitest-chat-command-approval")}));
    EXPECT_NO_THROW(switches.applyUITestLaunchActions({}));
}

// notificationHistorySeeds is static and returns two fixed entries. The test pins selected fields
// and checks that the two ids differ.
TEST(UITestLaunchActionsTest, TheSeededEntriesAreTheFixedOnes)
{
    const auto seeds = UITestLaunchSwitches::notificationHistorySeeds();
    ASSERT_EQ(seeds.size(), 2u);
    EXPECT_EQ(seeds[0].agentId, QStringLiteral("research-assistant"));
    EXPECT_EQ(seeds[0].memoryTags, (QStringList {QStringLiteral("linear"), QStringLiteral("automation")}));
    EXPECT_DOUBLE_EQ(seeds[0].memoryImportance, 0.8);
    EXPECT_EQ(seeds[1].memoryId, QStringLiteral("ui-test-memory-2"));
    EXPECT_EQ(seeds[1].answer,
              QStringLiteral("The workspace settings shell opened successfully and the sharing controls are interactive."));
    EXPECT_EQ(seeds[1].triggerReason, QStringLiteral("ui-test"));
    EXPECT_NE(seeds[0].id, seeds[1].id);
}

} // namespace
