/*
 * Tests AppCoordinator against hand-written fakes of each service it drives: permissions, backend
 * session, memory session, notification poller, capture, compaction, agent trigger, user profile
 * and status notices. The fixture puts the fakes into AppCoordinatorServices, turns on memory,
 * debug logging and agent personas in the shared ConfigStore, and gives the coordinator its own
 * UserDefaults suite. Each fake counts calls and exposes plain flags that a test flips between
 * steps. ManualSleeper holds every requested delay until the test releases it, so retry and
 * reminder loops advance one step at a time and their delays can be read back. Log lines are
 * checked through LogCapture.
 */
#include "app/AppCoordinator.h"
#include "app/base/ConfigStore.h"
#include "core/AppNotifications.h"
#include "core/DebugLog.h"

#include "support/BundleFixture.h"
#include "support/LogCapture.h"
#include "support/ManualSleeper.h"
#include "support/TestEnvironment.h"
#include "support/Wait.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace quenlith;
using namespace std::chrono_literals;

namespace {

// allPermissionsGranted is true only when all three flags are set; check and request do nothing
// but count calls.
struct FakePermissions : PermissionStatus {
    bool screen = false, mic = false, accessibility = false;
    int checks = 0, requests = 0;
    QCoro::Task<> checkAllPermissions() override { ++checks; co_return; }
    QCoro::Task<> requestAllPermissions() override { ++requests; co_return; }
    bool screenRecordingGranted() const override { return screen; }
    bool microphoneGranted() const override { return mic; }
    bool accessibilityGranted() const override { return accessibility; }
    bool allPermissionsGranted() const override { return screen && mic && accessibility; }
};

// currentUserId is always empty, and notifier hands out the embedded notifier so the coordinator
// can subscribe to it.
struct FakeSession : BackendSession {
    bool authenticated = false, unavailable = false, storedCredentials = false;
    BackendSessionNotifier signals_;
    bool isAuthenticated() const override { return authenticated; }
    bool isBackendTemporarilyUnavailable() const override { return unavailable; }
    bool hasStoredCredentials() const override { return storedCredentials; }
    std::optional<QString> currentUserId() const override { return std::nullopt; }
    BackendSessionNotifier* notifier() override { return &signals_; }
};

// The one error type that FakeMemory::isAuthenticationError classifies as an authentication
// failure; its message, "expired", is what the recovery log line ends with.
struct AuthError : Error {
    AuthError() : Error(QStringLiteral("expired")) { }
};

struct FakeMemory : MemorySession {
    int restores = 0, probes = 0, resets = 0;
    std::vector<std::function<void()>> probeOutcomes; // throw to fail; empty means success
    bool restoreFails = false;
    QCoro::Task<> restoreSession() override
    {
        ++restores;
        if (restoreFails) {
            throw Error(QStringLiteral("offline"));
        }
        co_return;
    }
    QCoro::Task<> getStats() override
    {
        // The index is read before the increment, so the first call runs probeOutcomes[0]. Calls
        // past the end of the list, or at an empty function, succeed but still count in probes.
        const size_t index = size_t(probes++);
        if (index < probeOutcomes.size() && probeOutcomes[index]) {
            probeOutcomes[index]();
        }
        co_return;
    }
    bool isConnected() const override { return true; }
    bool isAuthenticated() const override { return true; }
    // Classifies by rethrowing and catching by type: only AuthError counts, and any other
    // exception returns false.
    bool isAuthenticationError(const std::exception_ptr& error) const override
    {
        try {
            std::rethrow_exception(error);
        } catch (const AuthError&) {
            return true;
        } catch (...) {
            return false;
        }
    }
    void resetErrorTracker() override { ++resets; }
};

// start and stop also set polling, so a second updateSyncPolling sees the state the first one left
// behind.
struct FakePoller : NotificationPolling {
    bool polling = false;
    int starts = 0, stops = 0;
    bool isPolling() const override { return polling; }
    void start() override { ++starts; polling = true; }
    void stop() override { ++stops; polling = false; }
};

// shutdown clears capturing without counting a stop.
struct FakeCapture : CaptureControlling {
    bool capturing = false;
    int starts = 0, stops = 0;
    bool isCapturing() const override { return capturing; }
    void startCapture() override { ++starts; capturing = true; }
    void stopCapture() override { ++stops; capturing = false; }
    QCoro::Task<> shutdown() override { capturing = false; co_return; }
};

// Keeps every flush reason in call order; the tests look for "replay", which recovery and backend
// retry pass.
struct FakeCompaction : CompactionFlushing {
    QStringList reasons;
    QCoro::Task<> flush(QString reason) override { reasons.append(reason); co_return; }
};

struct FakeAgent : AgentTriggerControlling {
    bool enabled = false;
    bool isEnabled() const override { return enabled; }
    void enable() override { enabled = true; }
    void disable() override { enabled = false; }
};

// reload only counts calls; saveOnboardingProfile records each text so a test can see exactly what
// was sent, including an empty string.
struct FakeProfile : UserProfileSource {
    QHash<QString, QString> user, soul;
    int reloads = 0;
    QStringList saved;
    QCoro::Task<> reload() override { ++reloads; co_return; }
    QHash<QString, QString> userProfile() const override { return user; }
    QHash<QString, QString> agentSoul() const override { return soul; }
    QCoro::Task<> saveOnboardingProfile(QString text) override { saved.append(text); co_return; }
};

// Joins icon and message with '|' so one string comparison checks both.
struct FakeNotices : StatusNoticePresenting {
    QStringList messages;
    void showStatusNotice(const QString& icon, const QString& message) override { messages.append(icon + u'|' + message); }
};

class AppCoordinatorTest : public ::testing::Test {
protected:
    // ConfigStore::shared is process-wide, so these switches are set again before every test; a
    // test that changes one restores it before it ends.
    AppCoordinatorTest()
    {
        installDiagnosticGates();
        ConfigStore::shared().setQuenlithMemoryEnabled(true);
        ConfigStore::shared().setDebugLogging(true);
        ConfigStore::shared().setUseAgentPersonas(true);
        services.sleeper = sleeper;
        services.permissions = permissions;
        services.backendSession = session;
        services.memory = memory;
        services.poller = poller;
        services.capture = capture;
        services.compaction = compaction;
        services.agentTrigger = agent;
        services.userProfile = profile;
        services.statusNotices = notices;
        defaults = UserDefaults::suite(QStringLiteral("com.example.coordinator"));
    }
    // Processing events once lets the coordinator's first subscription deliveries arrive before
    // the test starts acting on it.
    std::unique_ptr<AppCoordinator> make()
    {
        auto coordinator = std::make_unique<AppCoordinator>(services, defaults);
        QCoreApplication::processEvents(); // the first subscription deliveries
        return coordinator;
    }

    test::TemporaryHome home;
    // The default bundle info with QUENLITH_ENV overridden to staging.
    test::BundleFixture bundle {[] {
        QVariantMap info = test::BundleFixture::defaultInfo();
        info.insert(QStringLiteral("QUENLITH_ENV"), QStringLiteral("staging"));
        return info;
    }()};
    // The fixture keeps its own shared pointers to the same fakes the coordinator holds, so a test
    // can flip flags and read counters while the coordinator runs.
    std::shared_ptr<test::ManualSleeper> sleeper = std::make_shared<test::ManualSleeper>();
    std::shared_ptr<FakePermissions> permissions = std::make_shared<FakePermissions>();
    std::shared_ptr<FakeSession> session = std::make_shared<FakeSession>();
    std::shared_ptr<FakeMemory> memory = std::make_shared<FakeMemory>();
    std::shared_ptr<FakePoller> poller = std::make_shared<FakePoller>();
    std::shared_ptr<FakeCapture> capture = std::make_shared<FakeCapture>();
    std::shared_ptr<FakeCompaction> compaction = std::make_shared<FakeCompaction>();
    std::shared_ptr<FakeAgent> agent = std::make_shared<FakeAgent>();
    std::shared_ptr<FakeProfile> profile = std::make_shared<FakeProfile>();
    std::shared_ptr<FakeNotices> notices = std::make_shared<FakeNotices>();
    AppCoordinatorServices services;
    std::shared_ptr<UserDefaults> defaults;
};

} // namespace

// The rule under test: polling runs only when capture is on, memory is enabled, the session is
// authenticated and the backend is not temporarily unavailable. The first case meets every
// condition; each of the others breaks one and expects a skip log naming that reason.
TEST_F(AppCoordinatorTest, SyncPollingRule)
{
    struct Case {
        bool capturing, memoryEnabled, authenticated, unavailable;
        bool expectPolling;
        const char* skipDetail;
    };
    const Case cases[] = {
        {true, true, true, false, true, nullptr},
        {false, true, true, false, false, "capture disabled"},
        {true, false, true, false, false, "backend integration disabled"},
        {true, true, true, true, false, "transient backend failure"},
        {true, true, false, false, false, "pre-auth startup skip"},
    };
    auto coordinator = make();
    for (const auto& c : cases) {
        capture->capturing = c.capturing;
        ConfigStore::shared().setQuenlithMemoryEnabled(c.memoryEnabled);
        session->authenticated = c.authenticated;
        session->unavailable = c.unavailable;
        // Cleared for each case so that starts counts only this case's two calls.
        poller->polling = false;
        poller->starts = 0;
        // A new capture for each case, so the log check sees only this case's lines.
        test::LogCapture log;
        coordinator->updateSyncPolling(QStringLiteral("auth_state_changed"));
        coordinator->updateSyncPolling(QStringLiteral("auth_state_changed"));
        EXPECT_EQ(poller->polling, c.expectPolling);
        // The second call sees polling already on and must not start it again; for example, the
        // first case ends with polling true and starts 1.
        EXPECT_EQ(poller->starts, c.expectPolling ? 1 : 0); // twice asked, started once
        if (c.skipDetail) {
            EXPECT_TRUE(log.contains(QStringLiteral("🔔 AppCoordinator: Sync notification polling skipped (auth_state_changed) — ")
                                     + QString::fromUtf8(c.skipDetail)))
                << c.skipDetail;
        }
    }
    // With capture off and polling on, one re-evaluation must stop the poller exactly once.
    ConfigStore::shared().setQuenlithMemoryEnabled(true);
    capture->capturing = false;
    poller->polling = true;
    coordinator->updateSyncPolling(QStringLiteral("stop_capture"));
    EXPECT_EQ(poller->stops, 1);
}

// Onboarding is marked complete first. The first sign-in only records initial auth and runs no
// probe. A sign-out after that posts quenlithUserSignedOut, stops capture and disables the agent.
// The next sign-in runs recovery: probe, error-tracker reset, a "replay" flush and a profile
// reload.
TEST_F(AppCoordinatorTest, AuthTransitions)
{
    defaults->setBool(AppCoordinator::hasCompletedOnboardingKey, true);
    auto coordinator = make();
    QSignalSpy signedOut(&AppNotifications::shared(), &AppNotifications::quenlithUserSignedOut);
    capture->capturing = true;

    // A sign-out before any sign-in was seen does not stop capture.
    coordinator->handleAuthStateChange(true);  // first sign-in: no recovery
    EXPECT_TRUE(coordinator->hasCompletedInitialAuth());
    QCoreApplication::processEvents();
    EXPECT_EQ(memory->probes, 0);

    coordinator->handleAuthStateChange(false); // signed out after initial auth
    EXPECT_EQ(signedOut.count(), 1);
    EXPECT_FALSE(capture->capturing);
    EXPECT_FALSE(agent->enabled);

    session->authenticated = true;
    coordinator->handleAuthStateChange(true);  // signed in again: recovery
    // Recovery runs asynchronously, so the test waits for the error-tracker reset before checking
    // flush and reload.
    ASSERT_TRUE(test::waitUntil([&] { return memory->resets == 1; }));
    EXPECT_EQ(compaction->reasons, QStringList {QStringLiteral("replay")});
    EXPECT_EQ(profile->reloads, 1);
}

// With no initial auth recorded, a sign-out posts no signal and leaves capture running.
TEST_F(AppCoordinatorTest, SignOutBeforeInitialAuthOnlyReevaluatesPolling)
{
    session->authenticated = true;
    auto coordinator = make();
    capture->capturing = true;
    QSignalSpy signedOut(&AppNotifications::shared(), &AppNotifications::quenlithUserSignedOut);
    coordinator->handleAuthStateChange(false);
    EXPECT_EQ(signedOut.count(), 0);
    EXPECT_TRUE(capture->capturing);
}

// With restore failing, each attempt first sleeps, then restores. The requested delays are 5 s, 15
// s and 30 s, and after the third failed attempt the loop ends by itself.
TEST_F(AppCoordinatorTest, BackendRetryLoopSchedule)
{
    auto coordinator = make();
    session->unavailable = true;
    memory->restoreFails = true;
    coordinator->handleBackendAvailabilityChange(true);
    ASSERT_TRUE(coordinator->isBackendRetryRunning());
    for (int attempt = 1; attempt <= 3; ++attempt) {
        // Each attempt first waits for the loop's pending sleep, then releases it and waits for
        // the restore it triggers.
        ASSERT_TRUE(test::waitUntil([&] { return sleeper->pendingCount() == 1; }));
        sleeper->releaseNext();
        ASSERT_TRUE(test::waitUntil([&] { return memory->restores == attempt; }));
    }
    EXPECT_EQ(sleeper->requested(), (std::vector<std::chrono::milliseconds> {5s, 15s, 30s}));
    EXPECT_TRUE(test::waitUntil([&] { return !coordinator->isBackendRetryRunning(); }));

    // The flag turning false while the loop sleeps: no attempt is made.
    coordinator->handleBackendAvailabilityChange(true);
    ASSERT_TRUE(test::waitUntil([&] { return sleeper->pendingCount() == 1; }));
    session->unavailable = false;
    // Clearing the flag ends the loop at once. Releasing the sleep still pending afterwards causes
    // no fourth restore, so restores stays at 3.
    coordinator->handleBackendAvailabilityChange(false);
    EXPECT_FALSE(coordinator->isBackendRetryRunning());
    sleeper->releaseNext();
    QCoreApplication::processEvents();
    EXPECT_EQ(memory->restores, 3);

    // Success: polling re-evaluated, the buffer replayed, the handle kept until the flag clears.
    session->unavailable = true;
    memory->restoreFails = false;
    coordinator->handleBackendAvailabilityChange(true);
    ASSERT_TRUE(test::waitUntil([&] { return sleeper->pendingCount() == 1; }));
    sleeper->releaseNext();
    ASSERT_TRUE(test::waitUntil([&] { return compaction->reasons.contains(QStringLiteral("replay")); }));
    // After a successful restore the loop is still reported running, since the unavailable flag
    // was never cleared.
    EXPECT_TRUE(coordinator->isBackendRetryRunning());
}

// Calls recoverAfterReauthentication directly with scripted probe outcomes for two paths: an
// authentication error on the first probe, and three other failures in a row.
TEST_F(AppCoordinatorTest, RecoveryProbe)
{
    auto coordinator = make();
    session->authenticated = true;
    {
        // An expired session on the first probe: no further probe, no reload.
        memory->probeOutcomes = {[] { throw AuthError(); }};
        test::LogCapture log;
        test::await(coordinator->recoverAfterReauthentication());
        EXPECT_EQ(memory->probes, 1);
        EXPECT_EQ(profile->reloads, 0);
        EXPECT_TRUE(log.contains(QStringLiteral("⚠️ AppCoordinator: Auth probe failed, aborting recovery: expired")));
    }
    {
        // Three other failures, 3 s apart, then the recovery is skipped.
        memory->probes = 0;
        const auto fail = [] { throw Error(QStringLiteral("502")); };
        memory->probeOutcomes = {fail, fail, fail};
        test::LogCapture log;
        // Not awaited: the test drives the task forward by releasing the sleeper and reading the
        // log.
        auto task = coordinator->recoverAfterReauthentication();
        // Three probes need only two sleeps, one between probes 1 and 2 and one between 2 and 3;
        // none follows the last failure.
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(test::waitUntil([&] { return sleeper->pendingCount() == 1; }));
            sleeper->releaseNext();
        }
        ASSERT_TRUE(test::waitUntil([&] { return log.contains(QStringLiteral("⚠️ AppCoordinator: Backend unavailable after re-auth, skipping recovery")); }));
        EXPECT_EQ(memory->probes, 3);
        EXPECT_TRUE(log.contains(QStringLiteral("⚠️ AppCoordinator: Backend not ready after re-auth (attempt 2/3): 502")));
        EXPECT_EQ(profile->reloads, 0);
    }
}

// Screen recording and accessibility are granted and the microphone is not, which gives the
// "optional permissions missing" line. Tracking is off, so capture does not start, but the agent
// switch turns the agent on, and isInitializedChanged fires once. Turning tracking on and
// refreshing again starts capture once.
TEST_F(AppCoordinatorTest, RefreshPermissionsStartsWhatTheSwitchesSay)
{
    auto coordinator = make();
    QSignalSpy initialized(coordinator.get(), &AppCoordinator::isInitializedChanged);
    permissions->screen = permissions->accessibility = true;
    defaults->setBool(AppCoordinator::hasCompletedOnboardingKey, true);
    defaults->setBool(AppCoordinator::isTrackingEnabledKey, false);
    defaults->setBool(AppCoordinator::isAgentEnabledKey, true);
    test::LogCapture log;
    test::await(coordinator->refreshPermissions());
    EXPECT_TRUE(coordinator->isInitialized());
    EXPECT_EQ(initialized.count(), 1);
    EXPECT_EQ(capture->starts, 0);
    EXPECT_TRUE(agent->enabled);
    EXPECT_TRUE(log.contains(QStringLiteral("✅ Capture started (some optional permissions missing)")));

    defaults->setBool(AppCoordinator::isTrackingEnabledKey, true);
    test::await(coordinator->refreshPermissions());
    EXPECT_EQ(capture->starts, 1);

    // Without onboarding nothing starts; stopping works regardless.
    defaults->setBool(AppCoordinator::hasCompletedOnboardingKey, false);
    // With onboarding unset, startCapture does nothing and starts stays at 1.
    coordinator->startCapture();
    EXPECT_EQ(capture->starts, 1);
    coordinator->stopCapture();
    coordinator->disableAgent();
    EXPECT_FALSE(capture->capturing);
    EXPECT_FALSE(agent->enabled);
}

// The reminder lists the missing required permissions, screen recording and accessibility, then
// sleeps 1800 s. After both are granted and the sleep is released, it shows the microphone notice,
// since the microphone is still missing, and ends.
TEST_F(AppCoordinatorTest, PermissionsReminderRepeatsUntilGranted)
{
    auto coordinator = make();
    coordinator->showPermissionsReminder();
    ASSERT_TRUE(test::waitUntil([&] { return sleeper->pendingCount() == 1 && notices->messages.size() == 1; }));
    EXPECT_EQ(notices->messages.first(),
              QStringLiteral("exclamationmark.triangle|Quenlith is paused — grant Screen Recording, Accessibility in System Settings to start capturing."));
    EXPECT_EQ(sleeper->requested().back(), std::chrono::milliseconds(1800s));
    permissions->screen = permissions->accessibility = true;
    sleeper->releaseNext();
    ASSERT_TRUE(test::waitUntil([&] { return notices->messages.size() == 2; }));
    EXPECT_EQ(notices->messages.last(),
              QStringLiteral("mic.slash|Microphone access is missing — grant it in System Settings to enable audio transcription."));
    EXPECT_FALSE(coordinator->isPermissionsReminderRunning());

    // Already granted: ends at once with only the microphone notice.
    notices->messages.clear();
    coordinator->showPermissionsReminder();
    ASSERT_TRUE(test::waitUntil([&] { return notices->messages.size() == 1; }));
    EXPECT_TRUE(notices->messages.first().startsWith(QStringLiteral("mic.slash|")));
}

// Only the quenlith scheme with host integration-connected posts integrationConnected. The query's
// type and id become adapter_type and integration_id. Another host, a longer scheme or https posts
// nothing.
TEST_F(AppCoordinatorTest, DeepLinks)
{
    auto coordinator = make();
    struct Case {
        const char* url;
        bool posts;
        QVariant id, type;
    };
    const Case cases[] = {
        {"quenlith://integration-connected?type=linear&id=42", true, QStringLiteral("42"), QStringLiteral("linear")},
        {"quenlith://integration-connected", true, QVariant(), QVariant()},
        {"quenlith://elsewhere?type=x", false, {}, {}},
        {"quenlithx://integration-connected?type=x", false, {}, {}},
        {"https://integration-connected?type=x", false, {}, {}},
    };
    for (const auto& c : cases) {
        // A new spy for each URL, so its count covers this case alone.
        QSignalSpy spy(&AppNotifications::shared(), &AppNotifications::integrationConnected);
        coordinator->handleDeepLink(QUrl(QString::fromUtf8(c.url)));
        ASSERT_EQ(spy.count(), c.posts ? 1 : 0) << c.url;
        if (c.posts) {
            const QVariantMap info = spy.first().first().toMap();
            EXPECT_EQ(info.value(QStringLiteral("integration_id")), c.id) << c.url;
            EXPECT_EQ(info.value(QStringLiteral("adapter_type")), c.type) << c.url;
            // Without a query, integration_id is still present with a null value, not left out.
            EXPECT_TRUE(info.contains(QStringLiteral("integration_id")));
        }
    }
}

// With name, occupation, description and tone all present, nothing is saved and the synced flag is
// set. After the flag is removed and the soul cleared, the text saved is empty and the profile is
// reloaded once.
TEST_F(AppCoordinatorTest, OnboardingSync)
{
    auto coordinator = make();
    defaults->setBool(AppCoordinator::hasCompletedOnboardingKey, true);
    profile->user = {{QStringLiteral("user.name"), QStringLiteral("Ana")},
                     {QStringLiteral("user.occupation"), QStringLiteral("Eng")},
                     {QStringLiteral("user.profile_description"), QStringLiteral("desc")}};
    profile->soul = {{QStringLiteral("agent.tone"), QStringLiteral("friendly")}};
    test::await(coordinator->syncOnboardingDataIfNeeded());
    EXPECT_TRUE(profile->saved.isEmpty());
    EXPECT_EQ(defaults->boolean(AppCoordinator::hasOnboardingDataSyncedKey), true);

    defaults->remove(AppCoordinator::hasOnboardingDataSyncedKey);
    profile->soul.clear(); // only the tone is missing: the saved text is empty
    test::await(coordinator->syncOnboardingDataIfNeeded());
    EXPECT_EQ(profile->saved, QStringList {QString()});
    EXPECT_EQ(profile->reloads, 1);
}
