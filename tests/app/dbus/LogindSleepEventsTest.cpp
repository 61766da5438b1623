// Sleep and wake against a fake logind on the test's private session bus.
#include "platform/linux/LogindSleepEvents.h"

#include "support/ManualSleeper.h"
#include "support/Wait.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

using namespace quenlith;

namespace {

// Stands in for logind's Manager interface on the session bus. Each Inhibit hands out the write
// end of a fresh pipe and keeps the read end, so the test can tell when the client has closed
// every copy of its inhibitor descriptor.
class FakeLogind : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    int inhibits = 0;
    int readEnd = -1; // EOF here once every copy of the handed-out descriptor is closed

public Q_SLOTS:
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString&, const QString&, const QString& mode)
    {
        ++inhibits;
        EXPECT_EQ(what, QStringLiteral("sleep"));
        EXPECT_EQ(mode, QStringLiteral("delay"));
        int fds[2];
        EXPECT_EQ(::pipe(fds), 0);
        // Any earlier read end is closed first, so only the latest inhibitor is watched.
        if (readEnd >= 0) {
            ::close(readEnd);
        }
        readEnd = fds[0];
        QDBusUnixFileDescriptor handedOut(fds[1]); // duplicates
        ::close(fds[1]);
        return handedOut;
    }

public:
    void emitPrepareForSleep(bool start)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                         QStringLiteral("org.freedesktop.login1.Manager"),
                                                         QStringLiteral("PrepareForSleep"));
        signal << start;
        QDBusConnection::sessionBus().send(signal);
    }
    bool inhibitorReleased() const
    {
        // A zero timeout makes `poll` a non-blocking check.
        pollfd p {readEnd, POLLIN, 0};
        if (::poll(&p, 1, 0) != 1) {
            return false;
        }
        char byte;
        // A readable pipe whose `read` returns 0 is at end of file, meaning all write ends are
        // closed. Data in the pipe would return 1 and count as not released.
        return ::read(readEnd, &byte, 1) == 0;
    }
};

} // namespace

TEST(LogindSleepEvents, HoldsSleepUntilTheHandlerFinishesAndRetakesTheDelayOnWake)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.isConnected());
    FakeLogind logind;
    ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/login1"), &logind, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.login1")));

    LogindSleepEvents events(bus);
    // The first delay inhibitor is taken without any further call after construction, but
    // asynchronously, hence the wait.
    ASSERT_TRUE(test::waitUntil([&] { return events.holdsInhibitor(); }));
    auto sleeper = std::make_shared<test::ManualSleeper>();
    int handled = 0;
    // The handler returns the sleeper's pending task, so sleep stays held until `releaseNext` lets
    // that task finish.
    events.setSleepHandler([&, sleeper]() -> QCoro::Task<> {
        ++handled;
        return sleeper->sleep(std::chrono::milliseconds(1));
    });
    QSignalSpy woke(&events, &SleepEvents::didWake);

    logind.emitPrepareForSleep(true);
    ASSERT_TRUE(test::waitUntil([&] { return handled == 1; }));
    // A short pause in which an early release of the inhibitor would show up.
    QTest::qWait(50);
    EXPECT_FALSE(logind.inhibitorReleased()); // still flushing: sleep held back
    sleeper->releaseNext();
    ASSERT_TRUE(test::waitUntil([&] { return !events.holdsInhibitor(); }));
    EXPECT_TRUE(logind.inhibitorReleased());

    // PrepareForSleep(false) is the wake signal. The delay inhibitor must be taken again, which
    // makes two Inhibit calls in total.
    logind.emitPrepareForSleep(false);
    ASSERT_TRUE(test::waitForSignals(woke));
    EXPECT_TRUE(test::waitUntil([&] { return events.holdsInhibitor(); }));
    EXPECT_EQ(logind.inhibits, 2);
    // The name is released so a later test on the same bus can claim it.
    bus.unregisterService(QStringLiteral("org.freedesktop.login1"));
}

#include "LogindSleepEventsTest.moc"
