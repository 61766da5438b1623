/*
 * Tests screen-lock detection from two sources through fake session-bus services: the screen
 * saver's ActiveChanged signal and logind session properties. The screen saver tests check that a
 * ScreenLockMonitor follows the signal and that the events listen only to the owner of the screen
 * saver name. The logind test finds the session either directly or through the user's display
 * session, then sends PropertiesChanged signals and checks the sequence of lock states the monitor
 * reports.
 */
#include "FakeDBusService.h"

#include "app/base/ScreenLockMonitor.h"
#include "platform/linux/LogindLockEvents.h"
#include "platform/linux/ScreenSaverLockEvents.h"
#include "support/Wait.h"

#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <unistd.h>

using namespace quenlith;

namespace {

const QString kScreenSaver = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kScreenSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kLogind = QStringLiteral("org.freedesktop.login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSessionInterface = QStringLiteral("org.freedesktop.login1.Session");
// The session object path used by both logind lookups, the direct one and the one through the
// display.
const QString kSessionPath = QStringLiteral("/org/freedesktop/login1/session/_32");

TEST(ScreenSaverLockEventsTest, TheScreenSaverFlipsTheMonitorsLockState)
{
    test::FakeDBusService screenSaver(kScreenSaver, kScreenSaverPath);
    ASSERT_TRUE(screenSaver.isRegistered());
    // The monitor is built from one event source; each ActiveChanged changes its lock state, so
    // two signals give two changes.
    ScreenLockMonitor monitor({std::make_shared<ScreenSaverLockEvents>()}, nullptr);
    QSignalSpy changes(&monitor, &ScreenLockMonitor::isScreenLockedChanged);

    ASSERT_TRUE(screenSaver.sendSignal(kScreenSaverPath, kScreenSaver, QStringLiteral("ActiveChanged"), {true}));
    ASSERT_TRUE(test::waitUntil([&] { return monitor.isScreenLocked(); }));
    ASSERT_TRUE(screenSaver.sendSignal(kScreenSaverPath, kScreenSaver, QStringLiteral("ActiveChanged"), {false}));
    // The unlock is awaited by counting changes, because isScreenLocked being false is also the
    // starting state and could not show that the second signal arrived.
    ASSERT_TRUE(test::waitUntil([&] { return changes.count() == 2; }));
    EXPECT_FALSE(monitor.isScreenLocked());
}

TEST(ScreenSaverLockEventsTest, OnlyTheOwnerOfTheScreenSaverNameIsHeard)
{
    test::FakeDBusService screenSaver(kScreenSaver, kScreenSaverPath);
    // Another client of the bus sending the same signal is not the screen saver.
    test::FakeDBusService impostor(QStringLiteral("org.example.Impostor"), kScreenSaverPath);
    ASSERT_TRUE(screenSaver.isRegistered() && impostor.isRegistered());
    ScreenSaverLockEvents events;
    QSignalSpy locks(&events, &ScreenLockEvents::screenDidLock);

    // Sent from a connection that owns a different name, with the same path, interface and member;
    // the 200 ms wait gives it time to arrive before the test checks that nothing was heard.
    impostor.sendSignal(kScreenSaverPath, kScreenSaver, QStringLiteral("ActiveChanged"), {true});
    QTest::qWait(200);
    EXPECT_EQ(locks.count(), 0);
    screenSaver.sendSignal(kScreenSaverPath, kScreenSaver, QStringLiteral("ActiveChanged"), {true});
    ASSERT_TRUE(test::waitForSignals(locks));
    EXPECT_EQ(locks.count(), 1);
}

// logind on the session bus: the caller's session, or only the user's display session.
class FakeLogind {
public:
    explicit FakeLogind(bool callerHasSession) : m_service(kLogind, QStringLiteral("/org/freedesktop/login1"))
    {
        // Built from the test's uid, so uid 1000 gives ".../user/_1000"; GetUser and the Display
        // property both answer only for this path or uid.
        const QString userPath = QStringLiteral("/org/freedesktop/login1/user/_") + QString::number(::getuid());
        m_service.on(kManager, QStringLiteral("GetSession"), [callerHasSession](const QDBusMessage& call) -> std::optional<QVariantList> {
            // GetSession("auto") resolves the caller's own session; refusing it when
            // callerHasSession is false forces the events onto the GetUser and Display route.
            if (!callerHasSession || call.arguments().value(0).toString() != u"auto") {
                return std::nullopt;
            }
            return QVariantList {QVariant::fromValue(QDBusObjectPath(kSessionPath))};
        });
        m_service.on(kManager, QStringLiteral("GetUser"), [userPath](const QDBusMessage& call) -> std::optional<QVariantList> {
            if (call.arguments().value(0).toUInt() != ::getuid()) {
                return std::nullopt;
            }
            return QVariantList {QVariant::fromValue(QDBusObjectPath(userPath))};
        });
        m_service.on(kProperties, QStringLiteral("Get"), [userPath](const QDBusMessage& call) -> std::optional<QVariantList> {
            if (call.path() != userPath || call.arguments().value(1).toString() != u"Display") {
                return std::nullopt;
            }
            // The Display property is a struct of session id and session object path, sent wrapped
            // in a variant like any property value.
            QDBusArgument display;
            display.beginStructure();
            display << QStringLiteral("32") << QDBusObjectPath(kSessionPath);
            display.endStructure();
            return QVariantList {QVariant::fromValue(QDBusVariant(QVariant::fromValue(display)))};
        });
    }

    bool isRegistered() const { return m_service.isRegistered(); }
    bool changeSession(const QVariantMap& changed)
    {
        // PropertiesChanged carries the interface name, the changed values and the names of
        // invalidated properties, here none.
        return m_service.sendSignal(kSessionPath, kProperties, QStringLiteral("PropertiesChanged"),
                                    {kSessionInterface, changed, QStringList()});
    }

private:
    test::FakeDBusService m_service;
};

TEST(LogindLockEventsTest, SessionPropertiesLockAndUnlock)
{
    // Each pass builds a fresh fake and a fresh reader, so both ways of finding the session go
    // through the same steps.
    for (const bool callerHasSession : {true, false}) {
        SCOPED_TRACE(callerHasSession ? "own session" : "display session");
        FakeLogind logind(callerHasSession);
        ASSERT_TRUE(logind.isRegistered());
        LogindLockEvents events(QDBusConnection::sessionBus());
        // The session lookup is asynchronous; waiting here means the signals below are sent only
        // after the events know which session to watch.
        ASSERT_TRUE(test::waitUntil([&] { return events.sessionPath() == kSessionPath; }));
        // The no-op deleter lets the monitor share the stack object without deleting it; events is
        // declared first, so it outlives the monitor.
        ScreenLockMonitor monitor({std::shared_ptr<ScreenLockEvents>(&events, [](ScreenLockEvents*) { })}, nullptr);
        QSignalSpy changes(&monitor, &ScreenLockMonitor::isScreenLockedChanged);

        struct Step {
            QVariantMap changed;
            QList<bool> states;
        };
        // Each step pairs one signal's changed properties with the lock states the monitor must
        // report for it, in order; an empty list means no change may come.
        const Step steps[] = {
            {{{QStringLiteral("LockedHint"), true}}, {true}},
            {{{QStringLiteral("LockedHint"), false}}, {false}},
            // Another session took the seat.
            {{{QStringLiteral("Active"), false}}, {true}},
            // Back to a session that is still locked: unlocked, then locked again.
            {{{QStringLiteral("Active"), true}, {QStringLiteral("LockedHint"), true}}, {false, true}},
            // Properties that say nothing about the lock.
            {{{QStringLiteral("IdleHint"), true}}, {}},
        };
        for (const Step& step : steps) {
            changes.clear();
            ASSERT_TRUE(logind.changeSession(step.changed));
            // With nothing expected, waits 100 ms and then checks that no change was reported.
            if (step.states.isEmpty()) {
                QTest::qWait(100);
            } else {
                ASSERT_TRUE(test::waitForSignals(changes, int(step.states.size())));
            }
            QList<bool> states;
            // Each spy entry holds the arguments of one signal; the first argument is the new lock
            // state.
            for (const QList<QVariant>& change : changes) {
                states.append(change.value(0).toBool());
            }
            EXPECT_EQ(states, step.states);
        }
    }
}

} // namespace
