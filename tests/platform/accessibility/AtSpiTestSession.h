#pragma once

#include <QProcess>
#include <QString>

#include <memory>

namespace quenlith::test {

// The accessibility bus of the private test session: starts at-spi2-core's bus launcher
// (unless the session already has one), turns accessibility on (org.a11y.Status IsEnabled) and
// exports AT_SPI_BUS_ADDRESS, so this process and its children all use that bus rather than a
// stale address left on the X root window. Make it before any accessibility reader.
class AtSpiTestSession {
public:
    AtSpiTestSession();
    ~AtSpiTestSession();
    AtSpiTestSession(const AtSpiTestSession&) = delete;
    AtSpiTestSession& operator=(const AtSpiTestSession&) = delete;

    bool isReady() const { return m_ready; }
    QString address() const { return m_address; }
    QString error() const { return m_error; }

    // For a Qt child: without AT_SPI_BUS_ADDRESS, which Qt 6.4 takes but then never registers
    // its application; it asks the session's org.a11y.Bus instead, the same bus.
    static QProcessEnvironment qtChildEnvironment();

private:
    std::unique_ptr<QProcess> m_launcher;
    QString m_address;
    QString m_error;
    bool m_ready = false;
};

// A child process stopped (and waited for) when the object goes.
class ChildProcess {
public:
    ChildProcess(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool isRunning() const { return m_process.state() == QProcess::Running; }
    qint32 processId() const { return qint32(m_process.processId()); }
    // Waits (spinning the event loop) for a line on standard output.
    bool waitForLine(const QString& line, int timeoutMs);
    QString output() const { return m_output; }

private:
    QProcess m_process;
    QString m_output;
};

} // namespace quenlith::test
