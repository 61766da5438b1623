#pragma once

#include <QProcess>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <memory>

namespace quenlith::test {

// A private X display (Xvfb) with a window manager (openbox), for tests and benchmarks that
// switch windows or wait for idle time without disturbing anyone else's display. DISPLAY
// points at it while it lives.
class VirtualDesktop {
public:
    // Nothing when Xvfb or openbox cannot be started; `reason` says why.
    static std::unique_ptr<VirtualDesktop> start(QSize size, QString* reason = nullptr);
    ~VirtualDesktop();

    QString display() const { return m_display; }

    // Runs a desktop tool (wmctrl, xdotool) on this display; its exit code, -1 when it does
    // not finish within 5 s.
    int run(const QString& program, const QStringList& arguments, QString* output = nullptr) const;

private:
    VirtualDesktop() = default;

    QString m_display;
    QByteArray m_previousDisplay;
    std::unique_ptr<QProcess> m_server;
    std::unique_ptr<QProcess> m_windowManager;
};

// One window of the test window program, in a process of its own, open once the window
// manager lists it.
class TestWindow {
public:
    struct Options {
        QString title = QStringLiteral("Test Window");
        QString instance = QStringLiteral("test-window");
        QString className = QStringLiteral("TestWindow");
        QString gtkApplicationId;
        QRect geometry {50, 50, 400, 300};
        int depth = 24;
        QString pattern = QStringLiteral("quadrants");
        // Extra environment of the process ("NAME=value").
        QStringList environment;
    };

    // Nothing when the window did not come up within 5 s.
    static std::unique_ptr<TestWindow> open(const Options& options);
    ~TestWindow();

    quint32 windowId() const { return m_windowId; }
    qint64 processId() const { return m_process.processId(); }
    // Sends one command ("title ...", "pattern ...") and waits until the server has it.
    bool command(const QString& line);

    static QString programPath();

private:
    TestWindow() = default;
    QProcess m_process;
    quint32 m_windowId = 0;
};

} // namespace quenlith::test
