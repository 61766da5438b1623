/*
 * Builds the status menu's rows once, in a fixed order, and afterwards only updates rows that
 * carry a tag. refresh and setConnectionStatus work out titles, enabled states and check marks
 * from a snapshot of state. Every change goes through setTitle, setEnabled or setChecked, which
 * find the row by its tag and emit rowChanged with its index only when the stored value really
 * differs. No shown member adds or removes rows after construction, so an index passed through
 * rowChanged keeps naming the same row for the controller that mirrors the menu.
 */
#include "app/MenuBarMenuModel.h"

namespace quenlith {

namespace {

using AgentState = MenuBarCoordinating::AgentState;

// Option is Alt and Command is Super on this desktop.
constexpr auto option = Qt::ALT;
constexpr auto command = Qt::META;

// A label row keeps the defaults of action none and isEnabled false, so it shows as inactive text.
MenuBarRow labelRow(const QString& title, int tag = 0)
{
    MenuBarRow row;
    row.title = title;
    row.tag = tag;
    return row;
}

// Action rows start enabled. The default tag of 0 is shared by every untagged row, so only the
// nonzero Tag values identify a single row.
MenuBarRow actionRow(const QString& title, MenuBarAction action, QKeySequence shortcut = {}, int tag = 0)
{
    MenuBarRow row;
    row.title = title;
    row.action = action;
    row.shortcut = shortcut;
    row.tag = tag;
    row.isEnabled = true;
    return row;
}

MenuBarRow separatorRow()
{
    MenuBarRow row;
    row.isSeparator = true;
    return row;
}

// The model identifier is stored in representedObject; refresh compares that string with the
// selected model to decide which row gets the check mark.
MenuBarRow modelRow(const QString& title, const QString& identifier, int tag)
{
    MenuBarRow row = actionRow(title, MenuBarAction::selectModel, {}, tag);
    row.isCheckable = true;
    row.representedObject = identifier;
    return row;
}

} // namespace

MenuBarMenuModel::MenuBarMenuModel(AppEnvironment environment, std::optional<QString> version, QObject* parent)
    : QObject(parent)
{
    // The agent status row starts with an empty title, and the agent name row starts with a
    // placeholder; the first refresh replaces both.
    m_rows = {
        labelRow(QStringLiteral("Quenlith")),
        labelRow(QStringLiteral("Backend: ") + environment.displayName(), environmentTag),
        labelRow(QStringLiteral("Version: ") + version.value_or(QStringLiteral("Unknown"))),
        actionRow(QStringLiteral("Open Chat"), MenuBarAction::openChat, option | Qt::Key_Y),
        actionRow(QStringLiteral("Show Notifications"), MenuBarAction::showNotifications, option | Qt::Key_J),
        separatorRow(),
        labelRow(QString(), agentStatusTag),
        labelRow(QStringLiteral("Agent: —"), agentNameTag),
        separatorRow(),
        actionRow(QStringLiteral("Pause Quenlith"), MenuBarAction::toggleNotifications, command | Qt::Key_N, pauseTag),
        separatorRow(),
        modelRow(QStringLiteral("Gemini 3 Flash"), flashModel, flashModelTag),
        modelRow(QStringLiteral("Gemini 3.1 Flash-Lite"), flashLiteModel, flashLiteModelTag),
        separatorRow(),
        actionRow(QStringLiteral("Check Permissions..."), MenuBarAction::checkPermissions, command | Qt::Key_P),
        separatorRow(),
        labelRow(QStringLiteral("Quenlith: Checking..."), connectionTag),
        actionRow(QStringLiteral("Quenlith Account..."), MenuBarAction::showQuenlithMemoryLogin),
        actionRow(QStringLiteral("View Profile..."), MenuBarAction::showProfileViewer),
        actionRow(QStringLiteral("Open Organization Workspace"), MenuBarAction::showOrganizationWorkspace),
        actionRow(QStringLiteral("Open Sharing Workspace"), MenuBarAction::showSharingWorkspace),
        actionRow(QStringLiteral("Integrations..."), MenuBarAction::showIntegrations),
        actionRow(QStringLiteral("Settings..."), MenuBarAction::showSettingsWorkspace, command | Qt::Key_Comma),
        actionRow(QStringLiteral("Check for Updates..."), MenuBarAction::checkForUpdates),
        actionRow(QStringLiteral("Connect to Claude Code..."), MenuBarAction::showClaudeCodeSetup),
        actionRow(QStringLiteral("Wipe All Quenlith Data..."), MenuBarAction::wipeAllData, {}, wipeTag),
        separatorRow(),
    };
    // The developer group is appended only outside production, so the index of Start on Login and
    // Quit depends on the environment. Code that needs a particular row should look it up by tag,
    // not by position.
    if (environment != AppEnvironment::production) {
        m_rows += {
            actionRow(QStringLiteral("Notification History"), MenuBarAction::showNotificationHistory,
                     command | Qt::SHIFT | Qt::Key_H),
            actionRow(QStringLiteral("Show Config Screen"), MenuBarAction::toggleConfigEditor, command | Qt::Key_C),
            actionRow(QStringLiteral("Show Quenlith Memory Debug"), MenuBarAction::toggleQuenlithMemoryDebug,
                     command | Qt::SHIFT | Qt::Key_D),
            actionRow(QStringLiteral("Show Timeline Debug"), MenuBarAction::toggleTimelineDebug,
                     command | Qt::SHIFT | Qt::Key_T),
            actionRow(QStringLiteral("Show Activity Monitor"), MenuBarAction::toggleActivityMonitor,
                     command | Qt::SHIFT | Qt::Key_A),
            actionRow(QStringLiteral("Open Logs Folder..."), MenuBarAction::openLogsFolder,
                     command | Qt::SHIFT | Qt::Key_L),
            separatorRow(),
        };
    }
    // Start on Login starts unchecked and disabled; refresh enables it only after the login item
    // status has loaded and while no request is in flight.
    MenuBarRow startOnLogin = actionRow(QStringLiteral("Start on Login"), MenuBarAction::toggleStartOnLogin, {},
                                       startOnLoginTag);
    startOnLogin.isCheckable = true;
    startOnLogin.isEnabled = false;
    m_rows += {
        startOnLogin,
        separatorRow(),
        actionRow(QStringLiteral("Quit"), MenuBarAction::quit, command | Qt::Key_Q),
    };
}

const MenuBarRow* MenuBarMenuModel::rowWithTag(int tag) const
{
    const auto index = indexOfTag(tag);
    // The pointer points into m_rows and stays valid only while the list is not resized.
    return index ? &m_rows.at(*index) : nullptr;
}

std::optional<qsizetype> MenuBarMenuModel::indexOfTag(int tag) const
{
    // Linear scan that returns the first row with a matching tag.
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i).tag == tag) {
            return i;
        }
    }
    return std::nullopt;
}

void MenuBarMenuModel::refresh(const MenuBarMenuState& state)
{
    setTitle(agentStatusTag, agentStatusTitle(state.agentState));
    // The agent coordinator's persona wins unless it is missing or empty, and then the
    // classifier's persona is used. For example, an agent id of "" with persona "decision-helper"
    // gives "Agent: Decision Helper".
    const auto agentId = state.agentCurrentAgentId && !state.agentCurrentAgentId->isEmpty()
        ? state.agentCurrentAgentId
        : state.personaCurrentAgentId;
    setTitle(agentNameTag, agentNameTitle(agentId, state.agentState));
    setTitle(pauseTag, state.isNotificationsEnabled ? QStringLiteral("Pause Quenlith") : QStringLiteral("Turn On Quenlith"));
    // A model row gets a check mark only when its identifier equals selectedModel, so a selected
    // model that matches neither row leaves both unchecked.
    for (const int tag : {int(flashModelTag), int(flashLiteModelTag)}) {
        const MenuBarRow* row = rowWithTag(tag);
        if (row && row->representedObject.typeId() == QMetaType::QString) {
            setChecked(tag, row->representedObject.toString() == state.selectedModel);
        }
    }
    setChecked(startOnLoginTag, state.isLoginItemEnabled);
    // Example: a loaded status with a toggle in flight gives true && !true, which disables the row
    // until the request finishes and a later refresh runs.
    setEnabled(startOnLoginTag, state.hasLoadedLoginItemStatus && !state.isLoginItemRequestInFlight);
    setTitle(wipeTag, state.isWipingAllData ? QStringLiteral("Wiping Quenlith Data...")
                                            : QStringLiteral("Wipe All Quenlith Data..."));
    // The wipe row is disabled while a wipe runs and whenever no wipe service exists; its title
    // switches to the progress text during the wipe.
    setEnabled(wipeTag, !state.isWipingAllData && state.canWipeAllData);
}

void MenuBarMenuModel::setConnectionStatus(bool isConnected, bool isAuthenticated, int recentFailedOperationsCount)
{
    setTitle(connectionTag, connectionStatusTitle(isConnected, isAuthenticated, recentFailedOperationsCount));
}

QString MenuBarMenuModel::agentStatusTitle(AgentState state)
{
    switch (state) {
    case AgentState::idle: return QStringLiteral("Status: Idle");
    case AgentState::running: return QStringLiteral("Status: Thinking...");
    case AgentState::completed: return QStringLiteral("Status: Complete");
    case AgentState::failed: return QStringLiteral("Status: Error");
    }
    return QStringLiteral("Status: Idle");
}

QString MenuBarMenuModel::agentNameTitle(const std::optional<QString>& agentId, AgentState state)
{
    static const QList<std::pair<QString, QString>> names = {
        {QStringLiteral("research-assistant"), QStringLiteral("Research Assistant")},
        {QStringLiteral("decision-helper"), QStringLiteral("Decision Helper")},
        {QStringLiteral("learning-guide"), QStringLiteral("Learning Guide")},
        {QStringLiteral("productivity-coach"), QStringLiteral("Productivity Coach")},
    };
    // Ids not in the table fall back by state. For example, running with "unknown-id" gives
    // "Agent: General", and idle with no id gives "Agent: —". An empty optional never compares
    // equal to a table id.
    QString name = state == AgentState::running ? QStringLiteral("General") : QStringLiteral("—");
    for (const auto& [id, displayName] : names) {
        if (agentId == id) {
            name = displayName;
        }
    }
    return QStringLiteral("Agent: ") + name;
}

QString MenuBarMenuModel::connectionStatusTitle(bool isConnected, bool isAuthenticated, int recentFailedOperationsCount)
{
    QString status;
    // Checks run in order of precedence: a disconnected client reports Not Connected even when it
    // is authenticated, and failures are reported only when the client is both connected and
    // authenticated.
    if (!isConnected) {
        status = QStringLiteral("Not Connected");
    } else if (!isAuthenticated) {
        status = QStringLiteral("Not Authenticated");
    } else if (recentFailedOperationsCount < 1) {
        status = QStringLiteral("Connected");
    } else {
        status = QStringLiteral("Connected (") + QString::number(recentFailedOperationsCount)
            + QStringLiteral(" recent storage ")
            + (recentFailedOperationsCount == 1 ? QStringLiteral("failure") : QStringLiteral("failures")) + u')';
    }
    return QStringLiteral("Quenlith: ") + status;
}

void MenuBarMenuModel::setTitle(int tag, const QString& title)
{
    const auto index = indexOfTag(tag);
    // A missing tag is ignored silently. Because the signal fires only on a real change, repeated
    // refreshes with the same state emit nothing.
    if (index && m_rows[*index].title != title) {
        m_rows[*index].title = title;
        Q_EMIT rowChanged(*index);
    }
}

void MenuBarMenuModel::setEnabled(int tag, bool enabled)
{
    const auto index = indexOfTag(tag);
    if (index && m_rows[*index].isEnabled != enabled) {
        m_rows[*index].isEnabled = enabled;
        Q_EMIT rowChanged(*index);
    }
}

void MenuBarMenuModel::setChecked(int tag, bool checked)
{
    const auto index = indexOfTag(tag);
    if (index && m_rows[*index].isChecked != checked) {
        m_rows[*index].isChecked = checked;
        Q_EMIT rowChanged(*index);
    }
}

} // namespace quenlith
