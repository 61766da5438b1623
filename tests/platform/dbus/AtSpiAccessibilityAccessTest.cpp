/*
 * Tests trust checks against a fake accessibility bus. Trust reads org.a11y.Status IsEnabled,
 * asking for trust sets it, and a connection that does not exist gives false for both. The fake
 * answers on the main thread, so each blocking probe runs on a worker through offThread while this
 * thread waits.
 */
#include "FakeDBusService.h"

#include "platform/linux/AtSpiAccessibilityAccess.h"
#include "support/Wait.h"

#include <QDBusVariant>
#include <QFuture>
#include <QThread>
#include <gtest/gtest.h>

using namespace quenlith;

namespace {

const QString kStatus = QStringLiteral("org.a11y.Status");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

// The accessibility bus launcher's status object, answering from the main thread while the
// probe blocks on another one, as in the program.
class FakeAccessibilityBus {
public:
    FakeAccessibilityBus() : m_service(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"))
    {
        // Any other interface or property is refused, and the fake service turns that into an
        // error reply.
        m_service.on(kProperties, QStringLiteral("Get"), [this](const QDBusMessage& call) -> std::optional<QVariantList> {
            if (call.arguments().value(0).toString() != kStatus || call.arguments().value(1).toString() != u"IsEnabled") {
                return std::nullopt;
            }
            return QVariantList {QVariant::fromValue(QDBusVariant(enabled))};
        });
        m_service.on(kProperties, QStringLiteral("Set"), [this](const QDBusMessage& call) -> std::optional<QVariantList> {
            if (call.arguments().value(0).toString() != kStatus || call.arguments().value(1).toString() != u"IsEnabled") {
                return std::nullopt;
            }
            // Set carries the value as its third argument, wrapped in a D-Bus variant; unwrapping
            // it twice gives the bool.
            enabled = qvariant_cast<QDBusVariant>(call.arguments().value(2)).variant().toBool();
            return QVariantList {};
        });
    }
    bool isRegistered() const { return m_service.isRegistered(); }

    bool enabled = false;

private:
    test::FakeDBusService m_service;
};

// Runs a blocking probe on a thread of its own and waits for it without blocking this one.
bool offThread(const std::function<bool()>& probe)
{
    // -1 means the probe has not finished; 0 and 1 are its answer, so the wait can tell a false
    // result from no result yet.
    std::atomic<int> result {-1};
    QThread* thread = QThread::create([&] { result = probe() ? 1 : 0; });
    thread->start();
    // If ten seconds pass, wait() below still blocks until the probe ends, and finished being
    // false makes the result false.
    const bool finished = test::waitUntil([&] { return result >= 0; }, std::chrono::seconds(10));
    thread->wait();
    delete thread;
    return finished && result == 1;
}

TEST(AtSpiAccessibilityAccessTest, TrustIsTheAccessibilityBusAndAskingTurnsItOn)
{
    FakeAccessibilityBus bus;
    ASSERT_TRUE(bus.isRegistered());
    AtSpiAccessibilityAccess access;
    // Before any Set the fake reports IsEnabled false, so this check is untrusted; promptForTrust
    // flips the flag, and the later check sees true.
    EXPECT_FALSE(offThread([&] { return access.isTrusted(); }));
    EXPECT_TRUE(offThread([&] { return access.promptForTrust(); }));
    EXPECT_TRUE(bus.enabled);
    EXPECT_TRUE(offThread([&] { return access.isTrusted(); }));
}

TEST(AtSpiAccessibilityAccessTest, NoBusMeansNotTrusted)
{
    // A named connection that was never opened is not connected, so both calls must fail without
    // reaching any bus.
    AtSpiAccessibilityAccess access(QDBusConnection(QStringLiteral("no such connection")));
    EXPECT_FALSE(access.isTrusted());
    EXPECT_FALSE(access.promptForTrust());
}

} // namespace
