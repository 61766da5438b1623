/*
 * Tests LoginItemController against a recording autostart entry and against the real XDG autostart
 * file. The controller is built on a shared entry. refreshStatus reads the entry's state, and
 * registerIfNeeded registers only when the entry is not enabled, logging a refusal instead of
 * throwing. setEnabled registers or unregisters and lets the entry's Error reach the caller. Each
 * call is awaited before the next, and the entry's call log is compared in order.
 */
#include "app/LoginItemController.h"

#include "platform/linux/XdgAutostartEntry.h"
#include "support/FakePlatform.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "support/Wait.h"

#include <QFileInfo>
#include <gtest/gtest.h>

using namespace quenlith;

namespace {

TEST(LoginItemControllerTest, RegisterIfNeededRegistersOnlyWhenNotEnabled)
{
    struct Case {
        bool enabled;
        QStringList calls;
    };
    // "Not enabled" covers every other state: absent, switched off by the desktop, stale.
    const Case cases[] = {
        {true, {QStringLiteral("status")}},
        {false, {QStringLiteral("status"), QStringLiteral("register")}},
    };
    for (const Case& c : cases) {
        auto entry = std::make_shared<test::FakeAutostartEntry>();
        entry->enabled = c.enabled;
        LoginItemController controller(entry);
        // Clearing the log after the refresh leaves only what registerIfNeeded does, which starts
        // with its own status query.
        EXPECT_EQ(test::await(controller.refreshStatus()), LoginItemStatus {c.enabled});
        entry->calls.clear();
        test::await(controller.registerIfNeeded());
        EXPECT_EQ(entry->callLog(), c.calls);
        // Either way the entry ends enabled: untouched in the first case, registered in the
        // second.
        EXPECT_TRUE(entry->enabled);
    }
}

TEST(LoginItemControllerTest, RefusedRegistrationIsPrintedNotThrown)
{
    auto entry = std::make_shared<test::FakeAutostartEntry>();
    entry->failure = QStringLiteral("Operation not permitted");
    LoginItemController controller(entry);
    test::LogCapture log;
    EXPECT_NO_THROW(test::await(controller.registerIfNeeded()));
    // Exactly one line is logged: the warning prefix followed by the entry's failure text.
    EXPECT_EQ(log.lines(), QStringList {QStringLiteral("⚠️ Failed to register Quenlith as login item: Operation not permitted")});
}

TEST(LoginItemControllerTest, SetEnabledPassesTheErrorOnUnchanged)
{
    auto entry = std::make_shared<test::FakeAutostartEntry>();
    entry->enabled = true;
    LoginItemController controller(entry);
    test::await(controller.setEnabled(false));
    EXPECT_EQ(entry->callLog(), QStringList {QStringLiteral("unregister")});
    EXPECT_FALSE(entry->enabled);

    entry->failure = QStringLiteral("Operation not permitted");
    try {
        test::await(controller.setEnabled(true));
        ADD_FAILURE() << "no error";
    } catch (const Error& error) {
        // The Error carries the entry's failure text unaltered; any other exception type escapes
        // the catch and fails the test.
        EXPECT_EQ(error.description(), QStringLiteral("Operation not permitted"));
    }
}

TEST(LoginItemControllerTest, TheAutostartFileFollowsTheToggle)
{
    test::TemporaryHome home;
    const QString program = home.path() + QStringLiteral("/bin/quenlith");
    auto entry = std::make_shared<XdgAutostartEntry>(QStringLiteral("com.example.quenlith.desktop"), program,
                                                     QStringLiteral("Quenlith"));
    LoginItemController controller(entry);
    // The file is named by the entry's first constructor argument and lies in the autostart folder
    // of the temporary home's config folder.
    const QString file = home.configHome() + QStringLiteral("/autostart/com.example.quenlith.desktop");
    EXPECT_FALSE(test::await(controller.refreshStatus()).isEnabled);

    test::await(controller.setEnabled(true));
    ASSERT_TRUE(QFileInfo::exists(file));
    // The Exec line must hold exactly the program path, bounded by newlines.
    EXPECT_TRUE(QString::fromUtf8(test::readFile(file)).contains(QStringLiteral("\nExec=") + program + u'\n'));
    EXPECT_TRUE(test::await(controller.refreshStatus()).isEnabled);

    test::await(controller.setEnabled(false));
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_FALSE(test::await(controller.refreshStatus()).isEnabled);
    // Unregistering what is not registered is no error.
    EXPECT_NO_THROW(test::await(controller.setEnabled(false)));
}

} // namespace
