/*
 * Drives the controller's handling of expired and signed-out sessions through the shared
 * AppNotifications signals and the fake coordinator. The tests check the alerts shown, the
 * notifications delivered or withdrawn, and the reminder waits requested from the fake sleeper. An
 * expiry shows one warning alert, answering it delivers the expired notification and starts a
 * reminder that repeats every four hours while signed out, and signing in withdraws that
 * notification and stops the reminder. Each test uses its own harness, and most start from
 * makeSignedOut().
 */
#include "core/AppNotifications.h"

#include "MenuBarTestFakes.h"

#include <gtest/gtest.h>

using namespace quenlith;
using namespace quenlith::test;
using namespace quenlith::test::menubar;
using namespace std::chrono_literals;

namespace {

// The identifier of the expired-session notification. The two event strings below are exactly what
// FakeNotifier logs when it is delivered or withdrawn.
const QString expiredId = QStringLiteral("com.quenlith.auth-expired");
const QString deliverExpired = QStringLiteral("deliver:com.quenlith.auth-expired");
const QString withdrawExpired = QStringLiteral("withdraw:com.quenlith.auth-expired");

class SessionAlertsTest : public ::testing::Test {
protected:
    // After onboarding, with the session already gone.
    MenuBarController& makeSignedOut()
    {
        // Set before make(), so the controller reads these values at construction. The later tests
        // show that hasCompletedOnboarding gates what happens on wake and at launch.
        h.defaults->setBool(QStringLiteral("hasInitializedDefaults"), true);
        h.defaults->setBool(QStringLiteral("isNotificationsEnabled"), true);
        h.defaults->setBool(QStringLiteral("hasCompletedOnboarding"), true);
        h.coordinator.authenticated = false;
        MenuBarController& controller = h.make();
        // Drops the events the controller logged during construction, so each test sees only what
        // follows.
        h.notifier->events.clear();
        return controller;
    }

    static void postExpired()
    {
        // The signal is process-wide, so every live controller reacts, and processEvents() lets
        // the queued handling run before the caller checks.
        Q_EMIT AppNotifications::shared().quenlithMemoryAuthExpired();
        QCoreApplication::processEvents();
    }

    MenuBarHarness h;
};

} // namespace

TEST_F(SessionAlertsTest, ExpiryShowsOneAlertThenNotifiesAndStartsTheReminder)
{
    MenuBarController& controller = makeSignedOut();
    // While signed out, the tooltip names the expired session from the start.
    EXPECT_EQ(controller.statusItem()->toolTip(), QStringLiteral("Quenlith — Session Expired (sign in to resume)"));
    // connected turns false only now, so the "Not Connected" title checked below must come from
    // the handling of the expiry.
    h.coordinator.connected = false;

    postExpired();
    QMessageBox* alert = visibleAlert(controller.sessionExpiredAlert());
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(controller.isShowingAuthExpiredAlert());
    EXPECT_EQ(alert->text(), QStringLiteral("Session Expired"));
    EXPECT_EQ(alert->informativeText(), QStringLiteral("Your Quenlith session has expired. Please sign in again to continue."));
    EXPECT_EQ(alert->icon(), QMessageBox::Warning);
    EXPECT_EQ(buttonTitles(alert).size(), 2);
    // The connection row was updated before the alert.
    EXPECT_EQ(h.row(MenuBarMenuModel::connectionTag).title, QStringLiteral("Quenlith: Not Connected"));
    // Nothing is delivered while the alert waits for its answer.
    EXPECT_TRUE(h.notifier->events.isEmpty());
    // No reminder wait has been requested before the alert is answered.
    EXPECT_EQ(h.sleeper->pendingCount(), 0u);

    // A second expiry while the alert is open opens no second alert.
    postExpired();
    EXPECT_EQ(openAlertCount(QStringLiteral("sessionExpiredAlert")), 1);
    // The second expiry opens no alert but delivers the notification at once.
    EXPECT_EQ(h.notifier->events, QStringList {deliverExpired});

    ASSERT_TRUE(answer(alert, QStringLiteral("Later")));
    // A second delivery, caused by answering "Later", brings the count to 2.
    ASSERT_TRUE(waitUntil([&] { return h.notifier->events.size() == 2; }));
    EXPECT_FALSE(controller.isShowingAuthExpiredAlert());
    EXPECT_FALSE(h.coordinator.calls.contains(QStringLiteral("showQuenlithMemoryLogin")));
    const DesktopNotification& sent = h.notifier->delivered.back();
    EXPECT_EQ(sent.identifier, expiredId);
    EXPECT_EQ(sent.title, QStringLiteral("Quenlith Session Expired"));
    EXPECT_EQ(sent.body, QStringLiteral("Your session has expired. Open Quenlith and sign in to resume capturing."));
    EXPECT_TRUE(sent.playsDefaultSound);
    EXPECT_TRUE(controller.isAuthExpiryReminderScheduled());
    // 14400 seconds is four hours.
    EXPECT_EQ(h.sleeper->requested().back(), 14400s);

    // "Log In" opens the account window.
    postExpired();
    // After the first alert was answered, a new expiry opens the alert again.
    ASSERT_TRUE(answer(visibleAlert(controller.sessionExpiredAlert()), QStringLiteral("Log In")));
    ASSERT_TRUE(waitUntil([&] { return h.coordinator.calls.contains(QStringLiteral("showQuenlithMemoryLogin")); }));
}

TEST_F(SessionAlertsTest, ReminderRepeatsWhileSignedOutAndStopsOnceSignedIn)
{
    MenuBarController& controller = makeSignedOut();
    postExpired();
    ASSERT_TRUE(answer(visibleAlert(controller.sessionExpiredAlert()), QStringLiteral("Later")));
    ASSERT_TRUE(waitUntil([&] { return h.sleeper->pendingCount() == 1; }));
    h.notifier->events.clear();

    // Four hours later, still signed out: the notification again, no alert.
    elapseAll(*h.sleeper);
    EXPECT_EQ(h.notifier->events, QStringList {deliverExpired});
    EXPECT_EQ(openAlertCount(QStringLiteral("sessionExpiredAlert")), 0);
    EXPECT_EQ(h.sleeper->pendingCount(), 1u);
    EXPECT_EQ(h.sleeper->requested().back(), 14400s);

    // A tick that finds the user signed in stops the reminder and removes the notification.
    h.coordinator.authenticated = true;
    h.notifier->events.clear();
    // This tick finds the user signed in.
    elapseAll(*h.sleeper);
    EXPECT_EQ(h.notifier->events, QStringList {withdrawExpired});
    EXPECT_FALSE(controller.isAuthExpiryReminderScheduled());
    EXPECT_EQ(h.sleeper->pendingCount(), 0u);
}

TEST_F(SessionAlertsTest, AnotherExpiryRestartsTheFourHours)
{
    MenuBarController& controller = makeSignedOut();
    for (int i = 0; i < 2; ++i) {
        postExpired();
        ASSERT_TRUE(answer(visibleAlert(controller.sessionExpiredAlert()), QStringLiteral("Later")));
        // Each round answered "Later" leaves one more pending wait, so i + 1 is the count after
        // round i.
        ASSERT_TRUE(waitUntil([&] { return h.sleeper->pendingCount() == std::size_t(i + 1); }));
    }
    h.notifier->events.clear();
    // Both waits end: only the newer reminder delivers and goes on.
    elapseAll(*h.sleeper);
    EXPECT_EQ(h.notifier->events, QStringList {deliverExpired});
    EXPECT_EQ(h.sleeper->pendingCount(), 1u);
}

TEST_F(SessionAlertsTest, SigningInRestoresTheIconAndWithdrawsTheNotification)
{
    MenuBarController& controller = makeSignedOut();
    postExpired();
    ASSERT_TRUE(answer(visibleAlert(controller.sessionExpiredAlert()), QStringLiteral("Later")));
    ASSERT_TRUE(waitUntil([&] { return controller.isAuthExpiryReminderScheduled(); }));
    h.notifier->events.clear();

    h.coordinator.authenticated = true;
    // Publishing makes the controller read the coordinator again, which updates the tooltip and
    // the connection row and stops the reminder.
    h.coordinator.publish();
    QCoreApplication::processEvents();
    EXPECT_EQ(controller.statusItem()->toolTip(), QStringLiteral("Quenlith — Active"));
    EXPECT_EQ(h.row(MenuBarMenuModel::connectionTag).title, QStringLiteral("Quenlith: Connected"));
    EXPECT_FALSE(controller.isAuthExpiryReminderScheduled());
    EXPECT_EQ(h.notifier->events, QStringList {withdrawExpired});

    // The pending tick of the stopped reminder does nothing.
    h.notifier->events.clear();
    // The wait that was pending when the reminder stopped still ends here, but it delivers
    // nothing.
    elapseAll(*h.sleeper);
    EXPECT_TRUE(h.notifier->events.isEmpty());

    // Equal values are dropped: publishing again withdraws nothing more.
    h.coordinator.publish();
    QCoreApplication::processEvents();
    EXPECT_TRUE(h.notifier->events.isEmpty());
}

TEST_F(SessionAlertsTest, LaunchWhileSignedInRemovesAnEarlierNotification)
{
    h.defaults->setBool(QStringLiteral("hasCompletedOnboarding"), true);
    h.coordinator.authenticated = true;
    MenuBarController& controller = h.make();
    // Launching signed in after onboarding withdraws any expired notification left from before and
    // starts no reminder.
    EXPECT_EQ(h.notifier->events, QStringList {withdrawExpired});
    EXPECT_FALSE(controller.isAuthExpiryReminderScheduled());

    // A second harness launched signed out shows no alert and delivers nothing at launch.
    MenuBarHarness signedOut;
    signedOut.defaults->setBool(QStringLiteral("hasCompletedOnboarding"), true);
    signedOut.coordinator.authenticated = false;
    signedOut.make();
    EXPECT_TRUE(signedOut.notifier->events.isEmpty());
    EXPECT_EQ(openAlertCount(QStringLiteral("sessionExpiredAlert")), 0);
}

TEST_F(SessionAlertsTest, WakeAnnouncesAnExpiredSessionOnlyAfterOnboarding)
{
    // Before onboarding nothing happens, whatever the session.
    h.coordinator.authenticated = false;
    // The onboarding flag is never set for this controller.
    MenuBarController& early = h.make();
    h.notifier->events.clear();
    Q_EMIT h.coordinator.notifier.systemDidWake();
    // A short wait gives any queued handling time to run; none is expected.
    QTest::qWait(20);
    EXPECT_EQ(early.sessionExpiredAlert(), nullptr);
    EXPECT_TRUE(h.notifier->events.isEmpty());

    MenuBarHarness after;
    after.defaults->setBool(QStringLiteral("hasCompletedOnboarding"), true);
    after.coordinator.authenticated = false;
    MenuBarController& controller = after.make();
    after.notifier->events.clear();
    Q_EMIT after.coordinator.notifier.systemDidWake();
    QCoreApplication::processEvents();
    // After onboarding, a wake while signed out opens the same expiry alert, and nothing is
    // delivered until it is answered.
    QMessageBox* alert = visibleAlert(controller.sessionExpiredAlert());
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(after.notifier->events.isEmpty());
    ASSERT_TRUE(answer(alert, QStringLiteral("Later")));
    ASSERT_TRUE(waitUntil([&] { return after.notifier->events == QStringList {deliverExpired}; }));
    // A wake never starts the reminder.
    EXPECT_FALSE(controller.isAuthExpiryReminderScheduled());
    EXPECT_EQ(after.sleeper->pendingCount(), 0u);
}

TEST_F(SessionAlertsTest, SignedOutAlertEveryTimeItIsPosted)
{
    MenuBarController& controller = makeSignedOut();
    h.coordinator.calls.clear();
    // Unlike an expiry, each sign-out posting opens its own alert, so two postings leave two
    // visible.
    Q_EMIT AppNotifications::shared().quenlithUserSignedOut();
    Q_EMIT AppNotifications::shared().quenlithUserSignedOut();
    QCoreApplication::processEvents();
    EXPECT_EQ(openAlertCount(QStringLiteral("signedOutAlert")), 2);
    QMessageBox* alert = visibleAlert(controller.signedOutAlert());
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), QStringLiteral("Signed Out"));
    EXPECT_EQ(alert->informativeText(), QStringLiteral("You've been signed out. Sign in to continue using Quenlith."));
    EXPECT_TRUE(buttonTitles(alert).contains(QStringLiteral("Sign In")));

    // "Later" leaves everything as it was.
    ASSERT_TRUE(answer(alert, QStringLiteral("Later")));
    QTest::qWait(20);
    EXPECT_TRUE(h.coordinator.calls.isEmpty());
    EXPECT_TRUE(h.notifier->events.isEmpty());

    // The second alert is still open, and "Sign In" on it opens the account window.
    ASSERT_TRUE(answer(findVisibleAlert(QStringLiteral("signedOutAlert")), QStringLiteral("Sign In")));
    ASSERT_TRUE(waitUntil([&] { return h.coordinator.calls == QStringList {QStringLiteral("showQuenlithMemoryLogin")}; }));
}

TEST_F(SessionAlertsTest, NothingHappensAfterTheControllerIsGone)
{
    MenuBarController& controller = makeSignedOut();
    postExpired();
    ASSERT_TRUE(answer(visibleAlert(controller.sessionExpiredAlert()), QStringLiteral("Later")));
    ASSERT_TRUE(waitUntil([&] { return h.sleeper->pendingCount() == 1; }));
    postExpired();
    h.notifier->events.clear();
    h.coordinator.calls.clear();

    // Released with an alert open and a tick pending.
    h.controller.reset();
    closeAllAlerts();
    // The controller is gone, so the pending tick and the wake that follow must reach nothing.
    elapseAll(*h.sleeper);
    Q_EMIT h.coordinator.notifier.systemDidWake();
    QTest::qWait(20);
    EXPECT_TRUE(h.notifier->events.isEmpty());
    EXPECT_TRUE(h.coordinator.calls.isEmpty());
}
