/*
 * Checks the rows that MenuBarMenuModel builds for an environment and a version: their order,
 * numeric tags, portable shortcuts and enabled flags. It also checks how refresh() turns a
 * MenuBarMenuState into row titles, checks and enabled flags, and how setConnectionStatus() picks
 * the connection row's title. Rows are found by tag through rowWithTag(), so the tests pin both
 * the tag numbers and their positions. Each test builds its own model, and one test counts
 * rowChanged signals to show that refreshing with an unchanged state emits none.
 */
#include "app/MenuBarMenuModel.h"

#include <gtest/gtest.h>

using namespace quenlith;
using AgentState = MenuBarCoordinating::AgentState;

namespace {

// "title|tag|shortcut" per row, "---" for a separator.
QStringList describe(const MenuBarMenuModel& model)
{
    // Every non-separator row yields four fields, title|tag|shortcut|on-or-off, and the last field
    // comes from isEnabled.
    QStringList lines;
    for (const MenuBarRow& row : model.rows()) {
        if (row.isSeparator) {
            lines.append(QStringLiteral("---"));
            continue;
        }
        // A tag of 0 is left blank rather than printed as "0", so untagged rows read
        // "title||shortcut|on". PortableText gives the same shortcut text, such as "Meta+Q", on
        // every platform.
        lines.append(row.title + u'|' + (row.tag ? QString::number(row.tag) : QString()) + u'|'
                     + row.shortcut.toString(QKeySequence::PortableText) + u'|'
                     + (row.isEnabled ? QStringLiteral("on") : QStringLiteral("off")));
    }
    return lines;
}

} // namespace

TEST(MenuBarMenuModelTest, StagingMenuHasEveryRowInOrderWithTagsAndShortcuts)
{
    // The version passed here appears in the third row, and staging keeps every group, including
    // the rows between the wipe row and Start on Login.
    const MenuBarMenuModel model(AppEnvironment::staging, QStringLiteral("1.2.3"));
    // This is the whole menu in order, so any inserted, removed or reordered row fails the
    // comparison below. The status row (1001) has an empty title until refresh() fills it, and the
    // header, backend, version, agent, connection and login rows start disabled.
    const QStringList expected = {
        QStringLiteral("Quenlith|||off"),
        QStringLiteral("Backend: Staging|1050||off"),
        QStringLiteral("Version: 1.2.3|||off"),
        QStringLiteral("Open Chat||Alt+Y|on"),
        QStringLiteral("Show Notifications||Alt+J|on"),
        QStringLiteral("---"),
        QStringLiteral("|1001||off"),
        QStringLiteral("Agent: —|1002||off"),
        QStringLiteral("---"),
        QStringLiteral("Pause Quenlith|1004|Meta+N|on"),
        QStringLiteral("---"),
        QStringLiteral("Gemini 3 Flash|1005||on"),
        QStringLiteral("Gemini 3.1 Flash-Lite|1006||on"),
        QStringLiteral("---"),
        QStringLiteral("Check Permissions...||Meta+P|on"),
        QStringLiteral("---"),
        QStringLiteral("Quenlith: Checking...|1020||off"),
        QStringLiteral("Quenlith Account...|||on"),
        QStringLiteral("View Profile...|||on"),
        QStringLiteral("Open Organization Workspace|||on"),
        QStringLiteral("Open Sharing Workspace|||on"),
        QStringLiteral("Integrations...|||on"),
        QStringLiteral("Settings...||Meta+,|on"),
        QStringLiteral("Check for Updates...|||on"),
        QStringLiteral("Connect to Claude Code...|||on"),
        QStringLiteral("Wipe All Quenlith Data...|1040||on"),
        QStringLiteral("---"),
        QStringLiteral("Notification History||Meta+Shift+H|on"),
        QStringLiteral("Show Config Screen||Meta+C|on"),
        QStringLiteral("Show Quenlith Memory Debug||Meta+Shift+D|on"),
        QStringLiteral("Show Timeline Debug||Meta+Shift+T|on"),
        QStringLiteral("Show Activity Monitor||Meta+Shift+A|on"),
        QStringLiteral("Open Logs Folder...||Meta+Shift+L|on"),
        QStringLiteral("---"),
        QStringLiteral("Start on Login|1030||off"),
        QStringLiteral("---"),
        QStringLiteral("Quit||Meta+Q|on"),
    };
    EXPECT_EQ(describe(model), expected);
    // These identifiers are the values that selectedModel is matched against in the refresh test
    // to set the two check marks.
    EXPECT_EQ(model.rowWithTag(1005)->representedObject, QVariant(QStringLiteral("gemini-3-flash-preview")));
    EXPECT_EQ(model.rowWithTag(1006)->representedObject, QVariant(QStringLiteral("gemini-3.1-flash-lite-preview")));
    // Start on Login is checkable but starts unchecked and disabled, until a refresh reports that
    // the login status has loaded.
    EXPECT_TRUE(model.rowWithTag(1030)->isCheckable);
    EXPECT_FALSE(model.rowWithTag(1030)->isChecked);
}

TEST(MenuBarMenuModelTest, ProductionLeavesOutTheDeveloperGroupAndUnknownVersion)
{
    // With no version the row reads "Version: Unknown".
    const MenuBarMenuModel model(AppEnvironment::production, std::nullopt);
    const QStringList rows = describe(model);
    EXPECT_EQ(rows.at(1), QStringLiteral("Backend: Production|1050||off"));
    EXPECT_EQ(rows.at(2), QStringLiteral("Version: Unknown|||off"));
    const qsizetype wipe = rows.indexOf(QStringLiteral("Wipe All Quenlith Data...|1040||on"));
    ASSERT_GE(wipe, 0);
    // mid(wipe + 1) takes every row after the wipe row, so production must have only the login and
    // quit groups there.
    EXPECT_EQ(rows.mid(wipe + 1), (QStringList {QStringLiteral("---"), QStringLiteral("Start on Login|1030||off"),
                                                QStringLiteral("---"), QStringLiteral("Quit||Meta+Q|on")}));
    // The experimental environment changes only the backend title shown here.
    EXPECT_EQ(MenuBarMenuModel(AppEnvironment::experimental, std::nullopt).rowWithTag(1050)->title,
              QStringLiteral("Backend: Experimental"));
}

TEST(MenuBarMenuModelTest, AgentRowsFollowStateAndPersona)
{
    // Each case sets the run state and the two id sources, then names the expected titles of the
    // status row (1001) and the agent row (1002).
    struct Case {
        AgentState state;
        std::optional<QString> agentId;
        std::optional<QString> personaId;
        QString status;
        QString name;
    };
    const QString research = QStringLiteral("research-assistant");
    // Running with no id or an unknown id shows "General". An unknown id in any other state shows
    // "—", and a known id such as research-assistant becomes "Research Assistant".
    const std::vector<Case> cases = {
        {AgentState::idle, std::nullopt, std::nullopt, QStringLiteral("Status: Idle"), QStringLiteral("Agent: —")},
        {AgentState::running, std::nullopt, std::nullopt, QStringLiteral("Status: Thinking..."), QStringLiteral("Agent: General")},
        {AgentState::completed, research, std::nullopt, QStringLiteral("Status: Complete"), QStringLiteral("Agent: Research Assistant")},
        {AgentState::failed, std::nullopt, QStringLiteral("decision-helper"), QStringLiteral("Status: Error"), QStringLiteral("Agent: Decision Helper")},
        // The agent coordinator's persona wins over the classifier's.
        {AgentState::idle, QStringLiteral("learning-guide"), research, QStringLiteral("Status: Idle"), QStringLiteral("Agent: Learning Guide")},
        // An empty id counts as none.
        {AgentState::idle, QString(), QStringLiteral("productivity-coach"), QStringLiteral("Status: Idle"), QStringLiteral("Agent: Productivity Coach")},
        {AgentState::running, QStringLiteral("someone-else"), std::nullopt, QStringLiteral("Status: Thinking..."), QStringLiteral("Agent: General")},
        {AgentState::completed, QStringLiteral("someone-else"), std::nullopt, QStringLiteral("Status: Complete"), QStringLiteral("Agent: —")},
    };
    for (const Case& c : cases) {
        // A fresh model per case keeps titles set by one case from leaking into the next.
        MenuBarMenuModel model(AppEnvironment::staging, std::nullopt);
        MenuBarMenuState state;
        state.agentState = c.state;
        state.agentCurrentAgentId = c.agentId;
        state.personaCurrentAgentId = c.personaId;
        model.refresh(state);
        // Each failure message prints the other expected title, which tells the cases apart.
        EXPECT_EQ(model.rowWithTag(1001)->title, c.status) << c.name.toStdString();
        EXPECT_EQ(model.rowWithTag(1002)->title, c.name) << c.status.toStdString();
    }
}

TEST(MenuBarMenuModelTest, RefreshSetsSwitchesAndLeavesTheFixedRowsAlone)
{
    MenuBarMenuModel model(AppEnvironment::staging, QStringLiteral("1.2.3"));
    std::vector<qsizetype> changed;
    // rowChanged carries the index of each row that a refresh altered. The lambda records them so
    // the second identical refresh can be shown to emit nothing.
    QObject::connect(&model, &MenuBarMenuModel::rowChanged, [&](qsizetype index) { changed.push_back(index); });

    MenuBarMenuState state;
    state.isNotificationsEnabled = false;
    state.selectedModel = QStringLiteral("gemini-3.1-flash-lite-preview");
    state.isLoginItemEnabled = true;
    // Having loaded the login status enables the login row. Later, isLoginItemRequestInFlight
    // disables it again even though the status stays loaded.
    state.hasLoadedLoginItemStatus = true;
    state.isWipingAllData = true;
    model.refresh(state);
    // With notifications off, the pause row switches to its turn-on title.
    EXPECT_EQ(model.rowWithTag(1004)->title, QStringLiteral("Turn On Quenlith"));
    EXPECT_FALSE(model.rowWithTag(1005)->isChecked);
    EXPECT_TRUE(model.rowWithTag(1006)->isChecked);
    EXPECT_TRUE(model.rowWithTag(1030)->isChecked);
    EXPECT_TRUE(model.rowWithTag(1030)->isEnabled);
    EXPECT_EQ(model.rowWithTag(1040)->title, QStringLiteral("Wiping Quenlith Data..."));
    EXPECT_FALSE(model.rowWithTag(1040)->isEnabled);
    // refresh() leaves the connection and backend rows alone. Those change only through
    // setConnectionStatus() and the constructor.
    EXPECT_EQ(model.rowWithTag(1020)->title, QStringLiteral("Quenlith: Checking..."));
    EXPECT_EQ(model.rowWithTag(1050)->title, QStringLiteral("Backend: Staging"));

    // A second identical refresh changes nothing.
    changed.clear();
    model.refresh(state);
    EXPECT_TRUE(changed.empty());

    state.isNotificationsEnabled = true;
    // A model id that matches neither row leaves both rows unchecked.
    state.selectedModel = QStringLiteral("some-other-model");
    state.isLoginItemRequestInFlight = true;
    state.isWipingAllData = false;
    model.refresh(state);
    EXPECT_EQ(model.rowWithTag(1004)->title, QStringLiteral("Pause Quenlith"));
    EXPECT_FALSE(model.rowWithTag(1005)->isChecked);
    EXPECT_FALSE(model.rowWithTag(1006)->isChecked);
    EXPECT_FALSE(model.rowWithTag(1030)->isEnabled);
    EXPECT_EQ(model.rowWithTag(1040)->title, QStringLiteral("Wipe All Quenlith Data..."));
    EXPECT_TRUE(model.rowWithTag(1040)->isEnabled);

    // canWipeAllData set to false disables the wipe row even when no wipe is running.
    state.canWipeAllData = false;
    model.refresh(state);
    EXPECT_FALSE(model.rowWithTag(1040)->isEnabled);
}

TEST(MenuBarMenuModelTest, ConnectionRowNamesTheFirstConditionThatHolds)
{
    struct Case {
        bool connected;
        bool authenticated;
        int failures;
        QString title;
    };
    // Not connected wins over everything, then not authenticated, then the failure count. A count
    // of 0 or less gives plain "Connected", and the noun is singular only for exactly 1.
    const std::vector<Case> cases = {
        {false, true, 3, QStringLiteral("Quenlith: Not Connected")},
        {true, false, 3, QStringLiteral("Quenlith: Not Authenticated")},
        {true, true, 0, QStringLiteral("Quenlith: Connected")},
        {true, true, -1, QStringLiteral("Quenlith: Connected")},
        {true, true, 1, QStringLiteral("Quenlith: Connected (1 recent storage failure)")},
        {true, true, 2, QStringLiteral("Quenlith: Connected (2 recent storage failures)")},
    };
    // One model is reused, so each call must fully replace the title left by the previous case.
    MenuBarMenuModel model(AppEnvironment::production, std::nullopt);
    for (const Case& c : cases) {
        model.setConnectionStatus(c.connected, c.authenticated, c.failures);
        EXPECT_EQ(model.rowWithTag(1020)->title, c.title);
    }
}
