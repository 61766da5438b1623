/*
 * Shows desktop notifications through org.freedesktop.Notifications and remembers, per identifier,
 * the issuing server's unique name and number, so later calls replace or close the same
 * notification. Construction asks the bus for its id asynchronously; until onBusId runs, deliver
 * and withdraw are queued by whenReady, and loadState then restores numbers saved under the same
 * bus id. While a Notify call is in flight, later requests for that identifier are parked in its
 * Entry and replayed by runPending after onNotifyFinished records the answer. Each change to the
 * known numbers is written out by saveState.
 */
#include "platform/linux/FreedesktopNotifier.h"

#include "core/Json.h"
#include "core/PrivateFiles.h"

#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFile>
#include <QFileInfo>
#include <QVariantMap>

namespace quenlith {

namespace {

const QString busService = QStringLiteral("org.freedesktop.DBus");

QString toQString(const std::string& text)
{
    return QString::fromStdString(text);
}

} // namespace

FreedesktopNotifier::FreedesktopNotifier(QDBusConnection connection, QString applicationName, QString statePath,
                                         QObject* parent)
    : QObject(parent)
    , m_connection(std::move(connection))
    , m_applicationName(std::move(applicationName))
    , m_statePath(std::move(statePath))
{
    // Only the current owner of the service name is heard, so another client cannot make
    // us forget a notification.
    m_connection.connect(serviceName, objectPath, interfaceName, QStringLiteral("NotificationClosed"), this,
                         SLOT(onNotificationClosed(uint, uint, QDBusMessage)));

    // With no state path there is nothing to load, so calls need not wait for the bus id; m_busId
    // stays empty, which also keeps saveState from writing.
    if (m_statePath.isEmpty()) {
        m_isReady = true;
        return;
    }
    const QDBusMessage call = QDBusMessage::createMethodCall(busService, QStringLiteral("/org/freedesktop/DBus"),
                                                             busService, QStringLiteral("GetId"));
    auto* watcher = new QDBusPendingCallWatcher(m_connection.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        const QDBusPendingReply<QString> reply = *finished;
        finished->deleteLater();
        // A failed GetId gives an empty id: waiting calls are released, but nothing is loaded or
        // saved.
        onBusId(reply.isValid() ? reply.value() : QString());
    });
}

FreedesktopNotifier::~FreedesktopNotifier() = default;

uint FreedesktopNotifier::serverId(const QString& identifier) const
{
    const auto it = m_entries.constFind(identifier);
    return it == m_entries.cend() ? 0 : it->id;
}

void FreedesktopNotifier::deliver(const DesktopNotification& notification)
{
    whenReady([this, notification] {
        // operator[] creates a blank entry for a new identifier, whose id 0 makes sendNotify go to
        // the service name without replacing anything.
        Entry& entry = m_entries[notification.identifier];
        if (entry.requestInFlight) {
            // Only the latest delivery is kept, and it cancels a parked withdrawal. For example,
            // deliver A, withdraw, then deliver B during one flight ends with B sent.
            entry.pendingDelivery = notification;
            entry.pendingWithdrawal = false;
            return;
        }
        sendNotify(notification, entry.id != 0);
    });
}

void FreedesktopNotifier::withdraw(const QString& identifier)
{
    whenReady([this, identifier] {
        const auto it = m_entries.find(identifier);
        // An unknown identifier has nothing on screen from us, or it was already closed.
        if (it == m_entries.end()) {
            return;
        }
        if (it->requestInFlight) {
            it->pendingWithdrawal = true;
            it->pendingDelivery.reset();
            return;
        }
        if (it->id != 0) {
            closeOnServer(it->server, it->id);
        }
        // The entry is erased before saving, so the file no longer lists it.
        m_entries.erase(it);
        saveState();
    });
}

void FreedesktopNotifier::whenReady(std::function<void()> operation)
{
    if (m_isReady) {
        operation();
    } else {
        m_waiting.push_back(std::move(operation));
    }
}

void FreedesktopNotifier::onBusId(const QString& busId)
{
    m_busId = busId;
    if (!m_busId.isEmpty()) {
        loadState();
    }
    m_isReady = true;
    // The queue is emptied before running; m_isReady is already true, so anything these operations
    // call goes straight through, and the queued order is kept.
    const auto waiting = std::exchange(m_waiting, {});
    for (const auto& operation : waiting) {
        operation();
    }
}

void FreedesktopNotifier::sendNotify(const DesktopNotification& notification, bool toKnownServer)
{
    Entry& entry = m_entries[notification.identifier];
    entry.requestInFlight = true;
    // A number is only meaningful to the server that issued it: a replacement goes to that
    // server's unique name, which the bus never hands to another connection.
    const QString destination = toKnownServer ? entry.server : serviceName;
    // replaces_id 0 asks the server for a new notification.
    const uint replacesId = toKnownServer ? entry.id : 0;

    QVariantMap hints;
    if (!notification.playsDefaultSound) {
        hints.insert(QStringLiteral("suppress-sound"), true);
    }
    QDBusMessage call = QDBusMessage::createMethodCall(destination, objectPath, interfaceName, QStringLiteral("Notify"));
    // Notify's arguments in order are: application name, replaces_id, an empty icon, summary,
    // body, no actions, hints, and -1 for the server's default expiry.
    call << m_applicationName << replacesId << QString() << notification.title << notification.body << QStringList()
         << hints << qint32(-1);

    auto* watcher = new QDBusPendingCallWatcher(m_connection.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, notification, toKnownServer](QDBusPendingCallWatcher* finished) {
                onNotifyFinished(finished, notification, toKnownServer);
            });
}

void FreedesktopNotifier::onNotifyFinished(QDBusPendingCallWatcher* watcher, const DesktopNotification& notification,
                                           bool toKnownServer)
{
    const QDBusPendingReply<uint> reply = *watcher;
    watcher->deleteLater();
    const QString identifier = notification.identifier;
    Entry& entry = m_entries[identifier];
    // The entry still exists here: withdraw only parks a request while one is in flight, and
    // onNotificationClosed skips entries with a request in flight.
    entry.requestInFlight = false;

    if (reply.isError() || !reply.isValid()) {
        entry.server.clear();
        entry.id = 0;
        // The retry only happens once, because it is sent with toKnownServer false, so a second
        // failure takes the path below. A parked withdrawal skips the retry, and runPending then
        // drops the entry.
        if (toKnownServer && !entry.pendingWithdrawal) {
            // The earlier server is gone: start afresh with whoever serves notifications now.
            const DesktopNotification next = entry.pendingDelivery.value_or(notification);
            entry.pendingDelivery.reset();
            sendNotify(next, false);
            return;
        }
        saveState();
        runPending(identifier);
        return;
    }

    // The reply comes from the server's unique name even when the call went to the well-known
    // name, so replacements stay with the server that issued the number.
    entry.server = reply.reply().service();
    entry.id = reply.value();
    saveState();
    runPending(identifier);
}

void FreedesktopNotifier::runPending(const QString& identifier)
{
    const auto it = m_entries.find(identifier);
    if (it == m_entries.end()) {
        return;
    }
    if (it->pendingWithdrawal) {
        if (it->id != 0) {
            closeOnServer(it->server, it->id);
        }
        m_entries.erase(it);
        saveState();
        return;
    }
    if (it->pendingDelivery) {
        const DesktopNotification next = *it->pendingDelivery;
        it->pendingDelivery.reset();
        sendNotify(next, it->id != 0);
        return;
    }
    // Nothing known and nothing parked (for example after a failed Notify): the entry has nothing
    // to replace or close, so it is dropped.
    if (it->id == 0) {
        m_entries.erase(it);
    }
}

void FreedesktopNotifier::closeOnServer(const QString& server, uint id)
{
    QDBusMessage call = QDBusMessage::createMethodCall(server, objectPath, interfaceName,
                                                       QStringLiteral("CloseNotification"));
    call << id;
    // No answer is awaited: a server that is gone has taken its notifications with it.
    m_connection.send(call);
}

void FreedesktopNotifier::onNotificationClosed(uint id, uint /*reason*/, const QDBusMessage& message)
{
    bool changed = false;
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        // An entry is dropped only when both the number and the sending server match, so an equal
        // number from another server does not drop it.
        if (!it->requestInFlight && it->id == id && it->server == message.service()) {
            it = m_entries.erase(it);
            changed = true;
        } else {
            ++it;
        }
    }
    if (changed) {
        saveState();
    }
}

void FreedesktopNotifier::loadState()
{
    QFile file(m_statePath);
    if (!file.open(QIODevice::ReadOnly)) {
        return;
    }
    try {
        const Json state = json::parse(file.readAll());
        // A missing busId reads as empty and never equals the non-empty m_busId. Numbers from
        // another bus belong to servers that are gone.
        if (json::optional<QString>(state, "busId") != m_busId) {
            return;
        }
        const auto notifications = state.find("notifications");
        if (notifications == state.end() || !notifications->is_object()) {
            return;
        }
        for (const auto& [identifier, stored] : notifications->items()) {
            const auto server = json::optional<QString>(stored, "server");
            const auto id = json::optional<std::int64_t>(stored, "id");
            // Stored ids must fit 1..UINT32_MAX; 0 means none, and larger values cannot be D-Bus
            // uint32.
            if (!server || server->isEmpty() || !id || *id <= 0 || *id > std::int64_t(UINT32_MAX)) {
                continue;
            }
            Entry& entry = m_entries[toQString(identifier)];
            entry.server = *server;
            entry.id = uint(*id);
        }
    } catch (const Error&) {
        // An unreadable file only costs the earlier run's notification.
    }
}

void FreedesktopNotifier::saveState() const
{
    // Without a bus id, a later run could not check where the numbers came from, so nothing is
    // written.
    if (m_statePath.isEmpty() || m_busId.isEmpty()) {
        return;
    }
    Json notifications = Json::object();
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
        if (it->id != 0 && !it->server.isEmpty()) {
            notifications[it.key().toStdString()] = {{"server", it->server.toStdString()}, {"id", it->id}};
        }
    }
    // With nothing worth keeping, the file is removed rather than left with stale numbers.
    if (notifications.empty()) {
        QFile::remove(m_statePath);
        return;
    }
    const Json state = {{"busId", m_busId.toStdString()}, {"notifications", notifications}};
    // The folder is made before the atomic write, which needs it to exist.
    PrivateFiles::makePrivateDirectory(QFileInfo(m_statePath).absolutePath());
    PrivateFiles::writeAtomically(m_statePath, json::dump(state));
}

} // namespace quenlith
