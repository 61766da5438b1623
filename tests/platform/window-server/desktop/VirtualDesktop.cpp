/*
 * Starts a private X display for tests: Xvfb chooses a free display number, DISPLAY is pointed at
 * it, and openbox is started and waited for. The wait ends once openbox both announces itself and
 * really manages a probe window. The destructor stops both processes and restores DISPLAY.
 * TestWindow runs the test window program as a child, reads its "ready <id>" line and waits until
 * the window manager lists that id; after that, each command line gets one "ok" reply. run
 * executes a tool such as wmctrl or xdotool on the display with a time limit.
 */
#include "VirtualDesktop.h"

#include <xcb/xcb.h>

#include <QDeadlineTimer>
#include <QThread>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace quenlith::test {

namespace {

// Asks the process to end and waits up to 3 s, then kills it and waits up to 3 s more.
void stop(QProcess& process)
{
    if (process.state() == QProcess::NotRunning) {
        return;
    }
    process.terminate();
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(3000);
    }
}

// Whether a window manager has announced itself on the display.
bool hasWindowManager(const QByteArray& display)
{
    xcb_connection_t* connection = xcb_connect(display.constData(), nullptr);
    bool found = false;
    // xcb_connect returns a connection object even on failure, so it is disconnected below in
    // every case.
    if (xcb_connection_has_error(connection) == 0) {
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        static constexpr char name[] = "_NET_SUPPORTING_WM_CHECK";
        xcb_intern_atom_reply_t* atom
            = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr);
        if (atom != nullptr) {
            xcb_get_property_reply_t* property = xcb_get_property_reply(
                connection, xcb_get_property(connection, 0, screen->root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
            found = property != nullptr && xcb_get_property_value_length(property) == 4;
            std::free(property);
        }
        std::free(atom);
    }
    xcb_disconnect(connection);
    return found;
}

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name)
{
    xcb_intern_atom_reply_t* reply
        = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr);
    const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

// Checks only the first 1024 ids of the client list; the byte length divided by 4 gives the count.
bool listsClient(xcb_connection_t* connection, xcb_window_t root, xcb_atom_t clientList, xcb_window_t window)
{
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, root, clientList, XCB_ATOM_WINDOW, 0, 1024), nullptr);
    bool found = false;
    if (reply != nullptr) {
        const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(reply));
        for (int i = 0; i < xcb_get_property_value_length(reply) / 4; ++i) {
            found |= ids[i] == window;
        }
    }
    std::free(reply);
    return found;
}

// openbox announces itself before it handles map requests; a window mapped in between can
// stay unmanaged. A probe window that is managed (mapped again where it was not) proves it.
bool windowManagerManagesWindows(const QByteArray& display)
{
    xcb_connection_t* connection = xcb_connect(display.constData(), nullptr);
    if (xcb_connection_has_error(connection) != 0) {
        xcb_disconnect(connection);
        return false;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_atom_t clientList = internAtom(connection, "_NET_CLIENT_LIST");
    bool managed = false;
    // Up to 10 attempts of 500 ms each, every one with a new probe that is destroyed afterwards,
    // so about 5 s at most is spent.
    for (int attempt = 0; attempt < 10 && !managed; ++attempt) {
        const xcb_window_t probe = xcb_generate_id(connection);
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, probe, screen->root, 0, 0, 10, 10, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        xcb_map_window(connection, probe);
        xcb_flush(connection);
        const QDeadlineTimer deadline(500);
        while (!managed && !deadline.hasExpired()) {
            managed = listsClient(connection, screen->root, clientList, probe);
            QThread::msleep(10);
        }
        xcb_destroy_window(connection, probe);
        xcb_flush(connection);
    }
    // Until the window manager has let the probe go.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    xcb_disconnect(connection);
    return managed;
}

// The window manager lists a window a moment after it mapped it.
bool waitUntilManaged(xcb_window_t window)
{
    // Connects through DISPLAY, so it reaches the virtual display only after start has set it.
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    bool listed = false;
    if (xcb_connection_has_error(connection) == 0) {
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        const xcb_atom_t clientList = internAtom(connection, "_NET_CLIENT_LIST");
        const QDeadlineTimer deadline(5000);
        // listed keeps the last result, checked every 5 ms for up to 5 s.
        while (!(listed = listsClient(connection, screen->root, clientList, window)) && !deadline.hasExpired()) {
            QThread::msleep(5);
        }
    }
    xcb_disconnect(connection);
    return listed;
}

} // namespace

std::unique_ptr<VirtualDesktop> VirtualDesktop::start(QSize size, QString* reason)
{
    // Stores the reason if one was asked for and returns null. desktop is then destroyed, which
    // stops what was started and restores DISPLAY if it had already been changed.
    auto fail = [reason](const QString& why) {
        if (reason != nullptr) {
            *reason = why;
        }
        return nullptr;
    };
    std::unique_ptr<VirtualDesktop> desktop(new VirtualDesktop);
    // Xvfb picks a free display number itself and writes it to a pipe we hand it.
    int pipeFds[2];
    // O_CLOEXEC keeps the pipe out of other children; the modifier below clears the flag on the
    // write end only in the Xvfb child, where it runs between fork and exec.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        return fail(QStringLiteral("pipe failed"));
    }
    const int writeEnd = pipeFds[1];
    desktop->m_server = std::make_unique<QProcess>();
    desktop->m_server->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    desktop->m_server->setChildProcessModifier([writeEnd] {
        const int flags = fcntl(writeEnd, F_GETFD);
        fcntl(writeEnd, F_SETFD, flags & ~FD_CLOEXEC);
    });
    // For 1280x800 this gives "1280x800x24", one 24-bit screen.
    const QString screen = QStringLiteral("%1x%2x24").arg(size.width()).arg(size.height());
    // -noreset keeps the server running when its last client disconnects, so short probe
    // connections do not reset it.
    desktop->m_server->start(QStringLiteral("Xvfb"),
                             {QStringLiteral("-displayfd"), QString::number(writeEnd), QStringLiteral("-screen"),
                              QStringLiteral("0"), screen, QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                              QStringLiteral("-noreset"), QStringLiteral("+extension"), QStringLiteral("Composite")});
    // The parent's copy of the write end is closed, so if Xvfb exits without writing, the read
    // below sees end of file and number stays empty.
    close(writeEnd);
    if (!desktop->m_server->waitForStarted(5000)) {
        close(pipeFds[0]);
        return fail(QStringLiteral("Xvfb did not start"));
    }
    QByteArray number;
    char c = 0;
    // Reads one byte at a time up to the newline; "1\n" gives display ":1".
    while (read(pipeFds[0], &c, 1) == 1 && c != '\n') {
        number.append(c);
    }
    close(pipeFds[0]);
    if (number.isEmpty()) {
        return fail(QStringLiteral("Xvfb did not tell its display"));
    }
    desktop->m_display = u':' + QString::fromLatin1(number);
    desktop->m_previousDisplay = qgetenv("DISPLAY");
    // Child processes and every xcb_connect(nullptr) made after this reach Xvfb.
    qputenv("DISPLAY", desktop->m_display.toLatin1());
    // These tests speak X11 only.
    qunsetenv("WAYLAND_DISPLAY");

    desktop->m_windowManager = std::make_unique<QProcess>();
    desktop->m_windowManager->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // --sm-disable keeps openbox from contacting a session manager.
    desktop->m_windowManager->start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    if (!desktop->m_windowManager->waitForStarted(5000)) {
        return fail(QStringLiteral("openbox did not start"));
    }
    const QDeadlineTimer deadline(10000);
    // Polls every 20 ms for up to 10 s, and stops early if openbox has exited.
    while (!hasWindowManager(desktop->m_display.toLatin1())) {
        if (deadline.hasExpired() || desktop->m_windowManager->state() == QProcess::NotRunning) {
            return fail(QStringLiteral("openbox did not take the display"));
        }
        QThread::msleep(20);
    }
    if (!windowManagerManagesWindows(desktop->m_display.toLatin1())) {
        return fail(QStringLiteral("openbox does not manage windows"));
    }
    return desktop;
}

VirtualDesktop::~VirtualDesktop()
{
    // The window manager is stopped before the server it is connected to.
    if (m_windowManager) {
        stop(*m_windowManager);
    }
    if (m_server) {
        stop(*m_server);
    }
    // DISPLAY is touched only if start had set it; an empty previous value is restored by
    // unsetting the variable.
    if (!m_display.isEmpty()) {
        if (m_previousDisplay.isEmpty()) {
            qunsetenv("DISPLAY");
        } else {
            qputenv("DISPLAY", m_previousDisplay);
        }
    }
}

// Waits up to 5 s; a timeout or crash gives -1, otherwise the exit code. Standard output is handed
// back only when output is given.
int VirtualDesktop::run(const QString& program, const QStringList& arguments, QString* output) const
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(1000);
        return -1;
    }
    if (output != nullptr) {
        *output = QString::fromUtf8(process.readAllStandardOutput());
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

QString TestWindow::programPath()
{
    // The path comes from a compile-time definition.
    return QStringLiteral(QUENLITH_TEST_WINDOW_PROGRAM);
}

std::unique_ptr<TestWindow> TestWindow::open(const Options& options)
{
    std::unique_ptr<TestWindow> window(new TestWindow);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Each entry is NAME=value split at the first '='; any later '=' stays in the value, and the
    // entries override the inherited environment.
    for (const QString& entry : options.environment) {
        environment.insert(entry.section(u'=', 0, 0), entry.section(u'=', 1));
    }
    window->m_process.setProcessEnvironment(environment);
    window->m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const QRect& g = options.geometry;
    // The flags match what the test window program parses; all of them except the GTK id are
    // always passed, so the program's own defaults apply only to that id.
    QStringList arguments {QStringLiteral("--title"), options.title,
                           QStringLiteral("--class"), options.instance + u',' + options.className,
                           QStringLiteral("--geometry"),
                           QStringLiteral("%1x%2+%3+%4").arg(g.width()).arg(g.height()).arg(g.x()).arg(g.y()),
                           QStringLiteral("--depth"), QString::number(options.depth),
                           QStringLiteral("--pattern"), options.pattern};
    if (!options.gtkApplicationId.isEmpty()) {
        arguments << QStringLiteral("--gtk-app-id") << options.gtkApplicationId;
    }
    window->m_process.start(programPath(), arguments);
    const QDeadlineTimer deadline(5000);
    // The 5 s deadline covers the whole wait, and each waitForReadyRead gets only the time left.
    while (!window->m_process.canReadLine()) {
        if (deadline.hasExpired() || !window->m_process.waitForReadyRead(int(deadline.remainingTime()))) {
            return nullptr;
        }
    }
    const QByteArray line = window->m_process.readLine().trimmed();
    // A first line other than ready, or none within the deadline, gives null, and the discarded
    // TestWindow's destructor ends the process.
    if (!line.startsWith("ready ")) {
        return nullptr;
    }
    window->m_windowId = line.mid(6).toUInt();
    // Waits until the window manager lists the window, so callers can activate, move or look it up
    // at once.
    if (!waitUntilManaged(window->m_windowId)) {
        return nullptr;
    }
    return window;
}

TestWindow::~TestWindow()
{
    // Asks the program to quit, then kills it if it has not ended after 2 s.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.write("quit\n");
        if (!m_process.waitForFinished(2000)) {
            m_process.kill();
            m_process.waitForFinished(2000);
        }
    }
}

bool TestWindow::command(const QString& line)
{
    // One line out, one line back: true only when the reply comes within 5 s and is "ok", which
    // the program sends after the server has handled the command.
    m_process.write(line.toUtf8() + '\n');
    const QDeadlineTimer deadline(5000);
    while (!m_process.canReadLine()) {
        if (deadline.hasExpired() || !m_process.waitForReadyRead(int(deadline.remainingTime()))) {
            return false;
        }
    }
    return m_process.readLine().trimmed() == "ok";
}

} // namespace quenlith::test
