#include "platform/linux/X11IdleMonitor.h"

#include "platform/linux/XcbConnection.h"

#include <xcb/screensaver.h>
#include <xcb/xcb.h>

#include <cstdlib>

namespace quenlith {

X11IdleMonitor::X11IdleMonitor() = default;
X11IdleMonitor::~X11IdleMonitor() = default;

double X11IdleMonitor::idleSeconds()
{
    std::lock_guard lock(m_mutex);
    if (!m_connection || !m_connection->isValid()) {
        m_connection = std::make_unique<XcbConnection>();
        if (!m_connection->isValid()) {
            return 0;
        }
    }
    xcb_connection_t* connection = m_connection->get();
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_screensaver_id);
    if (extension == nullptr || extension->present == 0) {
        return 0;
    }
    const auto cookie = xcb_screensaver_query_info(connection, m_connection->screen()->root);
    xcb_generic_error_t* error = nullptr;
    xcb_screensaver_query_info_reply_t* reply = xcb_screensaver_query_info_reply(connection, cookie, &error);
    double seconds = 0;
    if (reply != nullptr && error == nullptr) {
        seconds = double(reply->ms_since_user_input) / 1000.0;
    }
    std::free(reply);
    std::free(error);
    return seconds;
}

} // namespace quenlith
