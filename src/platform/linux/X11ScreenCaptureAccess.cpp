#include "platform/linux/X11ScreenCaptureAccess.h"

#include "platform/linux/XcbConnection.h"

#include <xcb/xcb.h>

#include <QtCore/QtGlobal>

#include <cstdlib>

namespace quenlith {

bool X11ScreenCaptureAccess::isWaylandSession()
{
    return qEnvironmentVariable("XDG_SESSION_TYPE").compare(QStringLiteral("wayland"), Qt::CaseInsensitive) == 0
        || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

bool X11ScreenCaptureAccess::preflight()
{
    if (isWaylandSession()) {
        return false;
    }
    XcbConnection connection;
    if (!connection.isValid()) {
        return false;
    }
    const xcb_window_t root = connection.screen()->root;
    const xcb_get_image_cookie_t cookie
        = xcb_get_image(connection.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, root, 0, 0, 1, 1, ~0u);
    xcb_generic_error_t* error = nullptr;
    xcb_get_image_reply_t* reply = xcb_get_image_reply(connection.get(), cookie, &error);
    const bool readable = reply != nullptr && error == nullptr;
    std::free(reply);
    std::free(error);
    return readable;
}

} // namespace quenlith
