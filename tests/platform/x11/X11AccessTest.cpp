/*
 * Checks the X11 idle monitor and screen-capture probe on the running X display. Idle time grows
 * without input and drops after xdotool input, capture access depends on the session variables,
 * and without a reachable display nothing is granted.
 */
#include "app/base/PermissionManager.h"
#include "platform/linux/X11IdleMonitor.h"
#include "platform/linux/X11ScreenCaptureAccess.h"

#include "support/FakePlatform.h"
#include "support/TestEnvironment.h"
#include "support/Wait.h"

#include <QProcess>
#include <gtest/gtest.h>

using namespace quenlith;
using namespace std::chrono_literals;

namespace {

// Runs xdotool on the current DISPLAY; true only on exit code 0, so a missing tool fails the
// wrapping assertion.
bool xdotool(const QStringList& arguments)
{
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

TEST(X11IdleMonitorTest, IdleTimeGrowsAndInputResetsIt)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY"));
    X11IdleMonitor idle;
    // A first pointer move gives the idle clock a known start; the wait allows up to 10 s for it
    // to pass one second.
    ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QStringLiteral("10"), QStringLiteral("10")}));
    ASSERT_TRUE(test::waitUntil([&] { return idle.idleSeconds() >= 1.0; }, 10s)) << idle.idleSeconds();
    const double before = idle.idleSeconds();
    QTest::qWait(300);
    EXPECT_GT(idle.idleSeconds(), before);

    const double idleBeforeInput = idle.idleSeconds();
    // Moves to a point other than the earlier one so the pointer really moves; idle time must then
    // fall below its previous value and one second.
    ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QStringLiteral("200"), QStringLiteral("150")}));
    EXPECT_LT(idle.idleSeconds(), idleBeforeInput);
    EXPECT_LT(idle.idleSeconds(), 1.0);
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("shift")}));
    EXPECT_LT(idle.idleSeconds(), 1.0);
}

TEST(X11ScreenCaptureAccessTest, AReadableDisplayIsGranted)
{
    X11ScreenCaptureAccess access;
    EXPECT_TRUE(access.preflight());
    EXPECT_TRUE(access.request());
}

TEST(X11ScreenCaptureAccessTest, AWaylandSessionIsNeverGrantedEvenWithXWayland)
{
    struct Case {
        const char* sessionType;
        const char* waylandDisplay;
        bool granted;
    };
    // Only session type x11 with no WAYLAND_DISPLAY is expected to be granted; a set
    // WAYLAND_DISPLAY or either spelling of wayland must be refused.
    for (const Case& c : {Case{"wayland", nullptr, false}, Case{"x11", "wayland-0", false},
                          Case{"Wayland", nullptr, false}, Case{"x11", nullptr, true}}) {
        test::ScopedEnv type("XDG_SESSION_TYPE", QByteArray(c.sessionType));
        test::ScopedEnv display("WAYLAND_DISPLAY",
                                c.waylandDisplay ? std::optional<QByteArray>(c.waylandDisplay) : std::nullopt);
        EXPECT_EQ(X11ScreenCaptureAccess().preflight(), c.granted) << c.sessionType << " " << (c.waylandDisplay ? c.waylandDisplay : "");
    }
}

TEST(X11ScreenCaptureAccessTest, WithoutADisplayNothingIsGrantedAndNothingBreaks)
{
    // Runs once with DISPLAY unset and once naming a display the test expects to be unreachable;
    // probes must give false and an idle time of 0.
    for (const std::optional<QByteArray>& display : {std::optional<QByteArray>(), std::optional<QByteArray>(":987")}) {
        test::ScopedEnv noDisplay("DISPLAY", display);
        X11ScreenCaptureAccess access;
        EXPECT_FALSE(access.preflight());
        EXPECT_FALSE(access.request());
        X11IdleMonitor idle;
        EXPECT_EQ(idle.idleSeconds(), 0);

        // Keeps the manager's settings suite out of the real home; with every probe ungranted,
        // Screen Recording is expected first among the missing permissions.
        test::TemporaryHome home;
        PermissionManager manager({std::make_shared<X11ScreenCaptureAccess>(), std::make_shared<test::FakeMicrophoneAccess>(),
                                   std::make_shared<test::FakeAccessibilityAccess>()},
                                  UserDefaults::suite(QStringLiteral("test.x11")));
        test::await(manager.requestScreenRecordingAccess());
        test::await(manager.checkAllPermissions());
        EXPECT_FALSE(manager.screenRecordingGranted());
        EXPECT_EQ(manager.missingPermissions().constFirst(), QStringLiteral("Screen Recording"));
    }
}

} // namespace
