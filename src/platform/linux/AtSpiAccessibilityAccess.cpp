/*
 * Reads and sets the IsEnabled property of org.a11y.Status on the org.a11y.Bus service through the
 * Properties interface over the given connection. Each call blocks for up to three seconds.
 */
#include "platform/linux/AtSpiAccessibilityAccess.h"

#include <QDBusMessage>
#include <QDBusVariant>

namespace quenlith {

namespace {
const QString kService = QStringLiteral("org.a11y.Bus");
const QString kPath = QStringLiteral("/org/a11y/bus");
const QString kStatusInterface = QStringLiteral("org.a11y.Status");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kEnabledProperty = QStringLiteral("IsEnabled");
constexpr int kTimeoutMs = 3000;
} // namespace

AtSpiAccessibilityAccess::AtSpiAccessibilityAccess(QDBusConnection bus)
    : m_bus(std::move(bus))
{
}

bool AtSpiAccessibilityAccess::isTrusted()
{
    if (!m_bus.isConnected()) {
        return false;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kPropertiesInterface, QStringLiteral("Get"));
    call << kStatusInterface << kEnabledProperty;
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, kTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return false;
    }
    // Get returns the value wrapped in a D-Bus variant. Anything other than a boolean true,
    // including a differently typed value, counts as not trusted.
    const QVariant value = qvariant_cast<QDBusVariant>(reply.arguments().constFirst()).variant();
    return value.typeId() == QMetaType::Bool && value.toBool();
}

bool AtSpiAccessibilityAccess::promptForTrust()
{
    if (!m_bus.isConnected()) {
        return false;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kPropertiesInterface, QStringLiteral("Set"));
    call << kStatusInterface << kEnabledProperty << QVariant::fromValue(QDBusVariant(true));
    // The reply to Set is ignored; the result comes from reading the property back.
    m_bus.call(call, QDBus::Block, kTimeoutMs);
    return isTrusted();
}

} // namespace quenlith
