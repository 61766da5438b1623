/*
 * Tests MenuBarController through MenuBarHarness: a test presets the harness's settings store,
 * config store, coordinator, login item and wipe service, then make() builds the controller and
 * returns it. The harness records what the controller does: settings written, model and frequency
 * writes to the store, and coordinator commands as an ordered list of names. Some requests wait
 * behind gates the test opens. Coordinator changes reach the controller only on a later event-loop
 * turn, so tests process events before checking, and alerts are answered through helper functions
 * while they stay open.
 */
#include "app/MenuBarStatusIcon.h"
#include "core/AppNotifications.h"

#include "MenuBarTestFakes.h"
#include "support/LogCapture.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace quenlith;
using namespace quenlith::test;
using namespace quenlith::test::menubar;
using AgentState = MenuBarCoordinating::AgentState;
using MeetingProvider = MenuBarCoordinating::MeetingProvider;

namespace {

// Tags name menu rows; h.row reads a row of the menu model by tag, and h.action reads its menu
// action.
constexpr int pauseTag = MenuBarMenuModel::pauseTag;
constexpr int flashTag = MenuBarMenuModel::flashModelTag;
constexpr int flashLiteTag = MenuBarMenuModel::flashLiteModelTag;
constexpr int connectionTag = MenuBarMenuModel::connectionTag;
constexpr int startOnLoginTag = MenuBarMenuModel::startOnLoginTag;
constexpr int wipeTag = MenuBarMenuModel::wipeTag;

// These are the two selectable model identifiers; launch and menu results are compared against
// them as exact strings.
const QString flash = QStringLiteral("gemini-3-flash-preview");
const QString flashLite = QStringLiteral("gemini-3.1-flash-lite-preview");

// Each of red, green, blue and alpha may differ by at most 2, which absorbs rounding from tinting
// and blending: (113,115,118,255) matches (114,114,118,255), while a red of 111 would not.
bool isNear(const QColor& actual, const QColor& expected)
{
    return std::abs(actual.red() - expected.red()) <= 2 && std::abs(actual.green() - expected.green()) <= 2
        && std::abs(actual.blue() - expected.blue()) <= 2 && std::abs(actual.alpha() - expected.alpha()) <= 2;
}

// Turns the diagnostic lines on for one test.
class DebugLogging {
public:
    // The first gate answers true and the second false for the object's lifetime; the destructor
    // clears both so later tests start with neither.
    DebugLogging() { setDiagnosticGates([] { return true; }, [] { return false; }); }
    ~DebugLogging() { setDiagnosticGates(nullptr, nullptr); }
};

// Tests using the fixture share its harness h; table tests build a fresh MenuBarHarness per case
// so counts do not carry over.
class MenuBarControllerTest : public ::testing::Test {
protected:
    // A launch that has been through first-launch set-up and onboarding.
    void seedInitialized(bool notificationsEnabled = true, const QString& model = QStringLiteral("gemini-3-flash-preview"))
    {
        // With this flag set, make() keeps the stored values instead of writing first-launch
        // defaults, as the first test shows without it.
        h.defaults->setBool(QStringLiteral("hasInitializedDefaults"), true);
        h.defaults->setBool(QStringLiteral("isNotificationsEnabled"), notificationsEnabled);
        // The tracking, agent and notification switches share one value, because the pause command
        // sets all three together.
        h.defaults->setBool(QStringLiteral("isTrackingEnabled"), notificationsEnabled);
        h.defaults->setBool(QStringLiteral("isAgentEnabled"), notificationsEnabled);
        h.defaults->setString(QStringLiteral("selectedModel"), model);
        h.defaults->setBool(QStringLiteral("hasCompletedOnboarding"), true);
    }

    MenuBarHarness h;
};

} // namespace

TEST_F(MenuBarControllerTest, FirstLaunchWritesTheDefaultsAndTheStoreFollowsThem)
{
    // The store starts at 7 so the test can see the launch replace it with the default level 5.
    h.config.frequency = 7;
    // The spy exists before make() because any announcement happens during construction.
    QSignalSpy modelChanged(&AppNotifications::shared(), &AppNotifications::modelDidChange);
    h.make();

    for (const char* key : {"hasInitializedDefaults", "isTrackingEnabled", "isAgentEnabled", "isNotificationsEnabled"}) {
        EXPECT_EQ(h.defaults->boolean(QString::fromLatin1(key)), true) << key;
    }
    const QString selected = h.defaults->string(QStringLiteral("selectedModel")).value_or(QString());
    // The launch picks one of the two models at random, so either is accepted.
    EXPECT_TRUE(selected == flash || selected == flashLite) << selected.toStdString();
    EXPECT_EQ(h.defaults->integer(QStringLiteral("notificationFrequency")), 5);
    EXPECT_EQ(h.config.frequency, 5);
    // Both the store's model and its suggestion model follow the chosen one.
    EXPECT_EQ(h.config.gemini, selected);
    EXPECT_EQ(h.config.suggestion, selected);
    // Saved and announced exactly when the random choice differed from the store.
    EXPECT_EQ(h.config.saves, selected == flash ? 0 : 1);
    EXPECT_EQ(modelChanged.count(), selected == flash ? 0 : 1);
}

TEST_F(MenuBarControllerTest, StoredFrequencyIsKeptAndItsClampedLevelGoesToTheStore)
{
    seedInitialized();
    // A stored 9 stays in the settings untouched; only the level sent to the store is limited to
    // 5.
    h.defaults->setInteger(QStringLiteral("notificationFrequency"), 9);
    h.config.frequency = 3;
    MenuBarController& controller = h.make();
    EXPECT_EQ(h.defaults->integer(QStringLiteral("notificationFrequency")), 9);
    EXPECT_EQ(controller.notificationFrequencyLevel(), 5);
    // The store held 3, so exactly one frequency write, of 5, is made.
    EXPECT_EQ(h.config.frequencyCalls, std::vector<qint64> {5});

    // A level equal to the store's is not written again.
    MenuBarHarness again;
    again.defaults->setBool(QStringLiteral("hasInitializedDefaults"), true);
    again.defaults->setInteger(QStringLiteral("notificationFrequency"), 3);
    again.make();
    EXPECT_TRUE(again.config.frequencyCalls.empty());
}

// Worked case: a stored gemini-3.1-flash-preview becomes flashLite. The store held flash, so the
// value differs, one save and one announcement follow, and only the flashLite row is checked. The
// retired pro variants map to flash instead.
TEST_F(MenuBarControllerTest, RetiredAndUnknownModelsAtLaunch)
{
    struct Case {
        QString stored;
        QString expected;
        QString storeModel;
        int saves;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("gemini-3.1-flash-preview"), flashLite, flash, 1},
        {QStringLiteral("gemini-3.1-pro-preview"), flash, flashLite, 1},
        {QStringLiteral("gemini-3.1-pro-preview-customtools"), flash, flashLite, 1},
        // Already what the store holds: nothing to save or announce.
        {QStringLiteral("gemini-3.1-pro-preview"), flash, flash, 0},
        // Neither a choice nor retired: kept and synchronised like any other.
        {QStringLiteral("custom-model"), QStringLiteral("custom-model"), flash, 1},
    };
    for (const Case& c : cases) {
        // A fresh harness and spy per case keep save and signal counts from accumulating.
        MenuBarHarness harness;
        harness.defaults->setBool(QStringLiteral("hasInitializedDefaults"), true);
        harness.defaults->setString(QStringLiteral("selectedModel"), c.stored);
        harness.config.gemini = c.storeModel;
        QSignalSpy modelChanged(&AppNotifications::shared(), &AppNotifications::modelDidChange);
        harness.make();
        EXPECT_EQ(harness.defaults->string(QStringLiteral("selectedModel")), c.expected) << c.stored.toStdString();
        EXPECT_EQ(harness.config.gemini, c.expected);
        // Without a save, the suggestion keeps the harness's starting value, flash.
        EXPECT_EQ(harness.config.suggestion, c.saves ? c.expected : flash);
        EXPECT_EQ(harness.config.saves, c.saves);
        EXPECT_EQ(modelChanged.count(), c.saves);
        // A custom model checks neither row.
        EXPECT_EQ(harness.row(flashTag).isChecked, c.expected == flash);
        EXPECT_EQ(harness.row(flashLiteTag).isChecked, c.expected == flashLite);
    }
}

TEST_F(MenuBarControllerTest, IconAndTooltipShowTheState)
{
    struct Case {
        const char* name;
        bool onboarded;
        bool authenticated;
        bool notificationsEnabled;
        bool meetingActive;
        std::optional<MeetingProvider> provider;
        bool transcribing;
        QString toolTip;
        QColor tint;
        bool dot;
    };
    const QColor orange(255, 149, 0);
    const QColor green(52, 199, 89);
    // The grey at 80 % over the black logo, which keeps the logo's full opacity.
    const QColor pausedGrey(114, 114, 118);
    // needsSignIn requires completed onboarding and no session. Only that state adds the red dot
    // and the orange tint, while an unauthenticated launch before onboarding still shows Active in
    // green.
    const std::vector<Case> cases = {
        {"signed out after onboarding", true, false, true, false, std::nullopt, false,
         QStringLiteral("Quenlith — Session Expired (sign in to resume)"), orange, true},
        {"signed out before onboarding", false, false, true, false, std::nullopt, false,
         QStringLiteral("Quenlith — Active"), green, false},
        {"paused", true, true, false, false, std::nullopt, false, QStringLiteral("Quenlith — Paused"),
         pausedGrey, false},
        {"meeting", true, true, true, true, MeetingProvider::teams, false,
         QStringLiteral("Quenlith — In Microsoft Teams (recording)"), green, false},
        {"meeting flag without a live session", true, true, true, true, std::nullopt, false,
         QStringLiteral("Quenlith — Active"), green, false},
        {"unknown provider", true, true, false, true, MeetingProvider::unknown, true,
         QStringLiteral("Quenlith — In Meeting (recording)"), pausedGrey, false},
    };
    for (const Case& c : cases) {
        MenuBarHarness harness;
        harness.defaults->setBool(QStringLiteral("hasInitializedDefaults"), true);
        harness.defaults->setBool(QStringLiteral("isNotificationsEnabled"), c.notificationsEnabled);
        harness.defaults->setBool(QStringLiteral("hasCompletedOnboarding"), c.onboarded);
        harness.coordinator.authenticated = c.authenticated;
        harness.coordinator.meetingActive = c.meetingActive;
        harness.coordinator.meetingProvider = c.provider;
        // A meeting flag without a provider reads as Active. With a provider, the tooltip names
        // it, and an unknown provider gives the generic In Meeting text even while paused, whose
        // tint stays grey.
        harness.coordinator.transcribing = c.transcribing;
        MenuBarController& controller = harness.make();
        EXPECT_EQ(controller.needsSignIn(), c.onboarded && !c.authenticated) << c.name;
        EXPECT_EQ(controller.statusItem()->toolTip(), c.toolTip) << c.name;

        const QImage icon = harness.iconImage();
        ASSERT_EQ(icon.size(), QSize(18, 18)) << c.name;
        // The logo fills the left half, the microphone the lower half: the tint takes the
        // base image's shape and nothing else.
        const QPoint inside = c.transcribing ? QPoint(4, 14) : QPoint(4, 9);
        const QPoint outside = c.transcribing ? QPoint(4, 4) : QPoint(13, 14);
        EXPECT_TRUE(isNear(icon.pixelColor(inside), c.tint)) << c.name << " " << icon.pixelColor(inside).name().toStdString();
        EXPECT_EQ(icon.pixelColor(outside).alpha(), 0) << c.name;
        // Pixel (15,2) is where the red dot (255,59,48) sits when sign-in is needed; otherwise
        // that corner stays fully transparent.
        const QColor corner = icon.pixelColor(15, 2);
        if (c.dot) {
            EXPECT_TRUE(isNear(corner, QColor(255, 59, 48))) << c.name;
        } else {
            EXPECT_EQ(corner.alpha(), 0) << c.name;
        }
    }
}

TEST_F(MenuBarControllerTest, MissingImagesLeaveTheIconAndTooltipAsTheyWere)
{
    // The images are gone before the controller exists, so its first update sets no icon and no
    // tooltip.
    seedInitialized();
    h.removeIcons();
    MenuBarController& controller = h.make();
    EXPECT_TRUE(controller.statusItem()->icon().isNull());
    EXPECT_TRUE(controller.statusItem()->toolTip().isEmpty());

    // With the logo back the icon appears; without the microphone image it stays the logo.
    h.writeIcon(QStringLiteral("MenuBarLogo"), QRect(0, 0, 18, 36));
    controller.updateStatusIcon();
    EXPECT_EQ(controller.statusItem()->toolTip(), QStringLiteral("Quenlith — Active"));
    h.coordinator.transcribing = true;
    h.coordinator.authenticated = false;
    // The new state asks for sign-in and the microphone image, which is still absent. The update
    // therefore leaves the tooltip at Active and the icon at the logo's green (G = 199) instead of
    // applying half of it.
    h.coordinator.publish();
    // Published changes reach the controller only on a later event-loop turn, hence the explicit
    // processing before checking.
    QCoreApplication::processEvents();
    EXPECT_EQ(controller.statusItem()->toolTip(), QStringLiteral("Quenlith — Active"));
    EXPECT_EQ(h.iconImage().pixelColor(4, 9).green(), 199);
}

TEST(MenuBarStatusIconTest, TheShippedImagesExist)
{
    // Without a fixture the bundle is the build tree's resources folder.
    ASSERT_TRUE(qEnvironmentVariableIsEmpty("QUENLITH_RESOURCES_DIR"));
    // Each shipped image needs an alpha channel, a transparent top-left corner and an opaque point
    // at half width and a third of the height, since the tint follows that alpha.
    for (const QString& name : {MenuBarStatusIcon::logoImageName, MenuBarStatusIcon::microphoneImageName}) {
        const auto image = MenuBarStatusIcon::namedImage(name);
        ASSERT_TRUE(image.has_value()) << name.toStdString();
        EXPECT_TRUE(image->hasAlphaChannel());
        EXPECT_EQ(image->pixelColor(0, 0).alpha(), 0);
        EXPECT_EQ(image->pixelColor(image->width() / 2, image->height() / 3).alpha(), 255);
    }
}

TEST_F(MenuBarControllerTest, SubscriptionsDeliverOnALaterTurn)
{
    seedInitialized();
    MenuBarController& controller = h.make();
    EXPECT_EQ(h.row(MenuBarMenuModel::agentStatusTag).title, QStringLiteral("Status: Idle"));
    EXPECT_EQ(h.row(connectionTag).title, QStringLiteral("Quenlith: Connected"));

    h.coordinator.agent = AgentState::running;
    h.coordinator.personaId = QStringLiteral("learning-guide");
    h.coordinator.transcribing = true;
    h.coordinator.failures = 2;
    // The checks before processEvents still see the old title and the logo's opaque pixel at
    // (4,9); those after it see the new state.
    h.coordinator.publish();
    // Nothing changes within the change itself.
    EXPECT_EQ(h.row(MenuBarMenuModel::agentStatusTag).title, QStringLiteral("Status: Idle"));
    EXPECT_EQ(h.iconImage().pixelColor(4, 9).alpha(), 255);
    QCoreApplication::processEvents();
    // A running agent reads as Thinking..., the persona id learning-guide becomes the display name
    // Learning Guide, and 2 failures take the plural suffix, while 1 takes the singular, as the
    // next test shows.
    EXPECT_EQ(h.row(MenuBarMenuModel::agentStatusTag).title, QStringLiteral("Status: Thinking..."));
    EXPECT_EQ(h.row(MenuBarMenuModel::agentNameTag).title, QStringLiteral("Agent: Learning Guide"));
    EXPECT_EQ(h.row(connectionTag).title, QStringLiteral("Quenlith: Connected (2 recent storage failures)"));
    // The microphone image: its upper half is empty.
    EXPECT_EQ(h.iconImage().pixelColor(4, 4).alpha(), 0);
    // The menu's actions mirror the model.
    EXPECT_EQ(h.action(MenuBarMenuModel::agentStatusTag)->text(), QStringLiteral("Status: Thinking..."));
    EXPECT_EQ(h.action(connectionTag)->text(), QStringLiteral("Quenlith: Connected (2 recent storage failures)"));
    // The connection row is a status line, so its action is disabled.
    EXPECT_FALSE(h.action(connectionTag)->isEnabled());

    h.coordinator.connected = false;
    h.coordinator.publish();
    QCoreApplication::processEvents();
    EXPECT_EQ(h.row(connectionTag).title, QStringLiteral("Quenlith: Not Connected"));
    (void)controller;
}

TEST_F(MenuBarControllerTest, OpeningTheMenuEitherWayPrunesOldFailuresFirst)
{
    seedInitialized();
    h.coordinator.failures = 1;
    MenuBarController& controller = h.make();
    EXPECT_EQ(h.row(connectionTag).title, QStringLiteral("Quenlith: Connected (1 recent storage failure)"));

    // The failure has aged out of the tracker's window; only opening the menu notices.
    h.coordinator.failuresAfterPrune = 0;
    // toggleMenu prunes old failures before showing; with failuresAfterPrune at 0, the suffix
    // disappears.
    controller.toggleMenu();
    EXPECT_EQ(h.coordinator.calls, QStringList {QStringLiteral("pruneRecentErrors")});
    EXPECT_EQ(h.row(connectionTag).title, QStringLiteral("Quenlith: Connected"));
    EXPECT_TRUE(controller.menu()->isVisible());
    // The menu is hidden again so the second half starts from a closed menu.
    controller.menu()->hide();

    // The context menu (right click) runs the same preparation before it shows.
    h.coordinator.calls.clear();
    h.coordinator.failures = 2;
    // With failuresAfterPrune cleared, pruning leaves the count at 2, so the suffix stays plural.
    h.coordinator.failuresAfterPrune.reset();
    Q_EMIT controller.menu()->aboutToShow();
    EXPECT_EQ(h.coordinator.calls, QStringList {QStringLiteral("pruneRecentErrors")});
    EXPECT_EQ(h.row(connectionTag).title, QStringLiteral("Quenlith: Connected (2 recent storage failures)"));
    // The right-click menu and the toggled menu are one QMenu object.
    EXPECT_EQ(controller.statusItem()->contextMenu(), controller.menu());
}

TEST_F(MenuBarControllerTest, PauseAndTurnOnSwitchEverythingTogether)
{
    // It is created before the controller so the start and stop lines are emitted and captured.
    DebugLogging logging;
    LogCapture log;
    seedInitialized();
    MenuBarController& controller = h.make();

    h.action(pauseTag)->trigger();
    for (const char* key : {"isNotificationsEnabled", "isTrackingEnabled", "isAgentEnabled"}) {
        EXPECT_EQ(h.defaults->boolean(QString::fromLatin1(key)), false) << key;
    }
    // Order matters: capture stops before the agent is disabled, and the list is compared exactly.
    EXPECT_EQ(h.coordinator.calls, (QStringList {QStringLiteral("stopCapture"), QStringLiteral("disableAgent")}));
    EXPECT_EQ(h.row(pauseTag).title, QStringLiteral("Turn On Quenlith"));
    EXPECT_EQ(h.action(pauseTag)->text(), QStringLiteral("Turn On Quenlith"));
    EXPECT_EQ(controller.statusItem()->toolTip(), QStringLiteral("Quenlith — Paused"));
    EXPECT_TRUE(log.contains(QStringLiteral("🔔 Notifications stopped")));

    h.coordinator.calls.clear();
    // toggleNotifications is the same switch as the pause row; from paused, it turns everything
    // back on, starting capture before enabling the agent.
    controller.toggleNotifications();
    for (const char* key : {"isNotificationsEnabled", "isTrackingEnabled", "isAgentEnabled"}) {
        EXPECT_EQ(h.defaults->boolean(QString::fromLatin1(key)), true) << key;
    }
    EXPECT_EQ(h.coordinator.calls, (QStringList {QStringLiteral("startCapture"), QStringLiteral("enableAgent")}));
    EXPECT_EQ(controller.statusItem()->toolTip(), QStringLiteral("Quenlith — Active"));
    EXPECT_TRUE(log.contains(QStringLiteral("🔔 Notifications started")));
}

TEST_F(MenuBarControllerTest, ChoosingAModel)
{
    seedInitialized(true, flash);
    MenuBarController& controller = h.make();
    // The spy is made after make() so announcements from the launch itself are not counted.
    QSignalSpy modelChanged(&AppNotifications::shared(), &AppNotifications::modelDidChange);

    // The model already chosen: its mark stays, nothing is saved.
    h.action(flashTag)->trigger();
    EXPECT_TRUE(h.action(flashTag)->isChecked());
    EXPECT_EQ(h.config.saves, 0);
    EXPECT_EQ(modelChanged.count(), 0);

    h.action(flashLiteTag)->trigger();
    // One choice updates the settings and both store models, makes one save and one signal, and
    // moves the check mark to the new row alone.
    EXPECT_EQ(h.defaults->string(QStringLiteral("selectedModel")), flashLite);
    EXPECT_EQ(h.config.gemini, flashLite);
    EXPECT_EQ(h.config.suggestion, flashLite);
    EXPECT_EQ(h.config.saves, 1);
    EXPECT_EQ(modelChanged.count(), 1);
    EXPECT_TRUE(h.action(flashLiteTag)->isChecked());
    EXPECT_FALSE(h.action(flashTag)->isChecked());

    // A value that names no model is ignored: the selection and the save count stay as they were.
    controller.selectModel(QVariant(42));
    EXPECT_EQ(h.defaults->string(QStringLiteral("selectedModel")), flashLite);
    EXPECT_EQ(h.config.saves, 1);
}

TEST_F(MenuBarControllerTest, CommandsReachTheCoordinator)
{
    DebugLogging logging;
    LogCapture log;
    seedInitialized();
    MenuBarController& controller = h.make();
    struct Case {
        // Each case holds a command as a pointer to member, the single coordinator call it must
        // cause and its log line; an empty line means no line is expected.
        void (MenuBarController::*action)();
        QString call;
        QString line;
    };
    const std::vector<Case> cases = {
        {&MenuBarController::openChat, QStringLiteral("startNewChatSession"), QStringLiteral("💬 Open Chat triggered from menu")},
        {&MenuBarController::showNotifications, QStringLiteral("toggleNotificationPanel"), QStringLiteral("🔔 Show Notifications triggered from menu")},
        {&MenuBarController::showQuenlithMemoryLogin, QStringLiteral("showQuenlithMemoryLogin"), QStringLiteral("🔐 Quenlith Memory login window opened")},
        {&MenuBarController::showProfileViewer, QStringLiteral("showWorkspace:profile"), QStringLiteral("👤 Workspace profile opened")},
        {&MenuBarController::showOrganizationWorkspace, QStringLiteral("showWorkspace:team"), QStringLiteral("🏢 Workspace team opened")},
        {&MenuBarController::showSharingWorkspace, QStringLiteral("showWorkspace:team"), QStringLiteral("🔗 Workspace sharing opened (redirected to team)")},
        {&MenuBarController::showIntegrations, QStringLiteral("showWorkspace:integrations"), QString()},
        {&MenuBarController::showSettingsWorkspace, QStringLiteral("showWorkspace:settings"), QStringLiteral("⚙️ Workspace settings opened")},
        {&MenuBarController::showClaudeCodeSetup, QStringLiteral("showClaudeCodeSetup"), QString()},
        {&MenuBarController::showNotificationHistory, QStringLiteral("toggleNotificationHistory"), QStringLiteral("📝 Notification History triggered from menu")},
        {&MenuBarController::toggleConfigEditor, QStringLiteral("toggleConfigEditor"), QStringLiteral("🎛️ Config editor toggled")},
        {&MenuBarController::toggleQuenlithMemoryDebug, QStringLiteral("toggleQuenlithMemoryDebug"), QStringLiteral("🧠 Quenlith Memory debug panel toggled")},
        {&MenuBarController::toggleTimelineDebug, QStringLiteral("toggleTimelineDebug"), QStringLiteral("📝 Timeline debug panel toggled")},
        {&MenuBarController::toggleActivityMonitor, QStringLiteral("toggleActivityMonitor"), QStringLiteral("📊 Activity monitor toggled")},
        {&MenuBarController::openLogsFolder, QStringLiteral("revealLogsFolder"), QStringLiteral("📂 Opened logs folder")},
        {&MenuBarController::quit, QStringLiteral("requestTermination"), QString()},
    };
    for (const Case& c : cases) {
        h.coordinator.calls.clear();
        log.clear();
        (controller.*c.action)();
        // Each command makes exactly one call. Sharing and team both land on the team workspace,
        // and quit only asks the coordinator to terminate.
        EXPECT_EQ(h.coordinator.calls, QStringList {c.call});
        EXPECT_EQ(log.lines(), c.line.isEmpty() ? QStringList() : QStringList {c.line}) << c.call.toStdString();
    }

    // Each row of the menu reaches its command.
    h.coordinator.calls.clear();
    const auto& rows = controller.menuModel()->rows();
    // Only the two rows with these titles are triggered, so the calls arrive in row order and
    // prove that actionForRow wires each row to its command.
    for (qsizetype index = 0; index < rows.size(); ++index) {
        if (rows.at(index).title == QStringLiteral("Open Sharing Workspace")
            || rows.at(index).title == QStringLiteral("Show Activity Monitor")) {
            controller.actionForRow(index)->trigger();
        }
    }
    EXPECT_EQ(h.coordinator.calls, (QStringList {QStringLiteral("showWorkspace:team"), QStringLiteral("toggleActivityMonitor")}));
}

TEST_F(MenuBarControllerTest, UpdateCheckShowsTheNoticeWhenUpdatesAreUnavailable)
{
    seedInitialized();
    MenuBarController& controller = h.make();
    controller.checkForUpdates();
    // With no update notice from the coordinator, the check shows nothing.
    EXPECT_EQ(controller.currentActionAlert(), nullptr);

    h.coordinator.updateNotice = MenuBarCoordinating::UpdateNotice {QStringLiteral("Updates Unavailable"),
                                                                   QStringLiteral("This build does not update itself.")};
    // With a notice, its title and text become an information alert with a single OK button.
    controller.checkForUpdates();
    QMessageBox* alert = visibleAlert(controller.currentActionAlert());
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), QStringLiteral("Updates Unavailable"));
    EXPECT_EQ(alert->informativeText(), QStringLiteral("This build does not update itself."));
    EXPECT_EQ(alert->icon(), QMessageBox::Information);
    EXPECT_EQ(buttonTitles(alert), QStringList {QStringLiteral("OK")});
}

TEST_F(MenuBarControllerTest, PermissionCheckWithOnlyTheMicrophoneMissing)
{
    seedInitialized();
    h.coordinator.missing = {QStringLiteral("Microphone")};
    // The microphone stays missing even after the request, so granting must end in the security
    // settings.
    h.coordinator.missingAfterRequest = {QStringLiteral("Microphone")};
    MenuBarController& controller = h.make();

    h.coordinator.calls.clear();
    controller.checkPermissions();
    QMessageBox* alert = visibleAlert(controller.currentActionAlert());
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), QStringLiteral("Missing Permissions"));
    EXPECT_EQ(alert->informativeText(),
              QStringLiteral("The following permissions are missing:\n\n• Microphone\n\n"
                             "Please grant them in System Settings to use Quenlith."));
    EXPECT_EQ(alert->icon(), QMessageBox::Warning);
    EXPECT_EQ(buttonTitles(alert).size(), 2);
    EXPECT_TRUE(buttonTitles(alert).contains(QStringLiteral("OK")));
    EXPECT_TRUE(buttonTitles(alert).contains(QStringLiteral("Grant Permissions")));

    // Grant Permissions refreshes, requests all, refreshes again and, with Microphone still
    // missing, opens the security settings once; waitUntil allows for this running after the alert
    // closes.
    ASSERT_TRUE(answer(alert, QStringLiteral("Grant Permissions")));
    ASSERT_TRUE(waitUntil([&] { return h.securitySettingsOpened == 1; }));
    EXPECT_EQ(h.coordinator.calls, (QStringList {QStringLiteral("refreshPermissions"), QStringLiteral("requestAllPermissions"),
                                                 QStringLiteral("refreshPermissions")}));

    // Granted by the request: the settings stay closed. "OK" ends the check at once.
    h.coordinator.missingAfterRequest.clear();
    controller.checkPermissions();
    ASSERT_TRUE(answer(visibleAlert(controller.currentActionAlert()), QStringLiteral("Grant Permissions")));
    // Worked count: 2 refreshes from the first check plus 2 from this one make 4, and the settings
    // count checked below stays 1.
    ASSERT_TRUE(waitUntil([&] { return h.coordinator.calls.count(QStringLiteral("refreshPermissions")) == 4; }));
    h.coordinator.missing = {QStringLiteral("Screen Recording"), QStringLiteral("Accessibility")};
    h.coordinator.calls.clear();
    controller.checkPermissions();
    alert = visibleAlert(controller.currentActionAlert());
    ASSERT_NE(alert, nullptr);
    // Several missing permissions are listed one bullet per line, in the coordinator's order.
    EXPECT_TRUE(alert->informativeText().contains(QStringLiteral("\n\n• Screen Recording\n• Accessibility\n\n")));
    ASSERT_TRUE(answer(alert, QStringLiteral("OK")));
    // A short wait gives any late work the chance to appear; the calls must hold only the refresh
    // done when the check began.
    QTest::qWait(20);
    EXPECT_EQ(h.coordinator.calls, QStringList {QStringLiteral("refreshPermissions")});
    EXPECT_EQ(h.securitySettingsOpened, 1);

    h.coordinator.missing.clear();
    controller.checkPermissions();
    alert = visibleAlert(controller.currentActionAlert());
    ASSERT_NE(alert, nullptr);
    // With nothing missing, the check reports success with a single OK.
    EXPECT_EQ(alert->text(), QStringLiteral("All Permissions Granted"));
    EXPECT_EQ(alert->informativeText(), QStringLiteral("Quenlith has all required permissions."));
    EXPECT_EQ(alert->icon(), QMessageBox::Information);
    EXPECT_EQ(buttonTitles(alert), QStringList {QStringLiteral("OK")});
}

TEST_F(MenuBarControllerTest, CancellingTheWipeChangesNothing)
{
    seedInitialized();
    MenuBarController& controller = h.make();
    controller.wipeAllData();
    // The question does not block: wipeAllData returns while the confirmation stays open.
    ASSERT_EQ(openAlertCount(QStringLiteral("wipeConfirmationAlert")), 1);
    // A second click while the question is open asks nothing more.
    h.action(wipeTag)->trigger();
    EXPECT_EQ(openAlertCount(QStringLiteral("wipeConfirmationAlert")), 1);

    QMessageBox* box = findVisibleAlert(QStringLiteral("wipeConfirmationAlert"));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("Wipe All Quenlith Data?"));
    EXPECT_EQ(box->informativeText(),
              QStringLiteral("This permanently deletes your Quenlith backend data and clears locally cached Quenlith "
                             "content on this Mac.\n\nYou will stay signed in, and your setup and permissions will be "
                             "preserved.\n\nThis cannot be undone."));
    EXPECT_EQ(box->buttonRole(box->buttons().at(buttonTitles(box).indexOf(QStringLiteral("Wipe All Data")))),
              QMessageBox::DestructiveRole);
    ASSERT_TRUE(answer(box, QStringLiteral("Cancel")));
    QTest::qWait(20);
    EXPECT_FALSE(controller.isWipingAllData());
    EXPECT_EQ(controller.wipeProgressWindow(), nullptr);
    EXPECT_EQ(h.wipe->calls, 0);
}

TEST_F(MenuBarControllerTest, WipeRunsOnceWithProgressAndReportsTheOutcome)
{
    seedInitialized();
    MenuBarController& controller = h.make();
    // confirm opens the question and answers Wipe All Data; it is reused for the success run and
    // the failure run.
    const auto confirm = [&] {
        controller.wipeAllData();
        return answer(findVisibleAlert(QStringLiteral("wipeConfirmationAlert")), QStringLiteral("Wipe All Data"));
    };

    ASSERT_TRUE(confirm());
    // The wipe service holds its request until gate.open(), keeping the controller in its wiping
    // state for the checks below.
    ASSERT_TRUE(waitUntil([&] { return h.wipe->calls == 1; }));
    EXPECT_TRUE(controller.isWipingAllData());
    EXPECT_EQ(h.row(wipeTag).title, QStringLiteral("Wiping Quenlith Data..."));
    EXPECT_FALSE(h.action(wipeTag)->isEnabled());
    ASSERT_NE(controller.wipeProgressWindow(), nullptr);
    EXPECT_TRUE(controller.wipeProgressWindow()->isVisible());
    EXPECT_EQ(controller.wipeProgressWindow()->windowTitle(), QStringLiteral("Wiping Quenlith Data"));
    // While it runs a click does nothing at all.
    controller.wipeAllData();
    EXPECT_EQ(openAlertCount(QStringLiteral("wipeConfirmationAlert")), 0);

    h.wipe->gate.open();
    ASSERT_TRUE(waitUntil([&] { return visibleAlert(controller.currentActionAlert()) != nullptr; }));
    // Closed before the result is shown.
    EXPECT_TRUE(!controller.wipeProgressWindow() || !controller.wipeProgressWindow()->isVisible());
    EXPECT_FALSE(controller.isWipingAllData());
    EXPECT_EQ(h.row(wipeTag).title, QStringLiteral("Wipe All Quenlith Data..."));
    // The row title and enabled state return to their idle values once the result arrives.
    EXPECT_TRUE(h.action(wipeTag)->isEnabled());
    EXPECT_EQ(controller.currentActionAlert()->text(), QStringLiteral("Data Wiped"));
    EXPECT_EQ(controller.currentActionAlert()->informativeText(),
              QStringLiteral("Quenlith deleted your backend data and cleared locally cached Quenlith content on this "
                             "Mac. You remain signed in."));
    ASSERT_TRUE(answer(controller.currentActionAlert(), QStringLiteral("OK")));

    // The failure's own text follows the explanation; markup in it is shown as it is.
    h.wipe->failure = QStringLiteral("<b>Backend refused</b>");
    ASSERT_TRUE(confirm());
    // calls is cumulative, so 2 means the second run reached the service.
    ASSERT_TRUE(waitUntil([&] { return h.wipe->calls == 2; }));
    h.wipe->gate.open();
    ASSERT_TRUE(waitUntil([&] { return visibleAlert(controller.currentActionAlert()) != nullptr; }));
    QMessageBox* failed = controller.currentActionAlert();
    EXPECT_EQ(failed->text(), QStringLiteral("Wipe Failed"));
    EXPECT_EQ(failed->icon(), QMessageBox::Warning);
    EXPECT_EQ(failed->informativeText(),
              QStringLiteral("Quenlith could not delete your backend data, so no local Quenlith content was cleared."
                             "\n\n<b>Backend refused</b>"));
    // The label is located by the object name QMessageBox gives its informative text.
    const auto* label = failed->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_FALSE(controller.isWipingAllData());
    EXPECT_TRUE(h.action(wipeTag)->isEnabled());
}

TEST_F(MenuBarControllerTest, StartOnLoginFollowsTheLoginItem)
{
    DebugLogging logging;
    LogCapture log;
    seedInitialized();
    h.loginItem->enabled = true;
    // holdRefresh keeps the initial status read pending, so the row starts in its not-yet-loaded
    // state.
    h.loginItem->holdRefresh = true;
    MenuBarController& controller = h.make();
    // Until the state has been read the item is disabled and unchecked.
    EXPECT_FALSE(h.action(startOnLoginTag)->isEnabled());
    EXPECT_FALSE(h.action(startOnLoginTag)->isChecked());
    h.loginItem->holdRefresh = false;
    // The checks follow open() directly, so the controller must have applied the result by the
    // time it returns.
    h.loginItem->refreshGate.open();
    EXPECT_TRUE(controller.hasLoadedLoginItemStatus());
    EXPECT_TRUE(h.action(startOnLoginTag)->isEnabled());
    EXPECT_TRUE(h.action(startOnLoginTag)->isChecked());

    // A change in flight disables the item and ignores further clicks.
    h.loginItem->holdSet = true;
    // Enabled was true, so the first request is false.
    h.action(startOnLoginTag)->trigger();
    EXPECT_TRUE(controller.isLoginItemRequestInFlight());
    EXPECT_FALSE(h.action(startOnLoginTag)->isEnabled());
    controller.toggleStartOnLogin();
    // The second toggle during the pending request adds nothing to setCalls.
    EXPECT_EQ(h.loginItem->setCalls, std::vector<bool> {false});
    h.loginItem->holdSet = false;
    h.loginItem->setGate.open();
    EXPECT_FALSE(controller.isLoginItemRequestInFlight());
    EXPECT_FALSE(h.action(startOnLoginTag)->isChecked());
    EXPECT_TRUE(h.action(startOnLoginTag)->isEnabled());

    // Refused: the state read afterwards is shown (here changed meanwhile by someone else)
    // and the item works again.
    h.loginItem->failSet = true;
    h.loginItem->enabled = true;
    controller.toggleStartOnLogin();
    EXPECT_EQ(h.loginItem->setCalls, (std::vector<bool> {false, false}));
    EXPECT_TRUE(controller.isLoginItemEnabled());
    EXPECT_TRUE(h.action(startOnLoginTag)->isChecked());
    EXPECT_TRUE(h.action(startOnLoginTag)->isEnabled());
    // The refusal is logged with the entry's error text after the warning prefix.
    EXPECT_TRUE(log.contains(QStringLiteral("⚠️ Failed to toggle start on login: Operation not permitted")));
}

TEST_F(MenuBarControllerTest, AbsentLoginItemAndWipeServiceKeepTheirRowsDisabled)
{
    seedInitialized();
    // Without a login item or a wipe service, both commands return at once: there is no request
    // and no confirmation, and both rows stay disabled.
    h.loginItem.reset();
    h.wipe.reset();
    MenuBarController& controller = h.make();
    controller.toggleStartOnLogin();
    controller.wipeAllData();
    EXPECT_FALSE(h.action(startOnLoginTag)->isEnabled());
    EXPECT_FALSE(h.action(wipeTag)->isEnabled());
    EXPECT_FALSE(controller.isLoginItemRequestInFlight());
    EXPECT_EQ(openAlertCount(QStringLiteral("wipeConfirmationAlert")), 0);
}
