#pragma once

#include "platform/DesktopNotifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QDBusPendingCallWatcher;

namespace quenlith {

// System notifications through the desktop's org.freedesktop.Notifications service.
//
// The server names each notification by a number of its own; the notifier keeps that number
// (with the server's unique bus name) per identifier, so a new delivery replaces the one on
// screen (replaces_id) and withdrawal closes it (CloseNotification). Calls for one identifier
// are kept in order: a withdrawal or delivery made while a Notify call is on its way waits
// for the server's answer.
class FreedesktopNotifier : public QObject, public DesktopNotifier {
    Q_OBJECT
public:
    static inline const QString serviceName = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString objectPath = QStringLiteral("/org/freedesktop/Notifications");
    static inline const QString interfaceName = QStringLiteral("org.freedesktop.Notifications");

    // `statePath` keeps the server's numbers across runs of the program, so a notification
    // left by an earlier run can still be replaced or closed; empty keeps them in memory
    // only. It belongs in the runtime folder, which ends with the login session; numbers
    // are only reused on the same bus (checked by the bus's id) and the same server.
    FreedesktopNotifier(QDBusConnection connection, QString applicationName, QString statePath = {},
                        QObject* parent = nullptr);
    ~FreedesktopNotifier() override;

    void deliver(const DesktopNotification& notification) override;
    void withdraw(const QString& identifier) override;

    // The server's number for the identifier, 0 when none is known (for diagnostics and tests).
    uint serverId(const QString& identifier) const;

private Q_SLOTS:
    void onNotificationClosed(uint id, uint reason, const QDBusMessage& message);

private:
    struct Entry {
        // The unique bus name of the server that issued `id`.
        QString server;
        uint id = 0;
        bool requestInFlight = false;
        // What to do once the reply in flight has arrived.
        std::optional<DesktopNotification> pendingDelivery;
        bool pendingWithdrawal = false;
    };

    void whenReady(std::function<void()> operation);
    void onBusId(const QString& busId);
    void sendNotify(const DesktopNotification& notification, bool toKnownServer);
    void onNotifyFinished(QDBusPendingCallWatcher* watcher, const DesktopNotification& notification,
                          bool toKnownServer);
    void closeOnServer(const QString& server, uint id);
    void runPending(const QString& identifier);
    void loadState();
    void saveState() const;

    QDBusConnection m_connection;
    QString m_applicationName;
    QString m_statePath;
    QHash<QString, Entry> m_entries;
    // Until the bus's id is known, persisted numbers cannot be trusted; calls wait here.
    bool m_isReady = false;
    QString m_busId;
    std::vector<std::function<void()>> m_waiting;
};

} // namespace quenlith
