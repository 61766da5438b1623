// Runs inside a private session bus (the dbus label): a fake notification server on its own
// connection records what the notifier asks of it.

#include "FakeNotificationServer.h"
#include "platform/linux/FreedesktopNotifier.h"

#include "core/Json.h"
#include "support/TestEnvironment.h"
#include "support/Wait.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace quenlith;
using namespace quenlith::test;

namespace {

// Every test sends the same identifier, so repeated deliveries address one notification; only the
// body varies.
DesktopNotification notification(const QString& body = QStringLiteral("Sign in again."))
{
    return {QStringLiteral("com.quenlith.auth-expired"), QStringLiteral("Quenlith Session Expired"), body, true};
}

class FreedesktopNotifierTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skips rather than fails when the test runs outside a session bus.
        if (!QDBusConnection::sessionBus().isConnected()) {
            GTEST_SKIP() << "no session bus";
        }
        // The fake is started before any notifier exists, so it already owns the service name when
        // a test creates one.
        m_server = std::make_unique<FakeNotificationServer>(QStringLiteral("fake-notifications-1"));
        ASSERT_TRUE(m_server->registered);
    }

    std::unique_ptr<FreedesktopNotifier> makeNotifier(const QString& statePath = {})
    {
        // An empty `statePath` keeps nothing between instances. The restart tests pass a file path
        // so a later notifier can load what an earlier one saved.
        auto notifier = std::make_unique<FreedesktopNotifier>(QDBusConnection::sessionBus(), QStringLiteral("Quenlith"),
                                                              statePath);
        // Until the bus's id is known nothing is sent.
        QCoreApplication::processEvents();
        return notifier;
    }

    std::unique_ptr<FakeNotificationServer> m_server;
};

} // namespace

TEST_F(FreedesktopNotifierTest, ANewDeliveryReplacesTheOneShownAndWithdrawalClosesIt)
{
    auto notifier = makeNotifier();
    notifier->deliver(notification());
    // `serverId` becomes non-zero only once the server's reply has arrived, so this waits for the
    // whole Notify round trip.
    ASSERT_TRUE(waitUntil([&] { return notifier->serverId(QStringLiteral("com.quenlith.auth-expired")) != 0; }));
    ASSERT_EQ(m_server->notifies.size(), 1u);
    const NotifyCall& first = m_server->notifies.front();
    EXPECT_EQ(first.appName, QStringLiteral("Quenlith"));
    EXPECT_EQ(first.replacesId, 0u);
    EXPECT_EQ(first.summary, QStringLiteral("Quenlith Session Expired"));
    EXPECT_EQ(first.body, QStringLiteral("Sign in again."));
    // -1 is the spec's value for letting the server choose the timeout.
    EXPECT_EQ(first.expireTimeout, -1);
    // The default sound is allowed here, so the suppress-sound hint is absent rather than false.
    EXPECT_FALSE(first.hints.contains(QStringLiteral("suppress-sound")));

    DesktopNotification quiet = notification(QStringLiteral("Still signed out."));
    quiet.playsDefaultSound = false;
    notifier->deliver(quiet);
    ASSERT_TRUE(waitUntil([&] { return m_server->notifies.size() == 2; }));
    // The second delivery passes the id answered for the first. The fake reuses it, which is why
    // exactly one id stays shown.
    EXPECT_EQ(m_server->notifies.back().replacesId, first.answeredId);
    EXPECT_EQ(m_server->notifies.back().hints.value(QStringLiteral("suppress-sound")), QVariant(true));
    EXPECT_EQ(m_server->shown().size(), 1);

    notifier->withdraw(QStringLiteral("com.quenlith.auth-expired"));
    ASSERT_TRUE(waitUntil([&] { return !m_server->closes.empty(); }));
    // The close carries the server's numeric id, not the string identifier given to `withdraw`.
    EXPECT_EQ(m_server->closes, std::vector<uint> {first.answeredId});
    EXPECT_TRUE(m_server->shown().isEmpty());
    EXPECT_EQ(notifier->serverId(QStringLiteral("com.quenlith.auth-expired")), 0u);

    // Nothing is known any more: another withdrawal sends nothing.
    notifier->withdraw(QStringLiteral("com.quenlith.auth-expired"));
    // A fixed pause, because there is no event to wait for when nothing should be sent.
    QTest::qWait(50);
    EXPECT_EQ(m_server->closes.size(), 1u);
}

TEST_F(FreedesktopNotifierTest, CallsMadeBeforeTheServerAnswersKeepTheirOrder)
{
    auto notifier = makeNotifier();
    // Withdrawn before the server has given its number: closed as soon as the number comes.
    notifier->deliver(notification());
    // `withdraw` runs before the Notify reply has arrived, so the notifier must hold the close
    // until the id is known and then send it.
    notifier->withdraw(QStringLiteral("com.quenlith.auth-expired"));
    ASSERT_TRUE(waitUntil([&] { return m_server->closes.size() == 1; }));
    EXPECT_EQ(m_server->notifies.size(), 1u);
    EXPECT_EQ(m_server->closes.front(), m_server->notifies.front().answeredId);
    EXPECT_TRUE(m_server->shown().isEmpty());

    // Two deliveries in a row: the second replaces the first instead of adding one.
    notifier->deliver(notification(QStringLiteral("one")));
    notifier->deliver(notification(QStringLiteral("two")));
    ASSERT_TRUE(waitUntil([&] { return m_server->notifies.size() == 3; }));
    EXPECT_EQ(m_server->notifies.at(2).body, QStringLiteral("two"));
    // The second `deliver` also runs before the first answer, so its `replacesId` can only be
    // filled in once that answer arrives.
    EXPECT_EQ(m_server->notifies.at(2).replacesId, m_server->notifies.at(1).answeredId);
    EXPECT_EQ(m_server->shown().size(), 1);
}

TEST_F(FreedesktopNotifierTest, ADismissedNotificationIsForgotten)
{
    auto notifier = makeNotifier();
    notifier->deliver(notification());
    ASSERT_TRUE(waitUntil([&] { return notifier->serverId(QStringLiteral("com.quenlith.auth-expired")) != 0; }));
    // `dismiss` emits NotificationClosed with reason 2, and the notifier must clear its id when it
    // sees that signal.
    m_server->dismiss(m_server->notifies.front().answeredId);
    ASSERT_TRUE(waitUntil([&] { return notifier->serverId(QStringLiteral("com.quenlith.auth-expired")) == 0; }));

    notifier->deliver(notification());
    ASSERT_TRUE(waitUntil([&] { return m_server->notifies.size() == 2; }));
    // A `replacesId` of 0 shows that the dismissed id was not offered for replacement.
    EXPECT_EQ(m_server->notifies.back().replacesId, 0u);
}

TEST_F(FreedesktopNotifierTest, AnEarlierRunsNotificationIsClosedOnTheSameServerOnly)
{
    QTemporaryDir runtime;
    // The quenlith subdirectory does not exist in the fresh temporary directory, so the notifier
    // has to create it before writing the file.
    const QString statePath = runtime.path() + QStringLiteral("/quenlith/notifications.json");
    {
        // The scope destroys the first notifier while its notification is still shown, leaving the
        // state file behind as a finished run would.
        auto earlier = makeNotifier(statePath);
        earlier->deliver(notification());
        ASSERT_TRUE(waitUntil([&] { return earlier->serverId(QStringLiteral("com.quenlith.auth-expired")) != 0; }));
    }
    // 0600 means read and write for the owner only.
    EXPECT_EQ(posixMode(statePath), 0600);
    const uint shownId = m_server->notifies.front().answeredId;

    // The next run removes what the earlier one left on screen.
    auto next = makeNotifier(statePath);
    // The new notifier loads the saved id and, because the same server still owns the name, adopts
    // it.
    ASSERT_TRUE(waitUntil([&] { return next->serverId(QStringLiteral("com.quenlith.auth-expired")) == shownId; }));
    next->withdraw(QStringLiteral("com.quenlith.auth-expired"));
    ASSERT_TRUE(waitUntil([&] { return m_server->closes == std::vector<uint> {shownId}; }));
    EXPECT_TRUE(m_server->shown().isEmpty());

    // Left by a server that has since quit: the new server's numbers are its own, so the
    // earlier number is neither closed there nor passed as the one to replace.
    next->deliver(notification());
    ASSERT_TRUE(waitUntil([&] { return next->serverId(QStringLiteral("com.quenlith.auth-expired")) != 0; }));
    // The notifier is destroyed first, then the fake. The next fake is a new owner with its own
    // unique name and an id counter starting again at 1.
    next.reset();
    m_server.reset();
    // The replacement fake's ids could coincide with the saved number, which is why the notifier
    // must tie saved ids to the owner that issued them.
    FakeNotificationServer replacement(QStringLiteral("fake-notifications-2"));
    ASSERT_TRUE(replacement.registered);

    auto afterRestart = makeNotifier(statePath);
    // Gives the notifier time to load its state and learn the current owner before the calls
    // below.
    QTest::qWait(50);
    afterRestart->withdraw(QStringLiteral("com.quenlith.auth-expired"));
    afterRestart->deliver(notification());
    ASSERT_TRUE(waitUntil([&] { return replacement.notifies.size() == 1; }));
    // Nothing closed and nothing replaced on the new server shows the saved id was bound to the
    // earlier owner.
    EXPECT_TRUE(replacement.closes.empty());
    EXPECT_EQ(replacement.notifies.front().replacesId, 0u);

    // A number kept for a server that is gone is dropped when a delivery finds it missing.
    auto stale = makeNotifier(statePath);
    ASSERT_TRUE(waitUntil([&] { return stale->serverId(QStringLiteral("com.quenlith.auth-expired")) != 0; }));
    // `stop` frees the service name without destroying the object, so `third` can claim the name
    // while `replacement` is still in scope.
    replacement.stop();
    FakeNotificationServer third(QStringLiteral("fake-notifications-3"));
    ASSERT_TRUE(third.registered);
    stale->deliver(notification());
    ASSERT_TRUE(waitUntil([&] { return third.notifies.size() == 1; }));
    EXPECT_EQ(third.notifies.front().replacesId, 0u);
}

TEST_F(FreedesktopNotifierTest, NumbersKeptOnAnotherBusAreIgnored)
{
    QTemporaryDir runtime;
    const QString statePath = runtime.path() + QStringLiteral("/notifications.json");
    {
        auto earlier = makeNotifier(statePath);
        earlier->deliver(notification());
        ASSERT_TRUE(waitUntil([&] { return earlier->serverId(QStringLiteral("com.quenlith.auth-expired")) != 0; }));
    }
    // The same server name and number, written down on a bus that has since ended.
    QByteArray state = readFile(statePath);
    // The dumped value is the JSON text of the string, quotes included. The replacement literal
    // carries quotes too, so the byte replace swaps the whole value.
    const QString busId = QString::fromUtf8(json::dump(json::parse(state)["busId"]));
    ASSERT_FALSE(busId.isEmpty());
    state.replace(busId.toUtf8(), QByteArrayLiteral("\"0123456789abcdef0123456789abcdef\""));
    ASSERT_TRUE(writeFile(statePath, state));

    auto next = makeNotifier(statePath);
    QTest::qWait(50);
    // Ids saved under a different bus id are not loaded at all.
    EXPECT_EQ(next->serverId(QStringLiteral("com.quenlith.auth-expired")), 0u);
    next->withdraw(QStringLiteral("com.quenlith.auth-expired"));
    next->deliver(notification());
    ASSERT_TRUE(waitUntil([&] { return m_server->notifies.size() == 2; }));
    EXPECT_TRUE(m_server->closes.empty());
    EXPECT_EQ(m_server->notifies.back().replacesId, 0u);
}

TEST_F(FreedesktopNotifierTest, WithoutAServerNothingHappens)
{
    // With the fake destroyed, nobody owns the notification name, so every call below has to fail
    // without effect.
    m_server.reset();
    auto notifier = makeNotifier();
    notifier->deliver(notification());
    notifier->withdraw(QStringLiteral("com.quenlith.auth-expired"));
    notifier->deliver(notification());
    // A fixed pause, since a failed call produces nothing to wait for.
    QTest::qWait(100);
    EXPECT_EQ(notifier->serverId(QStringLiteral("com.quenlith.auth-expired")), 0u);
}
