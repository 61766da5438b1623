#pragma once

#include "platform/IdleMonitor.h"
#include "platform/ScreenLockEvents.h"

#include <QObject>

#include <memory>
#include <vector>

namespace quenlith {

// Follows whether the screen is locked or the screen saver runs, and reads the user's idle
// time. The state is followed from creation on; a lock that began earlier shows at the next
// event. Main thread.
class ScreenLockMonitor : public QObject {
    Q_OBJECT
public:
    // The process's monitor, made on first use: the screen saver and the logind session as
    // sources, the X server's idle time.
    static ScreenLockMonitor& shared();

    ScreenLockMonitor(std::vector<std::shared_ptr<ScreenLockEvents>> sources, std::shared_ptr<IdleMonitor> idleMonitor,
                      QObject* parent = nullptr);

    bool isScreenLocked() const { return m_isScreenLocked; }

    // Every event sets the state, also when it already holds.
    void screenDidLock();
    void screenDidUnlock();

    // Seconds since the last keyboard or pointer input, read fresh; 0 when unknown.
    double idleSeconds() const;

Q_SIGNALS:
    // After every lock or unlock event.
    void isScreenLockedChanged(bool isScreenLocked);

private:
    std::vector<std::shared_ptr<ScreenLockEvents>> m_sources;
    std::shared_ptr<IdleMonitor> m_idleMonitor;
    bool m_isScreenLocked = false;
};

} // namespace quenlith
