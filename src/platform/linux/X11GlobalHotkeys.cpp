#include "platform/linux/X11GlobalHotkeys.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace quenlith {

namespace {

constexpr uint16_t kNumLock = XCB_MOD_MASK_2;
// The modifiers a combination is compared on; Num Lock is ignored, Caps Lock is not.
constexpr uint16_t kSignificant = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4
    | XCB_MOD_MASK_LOCK;

uint16_t x11Modifiers(Qt::KeyboardModifiers modifiers)
{
    uint16_t mask = 0;
    if (modifiers & Qt::ShiftModifier) {
        mask |= XCB_MOD_MASK_SHIFT;
    }
    if (modifiers & Qt::ControlModifier) {
        mask |= XCB_MOD_MASK_CONTROL;
    }
    if (modifiers & Qt::AltModifier) {
        mask |= XCB_MOD_MASK_1;
    }
    if (modifiers & Qt::MetaModifier) {
        mask |= XCB_MOD_MASK_4;
    }
    return mask;
}

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

} // namespace

X11GlobalHotkeys::X11GlobalHotkeys(QObject* parent)
    : GlobalHotkeys(parent)
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection()) {
        return;
    }
    m_connection = x11->connection();
    const xcb_setup_t* setup = xcb_get_setup(m_connection);
    m_root = xcb_setup_roots_iterator(setup).data->root;
    qGuiApp->installNativeEventFilter(this);
}

X11GlobalHotkeys::~X11GlobalHotkeys()
{
    unregisterAll();
    if (m_connection && qGuiApp) {
        qGuiApp->removeNativeEventFilter(this);
    }
}

std::vector<uint8_t> X11GlobalHotkeys::keycodesFor(uint32_t keysym) const
{
    std::vector<uint8_t> result;
    const xcb_setup_t* setup = xcb_get_setup(m_connection);
    const uint8_t first = setup->min_keycode;
    const uint8_t count = uint8_t(setup->max_keycode - setup->min_keycode + 1);
    std::unique_ptr<xcb_get_keyboard_mapping_reply_t, FreeDeleter> reply(xcb_get_keyboard_mapping_reply(
        m_connection, xcb_get_keyboard_mapping(m_connection, first, count), nullptr));
    if (!reply) {
        return result;
    }
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply.get());
    const int perCode = reply->keysyms_per_keycode;
    for (int code = 0; code < count; ++code) {
        // The unshifted symbol of the key decides.
        if (perCode > 0 && syms[code * perCode] == keysym) {
            result.push_back(uint8_t(first + code));
        }
    }
    return result;
}

bool X11GlobalHotkeys::registerHotkey(int id, Qt::KeyboardModifiers modifiers, QChar key)
{
    if (!m_connection || key < u'a' || key > u'z') {
        return false;
    }
    const uint16_t mask = x11Modifiers(modifiers);
    bool grabbed = false;
    for (const uint8_t keycode : keycodesFor(key.unicode())) {
        bool ok = true;
        for (const uint16_t variant : {mask, uint16_t(mask | kNumLock)}) {
            const xcb_void_cookie_t cookie = xcb_grab_key_checked(m_connection, 1, m_root, variant, keycode,
                                                                  XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
            std::unique_ptr<xcb_generic_error_t, FreeDeleter> error(xcb_request_check(m_connection, cookie));
            if (error) {
                ok = false; // another program holds it
            }
        }
        if (ok) {
            m_grabs.push_back({id, keycode, mask});
            grabbed = true;
        }
    }
    xcb_flush(m_connection);
    return grabbed;
}

void X11GlobalHotkeys::unregisterAll()
{
    if (!m_connection) {
        return;
    }
    for (const Grab& grab : m_grabs) {
        xcb_ungrab_key(m_connection, grab.keycode, m_root, grab.modifiers);
        xcb_ungrab_key(m_connection, grab.keycode, m_root, uint16_t(grab.modifiers | kNumLock));
    }
    m_grabs.clear();
    xcb_flush(m_connection);
}

bool X11GlobalHotkeys::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t") {
        return false;
    }
    auto* event = static_cast<xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_KEY_PRESS) {
        return false;
    }
    auto* press = reinterpret_cast<xcb_key_press_event_t*>(event);
    const uint16_t state = press->state & kSignificant;
    for (const Grab& grab : m_grabs) {
        if (grab.keycode == press->detail && grab.modifiers == state) {
            Q_EMIT activated(grab.id);
            return true;
        }
    }
    return false;
}

} // namespace quenlith
