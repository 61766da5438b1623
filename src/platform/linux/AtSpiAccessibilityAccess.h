#pragma once

#include "platform/AccessibilityAccess.h"

#include <QDBusConnection>

namespace quenlith {

// Other applications expose their user interface only while the desktop's accessibility bus
// is enabled (org.a11y.Status.IsEnabled on org.a11y.Bus). Asking for trust turns it on; no
// one is prompted. Blocking calls with a short time-out; any thread may call.
class AtSpiAccessibilityAccess final : public AccessibilityAccess {
public:
    explicit AtSpiAccessibilityAccess(QDBusConnection bus = QDBusConnection::sessionBus());

    bool isTrusted() override;
    bool promptForTrust() override;

private:
    QDBusConnection m_bus;
};

} // namespace quenlith
