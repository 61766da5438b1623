#pragma once

#include "platform/window-server/WindowServer.h"
#include "platform/window-server/linux/DesktopApplicationIndex.h"

#include <QHash>

#include <memory>
#include <optional>
#include <vector>

class QSocketNotifier;

namespace quenlith {

class EwmhConnection;

// The window manager's view of the display through EWMH: _NET_ACTIVE_WINDOW, _NET_CLIENT_LIST
// (_STACKING), _NET_WM_PID, _NET_WM_NAME and WM_CLASS. PropertyNotify on the root and on the
// active window drives activeWindowChanged. Main thread; reconnects after a lost connection.
class X11WindowServer final : public WindowServer {
    Q_OBJECT
public:
    explicit X11WindowServer(std::shared_ptr<DesktopApplicationIndex> desktopApplications
                             = std::make_shared<DesktopApplicationIndex>(),
                             QObject* parent = nullptr);
    ~X11WindowServer() override;

    bool isConnected() const;

    std::optional<RunningApplication> frontmostApplication() override;
    std::optional<WindowInfo> activeWindow() override;
    std::vector<WindowInfo> windows() override;
    std::optional<std::vector<WindowInfo>> windowsFrontToBack() override;

    struct Identity {
        std::optional<QString> applicationId;
        std::optional<QString> localizedName;
    };
    // The application id and name of a window's owner: _GTK_APPLICATION_ID, the desktop file
    // the process was launched from, a desktop entry matching WM_CLASS, else the class in
    // lower case.
    Identity resolveIdentity(qint32 processIdentifier, const QString& wmInstance, const QString& wmClass,
                             const QString& gtkApplicationId);

private:
    struct RawWindow;
    bool ensureConnected();
    void handleEvents();
    void watchActiveWindow();
    // Replies can carry events into xcb's queue without waking the socket notifier.
    void scheduleEventCheck();
    std::vector<RawWindow> readWindows(const std::vector<quint32>& ids);
    std::optional<RawWindow> activeRawWindow();
    WindowInfo toWindowInfo(const RawWindow& window);

    std::shared_ptr<DesktopApplicationIndex> m_desktopApplications;
    std::unique_ptr<EwmhConnection> m_connection;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::optional<quint32> m_watchedWindow;
    QHash<QString, Identity> m_identities;
    bool m_eventCheckScheduled = false;
};

} // namespace quenlith
