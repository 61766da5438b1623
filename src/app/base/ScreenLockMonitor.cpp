/*
 * Merges lock and unlock events from several sources into one locked flag and one change signal,
 * and reads idle time on demand. The constructor connects each source's signals to this monitor's
 * own slots, so whichever source reported last decides the state. No source is asked for a current
 * value.
 */
#include "app/base/ScreenLockMonitor.h"

#include "core/DebugLog.h"
#include "platform/linux/LogindLockEvents.h"
#include "platform/linux/ScreenSaverLockEvents.h"
#include "platform/linux/X11IdleMonitor.h"

namespace quenlith {

ScreenLockMonitor& ScreenLockMonitor::shared()
{
    // Allocated once and never deleted, so references handed out stay valid until the process
    // ends.
    static ScreenLockMonitor* const monitor = new ScreenLockMonitor(
        {std::make_shared<ScreenSaverLockEvents>(), std::make_shared<LogindLockEvents>()},
        std::make_shared<X11IdleMonitor>());
    return *monitor;
}

ScreenLockMonitor::ScreenLockMonitor(std::vector<std::shared_ptr<ScreenLockEvents>> sources,
                                     std::shared_ptr<IdleMonitor> idleMonitor, QObject* parent)
    : QObject(parent), m_sources(std::move(sources)), m_idleMonitor(std::move(idleMonitor))
{
    // Every source feeds the same slots, so a lock that two sources both report emits
    // isScreenLockedChanged twice.
    for (const auto& source : m_sources) {
        connect(source.get(), &ScreenLockEvents::screenDidLock, this, &ScreenLockMonitor::screenDidLock);
        connect(source.get(), &ScreenLockEvents::screenDidUnlock, this, &ScreenLockMonitor::screenDidUnlock);
    }
}

void ScreenLockMonitor::screenDidLock()
{
    m_isScreenLocked = true;
    debugLog(QStringLiteral("🔒 ScreenLockMonitor: Screen locked / screensaver active"));
    Q_EMIT isScreenLockedChanged(true);
}

void ScreenLockMonitor::screenDidUnlock()
{
    m_isScreenLocked = false;
    debugLog(QStringLiteral("🔓 ScreenLockMonitor: Screen unlocked"));
    Q_EMIT isScreenLockedChanged(false);
}

double ScreenLockMonitor::idleSeconds() const
{
    // Without an idle monitor this returns 0, the same value as input that has only just happened.
    return m_idleMonitor ? m_idleMonitor->idleSeconds() : 0;
}

} // namespace quenlith
