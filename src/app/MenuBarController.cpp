/*
 * Runs the tray icon and its context menu. buildMenu turns MenuBarMenuModel rows into QActions.
 * refreshMenu gives the model a MenuBarMenuState snapshot built from the coordinator, the user
 * defaults and this controller's login-item and wipe flags, and the model pushes changes back
 * through rowChanged and applyRow. Clicked rows go through performRow to one action each, which
 * calls the coordinator, the defaults or the config store. Coordinator changes arrive queued and
 * pass through replaceLast, so the icon and connection row are redrawn only on change. Session
 * expiry, sign-out and wake raise alerts through runAlert and AlertAnswer, and long operations are
 * coroutines that keep a QPointer to the controller and stop after any await that outlived it.
 */
#include "app/MenuBarController.h"

#include "app/MenuBarStatusIcon.h"
#include "app/WipeAllDataProgressWindowController.h"
#include "core/AppNotifications.h"
#include "core/Bundle.h"
#include "core/DebugLog.h"
#include "core/Error.h"
#include "platform/linux/FreedesktopNotifier.h"

#include <QAbstractButton>
#include <QAction>
#include <QDBusConnection>
#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>

#include <coroutine>

namespace quenlith {

namespace {


// Resumes the awaiting coroutine on a later event-loop turn once the alert has been answered,
// with the index of the chosen button, or -1 when the alert went away unanswered.
class AlertAnswer {
public:
    // The order of buttons fixes the answers: the first listed button answers 0, the second 1. The
    // box is held as a QPointer so a box deleted before awaiting is noticed. The State is shared
    // with the signal handlers, which can still fire after this awaiter object is gone.
    AlertAnswer(QMessageBox* box, QList<QAbstractButton*> buttons)
        : m_box(box), m_buttons(std::move(buttons)), m_state(std::make_shared<State>())
    {
    }

    // A box that is already gone needs no suspension, and await_resume then returns the initial
    // -1.
    bool await_ready() const noexcept { return m_box.isNull(); }

    // Both the finished and destroyed signals lead to the same finish callback. open() returns at
    // once, so the coroutine stays suspended while the event loop keeps running.
    void await_suspend(std::coroutine_handle<> handle)
    {
        // Only the first call counts. When a button click emits finished and the box, deleted on
        // close, then emits destroyed, the later finish(-1) returns early and the button's index
        // stays the answer.
        auto finish = [state = m_state, handle](int answer) {
            if (state->isDone) {
                return;
            }
            state->isDone = true;
            state->answer = answer;
            // Resuming on a later turn keeps the coroutine from running inside the signal emission
            // of a box that is closing or being deleted.
            QTimer::singleShot(0, [handle] { handle.resume(); });
        };
        QMessageBox* box = m_box.data();
        // The dialog's result code is ignored. The answer is the clicked button's position in the
        // list, and indexOf gives -1 for a null or unlisted button. Using box as the context drops
        // this connection together with the box.
        QObject::connect(box, &QMessageBox::finished, box,
                         [box, buttons = m_buttons, finish](int) { finish(int(buttons.indexOf(box->clickedButton()))); });
        // No context object is passed here, so the handler still runs while the box is being
        // destroyed. That is how an alert deleted without being answered resumes the awaiter with
        // -1.
        QObject::connect(box, &QObject::destroyed, [finish] { finish(-1); });
        box->open();
    }

    // This stays -1 unless finish recorded a button first.
    int await_resume() const { return m_state->answer; }

private:
    // Shared by every copy of the finish callback, so one of them settles the answer and the rest
    // see isDone.
    struct State {
        bool isDone = false;
        int answer = -1;
    };
    QPointer<QMessageBox> m_box;
    QList<QAbstractButton*> m_buttons;
    std::shared_ptr<State> m_state;
};

// The settings program of the running desktop, opened on its privacy page where it has one.
void openDesktopPrivacySettings()
{
    // XDG_CURRENT_DESKTOP can list several names separated by colons. Upper-casing makes the match
    // ignore case. For example, "ubuntu:GNOME" splits into UBUNTU and GNOME, and the GNOME row
    // matches.
    const QString desktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP").toUpper();
    struct Candidate {
        const char* desktop;
        QString program;
        QStringList arguments;
    };
    // The list is tried in order. The first entry whose desktop name matches, whose program is
    // found on PATH and which starts wins. The two KDE entries let the second program be tried
    // when the first is missing. When nothing matches, nothing is opened and nothing is reported.
    const QList<Candidate> candidates = {
        {"GNOME", QStringLiteral("gnome-control-center"), {QStringLiteral("privacy")}},
        {"UNITY", QStringLiteral("gnome-control-center"), {QStringLiteral("privacy")}},
        {"BUDGIE", QStringLiteral("gnome-control-center"), {QStringLiteral("privacy")}},
        {"CINNAMON", QStringLiteral("cinnamon-settings"), {QStringLiteral("privacy")}},
        {"KDE", QStringLiteral("systemsettings"), {}},
        {"KDE", QStringLiteral("systemsettings5"), {}},
        {"XFCE", QStringLiteral("xfce4-settings-manager"), {}},
        {"MATE", QStringLiteral("mate-control-center"), {}},
    };
    const QStringList names = desktop.split(u':', Qt::SkipEmptyParts);
    for (const Candidate& candidate : candidates) {
        if (!names.contains(QString::fromLatin1(candidate.desktop))) {
            continue;
        }
        const QString path = QStandardPaths::findExecutable(candidate.program);
        if (!path.isEmpty() && QProcess::startDetached(path, candidate.arguments)) {
            return;
        }
    }
}

// Stores the value; true when it differs from the last one (or is the first).
template <typename T>
bool replaceLast(std::optional<T>& last, T value)
{
    // An empty optional never equals a value, so the first call always reports a change.
    const bool changed = last != value;
    last = value;
    return changed;
}

} // namespace

// The order of steps matters. Defaults are seeded before the icon and menu read them. The tray
// item exists before buildMenu attaches its context menu. The subscriptions queue their first
// delivery for a later event-loop turn. The login-item status is read last.
MenuBarController::MenuBarController(MenuBarCoordinating& coordinator, std::shared_ptr<UserDefaults> defaults,
                                     MenuBarConfigControlling& configStore,
                                     std::shared_ptr<LoginItemControlling> loginItemController,
                                     std::shared_ptr<QuenlithUserDataWipeServicing> wipeAllDataService,
                                     MenuBarPlatform platform, QObject* parent)
    : QObject(parent)
    , m_coordinator(coordinator)
    , m_defaults(std::move(defaults))
    , m_configStore(configStore)
    , m_loginItemController(std::move(loginItemController))
    , m_wipeAllDataService(std::move(wipeAllDataService))
    , m_platform(std::move(platform))
{
    initializeDefaults();

    // The tray host may appear after us (autostart runs before the panel); Qt shows the
    // icon once it does, so the item is always made.
    m_statusItem = std::make_unique<QSystemTrayIcon>();
    // The icon is set before show() so the tray does not first display an empty item.
    updateStatusIcon();
    connect(m_statusItem.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // A right click opens the context menu by itself; a left click opens it here.
        if (reason == QSystemTrayIcon::Trigger) {
            toggleMenu();
        }
    });
    m_statusItem->show();

    // buildMenu needs m_statusItem, because it sets the new menu as the item's context menu.
    buildMenu();
    debugLog(QStringLiteral("🍃 Menu bar initialized"));
    setupStateSubscriptions();
    setupSessionObservers();
    // The stored defaults are the source; this pushes them into the config store only where they
    // differ.
    synchronizeModel();
    // The task is not awaited. Until it finishes, m_hasLoadedLoginItemStatus stays false, and it
    // remains false if the read fails.
    loadLoginItemStatus();
}

MenuBarController::~MenuBarController() = default;

// The notifier's state file lives in the user's runtime directory, named after the bundle
// identifier and environment, for example "<runtime>/Quenlith/<id>.<env>.notifications.json".
// Without a runtime location the path is empty.
std::shared_ptr<DesktopNotifier> MenuBarController::makeSystemNotifier(const AppEnvironmentContext& context)
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    const QString statePath = runtime.isEmpty()
        ? QString()
        : runtime + QStringLiteral("/Quenlith/") + context.bundleIdentifier + u'.' + context.environment.rawValue()
            + QStringLiteral(".notifications.json");
    return std::make_shared<FreedesktopNotifier>(QDBusConnection::sessionBus(), QStringLiteral("Quenlith"), statePath);
}

// Seeding runs in three independent stages. On first run the flags are set to true and one of the
// two models is chosen at random (bounded(2) gives 0 or 1). The initialized flag is then set, so
// later starts keep whatever the user changed.
void MenuBarController::initializeDefaults()
{
    if (!m_defaults->boolean(hasInitializedDefaultsKey).value_or(false)) {
        m_defaults->setBool(isTrackingEnabledKey, true);
        m_defaults->setBool(isAgentEnabledKey, true);
        m_defaults->setBool(isNotificationsEnabledKey, true);
        const QString models[] = {MenuBarMenuModel::flashModel, MenuBarMenuModel::flashLiteModel};
        m_defaults->setString(selectedModelKey, models[QRandomGenerator::system()->bounded(2)]);
        m_defaults->setBool(hasInitializedDefaultsKey, true);
    }

    // Runs on every start. A stored model in this table is replaced by its mapped model, and any
    // other stored value is left as it is.
    static const QHash<QString, QString> retiredModels = {
        {QStringLiteral("gemini-3.1-flash-preview"), MenuBarMenuModel::flashLiteModel},
        {QStringLiteral("gemini-3.1-pro-preview"), MenuBarMenuModel::flashModel},
        {QStringLiteral("gemini-3.1-pro-preview-customtools"), MenuBarMenuModel::flashModel},
    };
    if (const auto stored = m_defaults->string(selectedModelKey); stored && retiredModels.contains(*stored)) {
        m_defaults->setString(selectedModelKey, retiredModels.value(*stored));
    }

    // The frequency is seeded from the config store only when the key is absent, clamped to 0–5.
    // For example, a stored 9 becomes 5 and a stored -2 becomes 0.
    if (!m_defaults->contains(notificationFrequencyKey)) {
        m_defaults->setInteger(notificationFrequencyKey, std::clamp<qint64>(m_configStore.notificationFrequency(), 0, 5));
    }
}

// The config is written only when the model differs. The model path saves the file and announces
// modelDidChange. The frequency is only set here, with no save call in this method.
void MenuBarController::synchronizeModel()
{
    const QString model = selectedModel();
    if (model != m_configStore.geminiModel()) {
        m_configStore.setGeminiModel(model);
        m_configStore.setSuggestionAnswerModel(model);
        m_configStore.save();
        Q_EMIT AppNotifications::shared().modelDidChange();
    }
    const qint64 level = notificationFrequencyLevel();
    if (level != m_configStore.notificationFrequency()) {
        m_configStore.setNotificationFrequency(level);
    }
}

// The shared_ptr is copied so the controller outlives the await even if this object is destroyed.
// A thrown error is logged and leaves status empty, which keeps the previous menu state.
QCoro::Task<> MenuBarController::loadLoginItemStatus()
{
    const auto controller = m_loginItemController;
    if (!controller) {
        co_return;
    }
    QPointer<MenuBarController> self(this);
    std::optional<LoginItemStatus> status;
    try {
        status = co_await controller->refreshStatus();
    } catch (...) {
        debugLog(QStringLiteral("⚠️ Failed to read start on login: ") + describeError(std::current_exception()));
    }
    if (!self || !status) {
        co_return;
    }
    m_isLoginItemEnabled = status->isEnabled;
    m_hasLoadedLoginItemStatus = true;
    refreshMenu();
}

qint64 MenuBarController::notificationFrequencyLevel() const
{
    // A key that exists but holds no integer reads as 0. Without the key, the config store's value
    // is used. Either result is clamped, so -3 gives 0.
    const qint64 level = m_defaults->contains(notificationFrequencyKey)
        ? m_defaults->integer(notificationFrequencyKey).value_or(0)
        : m_configStore.notificationFrequency();
    return std::clamp<qint64>(level, 0, 5);
}

bool MenuBarController::needsSignIn() const
{
    // Sign-in is only asked for once onboarding has been completed.
    return m_defaults->boolean(hasCompletedOnboardingKey).value_or(false) && !m_coordinator.isMemoryAuthenticated();
}

bool MenuBarController::isNotificationsEnabled() const
{
    return m_defaults->boolean(isNotificationsEnabledKey).value_or(false);
}

QString MenuBarController::selectedModel() const
{
    // When no model has been stored, flashModel is used.
    return m_defaults->string(selectedModelKey).value_or(MenuBarMenuModel::flashModel);
}

// Some tray hosts report no geometry. Returning nullopt then makes toggleMenu place the menu at
// the cursor.
std::optional<QRect> MenuBarController::statusItemButtonScreenFrame() const
{
    if (!m_statusItem) {
        return std::nullopt;
    }
    const QRect frame = m_statusItem->geometry();
    if (!frame.isValid() || frame.isEmpty()) {
        return std::nullopt;
    }
    return frame;
}

// The microphone image is used while transcribing, otherwise the logo. Tint and badge come from
// the sign-in and notifications state. If the named image cannot be loaded, the icon and tooltip
// stay as they were.
void MenuBarController::updateStatusIcon()
{
    if (!m_statusItem) {
        return;
    }
    const QString name = m_coordinator.isTranscribing() ? MenuBarStatusIcon::microphoneImageName
                                                        : MenuBarStatusIcon::logoImageName;
    const auto base = MenuBarStatusIcon::namedImage(name);
    if (!base) {
        return;
    }
    const bool signIn = needsSignIn();
    const bool enabled = isNotificationsEnabled();
    m_statusItem->setIcon(MenuBarStatusIcon::composeIcon(*base, MenuBarStatusIcon::tint(signIn, enabled), signIn));
    m_statusItem->setToolTip(MenuBarStatusIcon::toolTip(signIn, m_coordinator.isMeetingActive(),
                                                        m_coordinator.activeMeetingProvider(), enabled));
}

// Only the first call builds the menu; later calls just refresh it. m_actions is keyed by row
// index, separators included, so indices line up with the model's rows. That alignment is what
// applyRow and the per-row lambdas depend on.
void MenuBarController::buildMenu()
{
    if (m_menu) {
        refreshMenu();
        return;
    }
    m_menuModel = new MenuBarMenuModel(AppEnvironment::current(), Bundle::main().shortVersion(), this);
    m_menu = std::make_unique<QMenu>();
    m_menu->setObjectName(QStringLiteral("statusMenu"));
    const auto& rows = m_menuModel->rows();
    for (qsizetype index = 0; index < rows.size(); ++index) {
        const MenuBarRow& row = rows.at(index);
        QAction* action = row.isSeparator ? m_menu->addSeparator() : m_menu->addAction(row.title);
        m_actions.insert(index, action);
        if (row.isSeparator) {
            continue;
        }
        action->setShortcut(row.shortcut);
        action->setCheckable(row.isCheckable);
        action->setData(row.representedObject);
        // applyRow sets the initial text, enabled state and check mark before any model refresh
        // arrives.
        applyRow(index);
        if (row.action != MenuBarAction::none) {
            connect(action, &QAction::triggered, this, [this, index] { performRow(index); });
        }
    }
    connect(m_menuModel, &MenuBarMenuModel::rowChanged, this, &MenuBarController::applyRow);
    // aboutToShow fires for both the left-click popup and the tray's own right-click menu, so both
    // are prepared the same way.
    connect(m_menu.get(), &QMenu::aboutToShow, this, &MenuBarController::prepareMenuForOpening);
    m_statusItem->setContextMenu(m_menu.get());
    refreshMenu();
}

void MenuBarController::applyRow(qsizetype index)
{
    QAction* action = m_actions.value(index);
    // Guards against an index with no action, or an index past the model's current rows.
    if (!action || !m_menuModel || index >= m_menuModel->rows().size()) {
        return;
    }
    const MenuBarRow& row = m_menuModel->rows().at(index);
    action->setText(row.title);
    action->setEnabled(row.isEnabled);
    // Rows that are not checkable never have their check state touched.
    if (row.isCheckable) {
        action->setChecked(row.isChecked);
    }
}

void MenuBarController::performRow(qsizetype index)
{
    // The row is copied so the switch reads fixed values even when the action it runs refreshes
    // the model.
    const MenuBarRow row = m_menuModel->rows().at(index);
    // A checkable action flips its own mark when clicked; the model decides what it shows.
    applyRow(index);
    switch (row.action) {
    case MenuBarAction::none: break;
    case MenuBarAction::openChat: openChat(); break;
    case MenuBarAction::showNotifications: showNotifications(); break;
    case MenuBarAction::toggleNotifications: toggleNotifications(); break;
    case MenuBarAction::selectModel: selectModel(row.representedObject); break;
    case MenuBarAction::checkPermissions: checkPermissions(); break;
    case MenuBarAction::showQuenlithMemoryLogin: showQuenlithMemoryLogin(); break;
    case MenuBarAction::showProfileViewer: showProfileViewer(); break;
    case MenuBarAction::showOrganizationWorkspace: showOrganizationWorkspace(); break;
    case MenuBarAction::showSharingWorkspace: showSharingWorkspace(); break;
    case MenuBarAction::showIntegrations: showIntegrations(); break;
    case MenuBarAction::showSettingsWorkspace: showSettingsWorkspace(); break;
    case MenuBarAction::checkForUpdates: checkForUpdates(); break;
    case MenuBarAction::showClaudeCodeSetup: showClaudeCodeSetup(); break;
    case MenuBarAction::wipeAllData: wipeAllData(); break;
    case MenuBarAction::showNotificationHistory: showNotificationHistory(); break;
    case MenuBarAction::toggleConfigEditor: toggleConfigEditor(); break;
    case MenuBarAction::toggleQuenlithMemoryDebug: toggleQuenlithMemoryDebug(); break;
    case MenuBarAction::toggleTimelineDebug: toggleTimelineDebug(); break;
    case MenuBarAction::toggleActivityMonitor: toggleActivityMonitor(); break;
    case MenuBarAction::openLogsFolder: openLogsFolder(); break;
    case MenuBarAction::toggleStartOnLogin: toggleStartOnLogin(); break;
    case MenuBarAction::quit: quit(); break;
    }
}

void MenuBarController::refreshMenu()
{
    if (!m_menuModel) {
        return;
    }
    // The state is rebuilt from scratch on every call. canWipeAllData is simply whether a wipe
    // service was supplied.
    MenuBarMenuState state;
    state.agentState = m_coordinator.agentState();
    state.agentCurrentAgentId = m_coordinator.agentCurrentAgentId();
    state.personaCurrentAgentId = m_coordinator.personaCurrentAgentId();
    state.isNotificationsEnabled = isNotificationsEnabled();
    state.selectedModel = selectedModel();
    state.isLoginItemEnabled = m_isLoginItemEnabled;
    state.hasLoadedLoginItemStatus = m_hasLoadedLoginItemStatus;
    state.isLoginItemRequestInFlight = m_isLoginItemRequestInFlight;
    state.isWipingAllData = m_isWipingAllData;
    state.canWipeAllData = m_wipeAllDataService != nullptr;
    m_menuModel->refresh(state);
}

void MenuBarController::updateConnectionStatusItem()
{
    if (!m_menuModel) {
        return;
    }
    // Connection status goes to the model through its own setter, separate from refresh(state).
    m_menuModel->setConnectionStatus(m_coordinator.isMemoryConnected(), m_coordinator.isMemoryAuthenticated(),
                                     m_coordinator.recentFailedOperationsCount());
}

void MenuBarController::prepareMenuForOpening()
{
    // Old errors are pruned before the count is read, so the connection row shows only recent
    // failures.
    m_coordinator.pruneRecentErrors();
    updateConnectionStatusItem();
}

void MenuBarController::toggleMenu()
{
    if (!m_menu) {
        return;
    }
    // The menu's aboutToShow prunes and refreshes first, for this click and the context menu.
    const auto frame = statusItemButtonScreenFrame();
    // The menu opens below the icon's left edge when its geometry is known, otherwise at the
    // cursor.
    m_menu->popup(frame ? frame->bottomLeft() : QCursor::pos());
}

// --- Subscriptions ---

void MenuBarController::setupStateSubscriptions()
{
    // Queued: a change is seen after the change that caused it, and the first delivery of
    // the current values comes on the next turn of the event loop.
    connect(m_coordinator.stateNotifier(), &MenuBarStateNotifier::stateChanged, this,
            &MenuBarController::deliverStateSubscriptions, Qt::QueuedConnection);
    // Delivers the current values once, on the next turn of the event loop.
    QTimer::singleShot(0, this, &MenuBarController::deliverStateSubscriptions);
}

void MenuBarController::deliverStateSubscriptions()
{
    // The agent state and both persona ids pass unfiltered.
    refreshMenu();
    // The icon is redrawn only when a value changes. If meeting and transcribing both change in
    // one delivery, it is drawn twice.
    if (replaceLast(m_lastMeetingActive, m_coordinator.isMeetingActive())) {
        updateStatusIcon();
    }
    if (replaceLast(m_lastTranscribing, m_coordinator.isTranscribing())) {
        updateStatusIcon();
    }
}

void MenuBarController::setupSessionObservers()
{
    // Connects a second handler to the same queued signal, with its own first delivery.
    connect(m_coordinator.stateNotifier(), &MenuBarStateNotifier::stateChanged, this,
            &MenuBarController::deliverSessionState, Qt::QueuedConnection);
    QTimer::singleShot(0, this, &MenuBarController::deliverSessionState);

    AppNotifications& notifications = AppNotifications::shared();
    // Auth expiry, sign-out and wake are queued, so their handlers run after the emitter has
    // returned.
    connect(&notifications, &AppNotifications::quenlithMemoryAuthExpired, this, [this] { handleAuthExpired(); },
            Qt::QueuedConnection);
    connect(&notifications, &AppNotifications::quenlithUserSignedOut, this, [this] {
        updateConnectionStatusItem();
        showSignedOutAlert();
    }, Qt::QueuedConnection);
    connect(m_coordinator.stateNotifier(), &MenuBarStateNotifier::systemDidWake, this, [this] { handleWake(); },
            Qt::QueuedConnection);
}

void MenuBarController::deliverSessionState()
{
    const bool isAuthenticated = m_coordinator.isMemoryAuthenticated();
    // The first delivery always counts as a change. A switch to authenticated also stops any
    // reminder loop and withdraws the expiry notification.
    if (replaceLast(m_lastAuthenticated, isAuthenticated)) {
        updateConnectionStatusItem();
        updateStatusIcon();
        if (isAuthenticated) {
            cancelAuthExpiryReminders();
        }
    }
    // Connection and failure-count changes only touch the connection row, not the icon.
    if (replaceLast(m_lastConnected, m_coordinator.isMemoryConnected())) {
        updateConnectionStatusItem();
    }
    if (replaceLast(m_lastFailedOperationsCount, m_coordinator.recentFailedOperationsCount())) {
        updateConnectionStatusItem();
    }
}

// --- Session alerts and reminders ---

QCoro::Task<> MenuBarController::handleAuthExpired()
{
    // The notification and reminders start only after the alert has been answered or has gone
    // away. They are skipped if the controller was destroyed while it was open.
    QPointer<MenuBarController> self(this);
    updateConnectionStatusItem();
    co_await showSessionExpiredAlert();
    if (!self) {
        co_return;
    }
    notifySessionExpired();
    scheduleAuthExpiryReminders();
}

QCoro::Task<> MenuBarController::showSessionExpiredAlert()
{
    // The flag keeps a second session-expired alert from opening while one is showing. A second
    // caller returns at once instead of waiting for the first alert.
    if (m_isShowingAuthExpiredAlert) {
        co_return;
    }
    QPointer<MenuBarController> self(this);
    m_isShowingAuthExpiredAlert = true;
    const QList<AlertButton> buttons = {{QStringLiteral("Log In"), QMessageBox::AcceptRole},
                                        {QStringLiteral("Later"), QMessageBox::RejectRole}};
    // Answer 0 is "Log In", the first listed button; "Later", a closed box or a deleted box all
    // give some other value.
    const int answer = co_await runAlert(m_sessionExpiredAlert, QStringLiteral("sessionExpiredAlert"),
                                         QMessageBox::Warning, QStringLiteral("Session Expired"),
                                         QStringLiteral("Your Quenlith session has expired. Please sign in again to continue."),
                                         buttons);
    if (!self) {
        co_return;
    }
    // The flag is cleared only if the controller survived the await.
    m_isShowingAuthExpiredAlert = false;
    if (answer == 0) {
        m_coordinator.showQuenlithMemoryLogin();
    }
}

QCoro::Task<> MenuBarController::showSignedOutAlert()
{
    // The suppress flag skips this alert entirely. Unlike the session-expired alert, no flag here
    // tracks an alert that is already showing.
    if (m_suppressSignedOutAlert) {
        co_return;
    }
    QPointer<MenuBarController> self(this);
    const QList<AlertButton> buttons = {{QStringLiteral("Sign In"), QMessageBox::AcceptRole},
                                        {QStringLiteral("Later"), QMessageBox::RejectRole}};
    const int answer = co_await runAlert(m_signedOutAlert, QStringLiteral("signedOutAlert"), QMessageBox::Warning,
                                         QStringLiteral("Signed Out"),
                                         QStringLiteral("You've been signed out. Sign in to continue using Quenlith."),
                                         buttons);
    // Answer 0 is "Sign In", the first listed button.
    if (self && answer == 0) {
        m_coordinator.showQuenlithMemoryLogin();
    }
}

void MenuBarController::notifySessionExpired()
{
    // Without a notifier, expiry is shown only through the alert.
    if (!m_platform.notifier) {
        return;
    }
    // Always uses the same identifier, so cancelAuthExpiryReminders can withdraw it.
    m_platform.notifier->deliver({
        authExpiredNotificationIdentifier,
        QStringLiteral("Quenlith Session Expired"),
        QStringLiteral("Your session has expired. Open Quenlith and sign in to resume capturing."),
        true,
    });
}

void MenuBarController::scheduleAuthExpiryReminders()
{
    // Each schedule gets a new generation. A loop from an earlier schedule sees the mismatch after
    // its next sleep and exits. For example, loop 0 wakes after schedule 1 has run, finds 1 stored
    // and returns.
    const quint64 generation = m_nextReminderGeneration++;
    m_authExpiryReminder = generation;
    runAuthExpiryReminder(generation);
}

QCoro::Task<> MenuBarController::runAuthExpiryReminder(quint64 generation)
{
    QPointer<MenuBarController> self(this);
    // The sleeper is copied so the loop can keep sleeping even after the controller is destroyed.
    // The QPointer check after each sleep then ends it.
    const std::shared_ptr<Sleeper> sleeper = m_platform.sleeper;
    for (;;) {
        co_await sleeper->sleep(authExpiryReminderInterval);
        if (!self || self->m_authExpiryReminder != generation) {
            co_return;
        }
        // Once sign-in is no longer needed, the loop cancels itself, which also withdraws the
        // notification.
        if (!needsSignIn()) {
            cancelAuthExpiryReminders();
            co_return;
        }
        notifySessionExpired();
    }
}

void MenuBarController::cancelAuthExpiryReminders()
{
    // An empty optional matches no generation, so any running loop ends when it next wakes.
    m_authExpiryReminder.reset();
    if (m_platform.notifier) {
        m_platform.notifier->withdraw(authExpiredNotificationIdentifier);
    }
}

QCoro::Task<> MenuBarController::handleWake()
{
    // Waking up alerts only when onboarding is complete and memory is not authenticated.
    if (!needsSignIn()) {
        co_return;
    }
    QPointer<MenuBarController> self(this);
    // If the expired alert is already open, this returns at once and the notification is still
    // delivered.
    co_await showSessionExpiredAlert();
    if (self) {
        notifySessionExpired();
    }
}

QCoro::Task<int> MenuBarController::runAlert(QPointer<QMessageBox>& holder, const QString& objectName,
                                             QMessageBox::Icon icon, const QString& title, const QString& text,
                                             QList<AlertButton> buttons)
{
    // The title is used as both the window title and the main text, and the message goes in the
    // informative text. WA_DeleteOnClose makes each alert delete itself once it is closed.
    auto* box = new QMessageBox(icon, title, title, QMessageBox::NoButton);
    box->setObjectName(objectName);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(text);
    // The texts may carry an error from elsewhere: never read them as markup.
    if (auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        informative->setTextFormat(Qt::PlainText);
    }
    QList<QAbstractButton*> added;
    for (const AlertButton& button : buttons) {
        QPushButton* pushButton = box->addButton(button.title, button.role);
        // The first listed button becomes the default. Its index 0 is also the answer the callers
        // check for.
        if (added.isEmpty()) {
            box->setDefaultButton(pushButton);
        }
        added.append(pushButton);
    }
    // The holder is a QPointer, so it goes null by itself after the box is deleted. wipeAllData
    // uses it to find an open confirmation.
    holder = box;
    co_return co_await AlertAnswer(box, added);
}

QCoro::Task<> MenuBarController::showActionAlert(QMessageBox::Icon icon, QString title, QString text)
{
    // The single OK button's answer is ignored.
    const QList<AlertButton> buttons = {{QStringLiteral("OK"), QMessageBox::AcceptRole}};
    co_await runAlert(m_actionAlert, QStringLiteral("menuActionAlert"), icon, title, text, buttons);
}

// --- Menu actions ---

void MenuBarController::openChat()
{
    m_coordinator.startNewChatSession();
    debugLog(QStringLiteral("💬 Open Chat triggered from menu"));
}

void MenuBarController::showNotifications()
{
    m_coordinator.toggleNotificationPanel();
    debugLog(QStringLiteral("🔔 Show Notifications triggered from menu"));
}

void MenuBarController::toggleNotifications()
{
    // Flips the notifications flag, then starts or stops capture and the agent to match. The
    // tracking and agent flags follow, with a menu refresh after each write.
    const bool enabled = !isNotificationsEnabled();
    m_defaults->setBool(isNotificationsEnabledKey, enabled);
    refreshMenu();
    if (enabled) {
        m_coordinator.startCapture();
        m_coordinator.enableAgent();
    } else {
        m_coordinator.stopCapture();
        m_coordinator.disableAgent();
    }
    m_defaults->setBool(isTrackingEnabledKey, enabled);
    refreshMenu();
    m_defaults->setBool(isAgentEnabledKey, enabled);
    refreshMenu();
    updateStatusIcon();
    debugLog(QStringLiteral("🔔 Notifications ") + (enabled ? QStringLiteral("started") : QStringLiteral("stopped")));
}

void MenuBarController::selectModel(const QVariant& representedObject)
{
    // A selected row whose data is not a string is ignored. Choosing the model that is already
    // selected does nothing.
    if (representedObject.typeId() != QMetaType::QString) {
        return;
    }
    const QString identifier = representedObject.toString();
    if (selectedModel() == identifier) {
        return;
    }
    // The defaults are written before the config, so synchronizeModel on the next start finds them
    // equal.
    m_defaults->setString(selectedModelKey, identifier);
    refreshMenu();
    m_configStore.setGeminiModel(identifier);
    m_configStore.setSuggestionAnswerModel(identifier);
    m_configStore.save();
    Q_EMIT AppNotifications::shared().modelDidChange();
    debugLog(QStringLiteral("🤖 Model switched to: ") + identifier);
}

void MenuBarController::checkPermissions()
{
    // The task is not awaited; the alerts it shows are its only result.
    runPermissionCheck();
}

QCoro::Task<> MenuBarController::runPermissionCheck()
{
    QPointer<MenuBarController> self(this);
    co_await m_coordinator.refreshPermissions();
    if (!self) {
        co_return;
    }
    // The permissions are refreshed before the check, so the alert reflects the current state.
    if (m_coordinator.allPermissionsGranted()) {
        co_await showActionAlert(QMessageBox::Information, QStringLiteral("All Permissions Granted"),
                                 QStringLiteral("Quenlith has all required permissions."));
        co_return;
    }
    QStringList lines;
    for (const QString& permission : m_coordinator.missingPermissions()) {
        lines.append(QStringLiteral("• ") + permission);
    }
    const QString text = QStringLiteral("The following permissions are missing:\n\n") + lines.join(u'\n')
        + QStringLiteral("\n\nPlease grant them in System Settings to use Quenlith.");
    const QList<AlertButton> buttons = {{QStringLiteral("OK"), QMessageBox::AcceptRole},
                                        {QStringLiteral("Grant Permissions"), QMessageBox::ActionRole}};
    const int answer = co_await runAlert(m_actionAlert, QStringLiteral("menuActionAlert"), QMessageBox::Warning,
                                         QStringLiteral("Missing Permissions"), text, buttons);
    // Answer 1 is "Grant Permissions", the second listed button. OK or a dismissed alert ends the
    // check.
    if (!self || answer != 1) {
        co_return;
    }
    co_await m_coordinator.requestAllPermissions();
    if (!self) {
        co_return;
    }
    // The permissions are checked again after the request. System settings open only when some are
    // still missing.
    co_await m_coordinator.refreshPermissions();
    if (self && !m_coordinator.allPermissionsGranted()) {
        openSecuritySettings();
    }
}

void MenuBarController::openSecuritySettings()
{
    // A platform hook, when supplied, replaces the desktop-specific settings lookup.
    if (m_platform.openSecuritySettings) {
        m_platform.openSecuritySettings();
    } else {
        openDesktopPrivacySettings();
    }
}

void MenuBarController::showQuenlithMemoryLogin()
{
    m_coordinator.showQuenlithMemoryLogin();
    debugLog(QStringLiteral("🔐 Quenlith Memory login window opened"));
}

void MenuBarController::showProfileViewer()
{
    m_coordinator.showWorkspace(QStringLiteral("profile"));
    debugLog(QStringLiteral("👤 Workspace profile opened"));
}

void MenuBarController::showOrganizationWorkspace()
{
    m_coordinator.showWorkspace(QStringLiteral("team"));
    debugLog(QStringLiteral("🏢 Workspace team opened"));
}

void MenuBarController::showSharingWorkspace()
{
    // Sharing opens the same "team" page as the organization row.
    m_coordinator.showWorkspace(QStringLiteral("team"));
    debugLog(QStringLiteral("🔗 Workspace sharing opened (redirected to team)"));
}

void MenuBarController::showIntegrations()
{
    m_coordinator.showWorkspace(QStringLiteral("integrations"));
}

void MenuBarController::showSettingsWorkspace()
{
    m_coordinator.showWorkspace(QStringLiteral("settings"));
    debugLog(QStringLiteral("⚙️ Workspace settings opened"));
}

void MenuBarController::checkForUpdates()
{
    // An alert appears only when the coordinator returns a notice.
    if (const auto notice = m_coordinator.checkForUpdates()) {
        showActionAlert(QMessageBox::Information, notice->title, notice->message);
    }
}

void MenuBarController::showClaudeCodeSetup()
{
    m_coordinator.showClaudeCodeSetup();
}

void MenuBarController::showNotificationHistory()
{
    m_coordinator.toggleNotificationHistory();
    debugLog(QStringLiteral("📝 Notification History triggered from menu"));
}

void MenuBarController::toggleConfigEditor()
{
    m_coordinator.toggleConfigEditor();
    debugLog(QStringLiteral("🎛️ Config editor toggled"));
}

void MenuBarController::toggleQuenlithMemoryDebug()
{
    m_coordinator.toggleQuenlithMemoryDebug();
    debugLog(QStringLiteral("🧠 Quenlith Memory debug panel toggled"));
}

void MenuBarController::toggleTimelineDebug()
{
    m_coordinator.toggleTimelineDebug();
    debugLog(QStringLiteral("📝 Timeline debug panel toggled"));
}

void MenuBarController::toggleActivityMonitor()
{
    m_coordinator.toggleActivityMonitor();
    debugLog(QStringLiteral("📊 Activity monitor toggled"));
}

void MenuBarController::openLogsFolder()
{
    m_coordinator.revealLogsFolder();
    debugLog(QStringLiteral("📂 Opened logs folder"));
}

void MenuBarController::toggleStartOnLogin()
{
    // The in-flight flag blocks overlapping toggles. Setting it and refreshing before the task
    // starts lets the menu show the request as running.
    if (m_isLoginItemRequestInFlight || !m_loginItemController) {
        return;
    }
    m_isLoginItemRequestInFlight = true;
    refreshMenu();
    runStartOnLoginToggle();
}

QCoro::Task<> MenuBarController::runStartOnLoginToggle()
{
    QPointer<MenuBarController> self(this);
    const auto controller = m_loginItemController;
    std::exception_ptr failure;
    bool target = false;
    try {
        // The target comes from a fresh read, not from m_isLoginItemEnabled. Enabled becomes false
        // and disabled becomes true.
        const LoginItemStatus status = co_await controller->refreshStatus();
        target = !status.isEnabled;
        co_await controller->setEnabled(target);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    if (!failure) {
        m_isLoginItemEnabled = target;
    } else {
        debugLog(QStringLiteral("⚠️ Failed to toggle start on login: ") + describeError(failure));
        std::optional<LoginItemStatus> status;
        try {
            status = co_await controller->refreshStatus();
        } catch (...) {
            debugLog(QStringLiteral("⚠️ Failed to read start on login: ") + describeError(std::current_exception()));
        }
        if (!self) {
            co_return;
        }
        if (status) {
            m_isLoginItemEnabled = status->isEnabled;
            m_hasLoadedLoginItemStatus = true;
        }
        refreshMenu();
    }
    // Reached only when the controller survived, so the menu is unlocked for the next toggle.
    m_isLoginItemRequestInFlight = false;
    refreshMenu();
}

void MenuBarController::wipeAllData()
{
    // Nothing happens while a wipe is running or when no service was supplied.
    if (m_isWipingAllData || !m_wipeAllDataService) {
        return;
    }
    // The confirmation does not block the menu: a second click brings the open one forward.
    if (m_wipeConfirmationAlert && m_wipeConfirmationAlert->isVisible()) {
        m_wipeConfirmationAlert->raise();
        m_wipeConfirmationAlert->activateWindow();
        return;
    }
    runWipeAllData();
}

QCoro::Task<> MenuBarController::runWipeAllData()
{
    QPointer<MenuBarController> self(this);
    const auto service = m_wipeAllDataService;
    const QList<AlertButton> buttons = {{QStringLiteral("Cancel"), QMessageBox::RejectRole},
                                        {QStringLiteral("Wipe All Data"), QMessageBox::DestructiveRole}};
    const int answer = co_await runAlert(
        m_wipeConfirmationAlert, QStringLiteral("wipeConfirmationAlert"), QMessageBox::Warning,
        QStringLiteral("Wipe All Quenlith Data?"),
        QStringLiteral("This permanently deletes your Quenlith backend data and clears locally cached Quenlith content "
                       "on this Mac.\n\nYou will stay signed in, and your setup and permissions will be preserved.\n\n"
                       "This cannot be undone."),
        buttons);
    // Answer 1 is "Wipe All Data", since Cancel is listed first. m_isWipingAllData is checked
    // again because a wipe may have started while this alert was open.
    if (!self || answer != 1 || m_isWipingAllData) {
        co_return;
    }
    m_isWipingAllData = true;
    refreshMenu();

    auto* progress = new WipeAllDataProgressWindowController();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // Centers the progress window on the primary screen's available area when a screen exists.
        progress->move(screen->availableGeometry().center() - progress->rect().center());
    }
    m_wipeProgressWindow = progress;
    progress->show();
    progress->raise();
    progress->activateWindow();

    std::exception_ptr failure;
    try {
        // The service is a local copy, so the wipe can finish even if the controller is destroyed.
        co_await service->wipeAllData();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    // The window may already be gone, so it is closed only if the QPointer is still set.
    if (m_wipeProgressWindow) {
        m_wipeProgressWindow->close();
    }
    m_isWipingAllData = false;
    refreshMenu();
    // Success refreshes the connection row before the alert. Failure adds the error description to
    // the alert's text.
    if (!failure) {
        updateConnectionStatusItem();
        co_await showActionAlert(QMessageBox::Information, QStringLiteral("Data Wiped"),
                                 QStringLiteral("Quenlith deleted your backend data and cleared locally cached Quenlith "
                                                "content on this Mac. You remain signed in."));
    } else {
        co_await showActionAlert(QMessageBox::Warning, QStringLiteral("Wipe Failed"),
                                 QStringLiteral("Quenlith could not delete your backend data, so no local Quenlith "
                                                "content was cleared.\n\n")
                                     + describeError(failure));
    }
}

void MenuBarController::quit()
{
    // The coordinator carries out termination; the controller only asks for it.
    m_coordinator.requestTermination();
}

} // namespace quenlith
