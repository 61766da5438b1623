/*
 * Checks the log file manager against a temporary home, a bundle fixture that selects the
 * environment, a fake revealer and a fake clock fixed at one moment. Every test builds its
 * managers through makeManager, which hands each one the fixture's shared revealer and clock, so a
 * clock change made by a test is seen by every manager it made. Tests that let startLogging
 * redirect the standard descriptors wrap it in SavedStandardStreams, which restores descriptors 1
 * and 2 before the next test writes anything. Cleanup tests either stamp real files with setAge or
 * pass a fake age source, then compare the files left and the logged lines.
 */
#include "app/base/LogFileManager.h"

#include "app/base/AppEnvironmentContext.h"
#include "app/base/Secrets.h"
#include "platform/linux/ModificationTimeAgeSource.h"
#include "support/BundleFixture.h"
#include "support/FakePlatform.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <cstdio>
#include <iostream>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quenlith;

namespace {

// Takes the default bundle info and replaces only the environment entry, so the production fixture
// and the staging fixture differ in nothing else.
QVariantMap infoFor(const QString& environment)
{
    QVariantMap info = test::BundleFixture::defaultInfo();
    info.insert(Secrets::environmentKey, environment);
    return info;
}

// Puts descriptors 1 and 2 back where they were when the test started, so a redirection
// made by the test does not swallow the test program's own output.
class SavedStandardStreams {
public:
    // dup makes new descriptors that keep pointing at the streams present now, whatever
    // startLogging later does to descriptors 1 and 2.
    SavedStandardStreams() : m_stdout(::dup(STDOUT_FILENO)), m_stderr(::dup(STDERR_FILENO)) { }
    ~SavedStandardStreams()
    {
        // Buffered C and C++ output is flushed first so it reaches the log file the test wrote it
        // for; dup2 switches the target at once, so anything still buffered afterwards would go to
        // the restored stream instead.
        std::fflush(stdout);
        std::fflush(stderr);
        std::cout.flush();
        ::dup2(m_stdout, STDOUT_FILENO);
        ::dup2(m_stderr, STDERR_FILENO);
        ::close(m_stdout);
        ::close(m_stderr);
    }

private:
    // Owned copies of the starting descriptors, used by dup2 and then closed in the destructor.
    int m_stdout;
    int m_stderr;
};

// Device and inode of what a descriptor points at.
std::pair<dev_t, ino_t> target(int fd)
{
    // Zero-initialized and the fstat return value is ignored, so a failed call yields a pair of
    // zeros.
    struct stat info {};
    ::fstat(fd, &info);
    // Two descriptors that refer to the same open file give equal device and inode pairs, whatever
    // their numbers, so comparing pairs shows whether a descriptor was redirected.
    return {info.st_dev, info.st_ino};
}

// Sets both times of a file or folder.
void setAge(const QString& path, const QDateTime& date)
{
    // Splits milliseconds into whole seconds and a nanosecond remainder: 1500 ms becomes 1 s and
    // 500 * 1000000 ns. The access time and the modification time get the same value.
    const qint64 msecs = date.toMSecsSinceEpoch();
    const timespec times[2] = {{time_t(msecs / 1000), long(msecs % 1000) * 1000000},
                               {time_t(msecs / 1000), long(msecs % 1000) * 1000000}};
    // AT_SYMLINK_NOFOLLOW stamps a link itself rather than its target; a failing ASSERT_EQ only
    // returns from setAge, and the calling test goes on.
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

class LogFileManagerTest : public ::testing::Test {
protected:
    // Staging is the default so the base fixture exercises active logging; members are built in
    // declaration order, so m_home exists before the bundle, revealer and clock.
    explicit LogFileManagerTest(const QString& environment = QStringLiteral("staging")) : m_bundle(infoFor(environment)) { }

    // Uses the real modification-time source unless a test passes a fake one to control which
    // files have a date and which fail.
    std::unique_ptr<LogFileManager> makeManager(std::shared_ptr<FileAgeSource> ages = std::make_shared<ModificationTimeAgeSource>())
    {
        return std::make_unique<LogFileManager>(m_revealer, std::move(ages), m_clock);
    }
    QString logsFolder() const
    {
        // Derived from the current environment context at call time rather than stored, so it
        // follows whatever context the fixture set up.
        return AppEnvironmentContext::current().applicationSupportRoot + QStringLiteral("/Logs");
    }

    test::TemporaryHome m_home;
    test::BundleFixture m_bundle;
    std::shared_ptr<test::FakeFileRevealer> m_revealer = std::make_shared<test::FakeFileRevealer>();
    // The moment is built in UTC and converted to local time; the banner test expects it printed
    // back in UTC form, ending in Z.
    std::shared_ptr<test::FakeClock> m_clock
        = std::make_shared<test::FakeClock>(QDateTime(QDate(2025, 3, 7), QTime(9, 15, 2), Qt::UTC).toLocalTime());
};

class ProductionLogFileManagerTest : public LogFileManagerTest {
protected:
    ProductionLogFileManagerTest() : LogFileManagerTest(QStringLiteral("production")) { }
};

// In production none of the three calls has any effect the test can see: no redirection, no saved
// descriptor, no folder and no revealer activity.
TEST_F(ProductionLogFileManagerTest, DoesNothingAtAll)
{
    SavedStandardStreams saved;
    // Captured before any manager exists, so a redirection left in place by startLogging would
    // show as a different pair.
    const auto before = std::pair {target(STDOUT_FILENO), target(STDERR_FILENO)};
    auto manager = makeManager();
    manager->startLogging();
    manager->cleanupOldLogs();
    manager->revealLogsFolder();

    EXPECT_FALSE(manager->isLogging());
    // -1 means no original stdout descriptor was saved.
    EXPECT_EQ(manager->originalStdout(), -1);
    EXPECT_EQ((std::pair {target(STDOUT_FILENO), target(STDERR_FILENO)}), before);
    EXPECT_FALSE(QFileInfo::exists(logsFolder()));
    EXPECT_TRUE(m_revealer->selected.empty());
    EXPECT_TRUE(m_revealer->opened.isEmpty());
}

TEST_F(LogFileManagerTest, StandardStreamsLandInTheDaysFileAfterTheBanner)
{
    // The file name is the prefix plus the clock's local date in ISO form, so each calendar day
    // has its own file.
    const QString path = logsFolder() + QStringLiteral("/quenlith-") + m_clock->now().date().toString(Qt::ISODate)
        + QStringLiteral(".log");
    // logFileURL gives the path without starting logging, here from a separate manager that is
    // discarded at once.
    ASSERT_EQ(makeManager()->logFileURL().toLocalFile(), path);
    {
        SavedStandardStreams saved;
        auto manager = makeManager();
        manager->startLogging();
        ASSERT_TRUE(manager->isLogging());
        // While logging, the manager keeps valid copies of the original descriptors.
        EXPECT_GE(manager->originalStdout(), 0);
        EXPECT_GE(manager->originalStderr(), 0);
        // Three different write paths: C stdio, a raw write on descriptor 2 and std::cout. All of
        // them must reach the file, which shows the redirection works at descriptor level.
        std::fprintf(stderr, "written to stderr\n");
        ::write(STDERR_FILENO, "raw stderr\n", 11);
        std::cout << "written to cout" << std::endl;
        // Already logging: no second banner from the same instance.
        manager->startLogging();
    }
    {
        // A second launch on the same day appends its own banner.
        SavedStandardStreams saved;
        // The manager is a temporary destroyed right after startLogging, yet the next line still
        // lands in the file: only SavedStandardStreams puts the descriptors back.
        makeManager()->startLogging();
        std::fprintf(stderr, "second session\n");
    }

    // A rule of 80 '=' characters frames each banner, above and below.
    const QString rule(80, u'=');
    const QString banner = QStringLiteral("\n") + rule + QStringLiteral("\nQuenlith Log Session Started: 2025-03-07T09:15:02Z\nBuild: 1.2.3\n")
        + rule + QStringLiteral("\n");
    const QString started = QStringLiteral("📝 File logging started: ") + path + QStringLiteral("\n");
    // Each session adds a blank line, the banner, the started line with the path, and then its own
    // output; the second session appends instead of truncating the file.
    const QString expected = banner + started + QStringLiteral("written to stderr\nraw stderr\nwritten to cout\n") + banner
        + started + QStringLiteral("second session\n");
    EXPECT_EQ(QString::fromUtf8(test::readFile(path)), expected);
    // The log file is readable only by its owner and the folder is accessible only by its owner.
    EXPECT_EQ(test::posixMode(path), 0600);
    EXPECT_EQ(test::posixMode(logsFolder()), 0700);
}

TEST_F(LogFileManagerTest, FolderThatCannotBeMadeLeavesTheStreamsAlone)
{
    // A regular file at the folder's path makes the folder impossible to create.
    ASSERT_TRUE(test::writeFile(logsFolder(), "a file where the folder should be"));
    SavedStandardStreams saved;
    const auto before = target(STDERR_FILENO);
    test::LogCapture log;
    auto manager = makeManager();
    manager->startLogging();

    EXPECT_FALSE(manager->isLogging());
    EXPECT_EQ(target(STDERR_FILENO), before);
    // Exactly one warning line, with the error detail after the fixed prefix.
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines().constFirst().startsWith(QStringLiteral("⚠️ Failed to start file logging: ")));
}

TEST_F(LogFileManagerTest, CleanupRemovesOnlyOldLogFilesByTheirAge)
{
    const QString folder = logsFolder();
    const QDateTime now = m_clock->now();
    struct Case {
        QString name;
        int ageDays;
        bool kept;
    };
    // Ages are days before the fake now. Files 8 and 9 days old go and files 6 and 1 day old stay,
    // so the limit lies between 6 and 8 days. Only names ending in .log are candidates, which is
    // why the 60-day .jsonl and .log.txt files survive. The prefix does not matter: other-name.log
    // is removed too.
    const Case cases[] = {
        {QStringLiteral("quenlith-2025-02-27.log"), 8, false},
        {QStringLiteral("quenlith-2025-03-01.log"), 6, true},
        // The name's date does not count, only the file's.
        {QStringLiteral("quenlith-2020-01-01.log"), 1, true},
        {QStringLiteral("other-name.log"), 9, false},
        {QStringLiteral("activity-2025-01-01.jsonl"), 60, true},
        {QStringLiteral("notes.log.txt"), 60, true},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(test::writeFile(folder + u'/' + c.name, "x"));
        setAge(folder + u'/' + c.name, now.addDays(-c.ageDays));
    }
    // Writing the inner file creates a folder named like a log file; it is stamped after the write
    // so the write does not refresh its time. At 30 days it must still survive, because only
    // regular files are removed.
    ASSERT_TRUE(test::writeFile(folder + QStringLiteral("/archive.log/inside"), "x"));
    setAge(folder + QStringLiteral("/archive.log"), now.addDays(-30));

    test::LogCapture log;
    makeManager()->cleanupOldLogs();

    for (const Case& c : cases) {
        EXPECT_EQ(QFileInfo::exists(folder + u'/' + c.name), c.kept) << c.name.toStdString();
    }
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/archive.log")).isDir());
    // The expected removal lines are in alphabetical order of name.
    EXPECT_EQ(log.lines(), (QStringList {QStringLiteral("🗑️ Removed old log file: other-name.log"),
                                         QStringLiteral("🗑️ Removed old log file: quenlith-2025-02-27.log")}));
}

TEST_F(LogFileManagerTest, CleanupStopsAtTheFirstFailure)
{
    const QString folder = logsFolder();
    // With this fake source, a file with no entry in dates has no date, and a name in failing
    // makes reading its date fail.
    auto ages = std::make_shared<test::FakeFileAgeSource>();
    const QDateTime old = m_clock->now().addDays(-10);
    for (const QString& name : {QStringLiteral("a.log"), QStringLiteral("b.log"), QStringLiteral("c.log"),
                                QStringLiteral("d.log")}) {
        ASSERT_TRUE(test::writeFile(folder + u'/' + name, "x"));
    }
    // d.log is old enough to remove but sorts after c.log, so it survives only because cleanup
    // stops at c.log's failure; a.log has no date and is passed over.
    ages->dates = {{QStringLiteral("b.log"), old}, {QStringLiteral("d.log"), old}};
    ages->failing = {QStringLiteral("c.log")};

    test::LogCapture log;
    makeManager(ages)->cleanupOldLogs();

    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/a.log"))); // no date: skipped
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/b.log")));
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/d.log")));
    EXPECT_EQ(log.lines(), (QStringList {QStringLiteral("🗑️ Removed old log file: b.log"),
                                         QStringLiteral("⚠️ Log cleanup error: cannot read the date of c.log")}));
}

// Nothing was written in this test, so the logs folder does not exist when cleanup runs.
TEST_F(LogFileManagerTest, CleanupOfAMissingFolderReportsIt)
{
    test::LogCapture log;
    makeManager()->cleanupOldLogs();
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines().constFirst().startsWith(QStringLiteral("⚠️ Log cleanup error: ")));
}

TEST_F(LogFileManagerTest, RevealSelectsTodaysFileOrOpensTheFolder)
{
    auto manager = makeManager();
    // No file yet: the folder is made and opened.
    manager->revealLogsFolder();
    // When nothing exists yet, revealLogsFolder creates the folder before opening it.
    EXPECT_TRUE(QFileInfo(logsFolder()).isDir());
    EXPECT_EQ(m_revealer->opened, QStringList {logsFolder()});

    const QString today = manager->logFileURL().toLocalFile();
    ASSERT_TRUE(test::writeFile(today, "log"));
    manager->revealLogsFolder();
    // Once today's file exists, it is selected (paired with its folder) instead of the folder
    // being opened.
    ASSERT_EQ(m_revealer->selected.size(), 1u);
    EXPECT_EQ(m_revealer->selected[0], std::pair(today, logsFolder()));

    // After midnight the new day's file does not exist yet.
    m_clock->set(m_clock->now().addDays(1));
    manager->revealLogsFolder();
    // The clock is shared, so logFileURL now names the next day's file, which does not exist: the
    // folder is opened a second time and the selection count stays at one.
    EXPECT_EQ(m_revealer->opened, (QStringList {logsFolder(), logsFolder()}));
    EXPECT_EQ(m_revealer->selected.size(), 1u);
}

} // namespace
