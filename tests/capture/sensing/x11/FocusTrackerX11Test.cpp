#include "SensingDesktop.h"

#include "app/base/ConfigStore.h"
#include "capture/sensing/FocusTracker.h"
#include "core/Clock.h"
#include "core/Sleeper.h"
#include "core/UserDefaults.h"
#include "support/TestEnvironment.h"

using namespace quenlith;
using namespace quenlith::test;

namespace {

class FocusTrackerX11Test : public SensingDesktopTest { };

} // namespace

TEST_F(FocusTrackerX11Test, SwitchingWindowsGivesOneSettledEventEachAndSeesTitleChanges)
{
    TemporaryHome home;
    ConfigStore config(UserDefaults::suite(QStringLiteral("com.example.focus.x11")));
    config.setFocusDebounceInterval(0.3);
    // A poll far away: what happens here comes from the display's activation signal.
    config.setFocusPollingInterval(60);

    auto alpha = open(QStringLiteral("Alpha Notes"), QStringLiteral("AlphaApp"));
    auto beta = open(QStringLiteral("Beta Sheet"), QStringLiteral("BetaApp"), {300, 200, 400, 300});
    ASSERT_TRUE(alpha && beta);
    ASSERT_TRUE(activate(*beta));

    FocusTracker tracker(m_windows, std::make_shared<EwmhTitleSnapshotService>(m_windows),
                         defaultFrontmostApplicationProvider(m_windows), SafariURLExtractor {},
                         FocusTracker::Environment {config, [] { return true; }, {}, Clock::system(), Sleeper::system()});
    std::vector<FocusEvent> events;
    tracker.setOnFocusChange([&](const FocusEvent& event) { events.push_back(event); });
    tracker.startTracking();

    auto expectEvent = [&](size_t index, const TestWindow& window, const QString& title, const QString& id, const QString& name) {
        ASSERT_TRUE(waitUntil([&] { return events.size() > index; })) << "no event " << index;
        const FocusEvent& event = events[index];
        EXPECT_EQ(event.processIdentifier, window.processId());
        EXPECT_EQ(event.windowTitle, title);
        EXPECT_EQ(event.bundleId, id);
        EXPECT_EQ(event.appName, name);
    };
    expectEvent(0, *beta, QStringLiteral("Beta Sheet"), QStringLiteral("betaapp"), QStringLiteral("BetaApp"));
    ASSERT_TRUE(activate(*alpha));
    expectEvent(1, *alpha, QStringLiteral("Alpha Notes"), QStringLiteral("alphaapp"), QStringLiteral("AlphaApp"));
    ASSERT_TRUE(activate(*beta));
    expectEvent(2, *beta, QStringLiteral("Beta Sheet"), QStringLiteral("betaapp"), QStringLiteral("BetaApp"));
    ASSERT_TRUE(beta->command(QStringLiteral("title Beta Sheet — Q3")));
    expectEvent(3, *beta, QStringLiteral("Beta Sheet — Q3"), QStringLiteral("betaapp"), QStringLiteral("BetaApp"));

    // Settled: nothing more comes.
    QTest::qWait(900);
    EXPECT_EQ(events.size(), 4u);
    EXPECT_EQ(tracker.currentWindow(), QStringLiteral("Beta Sheet — Q3"));
    EXPECT_EQ(tracker.currentApp(), QStringLiteral("BetaApp"));
}
