// The first window the launch shows, decided from the configuration, the stored progress,
// the permissions and the test switches.
#include "app/AppDelegate.h"
#include "app/base/ConfigStore.h"

#include "support/BundleFixture.h"
#include "support/TestEnvironment.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

using namespace quenlith;

namespace {

// One flag answers every permission query, so a case grants either all or none.
struct GrantedPermissions : PermissionStatus {
    bool granted = false;
    QCoro::Task<> checkAllPermissions() override { co_return; }
    QCoro::Task<> requestAllPermissions() override { co_return; }
    bool screenRecordingGranted() const override { return granted; }
    bool microphoneGranted() const override { return granted; }
    bool accessibilityGranted() const override { return granted; }
    bool allPermissionsGranted() const override { return granted; }
};

// Records each window with its section; the unnamed bool is ignored.
struct RecordingWindows : WindowOpening {
    std::vector<std::pair<CoordinatorWindow, QString>> opened;
    void open(CoordinatorWindow window, bool, const QString& section) override { opened.emplace_back(window, section); }
};

} // namespace

// Each case sets sidebar mode, forced onboarding, stored progress, permissions and extra
// arguments, then names the first window expected, other than notification history, or none.
TEST(InitialWindows, DecisionTable)
{
    struct Case {
        const char* name;
        bool sidebar, force, activationDone, onboardingDone, granted;
        QStringList arguments;
        std::optional<CoordinatorWindow> expected;
    };
    using W = CoordinatorWindow;
    const Case cases[] = {
        {"first run, sidebar mode", true, false, false, false, false, {}, W::activationSidebar},
        {"first run, onboarding mode", false, false, false, false, false, {}, W::onboarding},
        {"forced onboarding", false, true, true, true, true, {}, W::onboarding},
        {"forced sidebar clears progress", true, true, true, true, true, {}, W::activationSidebar},
        {"done, permission missing", false, false, false, true, false, {}, std::nullopt},
        {"done, all granted", false, false, false, true, true, {}, W::workspace},
        {"sidebar done, all granted", true, false, true, false, true, {}, W::workspace},
        {"test switch suppresses everything", true, false, false, false, false, {QStringLiteral("--uitest-open-notification-history")}, std::nullopt},
    };
    for (const auto& c : cases) {
        // A fresh home and bundle for each case, so stored progress from one case cannot leak into
        // the next.
        test::TemporaryHome home;
        QVariantMap info = test::BundleFixture::defaultInfo();
        info.insert(QStringLiteral("QUENLITH_ENV"), QStringLiteral("production")); // no file log in tests
        test::BundleFixture bundle(info);
        ConfigStore::shared().setUseActivationSidebar(c.sidebar);
        ConfigStore::shared().setForceShowOnboarding(c.force);
        ConfigStore::shared().save(); // the launch loads the stored record again
        const auto defaults = AppEnvironmentContext::current().userDefaults;
        defaults->setBool(QStringLiteral("hasCompletedActivation"), c.activationDone);
        defaults->setBool(QStringLiteral("hasCompletedOnboarding"), c.onboardingDone);

        auto permissions = std::make_shared<GrantedPermissions>();
        permissions->granted = c.granted;
        auto windows = std::make_shared<RecordingWindows>();
        AppCoordinatorServices services;
        services.permissions = permissions;
        services.windows = windows;
        AppDelegate delegate(QStringList {QStringLiteral("quenlith")} + c.arguments);
        delegate.setCoordinatorServices(services);
        delegate.applicationDidFinishLaunching();
        // Lets the launch's asynchronous work run before the opened windows and the reminder state
        // are read.
        QTest::qWait(50);
        const bool reminderRunning = delegate.coordinator()->isPermissionsReminderRunning();

        std::optional<CoordinatorWindow> first;
        // Notification-history windows are skipped, so the first other window is the decision. A
        // workspace must open on the "profile" section.
        for (const auto& [window, section] : windows->opened) {
            if (window != W::notificationHistory) {
                first = window;
                if (window == W::workspace) {
                    EXPECT_EQ(section, QStringLiteral("profile")) << c.name;
                }
                break;
            }
        }
        EXPECT_EQ(first, c.expected) << c.name;
        // Onboarding done with a permission missing opens no window but starts the permissions
        // reminder.
        if (std::string(c.name) == "done, permission missing") {
            EXPECT_TRUE(reminderRunning) << c.name;
        }
        // Forcing onboarding in sidebar mode must clear the stored activation flag.
        if (c.force && c.sidebar) {
            EXPECT_FALSE(defaults->boolean(QStringLiteral("hasCompletedActivation")).value_or(false)) << c.name;
        }
    }
    // Puts the shared ConfigStore back to sidebar mode without forcing, and stores it, so later
    // tests start from there.
    ConfigStore::shared().setUseActivationSidebar(true);
    ConfigStore::shared().setForceShowOnboarding(false);
    ConfigStore::shared().save();
}
