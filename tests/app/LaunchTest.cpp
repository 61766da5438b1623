// The real program as a child process: launch, hand-over of a link to the running instance,
// and the termination path on SIGTERM.
#include "support/BundleFixture.h"
#include "support/TestEnvironment.h"

#include <QElapsedTimer>
#include <QProcess>
#include <gtest/gtest.h>

#include <csignal>

using namespace quenlith;

#ifdef QUENLITH_APP_BINARY

namespace {

QProcessEnvironment childEnvironment(const test::TemporaryHome& home, const QString& resources)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.configHome());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.dataHome());
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.cacheHome());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path() + QStringLiteral("/runtime"));
    env.insert(QStringLiteral("QUENLITH_RESOURCES_DIR"), resources);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

bool waitForOutput(QProcess& process, QByteArray& seen, const QByteArray& line, int timeoutMs = 15000)
{
    QElapsedTimer timer;
    timer.start();
    while (!seen.contains(line)) {
        if (timer.elapsed() > timeoutMs || process.state() == QProcess::NotRunning) {
            seen += process.readAllStandardOutput();
            return seen.contains(line);
        }
        process.waitForReadyRead(100);
        seen += process.readAllStandardOutput();
    }
    return true;
}

} // namespace

TEST(Launch, StartsHandsOverLinksAndStopsOnSigterm)
{
    test::TemporaryHome home;
    QDir().mkpath(home.path() + QStringLiteral("/runtime"));
    QFile::setPermissions(home.path() + QStringLiteral("/runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QVariantMap info = test::BundleFixture::defaultInfo();
    info.insert(QStringLiteral("QUENLITH_ENV"), QStringLiteral("staging"));
    test::BundleFixture bundle(info);

    QProcess first;
    first.setProcessEnvironment(childEnvironment(home, bundle.path()));
    first.start(QStringLiteral(QUENLITH_APP_BINARY), {});
    QByteArray out;
    ASSERT_TRUE(waitForOutput(first, out, "🍃 Quenlith launched successfully")) << out.constData();
    EXPECT_TRUE(out.contains("🔐 Runtime secrets: source=info_plist_fallback resource=<missing>"));
    EXPECT_TRUE(out.contains("⚠️ App configuration issue: This build is missing the backend URL for the Staging environment."));
    EXPECT_TRUE(out.contains("🌐 Quenlith environment: staging | backend: "));

    QProcess second;
    second.setProcessEnvironment(childEnvironment(home, bundle.path()));
    second.start(QStringLiteral(QUENLITH_APP_BINARY), {QStringLiteral("quenlith://integration-connected?type=x&id=y")});
    ASSERT_TRUE(second.waitForFinished(15000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(waitForOutput(first, out, "🔗 Deep link: integration connected — type=x, id=y")) << out.constData();

    QElapsedTimer timer;
    timer.start();
    ::kill(pid_t(first.processId()), SIGTERM);
    ASSERT_TRUE(first.waitForFinished(10000));
    EXPECT_LT(timer.elapsed(), 7000); // the 5-second limit and its grace
    out += first.readAllStandardOutput();
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);
    const qsizetype polling = out.indexOf("Sync notification polling skipped (app_terminate)");
    const qsizetype shuttingDown = out.indexOf("🍃 Quenlith shutting down");
    EXPECT_GE(polling, 0) << out.constData();
    EXPECT_GT(shuttingDown, polling);
}

#endif
