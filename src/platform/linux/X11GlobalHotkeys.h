#pragma once

#include "platform/GlobalHotkeys.h"

#include <QAbstractNativeEventFilter>

#include <cstdint>
#include <vector>

struct xcb_connection_t;

namespace quenlith {

// Key grabs on the X11 root window. Each combination is grabbed with and without Num Lock,
// and nothing else: the program never watches the whole keyboard.
class X11GlobalHotkeys final : public GlobalHotkeys, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    explicit X11GlobalHotkeys(QObject* parent = nullptr);
    ~X11GlobalHotkeys() override;

    bool registerHotkey(int id, Qt::KeyboardModifiers modifiers, QChar key) override;
    void unregisterAll() override;
    bool isAvailable() const override { return m_connection != nullptr; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    struct Grab {
        int id;
        uint8_t keycode;
        uint16_t modifiers;
    };
    std::vector<uint8_t> keycodesFor(uint32_t keysym) const;

    xcb_connection_t* m_connection = nullptr;
    uint32_t m_root = 0;
    std::vector<Grab> m_grabs;
};

} // namespace quenlith
