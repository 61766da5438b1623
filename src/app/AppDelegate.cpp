/*
 * Runs the launch and the end of the application. applicationDidFinishLaunching migrates legacy
 * storage, starts logging and error reporting, and builds the permission and capture services, the
 * coordinator and the menu bar. It then leaves the first-window choice to the next event-loop turn
 * and installs the font and hotkeys. A quit goes through requestTermination, which starts a
 * coroutine wind-down watched by a timer. When the limit passes, the watchdog bumps
 * m_shutdownGeneration so the running step stops at its next check, and after the grace the
 * process ends at once. m_exit is the single way out. Sleep flushes compaction, while wake and
 * deep links go to the coordinator.
 */
#include "app/AppDelegate.h"

#include "app/AppEnvironmentMigration.h"
#include "app/LoginItemController.h"
#include "app/PermissionManagerStatus.h"
#include "app/base/LogFileManager.h"
#include "app/base/AppConfigurationIssue.h"
#include "app/base/AppEnvironmentContext.h"
#include "app/base/ConfigStore.h"
#include "app/base/ErrorReporting.h"
#include "app/base/Secrets.h"
#include "core/Bundle.h"
#include "core/DebugLog.h"
#include "timeline/ActivityLogService.h"
#include "platform/linux/X11GlobalHotkeys.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QTimer>

#include <cstdlib>

namespace quenlith {

AppDelegate::AppDelegate(QStringList arguments, QObject* parent)
    : QObject(parent)
    , m_arguments(std::move(arguments))
    , m_prefsStore(std::make_unique<UserPreferencesStore>(AppEnvironmentContext::current().userDefaults))
    , m_errorReporter(std::make_unique<RecordingErrorReporter>())
{
    // The default exiter. An immediate exit flushes stdio and calls std::_Exit, which skips static
    // destructors and atexit handlers, so unfinished work cannot run into teardown. Otherwise it
    // makes the Qt event loop return status.
    m_exit = [](int status, bool immediately) {
        if (immediately) {
            std::fflush(stdout);
            std::fflush(stderr);
            std::_Exit(status);
        }
        QCoreApplication::exit(status);
    };
}

AppDelegate::~AppDelegate() = default;

void AppDelegate::setShutdownLimits(std::chrono::milliseconds limit, std::chrono::milliseconds grace)
{
    m_shutdownLimit = limit;
    m_shutdownGrace = grace;
}

void AppDelegate::applicationDidFinishLaunching()
{
    installDiagnosticGates();
    const AppEnvironmentContext context = AppEnvironmentContext::current();
    // The migration runs before the test switches and logging touch the environment's suite, so
    // every later read sees the copied legacy values.
    AppEnvironmentMigration::runIfNeeded(context, *UserDefaults::standard());
    m_uiTestSwitches.handleUITestLaunchArguments(m_arguments, *context.userDefaults, m_uiTestHooks);
    LogFileManager::shared().startLogging();
    LogFileManager::shared().cleanupOldLogs();

    alwaysLog(QStringLiteral("🔐 Runtime secrets: ") + Secrets::diagnostics().summary());
    if (const auto issue = AppConfigurationIssue::currentIssue()) {
        alwaysLog(QStringLiteral("⚠️ App configuration issue: ") + issue->description());
    }
    startErrorReporting(*m_errorReporter);

    // Only an exact "Status Bar Only" in the standard suite turns this on; an absent or different
    // value leaves it false.
    m_statusBarOnly = UserDefaults::standard()->string(showAppInKey) == statusBarOnly;

    ConfigStore& config = ConfigStore::shared();
    config.load();

    alwaysLog(QStringLiteral("🌐 Quenlith environment: ") + context.environment.rawValue() + QStringLiteral(" | backend: ")
              + Secrets::backendConfiguration(context.environment).first);

    // The coordinator is always created; everything below that needs it checks for it.
    std::shared_ptr<PermissionManager> permissionManager;
    // With no injected permissions, a fresh manager is created and wrapped. An injected
    // PermissionManagerStatus gives back its manager. Any other injected type leaves
    // permissionManager null, which later skips the capture factory.
    if (!m_services.permissions) {
        permissionManager = std::make_shared<PermissionManager>();
        m_services.permissions = std::make_shared<PermissionManagerStatus>(permissionManager);
    } else if (const auto status = std::dynamic_pointer_cast<PermissionManagerStatus>(m_services.permissions)) {
        permissionManager = status->manager();
    }
    // The capture side reads the same permission manager as the coordinator.
    if (!m_services.capture && m_captureFactory && permissionManager) {
        // The factory receives m_services after the permissions above were filled in, so capture
        // and coordinator share one manager.
        m_services.capture = m_captureFactory(permissionManager, m_services);
    }
    // The coordinator is parented to the delegate, so Qt deletes it with the delegate.
    // m_coordinator is a QPointer and reads null if the coordinator dies first.
    auto* coordinator = new AppCoordinator(m_services, context.userDefaults, this);
    coordinator->setRevealLogsFolder([] { LogFileManager::shared().revealLogsFolder(); });
    m_coordinator = coordinator;
    AppCoordinator::setShared(coordinator);
    // The coordinator's own quit paths go through requestTermination, so the rule that a second
    // request exits at once applies to them too.
    coordinator->setTerminationHandler([this] { requestTermination(); });

    MenuBarPlatform menuBarPlatform;
    menuBarPlatform.notifier = MenuBarController::makeSystemNotifier(context);
    m_menuBarController = std::make_unique<MenuBarController>(
        *coordinator, context.userDefaults, config, std::make_shared<LoginItemController>(), nullptr,
        std::move(menuBarPlatform));

    if (!m_uiTestHooks.showNotificationHistory) {
        // Defaults are filled in only where the test setup gave no hook. The QPointer capture
        // turns a call after the coordinator is gone into a no-op.
        m_uiTestHooks.showNotificationHistory = [coordinator = QPointer<AppCoordinator>(coordinator)] {
            if (coordinator) {
                coordinator->showNotificationHistory();
            }
        };
    }
    if (!m_uiTestHooks.showWorkspace) {
        m_uiTestHooks.showWorkspace = [coordinator = QPointer<AppCoordinator>(coordinator)](const QString& section) {
            if (coordinator) {
                coordinator->showWorkspace(section);
            }
        };
    }
    // Launch actions run after the hooks are complete, so an action can reach the coordinator.
    m_uiTestSwitches.applyUITestLaunchActions(m_uiTestHooks);
    debugLog(QStringLiteral("🔔 Notification system initialized and delegate configured"));
    // A zero-delay timer runs the window choice after this method returns and launchFinished has
    // been emitted.
    QTimer::singleShot(0, this, [this] { presentInitialWindows(); });
    ActivityLogService::shared().log(ActivityLogEntry::EntryType::dataCapture, QStringLiteral("App launched"));
    debugLog(QStringLiteral("🍃 Quenlith launched successfully"));
    registerFont();
    installShortcuts();
    Q_EMIT launchFinished();
}

void AppDelegate::installShortcuts()
{
    // The object is kept even when unavailable; no hotkey is registered then, so activated never
    // fires.
    m_hotkeys = std::make_unique<X11GlobalHotkeys>();
    if (!m_hotkeys->isAvailable()) {
        debugLog(QStringLiteral("⌨️ AppDelegate: Global shortcuts are not available on this display"));
        return;
    }
    // Option is Alt and Command is Super here.
    m_hotkeys->registerHotkey(chatShortcut, Qt::AltModifier, u'y');
    m_hotkeys->registerHotkey(notificationPanelShortcut, Qt::AltModifier, u'j');
    m_hotkeys->registerHotkey(notificationHistoryShortcut, Qt::MetaModifier | Qt::ShiftModifier, u'h');
    // The ids come from the Shortcut enum passed to registerHotkey; an unknown id is ignored.
    connect(m_hotkeys.get(), &GlobalHotkeys::activated, this, [this](int id) {
        if (!m_coordinator) {
            return; // still consumed
        }
        switch (id) {
        case chatShortcut: m_coordinator->toggleChatWindow(); break;
        case notificationPanelShortcut: m_coordinator->toggleNotificationPanel(); break;
        case notificationHistoryShortcut: m_coordinator->toggleNotificationHistory(); break;
        default: break;
        }
    });
}

void AppDelegate::registerFont()
{
    const auto path = Bundle::main().pathForResource(QStringLiteral("Inter"), QStringLiteral("ttf"));
    if (!path) {
        alwaysLog(QStringLiteral("❌ Inter.ttf not found in bundle"));
    } else if (QFontDatabase::addApplicationFont(*path) < 0) {
        alwaysLog(QStringLiteral("❌ Failed to load Inter.ttf: the file is not a usable font"));
    } else {
        alwaysLog(QStringLiteral("✅ Successfully loaded Inter.ttf font"));
    }
    const QStringList families = QFontDatabase::families();
    QStringList inter;
    for (const QString& family : families) {
        // This is a substring test, so every family containing "Inter" in its name is listed.
        if (family.contains(QStringLiteral("Inter"))) {
            inter.append(family);
        }
    }
    alwaysLog(QStringLiteral("🔍 Available Inter fonts: ") + inter.join(QStringLiteral(", ")));
    alwaysLog(QStringLiteral("🔍 Total fonts available: ") + QString::number(families.size()));
}

// Decides the first window in order: activation sidebar or onboarding, then the permissions
// reminder, then the "profile" workspace. Under a UI test override nothing is opened.
QCoro::Task<> AppDelegate::presentInitialWindows()
{
    QPointer<AppDelegate> self(this);
    QPointer<AppCoordinator> coordinator = m_coordinator;
    if (coordinator) {
        co_await coordinator->refreshPermissions();
    }
    // The delegate may have been destroyed during the await; no member is touched before this
    // check.
    if (!self) {
        co_return;
    }
    const auto defaults = AppEnvironmentContext::current().userDefaults;
    ConfigStore& config = ConfigStore::shared();
    const bool override = m_uiTestSwitches.isUITestLaunchOverride();
    // A missing key reads as false.
    const auto flag = [&](const QString& key) { return defaults->boolean(key).value_or(false); };

    QString reminderMessage;
    if (config.useActivationSidebar()) {
        if (config.forceShowOnboarding()) {
            // Resetting the activation progress clears hasCompletedActivation, so the sidebar is
            // shown below.
            UITestLaunchSwitches::resetActivationProgress(*defaults);
        }
        if (coordinator && !override && !flag(QStringLiteral("hasCompletedActivation"))) {
            debugLog(QStringLiteral("⚠️ Showing activation sidebar"));
            coordinator->openWindow(CoordinatorWindow::activationSidebar, false);
            co_return;
        }
        reminderMessage = QStringLiteral("⚠️ Some permissions missing after activation — showing reminder");
    } else {
        const bool onboardingDone = !config.forceShowOnboarding() && flag(AppCoordinator::hasCompletedOnboardingKey);
        if (coordinator && !override && !onboardingDone) {
            debugLog(QStringLiteral("⚠️ Showing onboarding window (first run)"));
            coordinator->openWindow(CoordinatorWindow::onboarding, false);
            co_return;
        }
        reminderMessage = QStringLiteral("⚠️ Some permissions missing after onboarding — showing reminder");
    }
    // Without a coordinator this is null and the reminder is skipped.
    const auto& permissions = coordinator ? coordinator->services().permissions : nullptr;
    if (coordinator && !override && permissions && !permissions->allPermissionsGranted()) {
        debugLog(reminderMessage);
        coordinator->showPermissionsReminder();
        co_return;
    }
    if (!override && coordinator) {
        coordinator->showWorkspace(QStringLiteral("profile"));
    }
}

void AppDelegate::requestTermination()
{
    // The second request only flushes chat history and exits immediately; the wind-down already
    // running is not waited for.
    if (m_isHandlingTermination) {
        // A second request ends the process at once, but what the user typed is written first.
        if (m_flushChatHistory) {
            m_flushChatHistory();
        }
        m_exit(0, true);
        return;
    }
    m_isHandlingTermination = true;
    ActivityLogService::shared().log(ActivityLogEntry::EntryType::dataCapture, QStringLiteral("App terminating"));
    // The coroutine runs on its own, and the method returns at once.
    performShutdown();
}

QCoro::Task<> AppDelegate::performShutdown()
{
    QPointer<AppDelegate> self(this);
    // The watchdog acts only if the generation is still the one this wind-down started with.
    const quint64 generation = m_shutdownGeneration;
    // With the default limits, 5000 ms pass before the running step is cancelled, and 2000 ms more
    // before an abandoned finish. That gives at most about 7 s from the request to the exit.
    QTimer::singleShot(m_shutdownLimit, this, [this, generation] {
        if (m_terminationFinished || m_shutdownGeneration != generation) {
            return;
        }
        ++m_shutdownGeneration; // cancel: the running step stops at its next check
        // A step that never checks must not hold the quit for ever.
        QTimer::singleShot(m_shutdownGrace, this, [this] {
            if (!m_terminationFinished) {
                finishTermination(true);
            }
        });
    });
    co_await shutdownServices(generation);
    // The terminationFinished check stops a second finish when the watchdog has already finished.
    // That can happen with an exiter that returns instead of ending the process.
    if (self && !self->m_terminationFinished) {
        self->finishTermination(false);
    }
}

QCoro::Task<> AppDelegate::shutdownServices(quint64 generation)
{
    QPointer<AppDelegate> self(this);
    // The lambda captures by reference. It is true once the delegate is gone or the watchdog has
    // bumped the generation.
    const auto cancelled = [&] { return !self || self->m_shutdownGeneration != generation; };
    // The coordinator's services are preferred, so anything it replaced is the thing shut down;
    // the injected set is used only when no coordinator is left.
    const AppCoordinatorServices services = m_coordinator ? m_coordinator->services() : m_services;
    if (m_coordinator) {
        if (services.capture) {
            co_await services.capture->shutdown();
            if (cancelled()) {
                co_return;
            }
        }
        // The coordinator can vanish during the capture await, so it is checked again.
        if (m_coordinator) {
            m_coordinator->updateSyncPolling(QStringLiteral("app_terminate"));
        }
        if (services.wakeWord) {
            services.wakeWord->stop();
        }
        if (services.personaClassifier) {
            services.personaClassifier->stop();
        }
    }
    // The compaction flush runs even without a coordinator, unless the wind-down has already been
    // cancelled.
    if (services.compaction && !cancelled()) {
        co_await services.compaction->flush(QStringLiteral("app_terminate"));
    }
}

void AppDelegate::finishTermination(bool abandoned)
{
    // The flag is set first so a pending watchdog timer does nothing.
    m_terminationFinished = true;
    if (m_flushChatHistory) {
        m_flushChatHistory();
    }
    debugLog(QStringLiteral("🍃 Quenlith shutting down"));
    // Hotkeys are released before the exit, since an immediate exit runs no destructors.
    m_hotkeys.reset();
    // An abandoned step must not run on alongside the end of the process.
    m_exit(0, abandoned);
}

QCoro::Task<> AppDelegate::handleSystemSleep()
{
    ActivityLogService::shared().log(ActivityLogEntry::EntryType::dataCapture, QStringLiteral("System sleep"));
    // When no compaction service exists, the sleep only logs.
    if (const auto compaction = m_coordinator ? m_coordinator->services().compaction : m_services.compaction) {
        co_await compaction->flush(QStringLiteral("system_sleep"));
    }
}

void AppDelegate::handleSystemWake()
{
    ActivityLogService::shared().log(ActivityLogEntry::EntryType::dataCapture, QStringLiteral("System wake"));
    // The menu bar follows wake on its own for its session alerts.
    if (m_coordinator) {
        Q_EMIT m_coordinator->stateNotifier()->systemDidWake();
    }
}

void AppDelegate::openURLs(const QList<QUrl>& urls)
{
    for (const QUrl& url : urls) {
        debugLog(QStringLiteral("🔗 Received URL: ") + url.toString());
        // A URL with another scheme, or one that arrives before the coordinator exists, is only
        // logged.
        if (url.scheme() == u"quenlith" && m_coordinator) {
            m_coordinator->handleDeepLink(url);
        }
    }
}

} // namespace quenlith
