// Real key grabs on the X server, driven by synthetic key presses from xdotool.
#include "platform/linux/X11GlobalHotkeys.h"

#include "support/Wait.h"

#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <gtest/gtest.h>

using namespace quenlith;

namespace {
// Sends one synthetic key combination through xdotool and waits up to five seconds. A failed
// ASSERT here returns only from this helper, not from the calling test.
void press(const QString& combination)
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("key"), combination});
    ASSERT_TRUE(xdotool.waitForFinished(5000));
    ASSERT_EQ(xdotool.exitCode(), 0) << xdotool.readAllStandardError().constData();
}
} // namespace

TEST(X11GlobalHotkeys, OnlyTheExactCombinationTriggers)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
        GTEST_SKIP() << "xdotool is not installed";
    }
    X11GlobalHotkeys hotkeys;
    ASSERT_TRUE(hotkeys.isAvailable());
    ASSERT_TRUE(hotkeys.registerHotkey(1, Qt::AltModifier, u'y'));
    ASSERT_TRUE(hotkeys.registerHotkey(2, Qt::MetaModifier | Qt::ShiftModifier, u'h'));
    QSignalSpy spy(&hotkeys, &GlobalHotkeys::activated);

    press(QStringLiteral("alt+y"));
    ASSERT_TRUE(test::waitForSignals(spy, 1));
    EXPECT_EQ(spy.takeFirst().first().toInt(), 1);

    // The extra shift and the bare key must not fire hotkey 1, because registration matches
    // modifiers exactly. Only `super+shift+h` fires, matching hotkey 2, since Qt's Meta modifier
    // is the Super key on X11.
    press(QStringLiteral("alt+shift+y")); // an extra modifier
    press(QStringLiteral("y"));
    press(QStringLiteral("super+shift+h"));
    ASSERT_TRUE(test::waitForSignals(spy, 1));
    EXPECT_EQ(spy.takeFirst().first().toInt(), 2);
    // A pause long enough for any stray activation to arrive.
    QTest::qWait(200);
    EXPECT_EQ(spy.count(), 0);

    hotkeys.unregisterAll();
    press(QStringLiteral("alt+y"));
    QTest::qWait(200);
    EXPECT_EQ(spy.count(), 0);
}
