// The real program as a child process: launch, hand-over of a link to the running instance,
// and the termination path on SIGTERM.
#include "support/BundleFixture.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

#include <csignal>

using namespace quenlith;

#ifdef QUENLITH_APP_BINARY

namespace {

// Both children get this same environment, so they share one temporary home, one runtime folder
// and one bundle; the inherited system variables stay, and the offscreen platform lets the program
// start without a display.
QProcessEnvironment childEnvironment(const test::TemporaryHome& home, const QString& resources)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.configHome());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.dataHome());
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.cacheHome());
    // The runtime folder is the one the test creates owner-only before either launch.
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path() + QStringLiteral("/runtime"));
    env.insert(QStringLiteral("QUENLITH_RESOURCES_DIR"), resources);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

// Outside production the program's standard output goes to the day's log file.
QByteArray logText(const test::TemporaryHome& home)
{
    QByteArray text;
    // The staging segment matches the QUENLITH_ENV value put into the bundle info; files are read
    // in name order and joined, and a missing folder yields empty text.
    const QDir logs(home.dataHome() + QStringLiteral("/Quenlith/staging/Logs"));
    for (const QString& name : logs.entryList({QStringLiteral("quenlith-*.log")}, QDir::Files, QDir::Name)) {
        text += test::readFile(logs.filePath(name));
    }
    return text;
}

bool waitForOutput(const test::TemporaryHome& home, QProcess& process, const QByteArray& line, int timeoutMs = 15000)
{
    QElapsedTimer timer;
    timer.start();
    while (!logText(home).contains(line)) {
        if (timer.elapsed() > timeoutMs) {
            return false;
        }
        // This is both the poll interval and the wait: waitForFinished pauses up to 50 ms between
        // reads of the log.
        process.waitForFinished(50);
    }
    return true;
}

} // namespace

TEST(Launch, StartsHandsOverLinksAndStopsOnSigterm)
{
    test::TemporaryHome home;
    QDir().mkpath(home.path() + QStringLiteral("/runtime"));
    // ReadOwner, WriteOwner and ExeOwner together make mode 0700.
    QFile::setPermissions(home.path() + QStringLiteral("/runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QVariantMap info = test::BundleFixture::defaultInfo();
    info.insert(QStringLiteral("QUENLITH_ENV"), QStringLiteral("staging"));
    test::BundleFixture bundle(info);

    QProcess first;
    first.setProcessEnvironment(childEnvironment(home, bundle.path()));
    first.start(QStringLiteral(QUENLITH_APP_BINARY), {});
    // On failure the whole log so far is printed to show how far the launch got.
    ASSERT_TRUE(waitForOutput(home, first, "🍃 Quenlith launched successfully")) << logText(home).constData();
    const QByteArray out = logText(home);
    EXPECT_TRUE(out.contains("🔐 Runtime secrets: source=info_plist_fallback resource=<missing>"));
    // The fixture info carries no backend URL, so the launch reports a configuration issue, and
    // only the start of the environment line is checked.
    EXPECT_TRUE(out.contains("⚠️ App configuration issue: This build is missing the backend URL for the Staging environment."));
    EXPECT_TRUE(out.contains("🌐 Quenlith environment: staging | backend: "));

    QProcess second;
    second.setProcessEnvironment(childEnvironment(home, bundle.path()));
    // A second launch carrying a link must exit normally with code 0, and the first instance must
    // log the link's type and id query values.
    second.start(QStringLiteral(QUENLITH_APP_BINARY), {QStringLiteral("quenlith://integration-connected?type=x&id=y")});
    ASSERT_TRUE(second.waitForFinished(15000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(waitForOutput(home, first, "🔗 Deep link: integration connected — type=x, id=y")) << logText(home).constData();

    // The timer starts just before the signal, so the elapsed time measures the shutdown alone.
    QElapsedTimer timer;
    timer.start();
    ::kill(pid_t(first.processId()), SIGTERM);
    ASSERT_TRUE(first.waitForFinished(10000));
    EXPECT_LT(timer.elapsed(), 7000); // the 5-second limit and its grace
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);
    const QByteArray all = logText(home);
    // indexOf gives -1 when a line is absent, so the two checks require the polling line to be
    // present and the shutdown line to come after it.
    const qsizetype polling = all.indexOf("Sync notification polling skipped (app_terminate)");
    const qsizetype shuttingDown = all.indexOf("🍃 Quenlith shutting down");
    EXPECT_GE(polling, 0) << all.constData();
    EXPECT_GT(shuttingDown, polling);
    // The log folder must end up owner-only, mode 0700.
    EXPECT_EQ(test::posixMode(QFileInfo(all.isEmpty() ? QString() : home.dataHome() + QStringLiteral("/Quenlith/staging/Logs")).absoluteFilePath()), 0700);
}

#endif
