/*
 * Follows the login session through logind and turns its PropertiesChanged signals into
 * screenDidLock and screenDidUnlock. The session is found by a chain of asynchronous calls made
 * through callAsync: GetSession("auto") first, and if that fails, GetUser for this uid followed by
 * that user's Display property. follow subscribes once, to the first real session path, and
 * announces it with sessionResolved.
 */
#include "platform/linux/LogindLockEvents.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

#include <unistd.h>

namespace quenlith {

namespace {
const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kManagerPath = QStringLiteral("/org/freedesktop/login1");
const QString kManagerInterface = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSessionInterface = QStringLiteral("org.freedesktop.login1.Session");
const QString kUserInterface = QStringLiteral("org.freedesktop.login1.User");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
constexpr int kTimeoutMs = 5000;

// Runs `onReply` with the answer to `call` on this thread, without waiting for it here.
template <typename F>
void callAsync(QDBusConnection& bus, const QDBusMessage& call, QObject* context, F onReply)
{
    // The watcher is parented to context, so a pending answer is dropped if the object is
    // destroyed first; a time-out yields an error reply.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kTimeoutMs), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context, [watcher, onReply] {
        watcher->deleteLater();
        // An error or time-out arrives as an ErrorMessage, which each caller rejects by checking
        // type().
        onReply(watcher->reply());
    });
}
} // namespace

LogindLockEvents::LogindLockEvents(QDBusConnection bus, QObject* parent)
    : ScreenLockEvents(parent), m_bus(std::move(bus))
{
    // With no bus the session stays unresolved and no lock or unlock is ever emitted.
    if (!m_bus.isConnected()) {
        return;
    }
    // "auto" is the caller's own session; signals carry the real path, so resolve it first.
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kManagerPath, kManagerInterface, QStringLiteral("GetSession"));
    call << QStringLiteral("auto");
    callAsync(m_bus, call, this, [this](const QDBusMessage& reply) {
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            follow(qvariant_cast<QDBusObjectPath>(reply.arguments().constFirst()));
        } else {
            // Any GetSession failure, such as an error reply or no argument, falls back to the
            // user's display session.
            lookUpUserDisplaySession();
        }
    });
}

void LogindLockEvents::lookUpUserDisplaySession()
{
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kManagerPath, kManagerInterface, QStringLiteral("GetUser"));
    // logind takes the uid as an unsigned 32-bit value.
    call << quint32(::getuid());
    callAsync(m_bus, call, this, [this](const QDBusMessage& reply) {
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            return;
        }
        const QString userPath = qvariant_cast<QDBusObjectPath>(reply.arguments().constFirst()).path();
        QDBusMessage get = QDBusMessage::createMethodCall(kService, userPath, kPropertiesInterface, QStringLiteral("Get"));
        get << kUserInterface << QStringLiteral("Display");
        callAsync(m_bus, get, this, [this](const QDBusMessage& answer) {
            if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty()) {
                return;
            }
            // Display is (so): the session id and its object path.
            const QDBusArgument display = qvariant_cast<QDBusVariant>(answer.arguments().constFirst()).variant().value<QDBusArgument>();
            QString id;
            QDBusObjectPath path;
            display.beginStructure();
            display >> id >> path;
            display.endStructure();
            // A user without a display session gives "/", which follow refuses.
            follow(path);
        });
    });
}

void LogindLockEvents::follow(const QDBusObjectPath& session)
{
    // logind answers "/" when the user has no display session.
    if (session.path().isEmpty() || session.path() == u"/" || !m_sessionPath.isEmpty()) {
        return;
    }
    m_sessionPath = session.path();
    // The slot signature must match the signal's arguments, a string, a dictionary and a string
    // list, or Qt does not deliver it.
    m_bus.connect(kService, m_sessionPath, kPropertiesInterface, QStringLiteral("PropertiesChanged"), this,
                  SLOT(propertiesChanged(QString,QVariantMap,QStringList)));
    Q_EMIT sessionResolved(m_sessionPath);
}

void LogindLockEvents::propertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList&)
{
    if (interface != kSessionInterface) {
        return;
    }
    // Active first: returning to a session that is still locked must end locked.
    const auto active = changed.constFind(QStringLiteral("Active"));
    // Non-boolean values are ignored. If one signal carries Active true and LockedHint true, the
    // code emits an unlock and then a lock, so it ends locked.
    if (active != changed.constEnd() && active->typeId() == QMetaType::Bool) {
        if (active->toBool()) {
            Q_EMIT screenDidUnlock();
        } else {
            Q_EMIT screenDidLock();
        }
    }
    const auto locked = changed.constFind(QStringLiteral("LockedHint"));
    if (locked != changed.constEnd() && locked->typeId() == QMetaType::Bool) {
        if (locked->toBool()) {
            Q_EMIT screenDidLock();
        } else {
            Q_EMIT screenDidUnlock();
        }
    }
}

} // namespace quenlith
