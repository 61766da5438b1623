/*
 * Answers window and application queries for an X display that follows EWMH. X11WindowServer keeps
 * one EwmhConnection and reconnects when a call finds it broken. It listens for PropertyNotify on
 * the root and on the active window. It emits activeWindowChanged when _NET_ACTIVE_WINDOW changes
 * or the active window's title changes. Queries take window ids from _NET_ACTIVE_WINDOW or a
 * client list and read all their attributes and properties in one batch through readWindows.
 * resolveIdentity then turns each RawWindow into a WindowInfo or RunningApplication, mapping the
 * process and its class hints to a desktop entry and caching the answer.
 */
#include "platform/window-server/linux/X11WindowServer.h"

#include "platform/window-server/WindowServerError.h"
#include "platform/window-server/linux/EwmhConnection.h"
#include "platform/window-server/linux/XcbReply.h"

#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>

#include <algorithm>

namespace quenlith {

namespace {

// _NET_WM_DESKTOP of a window shown on every desktop.
constexpr quint32 allDesktops = 0xFFFFFFFF;

// The variables a launcher leaves in the environment of the process it started.
QHash<QByteArray, QByteArray> processEnvironment(qint32 processIdentifier, const QList<QByteArray>& names)
{
    QHash<QByteArray, QByteArray> found;
    QFile file(QStringLiteral("/proc/%1/environ").arg(processIdentifier));
    // A pid of 0 or less, or an environ file this process cannot read, gives an empty result.
    if (processIdentifier <= 0 || !file.open(QIODevice::ReadOnly)) {
        return found;
    }
    // Reads at most 1 MiB of the environment.
    const QByteArray environment = file.read(1 << 20);
    for (const QByteArray& entry : environment.split('\0')) {
        const qsizetype equals = entry.indexOf('=');
        // Entries are NUL-separated, such as "FLATPAK_ID=org.example.App". Entries with no name
        // are skipped, and a repeated name keeps its last value.
        if (equals > 0 && names.contains(entry.left(equals))) {
            found.insert(entry.left(equals), entry.mid(equals + 1));
        }
    }
    return found;
}

QString processName(qint32 processIdentifier)
{
    QFile file(QStringLiteral("/proc/%1/comm").arg(processIdentifier));
    if (processIdentifier <= 0 || !file.open(QIODevice::ReadOnly)) {
        return {};
    }
    // comm ends with a newline, which trimmed removes.
    return QString::fromUtf8(file.readAll()).trimmed();
}

std::optional<QString> nonEmpty(const QString& text)
{
    // Maps "" to nothing, so an empty string never becomes an id or a name.
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

} // namespace

struct X11WindowServer::RawWindow {
    quint32 id = 0;
    // False when the attributes or geometry reply failed, i.e. the window is gone; the other
    // fields are then left at their defaults.
    bool exists = false;
    qint32 pid = 0;
    // Nothing when neither _NET_WM_NAME nor WM_NAME could be read.
    std::optional<QString> title;
    QString wmInstance;
    QString wmClass;
    QString gtkApplicationId;
    QRect frame;
    bool viewable = false;
    bool hidden = false;
    // Stays true when the window's or the display's desktop number is unknown.
    bool onCurrentDesktop = true;
};

X11WindowServer::X11WindowServer(std::shared_ptr<DesktopApplicationIndex> desktopApplications, QObject* parent)
    : WindowServer(parent)
    , m_desktopApplications(std::move(desktopApplications))
{
    // A failed connection here is not fatal; each query tries again.
    ensureConnected();
}

X11WindowServer::~X11WindowServer() = default;

bool X11WindowServer::isConnected() const
{
    return m_connection && m_connection->isValid();
}

bool X11WindowServer::ensureConnected()
{
    if (isConnected()) {
        return true;
    }
    // The old notifier watches the old socket, and the watched window's event mask was set on the
    // old connection.
    m_notifier.reset();
    m_watchedWindow.reset();
    m_connection = std::make_unique<EwmhConnection>();
    if (!m_connection->isValid()) {
        return false;
    }
    const quint32 mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(m_connection->get(), m_connection->root(), XCB_CW_EVENT_MASK, &mask);
    // The flush makes the server start sending root events at once.
    xcb_flush(m_connection->get());
    m_notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(m_connection->get()), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &X11WindowServer::handleEvents);
    watchActiveWindow();
    return true;
}

void X11WindowServer::watchActiveWindow()
{
    const std::optional<xcb_window_t> active = m_connection->activeWindow();
    if (active == m_watchedWindow) {
        return;
    }
    // Only this connection's interest changes: the window's other clients are unaffected.
    if (m_watchedWindow) {
        const quint32 none = XCB_EVENT_MASK_NO_EVENT;
        xcb_change_window_attributes(m_connection->get(), *m_watchedWindow, XCB_CW_EVENT_MASK, &none);
    }
    if (active) {
        const quint32 mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(m_connection->get(), *active, XCB_CW_EVENT_MASK, &mask);
    }
    xcb_flush(m_connection->get());
    m_watchedWindow = active;
}

void X11WindowServer::scheduleEventCheck()
{
    // At most one check is queued at a time; later calls before it runs are absorbed.
    if (m_eventCheckScheduled) {
        return;
    }
    m_eventCheckScheduled = true;
    QMetaObject::invokeMethod(this, [this] {
        m_eventCheckScheduled = false;
        handleEvents();
    }, Qt::QueuedConnection);
}

void X11WindowServer::handleEvents()
{
    // Dropping the notifier stops repeated activations on a dead socket; the next query
    // reconnects.
    if (!isConnected()) {
        m_notifier.reset();
        return;
    }
    bool changed = false;
    xcb_ewmh_connection_t& ewmh = m_connection->ewmh();
    while (XcbReply<xcb_generic_event_t> event {xcb_poll_for_event(m_connection->get())}) {
        // The 0x7f mask strips the sent-event bit; other event types are discarded.
        if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) {
            continue;
        }
        const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event.get());
        if (notify->window == m_connection->root() && notify->atom == ewmh._NET_ACTIVE_WINDOW) {
            changed = true;
        } else if (m_watchedWindow && notify->window == *m_watchedWindow
                   && (notify->atom == ewmh._NET_WM_NAME || notify->atom == XCB_ATOM_WM_NAME)) {
            changed = true;
        }
    }
    // One signal per batch. Watching moves to the new active window first, so its title changes
    // are the ones reported next.
    if (changed) {
        watchActiveWindow();
        Q_EMIT activeWindowChanged();
    }
}

X11WindowServer::Identity X11WindowServer::resolveIdentity(qint32 processIdentifier, const QString& wmInstance,
                                                           const QString& wmClass, const QString& gtkApplicationId)
{
    // The four inputs joined by newlines form the cache key; pid 4242, instance "term", class
    // "Term" and no GTK id give "4242\nterm\nTerm\n".
    const QString key = QString::number(processIdentifier) + u'\n' + wmInstance + u'\n' + wmClass + u'\n' + gtkApplicationId;
    if (const auto it = m_identities.constFind(key); it != m_identities.constEnd()) {
        return *it;
    }
    std::optional<DesktopApplication> entry;
    std::optional<QString> id;
    if (!gtkApplicationId.isEmpty()) {
        // A GTK application id becomes the id even when no desktop entry has it.
        id = gtkApplicationId;
        entry = m_desktopApplications->byId(gtkApplicationId);
    }
    if (!id) {
        const auto environment = processEnvironment(processIdentifier,
            {"GIO_LAUNCHED_DESKTOP_FILE", "GIO_LAUNCHED_DESKTOP_FILE_PID", "FLATPAK_ID"});
        const QByteArray launchedPid = environment.value("GIO_LAUNCHED_DESKTOP_FILE_PID");
        // A child of the launched program inherits the variable; only the program itself counts.
        const bool launchedHere = launchedPid.isEmpty() || launchedPid.toLongLong() == processIdentifier;
        if (environment.contains("GIO_LAUNCHED_DESKTOP_FILE") && launchedHere) {
            entry = m_desktopApplications->byPath(QString::fromUtf8(environment.value("GIO_LAUNCHED_DESKTOP_FILE")));
        }
        if (!entry && environment.contains("FLATPAK_ID")) {
            const QString flatpak = QString::fromUtf8(environment.value("FLATPAK_ID"));
            entry = m_desktopApplications->byId(flatpak);
            // A Flatpak id is kept as the id even when no entry exists for it.
            id = nonEmpty(flatpak);
        }
        if (!entry) {
            entry = m_desktopApplications->byStartupWMClass(wmClass);
        }
        if (!entry && !wmClass.isEmpty()) {
            // The class is tried as an id as given, then in lower case; "Editor" tries "Editor",
            // then "editor".
            entry = m_desktopApplications->byId(wmClass);
            if (!entry) {
                entry = m_desktopApplications->byId(wmClass.toLower());
            }
        }
        if (!entry && !wmInstance.isEmpty()) {
            entry = m_desktopApplications->byId(wmInstance);
        }
        // An id set earlier from the GTK or Flatpak id is kept over the entry's own id.
        if (entry && !id) {
            id = entry->id;
        }
        if (!id) {
            // The last resort is the lower-cased class, or nothing when the class is empty.
            id = nonEmpty(wmClass.toLower());
        }
    }
    Identity identity {id, std::nullopt};
    // For the name, the entry's localized name comes first, then the raw class, then the kernel's
    // process name.
    if (entry && !entry->name.isEmpty()) {
        identity.localizedName = entry->name;
    } else if (!wmClass.isEmpty()) {
        identity.localizedName = wmClass;
    } else {
        identity.localizedName = nonEmpty(processName(processIdentifier));
    }
    // Process ids are reused: an old cache only grows.
    if (m_identities.size() > 1000) {
        m_identities.clear();
    }
    m_identities.insert(key, identity);
    return identity;
}

std::vector<X11WindowServer::RawWindow> X11WindowServer::readWindows(const std::vector<quint32>& ids)
{
    xcb_connection_t* c = m_connection->get();
    xcb_ewmh_connection_t& ewmh = m_connection->ewmh();
    struct Cookies {
        xcb_get_window_attributes_cookie_t attributes;
        xcb_get_geometry_cookie_t geometry;
        xcb_translate_coordinates_cookie_t position;
        xcb_get_property_cookie_t pid, netName, name, wmClass, gtkId, state, desktop;
    };
    // Every request first, then every reply: one round trip for the whole list.
    const xcb_get_property_cookie_t currentDesktopCookie
        = m_connection->requestProperty(m_connection->root(), ewmh._NET_CURRENT_DESKTOP, XCB_ATOM_CARDINAL, 1);
    std::vector<Cookies> cookies;
    cookies.reserve(ids.size());
    for (const quint32 id : ids) {
        // Length limits: one unit for the pid and desktop, 64 atoms for the state, and the
        // 4096-unit default for names, class and GTK id.
        cookies.push_back({xcb_get_window_attributes(c, id), xcb_get_geometry(c, id),
                           xcb_translate_coordinates(c, id, m_connection->root(), 0, 0),
                           m_connection->requestProperty(id, ewmh._NET_WM_PID, XCB_ATOM_CARDINAL, 1),
                           m_connection->requestProperty(id, ewmh._NET_WM_NAME, ewmh.UTF8_STRING),
                           m_connection->requestProperty(id, XCB_ATOM_WM_NAME, XCB_ATOM_ANY),
                           m_connection->requestProperty(id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING),
                           m_connection->requestProperty(id, m_connection->gtkApplicationIdAtom(), ewmh.UTF8_STRING),
                           m_connection->requestProperty(id, ewmh._NET_WM_STATE, XCB_ATOM_ATOM, 64),
                           m_connection->requestProperty(id, ewmh._NET_WM_DESKTOP, XCB_ATOM_CARDINAL, 1)});
    }
    const auto currentDesktop = m_connection->takeCardinals(currentDesktopCookie);
    // Waiting for replies reads any events that came with them off the socket into xcb's queue,
    // where the socket notifier does not report them; a queued check drains them.
    scheduleEventCheck();

    std::vector<RawWindow> result;
    result.reserve(ids.size());
    for (size_t i = 0; i < ids.size(); ++i) {
        const Cookies& k = cookies[i];
        RawWindow window;
        window.id = ids[i];
        // Every cookie is collected, even for a window found to be gone, so no reply is left
        // waiting in xcb.
        XcbReply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(c, k.attributes, nullptr));
        XcbReply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, k.geometry, nullptr));
        XcbReply<xcb_translate_coordinates_reply_t> position(xcb_translate_coordinates_reply(c, k.position, nullptr));
        const auto pid = m_connection->takeCardinals(k.pid);
        const auto netName = m_connection->takeBytes(k.netName);
        const auto name = m_connection->takeBytes(k.name);
        const auto wmClass = m_connection->takeBytes(k.wmClass);
        const auto gtkId = m_connection->takeBytes(k.gtkId);
        const auto state = m_connection->takeCardinals(k.state);
        const auto desktop = m_connection->takeCardinals(k.desktop);
        window.exists = attributes && geometry;
        if (!window.exists) {
            result.push_back(window);
            continue;
        }
        window.viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        // Geometry's x and y are relative to the parent, so the root-relative translation is
        // preferred when it succeeded.
        window.frame = QRect(position ? position->dst_x : geometry->x, position ? position->dst_y : geometry->y,
                             geometry->width, geometry->height);
        if (pid && !pid->empty()) {
            window.pid = qint32(pid->front());
        }
        // _NET_WM_NAME is preferred over WM_NAME.
        if (netName) {
            window.title = QString::fromUtf8(*netName);
        } else if (name) {
            // WM_NAME is Latin-1 as STRING; modern clients that set only it write UTF-8.
            window.title = QString::fromUtf8(*name);
        }
        if (wmClass) {
            // WM_CLASS holds instance then class, each NUL-terminated; "term\0Term\0" splits into
            // "term", "Term" and "".
            const QList<QByteArray> parts = wmClass->split('\0');
            window.wmInstance = parts.value(0).isEmpty() ? QString() : QString::fromLatin1(parts.value(0));
            window.wmClass = parts.size() > 1 ? QString::fromLatin1(parts.value(1)) : QString();
        }
        if (gtkId) {
            window.gtkApplicationId = QString::fromUtf8(*gtkId);
        }
        if (state) {
            // A window with _NET_WM_STATE_HIDDEN among its states counts as hidden.
            window.hidden = std::find(state->begin(), state->end(), ewmh._NET_WM_STATE_HIDDEN) != state->end();
        }
        if (desktop && !desktop->empty() && currentDesktop && !currentDesktop->empty()) {
            // For example, desktop 2 with current desktop 2 is on the current desktop, and
            // allDesktops matches every desktop.
            window.onCurrentDesktop = desktop->front() == allDesktops || desktop->front() == currentDesktop->front();
        }
        result.push_back(window);
    }
    return result;
}

WindowInfo X11WindowServer::toWindowInfo(const RawWindow& window)
{
    const Identity identity = resolveIdentity(window.pid, window.wmInstance, window.wmClass, window.gtkApplicationId);
    // A window counts as on screen only if it is mapped, not hidden and on the current desktop.
    return WindowInfo {window.id, window.pid, identity.applicationId, window.title, window.frame,
                       window.viewable && !window.hidden && window.onCurrentDesktop};
}

std::optional<X11WindowServer::RawWindow> X11WindowServer::activeRawWindow()
{
    // Unlike windows(), an unreachable display gives nothing rather than an exception.
    if (!ensureConnected()) {
        return std::nullopt;
    }
    const std::optional<xcb_window_t> active = m_connection->activeWindow();
    if (!active) {
        return std::nullopt;
    }
    // A batch of one, so the active window is read the same way as a full list.
    std::vector<RawWindow> raw = readWindows({*active});
    if (raw.empty() || !raw.front().exists) {
        return std::nullopt;
    }
    return std::move(raw.front());
}

std::optional<WindowInfo> X11WindowServer::activeWindow()
{
    const std::optional<RawWindow> window = activeRawWindow();
    return window ? std::optional(toWindowInfo(*window)) : std::nullopt;
}

std::optional<RunningApplication> X11WindowServer::frontmostApplication()
{
    const std::optional<RawWindow> window = activeRawWindow();
    if (!window) {
        return std::nullopt;
    }
    // Shares the identity cache with toWindowInfo, so the same window resolves the same way.
    const Identity identity = resolveIdentity(window->pid, window->wmInstance, window->wmClass, window->gtkApplicationId);
    return RunningApplication {window->pid, identity.applicationId, identity.localizedName};
}

std::vector<WindowInfo> X11WindowServer::windows()
{
    if (!ensureConnected()) {
        throw WindowServerError(QStringLiteral("The X display cannot be reached"));
    }
    const auto clients = m_connection->clientList(false);
    if (!clients) {
        // A missing list means either a lost connection or no published list; isConnected tells
        // the two apart.
        if (!isConnected()) {
            throw WindowServerError(QStringLiteral("The connection to the X display was lost"));
        }
        // No window manager publishes a client list: there are no managed windows to offer.
        return {};
    }
    std::vector<WindowInfo> result;
    for (const RawWindow& window : readWindows(*clients)) {
        if (window.exists) {
            result.push_back(toWindowInfo(window));
        }
    }
    // Replies that fail because the connection died mid-batch look like vanished windows; this
    // check turns them into an error instead of a short list.
    if (!isConnected()) {
        throw WindowServerError(QStringLiteral("The connection to the X display was lost"));
    }
    return result;
}

std::optional<std::vector<WindowInfo>> X11WindowServer::windowsFrontToBack()
{
    if (!ensureConnected()) {
        // Failures give nothing here rather than throwing, unlike windows().
        return std::nullopt;
    }
    auto stacking = m_connection->clientList(true);
    if (!stacking) {
        return std::nullopt;
    }
    // The stacking list runs bottom to top.
    std::reverse(stacking->begin(), stacking->end());
    std::vector<WindowInfo> result;
    for (const RawWindow& window : readWindows(*stacking)) {
        if (window.exists) {
            WindowInfo info = toWindowInfo(window);
            // Only on-screen windows are kept, with the topmost first.
            if (info.isOnScreen) {
                result.push_back(std::move(info));
            }
        }
    }
    return result;
}

} // namespace quenlith
