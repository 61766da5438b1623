#pragma once

#include "capture/IntegrationsBackend.h"

#include <QNetworkAccessManager>
#include <QString>
#include <QUrl>

namespace quenlith::test {

// The integrations calls over HTTP to a loopback backend, with a bearer token; a status
// outside 2xx or a network error throws.
class LoopbackIntegrationsBackend final : public IntegrationsBackend {
public:
    LoopbackIntegrationsBackend(QUrl baseUrl, QString token);

    QCoro::Task<> triggerIntegrations(QString ocrText, QList<IntegrationReference> references,
                                      std::optional<QString> sourceApp, std::optional<QString> sourceURL) override;
    QCoro::Task<> postIntegrationEvent(QString eventType, QMap<QString, QString> context) override;

    int callCount() const { return m_callCount; }

private:
    QCoro::Task<> post(QString path, QByteArray body);

    QUrl m_baseUrl;
    QString m_token;
    QNetworkAccessManager m_network;
    int m_callCount = 0;
};

} // namespace quenlith::test
