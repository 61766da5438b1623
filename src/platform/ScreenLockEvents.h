#pragma once

#include <QObject>

namespace quenlith {

// One source of screen-lock news (a screen saver, the login session). Signals arrive on the
// thread the source lives on.
class ScreenLockEvents : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    // The screen was locked or the screen saver started.
    void screenDidLock();
    // The screen was unlocked or the screen saver stopped.
    void screenDidUnlock();
};

} // namespace quenlith
