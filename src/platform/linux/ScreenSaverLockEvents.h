#pragma once

#include "platform/ScreenLockEvents.h"

#include <QDBusConnection>

namespace quenlith {

// The screen saver's ActiveChanged signal (org.freedesktop.ScreenSaver, and GNOME's own
// org.gnome.ScreenSaver), taken only from the process that owns the service name.
class ScreenSaverLockEvents final : public ScreenLockEvents {
    Q_OBJECT
public:
    explicit ScreenSaverLockEvents(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);

private Q_SLOTS:
    void activeChanged(bool active);

private:
    QDBusConnection m_bus;
};

} // namespace quenlith
