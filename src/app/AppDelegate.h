#pragma once

#include "app/AppCoordinator.h"
#include "app/MenuBarController.h"
#include "app/UITestLaunchSwitches.h"
#include "app/base/PermissionManager.h"
#include "app/base/UserPreferencesStore.h"
#include "platform/ErrorReporter.h"
#include "platform/GlobalHotkeys.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>

namespace quenlith {

// Owns the launch: prepares the environment's storage, reports the build configuration,
// starts error reporting, creates the long-lived objects in order and decides the first
// window. Also answers quit requests, sleep, wake and opened URLs. Main thread only.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    explicit AppDelegate(QStringList arguments, QObject* parent = nullptr);
    ~AppDelegate() override;

    // The launch sequence; run once, from the event loop.
    void applicationDidFinishLaunching();
    // A quit request (menu, SIGTERM, SIGINT, session end). The first starts the wind-down;
    // one that arrives during it ends the process at once.
    void requestTermination();
    // Flushes buffered work; the sleep is held back until the task ends.
    QCoro::Task<> handleSystemSleep();
    void handleSystemWake();
    void openURLs(const QList<QUrl>& urls);

    AppCoordinator* coordinator() const { return m_coordinator.data(); }
    MenuBarController* menuBarController() const { return m_menuBarController.get(); }
    bool isHandlingTermination() const { return m_isHandlingTermination; }
    // Whether windows should stay out of the taskbar ("Status Bar Only").
    bool isStatusBarOnly() const { return m_statusBarOnly; }

    // Where the process ends; the real one calls QCoreApplication::exit / std::_Exit.
    using Exiter = std::function<void(int status, bool immediately)>;
    void setExiter(Exiter exiter) { m_exit = std::move(exiter); }
    // The coordinator's services, as the composition root builds them.
    void setCoordinatorServices(AppCoordinatorServices services) { m_services = std::move(services); }
    // Builds the capture side over the application's permission manager, when the launch
    // creates the coordinator and no capture service was given; set by the entry point.
    using CaptureFactory = std::function<std::shared_ptr<CaptureControlling>(
        const std::shared_ptr<PermissionManager>& permissionManager, const AppCoordinatorServices& services)>;
    void setCaptureFactory(CaptureFactory factory) { m_captureFactory = std::move(factory); }
    // Writes the chat history's pending saves; set by the chat subsystem.
    // What the test launch switches reach in later subsystems.
    void setUITestLaunchHooks(UITestLaunchHooks hooks) { m_uiTestHooks = std::move(hooks); }
    void setChatHistoryFlush(std::function<void()> flush) { m_flushChatHistory = std::move(flush); }
    // How long the wind-down may take before it is abandoned, and the grace after that.
    void setShutdownLimits(std::chrono::milliseconds limit, std::chrono::milliseconds grace);

    static inline const QString showAppInKey = QStringLiteral("system.showAppIn");
    static inline const QString statusBarOnly = QStringLiteral("Status Bar Only");
    enum Shortcut { chatShortcut = 1, notificationPanelShortcut, notificationHistoryShortcut };

Q_SIGNALS:
    void launchFinished();

private:
    QCoro::Task<> presentInitialWindows();
    QCoro::Task<> performShutdown();
    QCoro::Task<> shutdownServices(quint64 generation);
    void finishTermination(bool abandoned);
    void registerFont();
    void installShortcuts();

    QStringList m_arguments;
    std::unique_ptr<UserPreferencesStore> m_prefsStore;
    std::unique_ptr<ErrorReporter> m_errorReporter;
    AppCoordinatorServices m_services;
    CaptureFactory m_captureFactory;
    QPointer<AppCoordinator> m_coordinator;
    std::unique_ptr<MenuBarController> m_menuBarController;
    std::unique_ptr<GlobalHotkeys> m_hotkeys;
    UITestLaunchSwitches m_uiTestSwitches;
    UITestLaunchHooks m_uiTestHooks;
    std::function<void()> m_flushChatHistory;
    Exiter m_exit;
    bool m_isHandlingTermination = false;
    bool m_statusBarOnly = false;
    bool m_terminationFinished = false;
    std::chrono::milliseconds m_shutdownLimit {5000};
    std::chrono::milliseconds m_shutdownGrace {2000};
    // Bumped when the wind-down is cancelled; its steps check it after every wait.
    quint64 m_shutdownGeneration = 0;
};

} // namespace quenlith
