#pragma once

#include "app/MenuBarCoordinating.h"
#include "app/base/AppEnvironment.h"

#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

#include <optional>

namespace quenlith {

// The command a row of the status menu gives the menu bar controller.
enum class MenuBarAction {
    none,
    openChat,
    showNotifications,
    toggleNotifications,
    selectModel,
    checkPermissions,
    showQuenlithMemoryLogin,
    showProfileViewer,
    showOrganizationWorkspace,
    showSharingWorkspace,
    showIntegrations,
    showSettingsWorkspace,
    checkForUpdates,
    showClaudeCodeSetup,
    wipeAllData,
    showNotificationHistory,
    toggleConfigEditor,
    toggleQuenlithMemoryDebug,
    toggleTimelineDebug,
    toggleActivityMonitor,
    openLogsFolder,
    toggleStartOnLogin,
    quit,
};

struct MenuBarRow {
    bool isSeparator = false;
    QString title;
    // 0 when the row has no tag.
    int tag = 0;
    MenuBarAction action = MenuBarAction::none;
    QKeySequence shortcut;
    bool isEnabled = false;
    bool isCheckable = false;
    bool isChecked = false;
    QVariant representedObject;
};

// What the menu's refresh reads.
struct MenuBarMenuState {
    MenuBarCoordinating::AgentState agentState = MenuBarCoordinating::AgentState::idle;
    std::optional<QString> agentCurrentAgentId;
    std::optional<QString> personaCurrentAgentId;
    bool isNotificationsEnabled = false;
    QString selectedModel;
    bool isLoginItemEnabled = false;
    bool hasLoadedLoginItemStatus = false;
    bool isLoginItemRequestInFlight = false;
    bool isWipingAllData = false;
    // False when there is no wipe service to run.
    bool canWipeAllData = true;
};

// The rows of the status menu: their order, titles, tags and states. No widget code; the
// controller mirrors it into a QMenu.
class MenuBarMenuModel : public QObject {
    Q_OBJECT
public:
    enum Tag {
        agentStatusTag = 1001,
        agentNameTag = 1002,
        pauseTag = 1004,
        flashModelTag = 1005,
        flashLiteModelTag = 1006,
        connectionTag = 1020,
        startOnLoginTag = 1030,
        wipeTag = 1040,
        environmentTag = 1050,
    };

    static inline const QString flashModel = QStringLiteral("gemini-3-flash-preview");
    static inline const QString flashLiteModel = QStringLiteral("gemini-3.1-flash-lite-preview");

    // Builds the rows once: the developer group only outside production; `version` is the
    // bundle's short version string.
    MenuBarMenuModel(AppEnvironment environment, std::optional<QString> version, QObject* parent = nullptr);

    const QList<MenuBarRow>& rows() const { return m_rows; }
    // The row carrying the tag, or nothing.
    const MenuBarRow* rowWithTag(int tag) const;
    std::optional<qsizetype> indexOfTag(int tag) const;

    // The refresh: agent rows, pause title, model check marks, start on login, wipe.
    // Never touches the connection row, the environment row, the version or fixed titles.
    void refresh(const MenuBarMenuState& state);
    // The connection row's title; nothing when the row is missing.
    void setConnectionStatus(bool isConnected, bool isAuthenticated, int recentFailedOperationsCount);

    static QString agentStatusTitle(MenuBarCoordinating::AgentState state);
    static QString agentNameTitle(const std::optional<QString>& agentId, MenuBarCoordinating::AgentState state);
    static QString connectionStatusTitle(bool isConnected, bool isAuthenticated, int recentFailedOperationsCount);

Q_SIGNALS:
    // A row's title, enabled state or check mark changed.
    void rowChanged(qsizetype index);

private:
    void setTitle(int tag, const QString& title);
    void setEnabled(int tag, bool enabled);
    void setChecked(int tag, bool checked);

    QList<MenuBarRow> m_rows;
};

} // namespace quenlith
