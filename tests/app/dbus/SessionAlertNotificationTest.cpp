// The session-expired notification from the menu bar to a notification server on a private
// session bus, and its withdrawal once the user has signed in again.

#include "FakeNotificationServer.h"
#include "core/AppNotifications.h"

#include "app/MenuBarTestFakes.h"

#include <QDBusConnection>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace quenlith;
using namespace quenlith::test;
using namespace quenlith::test::menubar;

TEST(SessionAlertNotificationTest, ExpiryIsAnnouncedOnTheBusAndWithdrawnAfterSignIn)
{
    if (!QDBusConnection::sessionBus().isConnected()) {
        GTEST_SKIP() << "no session bus";
    }
    FakeNotificationServer server(QStringLiteral("fake-notifications-session"));
    ASSERT_TRUE(server.registered);

    QTemporaryDir runtime;
    ScopedEnv runtimeDir("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    MenuBarHarness h;
    h.defaults->setBool(QStringLiteral("hasCompletedOnboarding"), true);
    h.coordinator.authenticated = false;
    const auto systemNotifier = MenuBarController::makeSystemNotifier(AppEnvironmentContext::current());
    auto* notifier = dynamic_cast<FreedesktopNotifier*>(systemNotifier.get());
    ASSERT_NE(notifier, nullptr);
    MenuBarController& controller = h.make(systemNotifier);

    Q_EMIT AppNotifications::shared().quenlithMemoryAuthExpired();
    ASSERT_TRUE(waitUntil([&] { return visibleAlert(controller.sessionExpiredAlert()) != nullptr; }));
    ASSERT_TRUE(answer(controller.sessionExpiredAlert(), QStringLiteral("Later")));
    ASSERT_TRUE(waitUntil([&] { return server.notifies.size() == 1; }));
    EXPECT_EQ(server.notifies.front().summary, QStringLiteral("Quenlith Session Expired"));
    EXPECT_EQ(server.notifies.front().body,
              QStringLiteral("Your session has expired. Open Quenlith and sign in to resume capturing."));

    // Four hours on: the same notification again, replacing the one on screen.
    ASSERT_TRUE(waitUntil([&] { return notifier->serverId(MenuBarController::authExpiredNotificationIdentifier) != 0; }));
    elapseAll(*h.sleeper);
    ASSERT_TRUE(waitUntil([&] { return server.notifies.size() == 2; }));
    EXPECT_EQ(server.notifies.back().replacesId, server.notifies.front().answeredId);
    EXPECT_EQ(server.shown().size(), 1);
    // Kept where the next run of this environment finds it.
    EXPECT_EQ(posixMode(runtime.path() + QStringLiteral("/Quenlith/com.drimsvale.quenlith.staging.notifications.json")),
              0600);

    h.coordinator.authenticated = true;
    h.coordinator.publish();
    ASSERT_TRUE(waitUntil([&] { return server.closes.size() == 1; }));
    EXPECT_EQ(server.closes.front(), server.notifies.front().answeredId);
    EXPECT_TRUE(server.shown().isEmpty());
}
