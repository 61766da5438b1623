/*
 * Turns backend-session, permission and user events into starting and stopping the app's services,
 * which it reaches through the optional pointers in m_services and the flags in m_defaults. The
 * constructor defers launch restore and a replay of the current session state to the event loop.
 * Auth changes then lead to sign-out handling or re-authentication recovery, availability changes
 * start or cancel a retry loop, and updateSyncPolling recomputes the poller's state whenever one
 * of its inputs changes. Long coroutines carry a generation number stored in a member, so storing
 * a newer one or resetting the member ends the old one at its next check.
 */
#include "app/AppCoordinator.h"

#include "app/base/ConfigStore.h"
#include "app/base/UserPreferencesStore.h"
#include "core/AppNotifications.h"
#include "core/DebugLog.h"
#include "core/Error.h"

#include <QTimer>
#include <QUrlQuery>

#include <chrono>

namespace quenlith {

using namespace std::chrono_literals;

namespace {

// QPointer clears itself when the coordinator is destroyed, so shared() returns nullptr
// afterwards.
QPointer<AppCoordinator>& sharedCoordinator()
{
    static QPointer<AppCoordinator> coordinator;
    return coordinator;
}


// Names a window for log lines only. The final return covers values outside the listed
// enumerators.
QString windowName(CoordinatorWindow window)
{
    switch (window) {
    case CoordinatorWindow::quenlithMemoryDebug: return QStringLiteral("memory debug");
    case CoordinatorWindow::quenlithMemoryLogin: return QStringLiteral("sign-in");
    case CoordinatorWindow::configEditor: return QStringLiteral("configuration editor");
    case CoordinatorWindow::notificationHistory: return QStringLiteral("notification history");
    case CoordinatorWindow::timelineDebug: return QStringLiteral("timeline debug");
    case CoordinatorWindow::workspace: return QStringLiteral("workspace");
    case CoordinatorWindow::claudeCodeSetup: return QStringLiteral("coding tools setup");
    case CoordinatorWindow::activityMonitor: return QStringLiteral("activity monitor");
    case CoordinatorWindow::chat: return QStringLiteral("chat");
    case CoordinatorWindow::notificationPanel: return QStringLiteral("notification panel");
    case CoordinatorWindow::onboarding: return QStringLiteral("onboarding");
    case CoordinatorWindow::activationSidebar: return QStringLiteral("activation sidebar");
    case CoordinatorWindow::permissionsReminder: return QStringLiteral("permissions reminder");
    }
    return QStringLiteral("window");
}

} // namespace

AppCoordinator* AppCoordinator::shared()
{
    return sharedCoordinator().data();
}

// Stores a weak reference: ownership stays with the caller, and passing nullptr clears it.
void AppCoordinator::setShared(AppCoordinator* coordinator)
{
    sharedCoordinator() = coordinator;
}

AppCoordinator::AppCoordinator(AppCoordinatorServices services, std::shared_ptr<UserDefaults> defaults, QObject* parent)
    : QObject(parent), m_services(std::move(services)), m_defaults(std::move(defaults))
{
    // Checked once, at construction; enabling the backend later does not schedule a restore from
    // here.
    if (ConfigStore::shared().quenlithMemoryEnabled()) {
        // Runs after the constructor has returned; holds the coordinator weakly.
        QTimer::singleShot(0, this, [this] { restoreBackendSessionAtLaunch(); });
    }

    if (m_services.backendSession) {
        // Seeded with the current state. If the state has not changed by the time the replay below
        // runs, handleAuthStateChange sees before equal to now, and no transition fires.
        m_previousAuthState = m_services.backendSession->isAuthenticated();
        BackendSessionNotifier* notifier = m_services.backendSession->notifier();
        // Connections made with this as receiver are dropped automatically when the coordinator is
        // destroyed.
        connect(notifier, &BackendSessionNotifier::authenticationChanged, this, &AppCoordinator::handleAuthStateChange);
        connect(notifier, &BackendSessionNotifier::backendTemporarilyUnavailableChanged, this,
                &AppCoordinator::handleBackendAvailabilityChange);
        // Subscriptions deliver the current value once, on a later turn of the event loop.
        QTimer::singleShot(0, this, [this] {
            handleAuthStateChange(m_services.backendSession->isAuthenticated());
            handleBackendAvailabilityChange(m_services.backendSession->isBackendTemporarilyUnavailable());
        });
    }

    debugLog(QStringLiteral("🍃 AppCoordinator initialized"));
    debugLog(QStringLiteral("🤖 Agent system ready"));
    debugLog(QStringLiteral("📡 Capture system ready"));
    debugLog(QStringLiteral("🎤 Audio transcription service configured"));
    debugLog(QStringLiteral("👂 Wake Word Manager configured"));
    debugLog(QStringLiteral("💬 Chat system ready"));
    debugLog(QStringLiteral("🔔 Notification system ready"));
    // Publishes the initial modes with source app_init.
    reportModes(QStringLiteral("app_init"));
}

AppCoordinator::~AppCoordinator()
{
    // Clears the shared pointer only if it names this coordinator, so destroying another instance
    // leaves the registered one in place.
    if (sharedCoordinator() == this) {
        sharedCoordinator() = nullptr;
    }
}

bool AppCoordinator::flag(const QString& key) const
{
    // A key that was never written reads as false.
    return m_defaults->boolean(key).value_or(false);
}

void AppCoordinator::reportModes(const QString& source)
{
    // Every mode change is also something the menu bar shows.
    Q_EMIT m_stateNotifier.stateChanged();
    // An absent agent trigger or capture service is reported as disabled and not capturing.
    if (m_services.analytics) {
        m_services.analytics->updateModes(m_services.agentTrigger && m_services.agentTrigger->isEnabled(),
                                          m_services.capture && m_services.capture->isCapturing(), source);
    }
}

// Does nothing without a compaction service.
QCoro::Task<> AppCoordinator::flushCompaction(const QString& reason)
{
    if (const auto compaction = m_services.compaction) {
        co_await compaction->flush(reason);
    }
}

// MARK: backend session and polling

void AppCoordinator::updateSyncPolling(const QString& reason)
{
    const bool capturing = m_services.capture && m_services.capture->isCapturing();
    const bool memoryEnabled = ConfigStore::shared().quenlithMemoryEnabled();
    const bool authenticated = m_services.backendSession && m_services.backendSession->isAuthenticated();
    const bool unavailable = m_services.backendSession && m_services.backendSession->isBackendTemporarilyUnavailable();
    // Polling is wanted only when all four hold: capturing, backend integration on, signed in, and
    // the backend not marked unavailable. Losing any one of them stops a running poller.
    const bool wanted = capturing && memoryEnabled && authenticated && !unavailable;
    const bool polling = m_services.poller && m_services.poller->isPolling();

    if (wanted) {
        // Nothing to do if the poller is already running or there is no poller to start.
        if (polling || !m_services.poller) {
            return;
        }
        debugLog(QStringLiteral("🔔 AppCoordinator: Starting sync notification polling (") + reason + u')');
        m_services.poller->start();
        return;
    }
    if (polling) {
        debugLog(QStringLiteral("🔔 AppCoordinator: Stopping sync notification polling (") + reason + u')');
        m_services.poller->stop();
        return;
    }
    // Reached when polling is neither wanted nor running. The detail names the first unmet
    // condition in the order capture, integration, availability; when all three hold, the missing
    // sign-in is logged as the pre-auth skip.
    if (isDebugLoggingEnabled()) {
        const QString detail = !capturing ? QStringLiteral("capture disabled")
            : !memoryEnabled             ? QStringLiteral("backend integration disabled")
            : unavailable                ? QStringLiteral("transient backend failure")
                                         : QStringLiteral("pre-auth startup skip");
        debugLog(QStringLiteral("🔔 AppCoordinator: Sync notification polling skipped (") + reason + QStringLiteral(") — ") + detail);
    }
}

QCoro::Task<> AppCoordinator::restoreBackendSessionAtLaunch()
{
    // The awaits below can outlast the coordinator. self turns null if it is destroyed, and the
    // service pointers are copied for the same reason.
    QPointer<AppCoordinator> self(this);
    const auto session = m_services.backendSession;
    const auto memory = m_services.memory;
    // Without stored credentials there is nothing to restore; a user who has finished onboarding
    // is asked to sign in instead.
    if (!session || !session->hasStoredCredentials()) {
        if (flag(hasCompletedOnboardingKey)) {
            co_await promptForSignInIfNeeded();
        }
        co_return;
    }
    if (!memory) {
        co_return;
    }
    // A failed restore is logged, and the launch sequence ends here; nothing below runs.
    try {
        co_await memory->restoreSession();
    } catch (...) {
        alwaysLog(QStringLiteral("⚠️ Failed to restore Quenlith backend session: ") + describeError(std::current_exception()));
        co_return;
    }
    alwaysLog(QStringLiteral("✅ Quenlith backend session restored"));
    if (!self) {
        co_return;
    }
    // Polling and the replay flush start only after the session is restored. After that the order
    // is replay, profile, digital twins, onboarding sync, daily summary, then personas.
    updateSyncPolling(QStringLiteral("initial_backend_connect"));
    const AppCoordinatorServices services = m_services; // stays valid if the coordinator goes
    if (services.compaction) {
        co_await services.compaction->flush(QStringLiteral("replay"));
    }
    if (services.userProfile) {
        co_await services.userProfile->reload();
    }
    if (services.digitalTwins) {
        co_await services.digitalTwins->refresh();
    }
    // Checked again because syncOnboardingDataIfNeeded reads members through this.
    if (!self) {
        co_return;
    }
    co_await syncOnboardingDataIfNeeded();
    if (services.dailySummary) {
        // Not awaited: the daily summary runs on its own.
        services.dailySummary->refresh();
    }
    // Persona failures are logged and do not undo the earlier steps.
    if (services.personas && ConfigStore::shared().useAgentPersonas()) {
        try {
            co_await services.personas->initializePersonas();
            debugLog(QStringLiteral("✅ Agent Persona System initialized"));
        } catch (...) {
            debugLog(QStringLiteral("⚠️ Failed to initialize Agent Persona System: ") + describeError(std::current_exception()));
        }
    }
}

void AppCoordinator::handleAuthStateChange(bool now)
{
    if (m_services.analytics && m_services.backendSession) {
        // Runs on every call, whether or not the state changed, so the error-reporting context
        // always carries the current user id.
        m_services.analytics->updateSentryContext(m_services.backendSession->currentUserId());
    }
    const bool before = m_previousAuthState;
    m_previousAuthState = now;
    updateSyncPolling(QStringLiteral("auth_state_changed"));
    Q_EMIT m_stateNotifier.stateChanged();
    // A change from signed in to signed out triggers sign-out handling only once an initial
    // sign-in has been seen.
    if (before && !now) {
        if (m_hasCompletedInitialAuth) {
            handleSignOut();
        }
    } else if (!before && now) {
        // The first change from signed out to signed in only marks the initial auth as complete;
        // each later one schedules recovery.
        if (!m_hasCompletedInitialAuth) {
            m_hasCompletedInitialAuth = true;
            return;
        }
        // Deferred to the next event-loop turn and rechecked there, since the state may flip back
        // before it runs. The call is dropped if the coordinator is gone by then.
        QTimer::singleShot(0, this, [this] { startRecoveryIfStillSignedIn(); });
    }
}

QCoro::Task<> AppCoordinator::startRecoveryIfStillSignedIn()
{
    if (m_services.backendSession && m_services.backendSession->isAuthenticated()) {
        co_await recoverAfterReauthentication();
    }
}

void AppCoordinator::handleSignOut()
{
    alwaysLog(QStringLiteral("🔒 AppCoordinator: User signed out — disabling capture and agent"));
    // stopCapture also updates polling and reports modes, and the broadcast goes out only after
    // capture and the agent are off.
    stopCapture();
    disableAgent();
    Q_EMIT AppNotifications::shared().quenlithUserSignedOut();
}

void AppCoordinator::handleBackendAvailabilityChange(bool unavailable)
{
    updateSyncPolling(unavailable ? QStringLiteral("backend_temporarily_unavailable") : QStringLiteral("backend_available"));
    if (unavailable) {
        startBackendRetryLoop();
    } else {
        // The reset ends a running retry loop at its next check, because the stored generation no
        // longer matches.
        m_backendRetryTask.reset();
    }
}

void AppCoordinator::startBackendRetryLoop()
{
    // m_nextGeneration is shared with the permissions reminder, so every started task gets a
    // distinct number; storing it supersedes any older loop.
    const quint64 generation = m_nextGeneration++;
    m_backendRetryTask = generation;
    // Not awaited: the loop runs on its own, and its generation is what stops it.
    runBackendRetryLoop(generation);
}

QCoro::Task<> AppCoordinator::runBackendRetryLoop(quint64 generation)
{
    QPointer<AppCoordinator> self(this);
    const auto sleeper = m_services.sleeper;
    const auto session = m_services.backendSession;
    const auto memory = m_services.memory;
    const auto compaction = m_services.compaction;
    // Cancelled when the coordinator is gone, or when a newer loop or a reset has replaced this
    // generation.
    const auto cancelled = [&] { return !self || self->m_backendRetryTask != generation; };
    // Three attempts after waits of 5, 15 and 30 seconds, so at about 5, 20 and 50 seconds after
    // the start.
    for (const auto delay : {5s, 15s, 30s}) {
        co_await sleeper->sleep(delay);
        if (cancelled()) {
            co_return;
        }
        // Stops as soon as the backend is no longer marked unavailable.
        if (!session || !session->isBackendTemporarilyUnavailable()) {
            co_return;
        }
        debugLog(QStringLiteral("🔄 AppCoordinator: Retrying backend connection..."));
        // Without a memory service, the loop only waits out the delays.
        if (!memory) {
            continue;
        }
        // The failure is captured and handled outside the catch because co_await is not allowed
        // inside a handler.
        std::exception_ptr failure;
        try {
            co_await memory->restoreSession();
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure) {
            debugLog(QStringLiteral("✅ AppCoordinator: Backend reconnected after retry"));
            if (self) {
                self->updateSyncPolling(QStringLiteral("backend_retry_success"));
            }
            if (compaction) {
                co_await compaction->flush(QStringLiteral("replay"));
            }
            // Success ends the loop without clearing m_backendRetryTask. The marker is cleared
            // only below, after three failures, and only if no newer loop has taken over.
            co_return;
        }
        debugLog(QStringLiteral("⚠️ AppCoordinator: Backend retry failed: ") + describeError(failure));
    }
    if (self && self->m_backendRetryTask == generation) {
        self->m_backendRetryTask.reset();
    }
}

QCoro::Task<> AppCoordinator::recoverAfterReauthentication()
{
    alwaysLog(QStringLiteral("🔄 AppCoordinator: Recovering after re-authentication..."));
    QPointer<AppCoordinator> self(this);
    // Copied so the steps below keep their services even if the coordinator is destroyed while
    // suspended.
    const AppCoordinatorServices services = m_services;
    if (services.memory) {
        // Probes with getStats. An authentication error aborts at once; other failures retry for
        // up to three attempts with 3-second pauses, so giving up takes two pauses, about 6
        // seconds. A sign-out during a pause also stops recovery.
        for (int attempt = 1;; ++attempt) {
            std::exception_ptr failure;
            try {
                co_await services.memory->getStats();
            } catch (...) {
                failure = std::current_exception();
            }
            if (!failure) {
                break;
            }
            if (services.memory->isAuthenticationError(failure)) {
                alwaysLog(QStringLiteral("⚠️ AppCoordinator: Auth probe failed, aborting recovery: ") + describeError(failure));
                co_return;
            }
            debugLog(QStringLiteral("⚠️ AppCoordinator: Backend not ready after re-auth (attempt %1/3): ").arg(attempt)
                     + describeError(failure));
            if (attempt == 3) {
                alwaysLog(QStringLiteral("⚠️ AppCoordinator: Backend unavailable after re-auth, skipping recovery"));
                co_return;
            }
            co_await services.sleeper->sleep(3s);
            if (!services.backendSession || !services.backendSession->isAuthenticated()) {
                co_return;
            }
        }
    }
    // Runs after a successful probe, or when there is no memory service: replay flush, profile
    // reload, then a persona reset before the personas are initialised again.
    if (services.compaction) {
        co_await services.compaction->flush(QStringLiteral("replay"));
    }
    if (services.userProfile) {
        co_await services.userProfile->reload();
    }
    if (services.personas && ConfigStore::shared().useAgentPersonas()) {
        services.personas->resetForReauthentication();
        try {
            co_await services.personas->initializePersonas();
            debugLog(QStringLiteral("✅ Agent Persona System re-initialized after re-auth"));
        } catch (...) {
            debugLog(QStringLiteral("⚠️ Failed to re-initialize Agent Persona System: ") + describeError(std::current_exception()));
        }
    }
    if (services.memory) {
        // The error tracker is reset last, after all the recovery steps.
        services.memory->resetErrorTracker();
    }
    alwaysLog(QStringLiteral("✅ AppCoordinator: Recovery after re-authentication complete"));
}

// MARK: capture, agent and permissions

QCoro::Task<> AppCoordinator::refreshPermissions()
{
    // The weak self guards the member writes after the permission check resumes.
    QPointer<AppCoordinator> self(this);
    const auto permissions = m_services.permissions;
    if (!permissions) {
        co_return;
    }
    co_await permissions->checkAllPermissions();
    if (!self) {
        co_return;
    }
    // Screen recording and accessibility are required. A missing microphone still counts as
    // success and shows only in the log line.
    if (permissions->screenRecordingGranted() && permissions->accessibilityGranted()) {
        // isInitializedChanged is emitted once, on the first success.
        if (!m_isInitialized) {
            m_isInitialized = true;
            Q_EMIT isInitializedChanged(true);
        }
        // Capture and the agent start only after onboarding, each according to its stored flag.
        if (flag(hasCompletedOnboardingKey)) {
            if (flag(isTrackingEnabledKey)) {
                startCapture();
            }
            if (flag(isAgentEnabledKey)) {
                enableAgent();
            }
        }
        debugLog(permissions->allPermissionsGranted() ? QStringLiteral("✅ All permissions granted")
                                                      : QStringLiteral("✅ Capture started (some optional permissions missing)"));
    } else {
        debugLog(QStringLiteral("⚠️ Cannot start capture — missing screen recording or accessibility"));
    }
}

void AppCoordinator::startCapture()
{
    // Refuses before onboarding, so nothing starts and no modes are reported.
    if (!flag(hasCompletedOnboardingKey)) {
        debugLog(QStringLiteral("⚠️ Cannot start capture - onboarding not completed"));
        return;
    }
    if (m_services.capture) {
        m_services.capture->startCapture();
    }
    // Called after capture starts, since polling depends on isCapturing.
    updateSyncPolling(QStringLiteral("start_capture"));
    if (m_services.wakeWord) {
        m_services.wakeWord->start();
    }
    if (m_services.personaClassifier && ConfigStore::shared().useAgentPersonas()) {
        m_services.personaClassifier->start();
    }
    debugLog(QStringLiteral("📡 Started data capture"));
    reportModes(QStringLiteral("start_capture"));
}

void AppCoordinator::stopCapture()
{
    if (m_services.capture) {
        m_services.capture->stopCapture();
    }
    updateSyncPolling(QStringLiteral("stop_capture"));
    if (m_services.wakeWord) {
        m_services.wakeWord->stop();
    }
    // Stopped without checking useAgentPersonas, so a classifier started under an earlier setting
    // is stopped too.
    if (m_services.personaClassifier) {
        m_services.personaClassifier->stop();
    }
    debugLog(QStringLiteral("⏹️ Stopped data capture"));
    reportModes(QStringLiteral("stop_capture"));
}

void AppCoordinator::enableAgent()
{
    if (!flag(hasCompletedOnboardingKey)) {
        debugLog(QStringLiteral("⚠️ Cannot enable agent - onboarding not completed"));
        return;
    }
    if (m_services.agentTrigger) {
        m_services.agentTrigger->enable();
    }
    debugLog(QStringLiteral("🤖 Enabled automatic agent"));
    reportModes(QStringLiteral("enable_agent"));
}

// Unlike enableAgent, this works before onboarding, so sign-out can always turn the agent off.
void AppCoordinator::disableAgent()
{
    if (m_services.agentTrigger) {
        m_services.agentTrigger->disable();
    }
    debugLog(QStringLiteral("⏹️ Disabled automatic agent"));
    reportModes(QStringLiteral("disable_agent"));
}

// False when there is no permissions service, whereas missingPermissions treats that case as
// everything missing.
bool AppCoordinator::isCaptureBlocked() const
{
    const auto& permissions = m_services.permissions;
    return permissions && (!permissions->screenRecordingGranted() || !permissions->accessibilityGranted());
}

void AppCoordinator::showPermissionsReminder()
{
    const quint64 generation = m_nextGeneration++;
    // Storing the new generation supersedes any reminder already running.
    m_permissionsReminderTask = generation;
    runPermissionsReminder(generation);
}

QCoro::Task<> AppCoordinator::runPermissionsReminder(quint64 generation)
{
    QPointer<AppCoordinator> self(this);
    const auto permissions = m_services.permissions;
    const auto notices = m_services.statusNotices;
    const auto sleeper = m_services.sleeper;
    const auto cancelled = [&] { return !self || self->m_permissionsReminderTask != generation; };
    if (!permissions) {
        co_return;
    }
    // Requests first, then checks the result through refreshPermissions, which may already start
    // capture.
    co_await permissions->requestAllPermissions();
    if (cancelled()) {
        co_return;
    }
    co_await refreshPermissions();
    // While screen recording or accessibility is missing, a notice lists the missing ones, and the
    // loop waits 1800 seconds, half an hour, before checking again.
    while (!cancelled() && self->isCaptureBlocked()) {
        QStringList missing;
        if (!permissions->screenRecordingGranted()) {
            missing.append(QStringLiteral("Screen Recording"));
        }
        if (!permissions->accessibilityGranted()) {
            missing.append(QStringLiteral("Accessibility"));
        }
        const QString list = missing.join(QStringLiteral(", "));
        debugLog(QStringLiteral("⚠️ AppCoordinator: Capture blocked — missing: ") + list);
        if (notices) {
            // Posted to the next event-loop turn with the notice service and text captured by
            // value, so the lambda does not touch the coordinator.
            QTimer::singleShot(0, [notices, list] {
                notices->showStatusNotice(QStringLiteral("exclamationmark.triangle"),
                                          QStringLiteral("Quenlith is paused — grant ") + list
                                              + QStringLiteral(" in System Settings to start capturing."));
            });
        }
        co_await sleeper->sleep(1800s);
        if (cancelled()) {
            co_return;
        }
        co_await permissions->checkAllPermissions();
        if (cancelled()) {
            co_return;
        }
        co_await self->refreshPermissions();
    }
    // Only after capture is unblocked, and only once, does a missing microphone get its own
    // notice.
    if (!cancelled() && !permissions->microphoneGranted() && notices) {
        QTimer::singleShot(0, [notices] {
            notices->showStatusNotice(QStringLiteral("mic.slash"),
                                      QStringLiteral("Microphone access is missing — grant it in System Settings to enable audio transcription."));
        });
    }
    // Clears the marker only if no newer reminder has replaced it.
    if (self && self->m_permissionsReminderTask == generation) {
        self->m_permissionsReminderTask.reset();
    }
}

QCoro::Task<> AppCoordinator::syncOnboardingDataIfNeeded()
{
    // The persisted flag means that, once a sync succeeds, later calls return here.
    if (flag(hasOnboardingDataSyncedKey)) {
        debugLog(QStringLiteral("✅ Onboarding data already synced to QuenlithMemory"));
        co_return;
    }
    const auto memory = m_services.memory;
    const auto profile = m_services.userProfile;
    if (!flag(hasCompletedOnboardingKey) || !memory || !memory->isConnected() || !memory->isAuthenticated() || !profile) {
        co_return;
    }
    const UserPreferences local = UserPreferencesStore(m_defaults).preferences();
    const QHash<QString, QString> user = profile->userProfile();
    const QHash<QString, QString> soul = profile->agentSoul();
    const auto present = [](const QHash<QString, QString>& table, const QString& key) {
        return !table.value(key).isEmpty();
    };
    const bool hasDescription = present(user, QStringLiteral("user.profile_description"));
    // Sync is needed when the backend lacks a name or occupation that exists locally, lacks an
    // agent tone at all, or lacks a description that exists locally.
    const bool needed = (!present(user, QStringLiteral("user.name")) && !local.name.isEmpty())
        || (!present(user, QStringLiteral("user.occupation")) && !local.occupation.isEmpty())
        || !present(soul, QStringLiteral("agent.tone")) || (!hasDescription && !local.profileDescription.isEmpty());
    // Copied before the awaits, so the final write does not go through this.
    const auto defaults = m_defaults;
    if (!needed) {
        // Nothing to send, so the data is marked as synced without writing.
        defaults->setBool(hasOnboardingDataSyncedKey, true);
        co_return;
    }
    debugLog(QStringLiteral("🔄 Syncing onboarding data to QuenlithMemory..."));
    // An empty description is sent when the backend already has one.
    const QString description = hasDescription ? QString() : local.profileDescription;
    co_await profile->saveOnboardingProfile(description);
    co_await profile->reload();
    debugLog(QStringLiteral("✅ Onboarding data synced to QuenlithMemory"));
    // Set only after save and reload return, so a throw from either leaves it unset for a later
    // attempt.
    defaults->setBool(hasOnboardingDataSyncedKey, true);
}

QCoro::Task<> AppCoordinator::promptForSignInIfNeeded()
{
    // At most one prompt per coordinator. The flag is set before awaiting, so a second call during
    // the prompt returns at once.
    if (m_hasShownQuenlithMemoryAlert) {
        co_return;
    }
    m_hasShownQuenlithMemoryAlert = true;
    QPointer<AppCoordinator> self(this);
    if (const auto prompt = m_services.signInPrompt) {
        const bool signIn = co_await prompt->promptForSignIn();
        if (signIn && self) {
            self->showQuenlithMemoryLogin();
        }
    }
}

void AppCoordinator::handleDeepLink(const QUrl& url)
{
    // Other schemes are ignored without logging.
    if (url.scheme() != u"quenlith") {
        return;
    }
    if (url.host() == u"integration-connected") {
        const QUrlQuery query(url);
        const auto item = [&](const QString& name) -> std::optional<QString> {
            for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded)) {
                if (key == name) {
                    return value;
                }
            }
            return std::nullopt;
        };
        const auto id = item(QStringLiteral("id"));
        const auto type = item(QStringLiteral("type"));
        debugLog(QStringLiteral("🔗 Deep link: integration connected — type=") + type.value_or(QStringLiteral("?"))
                 + QStringLiteral(", id=") + id.value_or(QStringLiteral("?")));
        QVariantMap userInfo;
        // A missing item becomes a null QVariant in the notification and "?" in the log.
        userInfo.insert(QStringLiteral("integration_id"), id ? QVariant(*id) : QVariant());
        userInfo.insert(QStringLiteral("adapter_type"), type ? QVariant(*type) : QVariant());
        Q_EMIT AppNotifications::shared().integrationConnected(userInfo);
        return;
    }
    debugLog(QStringLiteral("🔗 Deep link: unknown path — ") + url.toString());
}

// MARK: windows

void AppCoordinator::openWindow(CoordinatorWindow window, bool toggle, const QString& section)
{
    // Without a window service, the request is only logged.
    if (!m_services.windows) {
        debugLog(QStringLiteral("🪟 AppCoordinator: The ") + windowName(window) + QStringLiteral(" window is not available yet"));
        return;
    }
    m_services.windows->open(window, toggle, section);
}

// The toggle variants pass true and the show variants false; startNewChatSession opens the chat
// window the same way a show call does.
void AppCoordinator::toggleQuenlithMemoryDebug() { openWindow(CoordinatorWindow::quenlithMemoryDebug, true); }
void AppCoordinator::showQuenlithMemoryLogin() { openWindow(CoordinatorWindow::quenlithMemoryLogin, false); }
void AppCoordinator::toggleConfigEditor() { openWindow(CoordinatorWindow::configEditor, true); }
void AppCoordinator::showNotificationHistory() { openWindow(CoordinatorWindow::notificationHistory, false); }
void AppCoordinator::toggleNotificationHistory() { openWindow(CoordinatorWindow::notificationHistory, true); }
void AppCoordinator::toggleTimelineDebug() { openWindow(CoordinatorWindow::timelineDebug, true); }
void AppCoordinator::showWorkspace(const QString& section) { openWindow(CoordinatorWindow::workspace, false, section); }
void AppCoordinator::showClaudeCodeSetup() { openWindow(CoordinatorWindow::claudeCodeSetup, false); }
void AppCoordinator::toggleActivityMonitor() { openWindow(CoordinatorWindow::activityMonitor, true); }
void AppCoordinator::toggleChatWindow() { openWindow(CoordinatorWindow::chat, true); }
void AppCoordinator::toggleNotificationPanel() { openWindow(CoordinatorWindow::notificationPanel, true); }
void AppCoordinator::startNewChatSession() { openWindow(CoordinatorWindow::chat, false); }

// MARK: the menu bar's view

bool AppCoordinator::isMemoryAuthenticated() const
{
    return m_services.memory && m_services.memory->isAuthenticated();
}

bool AppCoordinator::isMemoryConnected() const
{
    return m_services.memory && m_services.memory->isConnected();
}

bool AppCoordinator::allPermissionsGranted() const
{
    return m_services.permissions && m_services.permissions->allPermissionsGranted();
}

QStringList AppCoordinator::missingPermissions() const
{
    // An absent permissions service lists all three as missing, and unlike isCaptureBlocked, the
    // microphone counts here.
    const auto& p = m_services.permissions;
    QStringList missing;
    if (!p || !p->screenRecordingGranted()) {
        missing.append(QStringLiteral("Screen Recording"));
    }
    if (!p || !p->microphoneGranted()) {
        missing.append(QStringLiteral("Microphone"));
    }
    if (!p || !p->accessibilityGranted()) {
        missing.append(QStringLiteral("Accessibility"));
    }
    return missing;
}

QCoro::Task<> AppCoordinator::requestAllPermissions()
{
    if (const auto permissions = m_services.permissions) {
        co_await permissions->requestAllPermissions();
    }
}

void AppCoordinator::revealLogsFolder()
{
    // Optional callback: nothing happens when it is unset.
    if (m_revealLogsFolder) {
        m_revealLogsFolder();
    }
}

std::optional<MenuBarCoordinating::UpdateNotice> AppCoordinator::checkForUpdates()
{
    // No update framework exists on this platform yet.
    debugLog(QStringLiteral("Update check skipped: no update framework in this build"));
    // Always returns a notice, never nullopt.
    return UpdateNotice {QStringLiteral("Updates Unavailable"),
                         QStringLiteral("Software updates are not available in this build.")};
}

void AppCoordinator::requestTermination()
{
    // Does nothing when no terminate callback is set.
    if (m_terminate) {
        m_terminate();
    }
}

} // namespace quenlith
