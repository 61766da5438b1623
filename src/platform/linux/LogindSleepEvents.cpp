/*
 * Turns logind's PrepareForSleep signal into sleep handling and didWake, while holding a delay
 * inhibitor (a file descriptor from Inhibit) whenever awake. At sleep, the handler is awaited and
 * then the descriptor is dropped so suspend can go ahead. On wake, a new inhibitor is requested
 * before didWake is emitted.
 */
#include "platform/linux/LogindSleepEvents.h"

#include <QDBusMessage>
#include <QDBusReply>
#include <QPointer>

namespace quenlith {

namespace {
const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kPath = QStringLiteral("/org/freedesktop/login1");
const QString kInterface = QStringLiteral("org.freedesktop.login1.Manager");
} // namespace

LogindSleepEvents::LogindSleepEvents(QDBusConnection bus, QObject* parent)
    : m_bus(std::move(bus))
{
    setParent(parent);
    if (!m_bus.isConnected()) {
        return;
    }
    m_bus.connect(kService, kPath, kInterface, QStringLiteral("PrepareForSleep"), this, SLOT(prepareForSleep(bool)));
    takeInhibitor();
}

void LogindSleepEvents::takeInhibitor()
{
    // A held inhibitor is kept; no second one is asked for.
    if (m_inhibitor.isValid()) {
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep") << QStringLiteral("Quenlith") << QStringLiteral("Saving recent activity before sleep")
         << QStringLiteral("delay");
    // Asynchronous: the main thread never waits on the bus.
    QDBusPendingCallWatcher* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *watcher;
        // If Inhibit fails, sleep is not delayed; the next wake asks again.
        if (reply.isValid()) {
            m_inhibitor = reply.value();
        }
        watcher->deleteLater();
    });
}

void LogindSleepEvents::prepareForSleep(bool start)
{
    if (start) {
        runSleepHandler();
    } else {
        takeInhibitor();
        Q_EMIT didWake();
    }
}

QCoro::Task<> LogindSleepEvents::runSleepHandler()
{
    // The QPointer tells whether this object was destroyed during the await.
    QPointer<LogindSleepEvents> self(this);
    if (m_sleepHandler) {
        // A copy keeps the handler alive even if m_sleepHandler is replaced while it runs.
        const SleepHandler handler = m_sleepHandler;
        co_await handler();
    }
    if (self) {
        // Closing our copy of the descriptor releases the delay: the system may sleep now.
        self->m_inhibitor = QDBusUnixFileDescriptor();
    }
}

} // namespace quenlith
