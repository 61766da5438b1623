/*
 * Supplies the menu bar controller tests with fakes that log each call in a string or vector field
 * and return whatever their public fields hold. It also provides Qt helpers that find, count,
 * answer and close QMessageBox alerts among top-level widgets. The asynchronous fakes suspend on a
 * ManualGate, so a test decides when a login request or a wipe finishes, and elapseAll() ends the
 * ManualSleeper waits pending at the time of the call. MenuBarHarness owns one of each fake and
 * builds the controller in make(). Tests set fields before make() to choose what the controller
 * sees at start, then call publish() or emit notifier signals to drive later changes.
 */
#pragma once

// Fakes of what the menu bar controller is handed: the coordinator's narrow interface, the
// configuration, the login item, the wipe service, the system notifier and a sleeper whose
// waits end when the test says so.

#include "app/LoginItemControlling.h"
#include "app/MenuBarController.h"
#include "app/MenuBarCoordinating.h"
#include "app/QuenlithUserDataWipeServicing.h"
#include "app/base/MenuBarConfigControlling.h"
#include "core/Error.h"
#include "core/Sleeper.h"
#include "platform/DesktopNotifier.h"

#include "support/BundleFixture.h"
#include "support/ManualSleeper.h"
#include "support/TestEnvironment.h"
#include "support/Wait.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QMessageBox>
#include <QPainter>

#include <coroutine>
#include <vector>

namespace quenlith::test::menubar {

// Suspends awaiting coroutines until open() (or openOne()) resumes them.
class ManualGate {
public:
    // await_ready() returns false, so every co_await suspends, and the handle stays stored until
    // open() resumes it.
    struct Awaiter {
        ManualGate* gate;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) { gate->m_waiting.push_back(handle); }
        void await_resume() const noexcept { }
    };
    Awaiter wait() { return Awaiter {this}; }
    std::size_t waitingCount() const { return m_waiting.size(); }
    void open()
    {
        // The list is swapped out before anything resumes, so a coroutine that waits on this gate
        // again while resuming lands in the new list and is not resumed by this same call.
        auto waiting = std::exchange(m_waiting, {});
        for (auto handle : waiting) {
            handle.resume();
        }
    }

private:
    std::vector<std::coroutine_handle<>> m_waiting;
};

// Ends every wait pending now, as if the time had passed; the resumed waiters run before it
// returns.
inline void elapseAll(ManualSleeper& sleeper)
{
    // The count is read once before the loop, so there are exactly that many releaseNext() calls
    // even if resumed waiters register new waits meanwhile.
    for (std::size_t pending = sleeper.pendingCount(); pending > 0; --pending) {
        sleeper.releaseNext();
    }
    // Delivers events that the resumed code queued, so their effects are visible when the test
    // checks its fakes.
    QCoreApplication::processEvents();
}

// Each getter returns its public field unchanged, and each command only appends its name to calls,
// so tests compare the calls list in order. showWorkspace also appends the section after a colon.
class FakeMenuBarCoordinator : public MenuBarCoordinating {
public:
    MenuBarStateNotifier* stateNotifier() override { return &notifier; }
    AgentState agentState() const override { return agent; }
    std::optional<QString> agentCurrentAgentId() const override { return agentId; }
    std::optional<QString> personaCurrentAgentId() const override { return personaId; }
    bool isMeetingActive() const override { return meetingActive; }
    std::optional<MeetingProvider> activeMeetingProvider() const override { return meetingProvider; }
    bool isTranscribing() const override { return transcribing; }
    bool isMemoryAuthenticated() const override { return authenticated; }
    bool isMemoryConnected() const override { return connected; }
    int recentFailedOperationsCount() const override { return failures; }
    void pruneRecentErrors() override
    {
        calls.append(QStringLiteral("pruneRecentErrors"));
        // Without failuresAfterPrune the count is kept as it was; with it, pruning replaces the
        // count, so a test can make pruning lower it.
        failures = failuresAfterPrune.value_or(failures);
    }

    void startCapture() override { calls.append(QStringLiteral("startCapture")); }
    void stopCapture() override { calls.append(QStringLiteral("stopCapture")); }
    void enableAgent() override { calls.append(QStringLiteral("enableAgent")); }
    void disableAgent() override { calls.append(QStringLiteral("disableAgent")); }

    QCoro::Task<> refreshPermissions() override
    {
        calls.append(QStringLiteral("refreshPermissions"));
        co_return;
    }
    // Permissions count as granted exactly when missing is empty. requestAllPermissions() copies
    // missingAfterRequest into missing, so a test sets both to script what a request grants.
    bool allPermissionsGranted() const override { return missing.isEmpty(); }
    QStringList missingPermissions() const override { return missing; }
    QCoro::Task<> requestAllPermissions() override
    {
        calls.append(QStringLiteral("requestAllPermissions"));
        missing = missingAfterRequest;
        co_return;
    }

    void startNewChatSession() override { calls.append(QStringLiteral("startNewChatSession")); }
    void toggleNotificationPanel() override { calls.append(QStringLiteral("toggleNotificationPanel")); }
    void showQuenlithMemoryLogin() override { calls.append(QStringLiteral("showQuenlithMemoryLogin")); }
    void showWorkspace(const QString& section) override { calls.append(QStringLiteral("showWorkspace:") + section); }
    void showClaudeCodeSetup() override { calls.append(QStringLiteral("showClaudeCodeSetup")); }
    void toggleNotificationHistory() override { calls.append(QStringLiteral("toggleNotificationHistory")); }
    void toggleConfigEditor() override { calls.append(QStringLiteral("toggleConfigEditor")); }
    void toggleQuenlithMemoryDebug() override { calls.append(QStringLiteral("toggleQuenlithMemoryDebug")); }
    void toggleTimelineDebug() override { calls.append(QStringLiteral("toggleTimelineDebug")); }
    void toggleActivityMonitor() override { calls.append(QStringLiteral("toggleActivityMonitor")); }
    void revealLogsFolder() override { calls.append(QStringLiteral("revealLogsFolder")); }
    std::optional<UpdateNotice> checkForUpdates() override
    {
        calls.append(QStringLiteral("checkForUpdates"));
        // Returns whatever notice the test stored, which is nullopt unless set.
        return updateNotice;
    }
    void requestTermination() override { calls.append(QStringLiteral("requestTermination")); }

    // Changes the state and publishes it, as the real services do.
    void publish() { Q_EMIT notifier.stateChanged(); }

    MenuBarStateNotifier notifier;
    AgentState agent = AgentState::idle;
    std::optional<QString> agentId;
    std::optional<QString> personaId;
    bool meetingActive = false;
    std::optional<MeetingProvider> meetingProvider;
    bool transcribing = false;
    // authenticated and connected start true, so a controller made without changes sees a
    // signed-in, connected session.
    bool authenticated = true;
    bool connected = true;
    int failures = 0;
    std::optional<int> failuresAfterPrune;
    QStringList missing;
    QStringList missingAfterRequest;
    std::optional<UpdateNotice> updateNotice;
    QStringList calls;
};

class FakeMenuBarConfig : public MenuBarConfigControlling {
public:
    qint64 notificationFrequency() const override { return frequency; }
    QString geminiModel() const override { return gemini; }
    void setGeminiModel(const QString& value) override { gemini = value; }
    QString suggestionAnswerModel() const override { return suggestion; }
    void setSuggestionAnswerModel(const QString& value) override { suggestion = value; }
    void setNotificationFrequency(qint64 level) override
    {
        // The stored level is clamped to 0..5, but frequencyCalls keeps the raw argument. For
        // example, a request of 7 stores 5 and records 7.
        frequency = std::clamp<qint64>(level, 0, 5);
        frequencyCalls.push_back(level);
    }
    // Only counts calls; nothing is written anywhere.
    void save() override { ++saves; }

    qint64 frequency = 3;
    QString gemini = QStringLiteral("gemini-3-flash-preview");
    QString suggestion = QStringLiteral("gemini-3-flash-preview");
    std::vector<qint64> frequencyCalls;
    int saves = 0;
};

class FakeLoginItem : public LoginItemControlling {
public:
    QCoro::Task<LoginItemStatus> refreshStatus() override
    {
        // refreshCount rises before any wait, so a test can see that a refresh started while
        // holdRefresh keeps it parked on refreshGate. The status returned reads enabled after the
        // gate opens, not when the call began.
        ++refreshCount;
        if (holdRefresh) {
            co_await refreshGate.wait();
        }
        co_return LoginItemStatus {enabled};
    }
    QCoro::Task<> setEnabled(bool value) override
    {
        // The requested value is logged first. With failSet the task throws Error after any hold
        // and enabled keeps its old value; otherwise enabled takes the value.
        setCalls.push_back(value);
        if (holdSet) {
            co_await setGate.wait();
        }
        if (failSet) {
            throw Error(QStringLiteral("Operation not permitted"));
        }
        enabled = value;
    }
    QCoro::Task<> registerIfNeeded() override { co_return; }

    bool enabled = false;
    bool failSet = false;
    bool holdRefresh = false;
    bool holdSet = false;
    int refreshCount = 0;
    std::vector<bool> setCalls;
    ManualGate refreshGate;
    ManualGate setGate;
};

class FakeWipeService : public QuenlithUserDataWipeServicing {
public:
    QCoro::Task<> wipeAllData() override
    {
        ++calls;
        // Every wipe parks here, so it stays in progress until the test opens gate, and then
        // throws Error with the failure text if one is set.
        co_await gate.wait();
        if (failure) {
            throw Error(*failure);
        }
    }
    int calls = 0;
    std::optional<QString> failure;
    ManualGate gate;
};

class FakeNotifier : public DesktopNotifier {
public:
    void deliver(const DesktopNotification& notification) override
    {
        // events interleaves deliveries and withdrawals in call order, keyed by identifier, while
        // delivered keeps the whole notification so title, body and sound can be checked.
        events.append(QStringLiteral("deliver:") + notification.identifier);
        delivered.push_back(notification);
    }
    void withdraw(const QString& identifier) override { events.append(QStringLiteral("withdraw:") + identifier); }

    QStringList events;
    std::vector<DesktopNotification> delivered;
};

// An image whose opaque part is `shape`; the rest is transparent.
inline QImage shapeImage(const QRect& shape)
{
    // The image is 36 by 36. The harness makes one icon opaque on its left half and the other on
    // its bottom half.
    QImage image(36, 36, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.fillRect(shape, Qt::black);
    painter.end();
    return image;
}

// The visible alert of this type, or nothing.
inline QMessageBox* visibleAlert(QMessageBox* box)
{
    return box && box->isVisible() ? box : nullptr;
}

// Clicks the alert's button with this title; false when there is none.
inline bool answer(QMessageBox* box, const QString& buttonTitle)
{
    // A null box returns false, so ASSERT_TRUE(answer(...)) fails cleanly when no alert is
    // visible.
    if (!box) {
        return false;
    }
    for (QAbstractButton* button : box->buttons()) {
        // Button text must match exactly, and only the first matching button is clicked.
        if (button->text() == buttonTitle) {
            button->click();
            return true;
        }
    }
    return false;
}

inline QStringList buttonTitles(QMessageBox* box)
{
    QStringList titles;
    for (QAbstractButton* button : box->buttons()) {
        titles.append(button->text());
    }
    return titles;
}

inline QMessageBox* findVisibleAlert(const QString& objectName)
{
    // Returns the first visible top-level widget with this object name, or null when none is
    // visible or the match is not a QMessageBox.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == objectName && widget->isVisible()) {
            return qobject_cast<QMessageBox*>(widget);
        }
    }
    return nullptr;
}

// Counts every visible top-level widget with this name, which shows whether repeated postings open
// one alert or several.
inline int openAlertCount(const QString& objectName)
{
    int count = 0;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == objectName && widget->isVisible()) {
            ++count;
        }
    }
    return count;
}

inline void closeAllAlerts()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        // Closes every message box and the widget named wipeAllDataProgressWindow, then processes
        // events so the closes take effect before the next test starts.
        if (qobject_cast<QMessageBox*>(widget) || widget->objectName() == QStringLiteral("wipeAllDataProgressWindow")) {
            widget->close();
        }
    }
    QCoreApplication::processEvents();
}

// A private home, a bundle of the given environment with the two status images, the
// environment's settings suite and every fake, and the controller built from them.
class MenuBarHarness {
public:
    explicit MenuBarHarness(const QString& environment = QStringLiteral("staging"))
        : bundle(infoFor(environment))
    {
        // The settings suite is named after the environment, so harnesses for different
        // environments read separate suites.
        defaults = UserDefaults::suite(QStringLiteral("com.drimsvale.quenlith.") + environment);
        // Both icon files are written before make(), so the controller finds them when it is
        // built. removeIcons() deletes the folder for tests that need them missing.
        writeIcon(QStringLiteral("MenuBarLogo"), QRect(0, 0, 18, 36));
        writeIcon(QStringLiteral("MicMenuBarIcon"), QRect(0, 18, 36, 18));
    }
    ~MenuBarHarness()
    {
        // The controller is destroyed first, so the alerts are closed after it is gone and while
        // the fakes it was handed still exist.
        controller.reset();
        closeAllAlerts();
    }

    static QVariantMap infoFor(const QString& environment)
    {
        QVariantMap info = BundleFixture::defaultInfo();
        info.insert(QStringLiteral("QUENLITH_ENV"), environment);
        return info;
    }

    void writeIcon(const QString& name, const QRect& shape)
    {
        QDir().mkpath(bundle.path() + QStringLiteral("/icons"));
        shapeImage(shape).save(bundle.path() + QStringLiteral("/icons/") + name + QStringLiteral(".png"));
    }
    void removeIcons() { QDir(bundle.path() + QStringLiteral("/icons")).removeRecursively(); }

    // `systemNotifier` replaces the fake notifier (the D-Bus tests pass the real one).
    MenuBarController& make(std::shared_ptr<DesktopNotifier> systemNotifier = nullptr)
    {
        MenuBarPlatform platform;
        // A null argument keeps the fake notifier. The sleeper is the harness's own, and the
        // security-settings callback only counts its calls.
        platform.notifier = systemNotifier ? systemNotifier : notifier;
        platform.sleeper = sleeper;
        platform.openSecuritySettings = [this] { ++securitySettingsOpened; };
        // The controller reads the current state of every field here, and calling make() again
        // destroys the previous controller when the pointer is replaced.
        controller = std::make_unique<MenuBarController>(coordinator, defaults, config, loginItem, wipe, platform);
        // The subscriptions deliver their first values on the next turn.
        QCoreApplication::processEvents();
        return *controller;
    }

    // row() and action() dereference without checks, so the tag must exist in the model.
    const MenuBarRow& row(int tag) const { return *controller->menuModel()->rowWithTag(tag); }
    QAction* action(int tag) const { return controller->actionForRow(*controller->menuModel()->indexOfTag(tag)); }
    // The status icon is rendered at 18 by 18 pixels, so tests inspect the scaled image.
    QImage iconImage() const { return controller->statusItem()->icon().pixmap(QSize(18, 18)).toImage(); }

    // Declared first, the home is constructed before the bundle and the settings suite and
    // destroyed after them.
    TemporaryHome home;
    BundleFixture bundle;
    std::shared_ptr<UserDefaults> defaults;
    FakeMenuBarCoordinator coordinator;
    FakeMenuBarConfig config;
    std::shared_ptr<FakeLoginItem> loginItem = std::make_shared<FakeLoginItem>();
    std::shared_ptr<FakeWipeService> wipe = std::make_shared<FakeWipeService>();
    std::shared_ptr<FakeNotifier> notifier = std::make_shared<FakeNotifier>();
    std::shared_ptr<ManualSleeper> sleeper = std::make_shared<ManualSleeper>();
    int securitySettingsOpened = 0;
    std::unique_ptr<MenuBarController> controller;
};

} // namespace quenlith::test::menubar
