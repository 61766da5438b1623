/*
 * Starts, or reuses, the AT-SPI accessibility bus for tests. It turns accessibility on and
 * publishes the bus address through AT_SPI_BUS_ADDRESS in this process. The constructor stops at
 * the first failing step and leaves m_error set with m_ready false. When the session started the
 * bus launcher itself, its destructor stops that launcher and the registry the bus started.
 * ChildProcess runs a helper program, collects its standard output and lets a test wait for one
 * exact output line.
 */
#include "AtSpiTestSession.h"

#include "platform/linux/AtSpiAccessibilityAccess.h"
#include "support/Wait.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QThread>

#include <csignal>
#include <sys/types.h>

namespace quenlith::test {

namespace {
const QString kBusService = QStringLiteral("org.a11y.Bus");
const QString kLauncher = QStringLiteral("/usr/libexec/at-spi-bus-launcher");

// True only when the session bus interface exists and reports org.a11y.Bus.
bool busRegistered()
{
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    return bus && bus->isServiceRegistered(kBusService).value();
}
} // namespace

AtSpiTestSession::AtSpiTestSession()
{
    if (!QDBusConnection::sessionBus().isConnected()) {
        m_error = QStringLiteral("no session bus");
        return;
    }
    // The launcher is only started, and later stopped, when no accessibility bus is registered
    // yet.
    if (!busRegistered()) {
        m_launcher = std::make_unique<QProcess>();
        m_launcher->setProgram(kLauncher);
        m_launcher->setArguments({QStringLiteral("--launch-immediately"), QStringLiteral("--a11y=1")});
        // Not our output: the bus and registry it starts would hold the test runner's pipes.
        m_launcher->setStandardOutputFile(QProcess::nullDevice());
        m_launcher->setStandardErrorFile(QProcess::nullDevice());
        m_launcher->start();
        if (!m_launcher->waitForStarted(5000) || !waitUntil(busRegistered, std::chrono::seconds(10))) {
            m_error = QStringLiteral("the accessibility bus launcher did not come up");
            return;
        }
    }
    // Blocking probe on a thread of its own: it waits on the session bus.
    bool enabled = false;
    // promptForTrust blocks on the session bus, so it runs on its own thread. waitUntil gives it
    // up to 10 s, and wait() then blocks until the thread ends, so enabled is only read, and the
    // thread deleted, after it finishes.
    QThread* probe = QThread::create([&] { enabled = AtSpiAccessibilityAccess().promptForTrust(); });
    probe->start();
    waitUntil([&] { return probe->isFinished(); }, std::chrono::seconds(10));
    probe->wait();
    delete probe;
    if (!enabled) {
        m_error = QStringLiteral("accessibility could not be turned on");
        return;
    }
    const QDBusMessage call = QDBusMessage::createMethodCall(kBusService, QStringLiteral("/org/a11y/bus"), kBusService,
                                                             QStringLiteral("GetAddress"));
    // Blocks up to 5 s. An error or empty reply leaves the address empty, which fails the check
    // below.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
    m_address = reply.arguments().value(0).toString();
    if (m_address.isEmpty()) {
        m_error = QStringLiteral("the accessibility bus has no address");
        return;
    }
    // The reader in this process then connects to this bus.
    qputenv("AT_SPI_BUS_ADDRESS", m_address.toUtf8());
    m_ready = true;
}

AtSpiTestSession::~AtSpiTestSession()
{
    // A bus that was already running is left alone.
    if (!m_launcher) {
        return;
    }
    // The registry was started for this session by its accessibility bus; it outlives the bus.
    qint64 registryPid = 0;
    // The registry's pid must be asked of the accessibility bus before the launcher is stopped,
    // since the bus is gone once the launcher ends.
    if (!m_address.isEmpty()) {
        const QString name = QStringLiteral("quenlith-test-a11y");
        QDBusConnection a11y = QDBusConnection::connectToBus(m_address, name);
        if (a11y.isConnected()) {
            const QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"),
                QStringLiteral("GetConnectionUnixProcessID"));
            // Asks the bus daemon for the process id of the connection that owns the registry
            // name; a failed call yields 0 and nothing is signalled.
            const QDBusMessage reply = a11y.call(QDBusMessage(call) << QStringLiteral("org.a11y.atspi.Registry"), QDBus::Block, 2000);
            registryPid = reply.arguments().value(0).toLongLong();
        }
        // Drops the named connection opened above.
        QDBusConnection::disconnectFromBus(name);
    }
    if (m_launcher->state() != QProcess::NotRunning) {
        m_launcher->terminate();
        if (!m_launcher->waitForFinished(5000)) {
            m_launcher->kill();
            m_launcher->waitForFinished(2000);
        }
    }
    if (registryPid > 0) {
        ::kill(pid_t(registryPid), SIGTERM);
    }
}

QProcessEnvironment AtSpiTestSession::qtChildEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Children get no AT_SPI_BUS_ADDRESS, and they get Qt accessibility forced on with the xcb
    // platform.
    environment.remove(QStringLiteral("AT_SPI_BUS_ADDRESS"));
    environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return environment;
}

ChildProcess::ChildProcess(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment)
{
    m_process.setProcessEnvironment(environment);
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    // Standard output is appended as it arrives, so waitForLine can search everything printed so
    // far.
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] {
        m_output += QString::fromUtf8(m_process.readAllStandardOutput());
    });
    // Standard error is read and thrown away so the child never blocks on a full pipe.
    QObject::connect(&m_process, &QProcess::readyReadStandardError, [this] { m_process.readAllStandardError(); });
    m_process.start(program, arguments);
    m_process.waitForStarted(10000);
}

ChildProcess::~ChildProcess()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(2000);
        }
    }
}

bool ChildProcess::waitForLine(const QString& line, int timeoutMs)
{
    // Splits all output on each poll and matches only a whole line equal to line; text still
    // missing its newline is the last piece and can match too.
    return waitUntil([&] { return m_output.split(u'\n').contains(line); }, std::chrono::milliseconds(timeoutMs));
}

} // namespace quenlith::test
