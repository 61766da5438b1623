#pragma once

#include "platform/linux/XcbConnection.h"

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace quenlith {

// One X connection with the window manager hints' atoms, and the property reads that the
// window layer needs. Used from one thread.
class EwmhConnection {
public:
    EwmhConnection();
    ~EwmhConnection();
    EwmhConnection(const EwmhConnection&) = delete;
    EwmhConnection& operator=(const EwmhConnection&) = delete;

    bool isValid() const;
    xcb_connection_t* get() const { return m_connection.get(); }
    xcb_window_t root() const;
    xcb_ewmh_connection_t& ewmh() { return m_ewmh; }
    xcb_atom_t gtkApplicationIdAtom() const { return m_gtkApplicationId; }

    // A window-valued property of the root (_NET_ACTIVE_WINDOW); nothing when unset or 0.
    std::optional<xcb_window_t> activeWindow();
    // _NET_CLIENT_LIST or _NET_CLIENT_LIST_STACKING; nothing when the property is missing.
    std::optional<std::vector<xcb_window_t>> clientList(bool stacking);
    // The value of a property request already sent, as raw bytes of 8-bit format, or
    // 32-bit values; nothing when absent or of another format.
    std::optional<QByteArray> takeBytes(xcb_get_property_cookie_t cookie);
    std::optional<std::vector<quint32>> takeCardinals(xcb_get_property_cookie_t cookie);

    xcb_get_property_cookie_t requestProperty(xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                                              quint32 maxLength = 4096);

private:
    XcbConnection m_connection;
    xcb_ewmh_connection_t m_ewmh {};
    bool m_ewmhReady = false;
    xcb_atom_t m_gtkApplicationId = XCB_ATOM_NONE;
};

} // namespace quenlith
