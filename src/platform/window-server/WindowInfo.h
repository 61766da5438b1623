#pragma once

#include <QRect>
#include <QString>

#include <optional>

namespace quenlith {

// One application window of the display (a managed client window).
struct WindowInfo {
    quint32 windowId = 0;
    // 0 when the window does not tell its process.
    qint32 processIdentifier = 0;
    std::optional<QString> applicationId;
    std::optional<QString> title;
    // Root coordinates of the client area, in pixels (one pixel per point on X11).
    QRect frame;
    // Mapped, not minimised, and on the current desktop.
    bool isOnScreen = false;

    bool operator==(const WindowInfo&) const = default;
};

} // namespace quenlith
