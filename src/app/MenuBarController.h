#pragma once

#include "app/LoginItemControlling.h"
#include "app/MenuBarCoordinating.h"
#include "app/MenuBarMenuModel.h"
#include "app/QuenlithUserDataWipeServicing.h"
#include "app/base/AppEnvironmentContext.h"
#include "app/base/MenuBarConfigControlling.h"
#include "core/Sleeper.h"
#include "core/UserDefaults.h"
#include "platform/DesktopNotifier.h"

#include <QCoroTask>
#include <QHash>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QSystemTrayIcon>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QMenu;

namespace quenlith {

// What the menu bar needs of the desktop besides its five dependencies.
struct MenuBarPlatform {
    // System notifications; without one the session-expired notification is not shown.
    std::shared_ptr<DesktopNotifier> notifier;
    // The waits of the session-expired reminder.
    std::shared_ptr<Sleeper> sleeper = Sleeper::system();
    // Opens the desktop's privacy settings; empty opens the settings program of the running
    // desktop when one is known, else nothing.
    std::function<void()> openSecuritySettings;
};

// The status item in the system tray with its icon, tooltip and menu; the menu's commands;
// and the session-expired and signed-out alerts with the repeated system notification.
// Main thread only. Alerts are non-blocking: what follows an answer runs when it is given.
class MenuBarController : public QObject {
    Q_OBJECT
public:
    static inline const QString hasInitializedDefaultsKey = QStringLiteral("hasInitializedDefaults");
    static inline const QString isTrackingEnabledKey = QStringLiteral("isTrackingEnabled");
    static inline const QString isAgentEnabledKey = QStringLiteral("isAgentEnabled");
    static inline const QString isNotificationsEnabledKey = QStringLiteral("isNotificationsEnabled");
    static inline const QString selectedModelKey = QStringLiteral("selectedModel");
    static inline const QString notificationFrequencyKey = QStringLiteral("notificationFrequency");
    static inline const QString hasCompletedOnboardingKey = QStringLiteral("hasCompletedOnboarding");

    static inline const QString authExpiredNotificationIdentifier = QStringLiteral("com.quenlith.auth-expired");
    static constexpr std::chrono::seconds authExpiryReminderInterval {14400};

    // The coordinator and the configuration store must outlive the controller. Without a
    // login item controller "Start on Login" stays disabled; without a wipe service the wipe
    // item is disabled.
    MenuBarController(MenuBarCoordinating& coordinator, std::shared_ptr<UserDefaults> defaults,
                      MenuBarConfigControlling& configStore,
                      std::shared_ptr<LoginItemControlling> loginItemController,
                      std::shared_ptr<QuenlithUserDataWipeServicing> wipeAllDataService,
                      MenuBarPlatform platform = {}, QObject* parent = nullptr);
    ~MenuBarController() override;

    // The desktop's notification service on the session bus, keeping the server's numbers in
    // the user's runtime folder so the next run of this environment can still withdraw them.
    static std::shared_ptr<DesktopNotifier> makeSystemNotifier(const AppEnvironmentContext& context);

    // The tray icon's place on screen, when the tray host tells it.
    std::optional<QRect> statusItemButtonScreenFrame() const;

    qint64 notificationFrequencyLevel() const;
    // Onboarding is complete and the memory client is not signed in.
    bool needsSignIn() const;

    void updateStatusIcon();
    void updateConnectionStatusItem();
    void refreshMenu();

    // Session alerts; each finishes when the alert has been answered.
    QCoro::Task<> showSessionExpiredAlert();
    QCoro::Task<> showSignedOutAlert();
    void notifySessionExpired();
    void scheduleAuthExpiryReminders();
    void cancelAuthExpiryReminders();
    QCoro::Task<> handleWake();

    // Read-only views for the application and tests.
    QSystemTrayIcon* statusItem() const { return m_statusItem.get(); }
    QMenu* menu() const { return m_menu.get(); }
    const MenuBarMenuModel* menuModel() const { return m_menuModel; }
    // The menu's action for a row of the model.
    QAction* actionForRow(qsizetype index) const { return m_actions.value(index); }
    bool isShowingAuthExpiredAlert() const { return m_isShowingAuthExpiredAlert; }
    bool isWipingAllData() const { return m_isWipingAllData; }
    bool isLoginItemEnabled() const { return m_isLoginItemEnabled; }
    bool hasLoadedLoginItemStatus() const { return m_hasLoadedLoginItemStatus; }
    bool isLoginItemRequestInFlight() const { return m_isLoginItemRequestInFlight; }
    bool isAuthExpiryReminderScheduled() const { return m_authExpiryReminder.has_value(); }
    QMessageBox* sessionExpiredAlert() const { return m_sessionExpiredAlert; }
    QMessageBox* signedOutAlert() const { return m_signedOutAlert; }
    QMessageBox* currentActionAlert() const { return m_actionAlert; }
    QWidget* wipeProgressWindow() const { return m_wipeProgressWindow; }

public Q_SLOTS:
    // The status item's click: either mouse button opens the menu.
    void toggleMenu();
    void toggleNotifications();
    void selectModel(const QVariant& representedObject);
    void toggleQuenlithMemoryDebug();
    void toggleTimelineDebug();
    void toggleActivityMonitor();
    void showQuenlithMemoryLogin();
    void showProfileViewer();
    void showOrganizationWorkspace();
    void showSharingWorkspace();
    void showIntegrations();
    void showSettingsWorkspace();
    void checkForUpdates();
    void showClaudeCodeSetup();
    void wipeAllData();
    void openChat();
    void showNotifications();
    void showNotificationHistory();
    void toggleConfigEditor();
    void openLogsFolder();
    void checkPermissions();
    void toggleStartOnLogin();
    void quit();

private:
    struct AlertButton {
        QString title;
        QMessageBox::ButtonRole role;
    };

    void initializeDefaults();
    void buildMenu();
    void setupStateSubscriptions();
    void setupSessionObservers();
    void deliverStateSubscriptions();
    void deliverSessionState();
    void prepareMenuForOpening();
    void performRow(qsizetype index);
    void applyRow(qsizetype index);
    void synchronizeModel();
    bool isNotificationsEnabled() const;
    QString selectedModel() const;

    QCoro::Task<> loadLoginItemStatus();
    QCoro::Task<> handleAuthExpired();
    QCoro::Task<> runAuthExpiryReminder(quint64 generation);
    QCoro::Task<> runPermissionCheck();
    QCoro::Task<> runStartOnLoginToggle();
    QCoro::Task<> runWipeAllData();
    QCoro::Task<> showActionAlert(QMessageBox::Icon icon, QString title, QString text);
    // Opens a non-blocking alert, keeps it in `holder`, and answers the index of the button
    // chosen (in the order given), or -1 when it was closed otherwise.
    QCoro::Task<int> runAlert(QPointer<QMessageBox>& holder, const QString& objectName, QMessageBox::Icon icon,
                              const QString& title, const QString& text, QList<AlertButton> buttons);
    void openSecuritySettings();

    MenuBarCoordinating& m_coordinator;
    std::shared_ptr<UserDefaults> m_defaults;
    MenuBarConfigControlling& m_configStore;
    std::shared_ptr<LoginItemControlling> m_loginItemController;
    std::shared_ptr<QuenlithUserDataWipeServicing> m_wipeAllDataService;
    MenuBarPlatform m_platform;

    std::unique_ptr<QSystemTrayIcon> m_statusItem;
    std::unique_ptr<QMenu> m_menu;
    MenuBarMenuModel* m_menuModel = nullptr;
    QHash<qsizetype, QAction*> m_actions;

    bool m_isShowingAuthExpiredAlert = false;
    bool m_isWipingAllData = false;
    bool m_suppressSignedOutAlert = false;
    bool m_isLoginItemEnabled = false;
    bool m_hasLoadedLoginItemStatus = false;
    bool m_isLoginItemRequestInFlight = false;
    // The running reminder's generation; a newer one or none ends it at its next tick.
    std::optional<quint64> m_authExpiryReminder;
    quint64 m_nextReminderGeneration = 1;

    // Last values seen by the subscriptions that drop repeated values.
    std::optional<bool> m_lastMeetingActive;
    std::optional<bool> m_lastTranscribing;
    std::optional<bool> m_lastAuthenticated;
    std::optional<bool> m_lastConnected;
    std::optional<int> m_lastFailedOperationsCount;

    QPointer<QMessageBox> m_sessionExpiredAlert;
    QPointer<QMessageBox> m_signedOutAlert;
    QPointer<QMessageBox> m_wipeConfirmationAlert;
    QPointer<QMessageBox> m_actionAlert;
    QPointer<QWidget> m_wipeProgressWindow;
};

} // namespace quenlith
