#pragma once

#include <QObject>
#include <QString>

namespace quenlith {

// System-wide keyboard shortcuts: only the exact modifier combination triggers (an extra
// modifier, Caps Lock included, does not); the key press is consumed.
class GlobalHotkeys : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // `key` is a lower-case Latin letter. False when the desktop refuses the combination
    // (another program holds it) or no keyboard is reachable.
    virtual bool registerHotkey(int id, Qt::KeyboardModifiers modifiers, QChar key) = 0;
    virtual void unregisterAll() = 0;
    virtual bool isAvailable() const = 0;

Q_SIGNALS:
    void activated(int id);
};

} // namespace quenlith
