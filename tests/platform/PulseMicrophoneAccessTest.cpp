/*
 * Tests PulseMicrophoneAccess against a separate pulseaudio process that the test starts on a
 * socket in a temporary directory. That server begins with a null sink, whose monitor is a source,
 * and no input. The test first expects no microphone, then loads a null source through pactl and
 * expects one, then stops the server and expects none again. A second test points the class at a
 * socket with no listener and at a listener that never answers, and checks that both read as not
 * authorised within a bounded time. When pulseaudio is not installed, the first test is skipped.
 */
#include "platform/linux/PulseMicrophoneAccess.h"

#include "support/TestEnvironment.h"
#include "support/Wait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace quenlith;
using namespace std::chrono_literals;

namespace {

// A private PulseAudio server on its own socket, with one output (whose monitor is a source
// but no microphone) and no input.
class PrivateSoundServer {
public:
    // Finding no pulseaudio returns early with m_started still false, so isRunning reports false
    // and the test skips.
    PrivateSoundServer()
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
        if (program.isEmpty()) {
            return;
        }
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The home, runtime directory and pulse runtime path all point into the temporary
        // directory, and the session bus address is removed, so this server has no contact with
        // the user's sound server or session bus.
        environment.insert(QStringLiteral("HOME"), m_dir.path());
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path());
        environment.insert(QStringLiteral("PULSE_RUNTIME_PATH"), m_dir.path() + QStringLiteral("/pulse"));
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // -n skips the default configuration. Running in the foreground keeps the process under
        // QProcess. An idle time of -1 stops it from exiting while idle. -L loads the native
        // protocol with anonymous access on socketPath() and one null sink.
        m_process.start(program, {QStringLiteral("-n"), QStringLiteral("--daemonize=no"),
                                  QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--use-pid-file=no"),
                                  QStringLiteral("--log-level=error"),
                                  QStringLiteral("-L"),
                                  QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=") + socketPath(),
                                  QStringLiteral("-L"), QStringLiteral("module-null-sink")});
        // The server only counts as started once its socket file exists, waiting up to 10 s.
        m_started = m_process.waitForStarted() && test::waitUntil([this] { return QFileInfo::exists(socketPath()); }, 10s);
    }
    ~PrivateSoundServer() { stop(); }

    bool isRunning() const { return m_started && m_process.state() == QProcess::Running; }
    QByteArray address() const { return (QStringLiteral("unix:") + socketPath()).toUtf8(); }
    // Uses pactl against this server's address; true only when pactl exits with 0.
    bool loadModule(const QString& module)
    {
        return QProcess::execute(QStringLiteral("pactl"), {QStringLiteral("-s"), QString::fromUtf8(address()),
                                                           QStringLiteral("load-module"), module})
            == 0;
    }
    void stop()
    {
        // Terminates, then kills after 5 s. The destructor calls stop again, and that call finds
        // NotRunning and does nothing.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000)) {
                m_process.kill();
                m_process.waitForFinished();
            }
        }
    }

private:
    QString socketPath() const { return m_dir.path() + QStringLiteral("/native"); }

    QTemporaryDir m_dir;
    QProcess m_process;
    bool m_started = false;
};

TEST(PulseMicrophoneAccessTest, OnlyAnInputThatIsNoMonitorCountsAsAMicrophone)
{
    PrivateSoundServer server;
    if (!server.isRunning()) {
        GTEST_SKIP() << "pulseaudio could not be started";
    }
    PulseMicrophoneAccess access(server.address());
    EXPECT_FALSE(access.isAuthorized()) << "the output's monitor is no microphone";

    // The null source is an input that is no monitor, so it now counts as a microphone.
    ASSERT_TRUE(server.loadModule(QStringLiteral("module-null-source")));
    EXPECT_TRUE(access.isAuthorized());
    EXPECT_TRUE(access.requestAccess());

    // With the server gone, a fresh check finds no microphone.
    server.stop();
    EXPECT_FALSE(access.isAuthorized());
}

TEST(PulseMicrophoneAccessTest, AServerThatDoesNotAnswerReadsAsNotGrantedInTime)
{
    QTemporaryDir dir;
    // A socket file nobody listens on, and a listener that never speaks.
    PulseMicrophoneAccess missing((QStringLiteral("unix:") + dir.path() + QStringLiteral("/none")).toUtf8(), 1s);
    EXPECT_FALSE(missing.isAuthorized());

    // The kernel accepts the connection; no one ever answers it.
    QLocalServer silent;
    ASSERT_TRUE(silent.listen(dir.path() + QStringLiteral("/silent")));
    // A 500 ms timeout, so the elapsed time checked below stays far under 5 s.
    PulseMicrophoneAccess silentServer((QStringLiteral("unix:") + dir.path() + QStringLiteral("/silent")).toUtf8(), 500ms);
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(silentServer.isAuthorized());
    EXPECT_LT(timer.elapsed(), 5000);
}

} // namespace
