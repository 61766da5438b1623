#pragma once

#include <QCoroTask>
#include <QImage>

namespace quenlith {

// Photographs one window by itself, whatever overlaps it on screen.
class WindowCapturer {
public:
    virtual ~WindowCapturer() = default;
    // The window's content at one pixel per point, opaque. A null image when the window has
    // no content (unmapped). Throws WindowServerError when the display refuses.
    virtual QCoro::Task<QImage> captureWindow(quint32 windowId) = 0;
};

} // namespace quenlith
