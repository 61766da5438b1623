/*
 * Tests XdgAutostartEntry, which writes, detects and removes a desktop entry in the autostart
 * folder under the config home. One test checks how execValue quotes and escapes program paths.
 * Others write an entry for a shell script at an awkward path and run desktop-file-validate and
 * gio on the written file, skipping when those tools are missing. Further tests plant hand-written
 * entries to check when isEnabled counts one as active, and plant a file where the autostart
 * folder belongs to make setEnabled throw.
 */
#include "platform/linux/XdgAutostartEntry.h"

#include "support/TestEnvironment.h"
#include "support/Wait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

using namespace quenlith;

namespace {

// The entry file name used by every test.
const QString kFileName = QStringLiteral("com.example.quenlith.desktop");

// Runs a desktop-entry tool; nothing when it is not installed.
std::optional<int> runTool(const QString& tool, const QStringList& arguments)
{
    if (QStandardPaths::findExecutable(tool).isEmpty()) {
        return std::nullopt;
    }
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(tool, arguments);
    process.waitForFinished(30000);
    // A tool that crashes reports -1, which fails the comparison with 0.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

TEST(XdgAutostartEntryTest, ExecQuotesAndEscapesOnlyWhereNeeded)
{
    struct Case {
        QString program;
        QString exec;
    };
    // Traced cases: a plain path is left as is; a space or an apostrophe makes the whole value
    // quoted; a percent sign is doubled without quoting.
    const Case cases[] = {
        {QStringLiteral("/usr/bin/quenlith"), QStringLiteral("/usr/bin/quenlith")},
        {QStringLiteral("/opt/Quenlith App/quenlith"), QStringLiteral("\"/opt/Quenlith App/quenlith\"")},
        {QStringLiteral("/opt/100%/quenlith"), QStringLiteral("/opt/100%%/quenlith")},
        {QStringLiteral("/opt/it's/q"), QStringLiteral("\"/opt/it's/q\"")},
        // Inside quotes \" \` \$ \\ are escaped, and every backslash doubled once more as a string value.
        {QStringLiteral("/opt/a\"b$c`d\\e"), QStringLiteral("\"/opt/a\\\\\"b\\\\$c\\\\`d\\\\\\\\e\"")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(XdgAutostartEntry::execValue(c.program), c.exec) << c.program.toStdString();
    }
}

TEST(XdgAutostartEntryTest, TheWrittenEntryIsValidAndStartsTheProgram)
{
    test::TemporaryHome home;
    // A program at an awkward path that leaves a mark when started.
    const QString folder = home.path() + QStringLiteral("/Apps with space/it's \"$HOME\" `x` \\ here");
    const QString program = folder + QStringLiteral("/quenlith");
    const QString mark = home.path() + QStringLiteral("/started");
    // The script writes a mark file, so a launch that reaches the right program can be seen.
    ASSERT_TRUE(test::writeFile(program, QStringLiteral("#!/bin/sh\necho started > '%1'\n").arg(mark).toUtf8()));
    QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    XdgAutostartEntry entry(kFileName, program, QStringLiteral("Quenlith"));
    // No file exists before setEnabled; afterwards it sits at configHome/autostart/kFileName.
    EXPECT_FALSE(entry.isEnabled());
    entry.setEnabled(true);
    EXPECT_EQ(entry.filePath(), home.configHome() + QStringLiteral("/autostart/") + kFileName);
    EXPECT_TRUE(entry.isEnabled());

    const auto valid = runTool(QStringLiteral("desktop-file-validate"), {entry.filePath()});
    // gio launch runs the Exec line of the written file, so the mark appearing shows that the
    // escaping led back to the script.
    const auto launched = runTool(QStringLiteral("gio"), {QStringLiteral("launch"), entry.filePath()});
    if (!valid || !launched) {
        GTEST_SKIP() << "desktop-file-validate or gio is not installed";
    }
    EXPECT_EQ(*valid, 0);
    EXPECT_EQ(*launched, 0);
    EXPECT_TRUE(test::waitUntil([&] { return QFileInfo::exists(mark); }));

    // Disabling deletes the file rather than leaving a switched-off entry.
    entry.setEnabled(false);
    EXPECT_FALSE(QFileInfo::exists(entry.filePath()));
    EXPECT_FALSE(entry.isEnabled());
}

TEST(XdgAutostartEntryTest, APercentInThePathStaysValid)
{
    test::TemporaryHome home;
    XdgAutostartEntry entry(kFileName, home.path() + QStringLiteral("/100% sure/quenlith"), QStringLiteral("Quenlith"));
    entry.setEnabled(true);
    const auto valid = runTool(QStringLiteral("desktop-file-validate"), {entry.filePath()});
    if (!valid) {
        GTEST_SKIP() << "desktop-file-validate is not installed";
    }
    EXPECT_EQ(*valid, 0);
}

TEST(XdgAutostartEntryTest, AnEntryTheDesktopSwitchedOffOrThatStartsSomethingElseIsNotEnabled)
{
    test::TemporaryHome home;
    XdgAutostartEntry entry(kFileName, QStringLiteral("/usr/bin/quenlith"), QStringLiteral("Quenlith"));
    const QString header = QStringLiteral("[Desktop Entry]\nType=Application\nName=Quenlith\n");
    struct Case {
        QString body;
        bool enabled;
    };
    // Spaces around "=" are accepted. Hidden=true or X-GNOME-Autostart-enabled=false switch the
    // entry off. An Exec naming another program, or an Exec outside the [Desktop Entry] group,
    // does not count.
    const Case cases[] = {
        {QStringLiteral("Exec=/usr/bin/quenlith\n"), true},
        {QStringLiteral("Exec = /usr/bin/quenlith\nHidden=false\n"), true},
        {QStringLiteral("Exec=/usr/bin/quenlith\nHidden=true\n"), false},
        {QStringLiteral("Exec=/usr/bin/quenlith\nX-GNOME-Autostart-enabled=false\n"), false},
        {QStringLiteral("Exec=/old/place/quenlith\n"), false},
        // Keys of another group do not count.
        {QStringLiteral("[Desktop Action x]\nExec=/usr/bin/quenlith\n"), false},
    };
    for (const Case& c : cases) {
        // Overwrites the entry written by the previous setEnabled(true), so each case starts from
        // its own text.
        ASSERT_TRUE(test::writeFile(entry.filePath(), (header + c.body).toUtf8()));
        EXPECT_EQ(entry.isEnabled(), c.enabled) << c.body.toStdString();
        // Registering again makes any of them a working entry.
        entry.setEnabled(true);
        EXPECT_TRUE(entry.isEnabled());
    }
}

TEST(XdgAutostartEntryTest, AFolderThatCannotBeWrittenIsAnError)
{
    test::TemporaryHome home;
    // A plain file takes the autostart folder's place, so the entry cannot be written.
    ASSERT_TRUE(test::writeFile(home.configHome() + QStringLiteral("/autostart"), "not a folder"));
    XdgAutostartEntry entry(kFileName, QStringLiteral("/usr/bin/quenlith"), QStringLiteral("Quenlith"));
    EXPECT_THROW(entry.setEnabled(true), Error);
    EXPECT_FALSE(entry.isEnabled());
}

} // namespace
