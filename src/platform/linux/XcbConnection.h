#pragma once

struct xcb_connection_t;
struct xcb_screen_t;

namespace quenlith {

// Owns one connection to the X server named by $DISPLAY.
class XcbConnection {
public:
    XcbConnection();
    ~XcbConnection();
    XcbConnection(const XcbConnection&) = delete;
    XcbConnection& operator=(const XcbConnection&) = delete;

    // Connected, and the connection has not failed since.
    bool isValid() const;
    xcb_connection_t* get() const { return m_connection; }
    // The default screen; null when not connected.
    xcb_screen_t* screen() const { return m_screen; }

private:
    xcb_connection_t* m_connection = nullptr;
    xcb_screen_t* m_screen = nullptr;
};

} // namespace quenlith
