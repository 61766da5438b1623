#include "platform/linux/XcbConnection.h"

#include <xcb/xcb.h>

namespace quenlith {

XcbConnection::XcbConnection()
{
    int screenNumber = 0;
    m_connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(m_connection) != 0) {
        return;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
    for (int i = 0; it.rem > 0; ++i, xcb_screen_next(&it)) {
        if (i == screenNumber) {
            m_screen = it.data;
            break;
        }
    }
}

XcbConnection::~XcbConnection()
{
    // xcb_connect always hands back an object, also a failed one, and it must be freed.
    if (m_connection != nullptr) {
        xcb_disconnect(m_connection);
    }
}

bool XcbConnection::isValid() const
{
    return m_connection != nullptr && m_screen != nullptr && xcb_connection_has_error(m_connection) == 0;
}

} // namespace quenlith
