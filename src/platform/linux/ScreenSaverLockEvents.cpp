/*
 * Listens for ActiveChanged from both the freedesktop and GNOME screen saver services, relaying
 * active as a lock and inactive as an unlock; with no bus connection nothing is subscribed.
 */
#include "platform/linux/ScreenSaverLockEvents.h"

namespace quenlith {

ScreenSaverLockEvents::ScreenSaverLockEvents(QDBusConnection bus, QObject* parent)
    : ScreenLockEvents(parent), m_bus(std::move(bus))
{
    if (!m_bus.isConnected()) {
        return;
    }
    const QString signal = QStringLiteral("ActiveChanged");
    m_bus.connect(QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
                  QStringLiteral("org.freedesktop.ScreenSaver"), signal, this, SLOT(activeChanged(bool)));
    // Both subscriptions use the same slot, so a desktop that provides both services may report
    // one change twice.
    m_bus.connect(QStringLiteral("org.gnome.ScreenSaver"), QStringLiteral("/org/gnome/ScreenSaver"),
                  QStringLiteral("org.gnome.ScreenSaver"), signal, this, SLOT(activeChanged(bool)));
}

void ScreenSaverLockEvents::activeChanged(bool active)
{
    if (active) {
        Q_EMIT screenDidLock();
    } else {
        Q_EMIT screenDidUnlock();
    }
}

} // namespace quenlith
