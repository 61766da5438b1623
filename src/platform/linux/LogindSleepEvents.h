#pragma once

#include "platform/SleepEvents.h"

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>

namespace quenlith {

// Sleep and wake from logind's PrepareForSleep signal, with a delay inhibitor so the sleep
// handler can finish before the system suspends.
class LogindSleepEvents final : public SleepEvents {
    Q_OBJECT
public:
    // The system bus normally; tests pass a private bus with a fake logind.
    explicit LogindSleepEvents(QDBusConnection bus = QDBusConnection::systemBus(), QObject* parent = nullptr);

    bool holdsInhibitor() const { return m_inhibitor.isValid(); }

private Q_SLOTS:
    void prepareForSleep(bool start);

private:
    void takeInhibitor();
    QCoro::Task<> runSleepHandler();

    QDBusConnection m_bus;
    QDBusUnixFileDescriptor m_inhibitor;
};

} // namespace quenlith
