#pragma once

#include "platform/ScreenLockEvents.h"

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QStringList>
#include <QVariantMap>

namespace quenlith {

// The login session's state from logind: LockedHint true is a lock, false an unlock; Active
// false (another session took the seat) is a lock, true an unlock. Lock and Unlock signals
// are requests to the screen locker, not news, so they are not followed. The session is
// looked up without blocking: this process's own session, else the user's display session.
class LogindLockEvents final : public ScreenLockEvents {
    Q_OBJECT
public:
    explicit LogindLockEvents(QDBusConnection bus = QDBusConnection::systemBus(), QObject* parent = nullptr);

    // The session followed; empty until the lookup has answered.
    QString sessionPath() const { return m_sessionPath; }

Q_SIGNALS:
    void sessionResolved(const QString& path);

private Q_SLOTS:
    void propertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);

private:
    void lookUpUserDisplaySession();
    void follow(const QDBusObjectPath& session);

    QDBusConnection m_bus;
    QString m_sessionPath;
};

} // namespace quenlith
