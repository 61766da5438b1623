/*
 * Tests ScreenLockMonitor driven by two ScreenLockEvents sources and a fake idle monitor. The
 * fixture installs two diagnostic gate callbacks, one returning true and one false, and resets
 * both to null in its destructor so later tests start without them. The first test checks that the
 * lock state follows whichever source spoke last, and that every event, repeated or not, logs a
 * line and emits the change signal. The second checks that idle time is asked of the idle monitor
 * on each call.
 */
#include "app/base/ScreenLockMonitor.h"

#include "core/DebugLog.h"
#include "support/FakePlatform.h"
#include "support/LogCapture.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace quenlith;

namespace {

const QString kLockLine = QStringLiteral("🔒 ScreenLockMonitor: Screen locked / screensaver active");
const QString kUnlockLine = QStringLiteral("🔓 ScreenLockMonitor: Screen unlocked");

class ScreenLockMonitorTest : public ::testing::Test {
protected:
    ScreenLockMonitorTest() { setDiagnosticGates([] { return true; }, [] { return false; }); }
    ~ScreenLockMonitorTest() override { setDiagnosticGates(nullptr, nullptr); }

    std::shared_ptr<ScreenLockEvents> m_screenSaver = std::make_shared<ScreenLockEvents>();
    std::shared_ptr<ScreenLockEvents> m_session = std::make_shared<ScreenLockEvents>();
    std::shared_ptr<test::FakeIdleMonitor> m_idle = std::make_shared<test::FakeIdleMonitor>();
    // Declared after the three shared pointers, so C++ member order constructs them before the
    // monitor receives them.
    ScreenLockMonitor m_monitor {{m_screenSaver, m_session}, m_idle};
};

TEST_F(ScreenLockMonitorTest, FollowsEverySourceAndRepeatsRepeatedEvents)
{
    test::LogCapture log;
    QSignalSpy changes(&m_monitor, &ScreenLockMonitor::isScreenLockedChanged);
    EXPECT_FALSE(m_monitor.isScreenLocked());

    Q_EMIT m_session->screenDidLock();
    // A second lock while already locked is not swallowed: it adds its own log line and signal.
    Q_EMIT m_session->screenDidLock();
    EXPECT_TRUE(m_monitor.isScreenLocked());
    // The screen saver stopping unlocks, even while the session is still locked.
    Q_EMIT m_screenSaver->screenDidUnlock();
    EXPECT_FALSE(m_monitor.isScreenLocked());
    Q_EMIT m_screenSaver->screenDidLock();
    EXPECT_TRUE(m_monitor.isScreenLocked());

    EXPECT_EQ(log.lines(), (QStringList {kLockLine, kLockLine, kUnlockLine, kLockLine}));
    // Four events, four signals, although the state only flipped three times.
    EXPECT_EQ(changes.count(), 4);
}

TEST_F(ScreenLockMonitorTest, IdleTimeIsReadFreshFromTheMonitor)
{
    m_idle->seconds = 2.5;
    EXPECT_DOUBLE_EQ(m_monitor.idleSeconds(), 2.5);
    m_idle->seconds = 0.25;
    EXPECT_DOUBLE_EQ(m_monitor.idleSeconds(), 0.25);
    // No sources and a null idle monitor give zero idle seconds.
    const ScreenLockMonitor withoutIdle({}, nullptr);
    EXPECT_EQ(withoutIdle.idleSeconds(), 0);
}

} // namespace
