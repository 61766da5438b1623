/*
 * Drives the permission manager with fake screen capture, microphone and accessibility probes and
 * a named defaults suite, counting every call made to the probes. Checks run the probes away from
 * the main thread and are awaited with test::await, after which the three granted flags, the
 * combined flag and the list of missing names are compared. Request methods are awaited the same
 * way, while polling and application activation are observed by waiting on the preflight counter.
 * The build summary test swaps the bundle info through BundleFixture and checks each fallback to
 * "unknown".
 */
#include "app/base/PermissionManager.h"

#include "core/DebugLog.h"
#include "support/BundleFixture.h"
#include "support/FakePlatform.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "support/Wait.h"

#include <QGuiApplication>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace quenlith;
using namespace std::chrono_literals;

namespace {

// Opens the diagnostic gate for the lifetime of the object.
class DebugLogging {
public:
    // Installs an always-true first gate and an always-false second one; the destructor clears
    // both with nullptr so later tests start with no gates. RequestAllAsksEachPermissionThenChecks
    // uses it to get the log lines it compares.
    DebugLogging() { setDiagnosticGates([] { return true; }, [] { return false; }); }
    ~DebugLogging() { setDiagnosticGates(nullptr, nullptr); }
};

class PermissionManagerTest : public ::testing::Test {
protected:
    std::unique_ptr<PermissionManager> makeManager()
    {
        // Every manager shares the fixture's fakes, so a test can change the fakes' answers after
        // construction and the manager sees the new values on its next check.
        return std::make_unique<PermissionManager>(PermissionProbes {m_screen, m_microphone, m_accessibility},
                                                   m_defaults);
    }
    int probeCalls() const
    {
        // Sum of every probe entry point, used to show that a code path touched no probe at all.
        return m_screen->preflightCalls + m_screen->requestCalls + m_microphone->statusCalls
            + m_microphone->requestCalls + m_accessibility->statusCalls + m_accessibility->promptCalls;
    }

    test::TemporaryHome m_home;
    // m_home is declared first, so it is constructed before this suite is opened.
    std::shared_ptr<UserDefaults> m_defaults = UserDefaults::suite(QStringLiteral("test.permissions"));
    std::shared_ptr<test::FakeScreenCaptureAccess> m_screen = std::make_shared<test::FakeScreenCaptureAccess>();
    std::shared_ptr<test::FakeMicrophoneAccess> m_microphone = std::make_shared<test::FakeMicrophoneAccess>();
    std::shared_ptr<test::FakeAccessibilityAccess> m_accessibility = std::make_shared<test::FakeAccessibilityAccess>();
};

TEST_F(PermissionManagerTest, NewManagerPublishesNothingGrantedAndAsksNothing)
{
    // All fakes report granted, yet the fresh manager reports false everywhere: construction alone
    // runs no check.
    m_screen->granted = m_microphone->authorized = m_accessibility->trusted = true;
    auto manager = makeManager();
    // Processing events would run any check queued at construction; the probe count of zero
    // afterwards shows none was queued.
    QCoreApplication::processEvents();
    EXPECT_FALSE(manager->screenRecordingGranted());
    EXPECT_FALSE(manager->microphoneGranted());
    EXPECT_FALSE(manager->accessibilityGranted());
    EXPECT_FALSE(manager->allPermissionsGranted());
    EXPECT_FALSE(manager->isPolling());
    EXPECT_EQ(probeCalls(), 0);
}

TEST_F(PermissionManagerTest, CheckReadsEveryProbeOffTheMainThread)
{
    struct Case {
        bool screen, microphone, accessibility;
        QStringList missing;
    };
    // Missing names keep a fixed order (Screen Recording, Microphone, Accessibility) whichever of
    // them are missing.
    const Case cases[] = {
        {true, true, true, {}},
        {true, false, true, {QStringLiteral("Microphone")}},
        {false, true, false, {QStringLiteral("Screen Recording"), QStringLiteral("Accessibility")}},
        {false, false, false, {QStringLiteral("Screen Recording"), QStringLiteral("Microphone"), QStringLiteral("Accessibility")}},
    };
    auto manager = makeManager();
    for (const Case& c : cases) {
        m_screen->granted = c.screen;
        m_microphone->authorized = c.microphone;
        m_accessibility->trusted = c.accessibility;
        // Awaited before the flags are read, because the probes answer on another thread.
        test::await(manager->checkAllPermissions());
        EXPECT_EQ(manager->screenRecordingGranted(), c.screen);
        EXPECT_EQ(manager->microphoneGranted(), c.microphone);
        EXPECT_EQ(manager->accessibilityGranted(), c.accessibility);
        EXPECT_EQ(manager->allPermissionsGranted(), c.missing.isEmpty());
        EXPECT_EQ(manager->missingPermissions(), c.missing);
    }
    QThread* main = QCoreApplication::instance()->thread();
    // onlyOffThread compares every thread recorded by the fake against the main thread.
    EXPECT_TRUE(m_screen->threads.onlyOffThread(main));
    EXPECT_TRUE(m_microphone->threads.onlyOffThread(main));
    EXPECT_TRUE(m_accessibility->threads.onlyOffThread(main));
    // Checks only read: nothing was requested.
    EXPECT_EQ(m_screen->requestCalls + m_microphone->requestCalls + m_accessibility->promptCalls, 0);
}

TEST_F(PermissionManagerTest, EveryAssignmentNotifiesEvenWithoutAChange)
{
    auto manager = makeManager();
    QSignalSpy screen(manager.get(), &PermissionManager::screenRecordingGrantedChanged);
    QSignalSpy all(manager.get(), &PermissionManager::allPermissionsGrantedChanged);
    test::await(manager->checkAllPermissions());
    test::await(manager->checkAllPermissions());
    // Two checks give two notifications even though the value stays false both times.
    EXPECT_EQ(screen.count(), 2);
    // Recomputed after Screen Recording and again after the other two, in each check.
    EXPECT_EQ(all.count(), 4);
}

TEST_F(PermissionManagerTest, RequestsRecomputeTheAllGrantedFlagOnlyWhereTheyShould)
{
    m_microphone->authorized = true;
    m_accessibility->trusted = true;
    auto manager = makeManager();
    test::await(manager->checkAllPermissions());
    ASSERT_FALSE(manager->allPermissionsGranted());

    // A Screen Recording request recomputes it at once.
    m_screen->grantOnRequest = true;
    // The awaited result of the request is the granted value.
    EXPECT_TRUE(test::await(manager->requestScreenRecordingAccess()));
    EXPECT_TRUE(manager->allPermissionsGranted());

    // The microphone request and the accessibility request leave it to the next check.
    m_microphone->authorized = false;
    // A check with the microphone denied brings the combined flag back to false before the next
    // request.
    test::await(manager->checkAllPermissions());
    ASSERT_FALSE(manager->allPermissionsGranted());
    m_microphone->grantOnRequest = true;
    test::await(manager->requestMicrophoneAccess());
    EXPECT_TRUE(manager->microphoneGranted());
    // The microphone flag is now true, but the combined flag keeps its old value until something
    // recomputes it.
    EXPECT_FALSE(manager->allPermissionsGranted());

    m_accessibility->trusted = false;
    test::await(manager->checkAllPermissions());
    m_accessibility->trusted = true; // granted by the user meanwhile
    test::await(manager->requestAccessibilityPermission());
    EXPECT_TRUE(manager->accessibilityGranted());
    EXPECT_FALSE(manager->allPermissionsGranted());
    // Only this check recomputes the combined flag from the three granted values.
    test::await(manager->checkAllPermissions());
    EXPECT_TRUE(manager->allPermissionsGranted());
}

TEST_F(PermissionManagerTest, RequestAllAsksEachPermissionThenChecks)
{
    m_screen->grantOnRequest = true;
    m_microphone->grantOnRequest = true;
    m_accessibility->grantOnPrompt = true;
    DebugLogging debug;
    test::LogCapture log;
    auto manager = makeManager();
    test::await(manager->requestAllPermissions());

    // Each permission is asked exactly once; the single preflight comes from the closing check.
    // The log order shows microphone first, then screen recording, then accessibility, then the
    // status block.
    EXPECT_EQ(m_microphone->requestCalls, 1);
    EXPECT_EQ(m_screen->requestCalls, 1);
    EXPECT_EQ(m_accessibility->promptCalls, 1);
    EXPECT_EQ(m_screen->preflightCalls, 1);
    EXPECT_TRUE(manager->allPermissionsGranted());
    EXPECT_TRUE(manager->missingPermissions().isEmpty());
    EXPECT_EQ(log.lines(), (QStringList {
                               QStringLiteral("🔐 Requesting all permissions..."),
                               QStringLiteral("🔐 Microphone permission: granted"),
                               QStringLiteral("🔐 Screen recording permission request result: granted"),
                               QStringLiteral("🔐 Accessibility permission: granted"),
                               QStringLiteral("🔐 Permission Status:"),
                               QStringLiteral("   Screen Recording: ✅"),
                               QStringLiteral("   Microphone: ✅"),
                               QStringLiteral("   Accessibility: ✅"),
                           }));
}

TEST_F(PermissionManagerTest, PollingChecksEverySecondWithOneTimer)
{
    auto manager = makeManager();
    manager->startPolling();
    // A second start leaves one timer running, not two.
    manager->startPolling();
    EXPECT_TRUE(manager->isPolling());
    m_screen->granted = true;
    // Waits up to 4 s for at least two one-second ticks; the grant made after polling started is
    // picked up by a tick.
    ASSERT_TRUE(test::waitUntil([&] { return m_screen->preflightCalls >= 2; }, 4s));
    EXPECT_TRUE(manager->screenRecordingGranted());

    manager->stopPolling();
    EXPECT_FALSE(manager->isPolling());
    const int calls = m_screen->preflightCalls;
    // 1.5 s is longer than one interval, so any timer still running would have added a call.
    QTest::qWait(1500);
    // One timer, so one stop ends all polling.
    EXPECT_EQ(m_screen->preflightCalls, calls);
}

TEST_F(PermissionManagerTest, ActivationChecksOnlyAfterOnboarding)
{
    auto manager = makeManager();
    // Before the onboarding flag is set, activation runs no probe at all.
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    QTest::qWait(100);
    EXPECT_EQ(probeCalls(), 0);

    // Setting the flag in the shared suite is enough; the inactive-then-active pair gives a fresh
    // change to the active state.
    m_defaults->setBool(QStringLiteral("hasCompletedOnboarding"), true);
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_TRUE(test::waitUntil([&] { return m_screen->preflightCalls == 1; }));
}

TEST(AppBuildSummaryTest, NamesTheBuildWithFallbacks)
{
    struct Case {
        QVariantMap info;
        QString expected;
    };
    // Each variant removes one key from the default info, or gives the version a value that is not
    // a string.
    QVariantMap withoutBuild = test::BundleFixture::defaultInfo();
    withoutBuild.remove(QStringLiteral("CFBundleVersion"));
    QVariantMap withoutIdentifier = test::BundleFixture::defaultInfo();
    withoutIdentifier.remove(QStringLiteral("CFBundleIdentifier"));
    QVariantMap numericVersion = test::BundleFixture::defaultInfo();
    // A number where a string is expected yields "unknown", so the summary checks the value's type
    // and not only its presence.
    numericVersion.insert(QStringLiteral("CFBundleShortVersionString"), 7);
    const Case cases[] = {
        {test::BundleFixture::defaultInfo(), QStringLiteral("bundle=com.drimsvale.quenlith version=1.2.3 build=45")},
        {withoutBuild, QStringLiteral("bundle=com.drimsvale.quenlith version=1.2.3 build=unknown")},
        {withoutIdentifier, QStringLiteral("bundle=unknown.bundle version=1.2.3 build=45")},
        {numericVersion, QStringLiteral("bundle=com.drimsvale.quenlith version=unknown build=45")},
        {{}, QStringLiteral("bundle=unknown.bundle version=unknown build=unknown")},
    };
    for (const Case& c : cases) {
        // The fixture is scoped to one case, so each summary reads only that case's info.
        test::BundleFixture bundle(c.info);
        EXPECT_EQ(appBuildSummary(), c.expected);
    }
}

} // namespace
