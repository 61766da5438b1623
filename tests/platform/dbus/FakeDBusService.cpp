/*
 * Each instance opens its own named session-bus connection, claims the service name on it and
 * registers itself as a virtual object for the path and all its subpaths. Incoming method calls
 * are recorded, then routed to handlers keyed by "interface.member".
 */
#include "FakeDBusService.h"

namespace quenlith::test {

namespace {
// Makes each connection name unique in the process, such as "fake-service-1" and then
// "fake-service-2", so two fakes alive at once use separate connections.
int g_connections = 0;

QString keyOf(const QString& interface, const QString& member)
{
    return interface + u'.' + member;
}
} // namespace

FakeDBusService::FakeDBusService(const QString& serviceName, const QString& path)
    : m_connectionName(QStringLiteral("fake-service-") + QString::number(++g_connections)),
      m_connection(QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_connectionName))
{
    // Short-circuits: if the connection failed, no name or object is registered and isRegistered()
    // stays false.
    m_registered = m_connection.isConnected() && m_connection.registerService(serviceName)
        && m_connection.registerVirtualObject(path, this, QDBusConnection::SubPath);
}

FakeDBusService::~FakeDBusService()
{
    QDBusConnection::disconnectFromBus(m_connectionName);
}

void FakeDBusService::on(const QString& interface, const QString& member, Handler handler)
{
    m_handlers.insert(keyOf(interface, member), std::move(handler));
}

bool FakeDBusService::sendSignal(const QString& path, const QString& interface, const QString& name,
                                 const QVariantList& arguments)
{
    QDBusMessage signal = QDBusMessage::createSignal(path, interface, name);
    signal.setArguments(arguments);
    return m_connection.send(signal);
}

QString FakeDBusService::introspect(const QString&) const
{
    return {};
}

bool FakeDBusService::handleMessage(const QDBusMessage& message, const QDBusConnection& connection)
{
    // Returning false leaves signals and replies unhandled; every method call is answered below.
    if (message.type() != QDBusMessage::MethodCallMessage) {
        return false;
    }
    // Recorded before dispatch, so calls() also lists calls that had no handler.
    m_calls.append(message);
    const auto handler = m_handlers.constFind(keyOf(message.interface(), message.member()));
    if (handler == m_handlers.constEnd()) {
        // A member with no handler gets UnknownMethod, while a handler that returns nullopt gets
        // Failed.
        connection.send(message.createErrorReply(QDBusError::UnknownMethod, message.member()));
        return true;
    }
    const std::optional<QVariantList> reply = (*handler)(message);
    if (reply) {
        connection.send(message.createReply(*reply));
    } else {
        connection.send(message.createErrorReply(QDBusError::Failed, QStringLiteral("refused by the test")));
    }
    return true;
}

} // namespace quenlith::test
