#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QHash>
#include <QList>
#include <QVariant>

#include <functional>
#include <optional>

namespace quenlith::test {

// A desktop service played by the test: owns a well-known name on the session bus over a
// connection of its own (so calls to it really travel through the bus), answers the methods
// it is given under its path and every path below it, and sends signals as that service.
class FakeDBusService : public QDBusVirtualObject {
    Q_OBJECT
public:
    // The reply's arguments; nothing answers with an error.
    using Handler = std::function<std::optional<QVariantList>(const QDBusMessage& call)>;

    FakeDBusService(const QString& serviceName, const QString& path);
    ~FakeDBusService() override;

    bool isRegistered() const { return m_registered; }
    QDBusConnection connection() const { return m_connection; }
    void on(const QString& interface, const QString& member, Handler handler);
    bool sendSignal(const QString& path, const QString& interface, const QString& name, const QVariantList& arguments);
    const QList<QDBusMessage>& calls() const { return m_calls; }

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

private:
    QString m_connectionName;
    QDBusConnection m_connection;
    QHash<QString, Handler> m_handlers;
    QList<QDBusMessage> m_calls;
    bool m_registered = false;
};

} // namespace quenlith::test
