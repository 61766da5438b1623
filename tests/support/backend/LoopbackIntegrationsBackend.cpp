/*
 * Sends each integrations call as a JSON POST to a path resolved against the base URL, with the
 * token as a bearer header. Both public calls build their body with the shared body builders and
 * go through post(). post() counts the call, waits for the reply without blocking the event loop,
 * and throws Error on a network error or on a status outside 200–299.
 */
#include "support/backend/LoopbackIntegrationsBackend.h"

#include "core/Error.h"

#include <QCoroNetworkReply>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <memory>

namespace quenlith::test {

LoopbackIntegrationsBackend::LoopbackIntegrationsBackend(QUrl baseUrl, QString token)
    : m_baseUrl(std::move(baseUrl)), m_token(std::move(token))
{
}

QCoro::Task<> LoopbackIntegrationsBackend::triggerIntegrations(QString ocrText, QList<IntegrationReference> references,
                                                               std::optional<QString> sourceApp,
                                                               std::optional<QString> sourceURL)
{
    auto posting = post(QStringLiteral("integrations/trigger"),
                        json::dump(integrationTriggerBody(ocrText, references, sourceApp, sourceURL)));
    co_await posting;
}

QCoro::Task<> LoopbackIntegrationsBackend::postIntegrationEvent(QString eventType, QMap<QString, QString> context)
{
    auto posting = post(QStringLiteral("integrations/event"), json::dump(integrationEventBody(eventType, context)));
    co_await posting;
}

QCoro::Task<> LoopbackIntegrationsBackend::post(QString path, QByteArray body)
{
    // The count rises before sending, so requests that fail or throw are counted too.
    ++m_callCount;
    QNetworkRequest request(m_baseUrl.resolved(QUrl(path)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader("Authorization", QByteArrayLiteral("Bearer ") + m_token.toUtf8());
    // The unique_ptr deletes the reply when the coroutine ends, including when it throws below.
    std::unique_ptr<QNetworkReply> reply(m_network.post(request, body));
    auto finished = qCoro(reply.get()).waitForFinished();
    co_await finished;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // With no HTTP status at all, such as a refused connection, the attribute is invalid and
    // toInt() gives 0, so the message reads "status 0".
    if (reply->error() != QNetworkReply::NoError || status < 200 || status >= 300) {
        throw Error(QStringLiteral("Backend request failed with status %1").arg(status));
    }
}

} // namespace quenlith::test
