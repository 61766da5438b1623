/*
 * Wraps one X connection with the EWMH atom table and the property reads built on it. The
 * constructor interns the EWMH atoms and the _GTK_APPLICATION_ID atom once. Callers send property
 * requests with requestProperty and later collect them with takeBytes or takeCardinals, so many
 * requests can be in flight before the first reply is awaited. activeWindow and clientList are
 * such request–reply pairs on the root window.
 */
#include "platform/window-server/linux/EwmhConnection.h"

#include "platform/window-server/linux/XcbReply.h"

#include <cstring>

namespace quenlith {

EwmhConnection::EwmhConnection()
{
    // On a failed connection m_ewmhReady stays false, so isValid is false and the destructor skips
    // the wipe.
    if (!m_connection.isValid()) {
        return;
    }
    xcb_intern_atom_cookie_t* cookies = xcb_ewmh_init_atoms(m_connection.get(), &m_ewmh);
    // This blocks until every EWMH atom reply has arrived; success is what makes the connection
    // usable.
    m_ewmhReady = xcb_ewmh_init_atoms_replies(&m_ewmh, cookies, nullptr) != 0;
    static constexpr char gtkName[] = "_GTK_APPLICATION_ID";
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(m_connection.get(), 0, std::strlen(gtkName), gtkName);
    XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(m_connection.get(), cookie, nullptr));
    // If interning fails, the atom stays XCB_ATOM_NONE.
    if (reply) {
        m_gtkApplicationId = reply->atom;
    }
}

EwmhConnection::~EwmhConnection()
{
    // Wiping is only done after a successful init.
    if (m_ewmhReady) {
        xcb_ewmh_connection_wipe(&m_ewmh);
    }
}

bool EwmhConnection::isValid() const
{
    return m_ewmhReady && m_connection.isValid();
}

xcb_window_t EwmhConnection::root() const
{
    // Without a screen, requests go to XCB_WINDOW_NONE.
    return m_connection.screen() != nullptr ? m_connection.screen()->root : xcb_window_t(XCB_WINDOW_NONE);
}

xcb_get_property_cookie_t EwmhConnection::requestProperty(xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                                                          quint32 maxLength)
{
    // maxLength counts 32-bit units from offset 0, so the default 4096 allows up to 16 KiB. Delete
    // is 0, so the property is left in place.
    return xcb_get_property(get(), 0, window, property, type, 0, maxLength);
}

std::optional<QByteArray> EwmhConnection::takeBytes(xcb_get_property_cookie_t cookie)
{
    XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(get(), cookie, nullptr));
    // Type NONE means the property is not set. A different format means the data cannot be read as
    // bytes.
    if (!reply || reply->type == XCB_ATOM_NONE || reply->format != 8) {
        return std::nullopt;
    }
    const auto* data = static_cast<const char*>(xcb_get_property_value(reply.get()));
    return QByteArray(data, xcb_get_property_value_length(reply.get()));
}

std::optional<std::vector<quint32>> EwmhConnection::takeCardinals(xcb_get_property_cookie_t cookie)
{
    XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(get(), cookie, nullptr));
    if (!reply || reply->type == XCB_ATOM_NONE || reply->format != 32) {
        return std::nullopt;
    }
    const auto* data = static_cast<const quint32*>(xcb_get_property_value(reply.get()));
    // The value length is in bytes; a 12-byte reply gives 3 values.
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    return std::vector<quint32>(data, data + count);
}

std::optional<xcb_window_t> EwmhConnection::activeWindow()
{
    // One unit is enough for a single window id.
    const auto values = takeCardinals(requestProperty(root(), m_ewmh._NET_ACTIVE_WINDOW, XCB_ATOM_WINDOW, 1));
    // A value of 0 (no window) is reported as no active window, the same as a missing property.
    if (!values || values->empty() || values->front() == XCB_WINDOW_NONE) {
        return std::nullopt;
    }
    return values->front();
}

std::optional<std::vector<xcb_window_t>> EwmhConnection::clientList(bool stacking)
{
    const xcb_atom_t atom = stacking ? m_ewmh._NET_CLIENT_LIST_STACKING : m_ewmh._NET_CLIENT_LIST;
    // 1 << 16 units allows up to 65536 windows.
    auto values = takeCardinals(requestProperty(root(), atom, XCB_ATOM_WINDOW, 1 << 16));
    if (!values) {
        return std::nullopt;
    }
    return std::vector<xcb_window_t>(values->begin(), values->end());
}

} // namespace quenlith
