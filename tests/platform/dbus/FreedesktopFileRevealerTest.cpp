/*
 * Tests that revealing a file goes through the file manager's ShowItems over D-Bus when a
 * FileManager1 service is present, and otherwise falls back to running an opener program on the
 * folder. The opener is a shell script that records its arguments in a file, so the test can see
 * whether it ran and what it was given.
 */
#include "FakeDBusService.h"

#include "platform/linux/FreedesktopFileRevealer.h"
#include "support/TestEnvironment.h"
#include "support/Wait.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

using namespace quenlith;

namespace {

const QString kFileManager = QStringLiteral("org.freedesktop.FileManager1");

// An opener that writes down what it was asked to open.
class RecordingOpener {
public:
    RecordingOpener()
    {
        // Arguments are written one per line to a temporary file that is then renamed into place,
        // so record() appears only once it is complete and waitForRecord never sees a partial
        // file.
        test::writeFile(program(), QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1.tmp' && mv '%1.tmp' '%1'\n")
                                       .arg(record())
                                       .toUtf8());
        // Owner read, write and execute only; without the execute bit the revealer could not run
        // the script.
        QFile::setPermissions(program(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    QString program() const { return m_dir.path() + QStringLiteral("/opener"); }
    QString record() const { return m_dir.path() + QStringLiteral("/opened"); }
    bool waitForRecord() const
    {
        return test::waitUntil([this] { return QFileInfo::exists(record()); });
    }

private:
    QTemporaryDir m_dir;
};

TEST(FreedesktopFileRevealerTest, SelectsTheFileThroughTheFileManager)
{
    test::FakeDBusService fileManager(kFileManager, QStringLiteral("/org/freedesktop/FileManager1"));
    QStringList shown;
    fileManager.on(kFileManager, QStringLiteral("ShowItems"), [&](const QDBusMessage& call) -> std::optional<QVariantList> {
        shown = call.arguments().value(0).toStringList();
        return QVariantList {};
    });
    ASSERT_TRUE(fileManager.isRegistered());
    RecordingOpener opener;
    FreedesktopFileRevealer revealer(QDBusConnection::sessionBus(), opener.program());

    const QString file = QStringLiteral("/tmp/Quenlith Logs/quenlith-2025-03-07.log");
    revealer.selectFile(file, QStringLiteral("/tmp/Quenlith Logs"));
    ASSERT_TRUE(test::waitUntil([&] { return !shown.isEmpty(); }));
    // The space in the folder name arrives percent-encoded as %20 in the file URI, and converting
    // the URI back gives the original path.
    EXPECT_EQ(shown, QStringList {QStringLiteral("file:///tmp/Quenlith%20Logs/quenlith-2025-03-07.log")});
    EXPECT_EQ(QUrl(shown.value(0)).toLocalFile(), file);
    // After the file manager has answered, waits a little to show that the opener is not run as
    // well.
    QTest::qWait(200);
    EXPECT_FALSE(QFileInfo::exists(opener.record()));
}

TEST(FreedesktopFileRevealerTest, WithoutAFileManagerTheFolderIsOpened)
{
    RecordingOpener opener;
    FreedesktopFileRevealer revealer(QDBusConnection::sessionBus(), opener.program());
    // The folder name holds shell characters; the record must show it unchanged as a single
    // argument, which holds only if it was not expanded by a shell.
    const QString folder = QStringLiteral("/tmp/Logs; rm -rf ~ $(id)");
    revealer.selectFile(folder + QStringLiteral("/quenlith.log"), folder);
    ASSERT_TRUE(opener.waitForRecord());
    // One argument, passed as it is.
    EXPECT_EQ(test::readFile(opener.record()), (folder + u'\n').toUtf8());
}

} // namespace
