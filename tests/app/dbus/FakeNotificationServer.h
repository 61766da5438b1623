/*
 * Acts as an org.freedesktop.Notifications server for tests. It opens its own named session-bus
 * connection, exports its public slots at the notifier's object path and claims the notifier's
 * service name; `registered` is true only if both steps succeed. Notify and CloseNotification
 * arrive over the bus as slot calls. Each Notify is logged in `notifies` with the id it answered,
 * each close request is logged in `closes`, and `m_shown` tracks the ids still on screen. Closing
 * or dismissing emits NotificationClosed on the same connection, so the signal comes from the name
 * owner. `stop` leaves the bus and the destructor calls it, so a later fake can claim the name.
 */
#pragma once

// A stand-in for the desktop's notification server, on a connection of its own to the
// (private) session bus; it records what it is asked.

#include "platform/linux/FreedesktopNotifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QSet>
#include <QVariantMap>

#include <vector>

namespace quenlith::test {

// One recorded Notify call. `answeredId` is the id Notify returned, which differs from
// `replacesId` whenever the id asked to be replaced was not on screen.
struct NotifyCall {
    QString appName;
    uint replacesId = 0;
    QString summary;
    QString body;
    QVariantMap hints;
    int expireTimeout = 0;
    uint answeredId = 0;
};

class FakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // `connectToBus` with a distinct `connectionName` gives a bus client with its own unique name.
    // The fake and a notifier on the default session connection therefore talk over the bus, not
    // within one connection.
    explicit FakeNotificationServer(const QString& connectionName)
        : m_connection(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName))
        , m_connectionName(connectionName)
    {
        // The object is exported before the name is claimed, so the object exists by the time a
        // client can find the service by name.
        registered = m_connection.registerObject(FreedesktopNotifier::objectPath, this, QDBusConnection::ExportAllSlots)
            && m_connection.registerService(FreedesktopNotifier::serviceName);
    }
    ~FakeNotificationServer() override { stop(); }

    // Leaves the bus, as a server that quits.
    void stop()
    {
        // The guard makes a second call do nothing, as when `stop()` has run and the destructor
        // calls it again.
        if (m_connection.isConnected()) {
            m_connection.unregisterService(FreedesktopNotifier::serviceName);
            m_connection.unregisterObject(FreedesktopNotifier::objectPath);
            QDBusConnection::disconnectFromBus(m_connectionName);
            // Replacing the handle with a connection of empty name drops this object's reference
            // to the closed connection. `isConnected` stays false from then on, and `uniqueName`
            // returns an empty string.
            m_connection = QDBusConnection(QString());
        }
    }
    QString uniqueName() const { return m_connection.baseService(); }

    // The user dismisses the notification on screen.
    void dismiss(uint id)
    {
        m_shown.remove(id);
        // Reason 2 in the notification spec means dismissed by the user. Unlike CloseNotification,
        // nothing is added to `closes`.
        emitClosed(id, 2);
    }

    bool registered = false;
    std::vector<NotifyCall> notifies;
    std::vector<uint> closes;
    // Returns a copy, so callers may hold it while later calls change `m_shown`.
    QSet<uint> shown() const { return m_shown; }

public Q_SLOTS:
    uint Notify(const QString& appName, uint replacesId, const QString& /*appIcon*/, const QString& summary,
                const QString& body, const QStringList& /*actions*/, const QVariantMap& hints, int expireTimeout)
    {
        // An id is reused only when `replacesId` names one still shown; otherwise the counter
        // hands out a fresh id, starting at 1. For example, with 1 shown, `replacesId` 1 answers
        // 1, but `replacesId` 5 (not shown) answers the next counter value.
        const uint id = replacesId != 0 && m_shown.contains(replacesId) ? replacesId : m_nextId++;
        m_shown.insert(id);
        notifies.push_back({appName, replacesId, summary, body, hints, expireTimeout, id});
        return id;
    }
    void CloseNotification(uint id)
    {
        closes.push_back(id);
        // Every request is logged, but the signal with reason 3 goes out only for an id that was
        // still shown. Closing an unknown or already closed id emits nothing.
        if (m_shown.remove(id)) {
            emitClosed(id, 3);
        }
    }
    QStringList GetCapabilities() { return {QStringLiteral("body")}; }
    // The non-const reference parameters become extra D-Bus output arguments after the return
    // value. A caller receives name, vendor, version and spec version, in that order.
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion)
    {
        vendor = QStringLiteral("test");
        version = QStringLiteral("1");
        specVersion = QStringLiteral("1.2");
        return QStringLiteral("fake");
    }

private:
    void emitClosed(uint id, uint reason)
    {
        // Sent on this object's own connection, so the signal's sender is the unique name that
        // owns the notification service.
        QDBusMessage signal = QDBusMessage::createSignal(FreedesktopNotifier::objectPath, FreedesktopNotifier::interfaceName,
                                                         QStringLiteral("NotificationClosed"));
        signal << id << reason;
        m_connection.send(signal);
    }

    QDBusConnection m_connection;
    QString m_connectionName;
    QSet<uint> m_shown;
    uint m_nextId = 1;
};

} // namespace quenlith::test
