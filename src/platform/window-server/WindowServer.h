#pragma once

#include "platform/window-server/RunningApplication.h"
#include "platform/window-server/WindowInfo.h"

#include <QObject>

#include <optional>
#include <vector>

namespace quenlith {

// The windows of the display and which of them is in front. Main thread.
class WindowServer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~WindowServer() override = default;

    // The application owning the active window; nothing when no window is active.
    virtual std::optional<RunningApplication> frontmostApplication() = 0;
    // The active window itself.
    virtual std::optional<WindowInfo> activeWindow() = 0;
    // Every managed window, in the window manager's list order (oldest first). Throws
    // WindowServerError when the display cannot be asked.
    virtual std::vector<WindowInfo> windows() = 0;
    // The on-screen windows from front to back; nothing when the stacking order is unknown.
    virtual std::optional<std::vector<WindowInfo>> windowsFrontToBack() = 0;

Q_SIGNALS:
    // Another window became active, or the active window changed its title.
    void activeWindowChanged();
};

} // namespace quenlith
