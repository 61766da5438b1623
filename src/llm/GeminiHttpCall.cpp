#include "llm/GeminiHttpCall.h"

#include "llm/GeminiClient.h"
#include "llm/GeminiError.h"
#include "llm/GeminiRequest.h"

#include <QNetworkAccessManager>

namespace quenlith {

namespace {

// Errors of the connection itself (refused, reset, closed mid-body, broken framing), as
// opposed to the errors the reply derives from an HTTP status, which the status tells better.
bool isTransportError(QNetworkReply::NetworkError error)
{
    const int code = int(error);
    return (code >= 1 && code <= 199) || error == QNetworkReply::ProtocolFailure;
}

} // namespace

GeminiHttpCall::GeminiHttpCall(QNetworkAccessManager& network, const QNetworkRequest& request, const QByteArray& body,
                               std::chrono::milliseconds totalTimeout)
{
    m_secret = QString::fromUtf8(request.rawHeader(GeminiRequest::apiKeyHeader));
    m_reply = network.post(request, body);
    const auto wake = [this] { m_activity.notify(); };
    connect(m_reply, &QNetworkReply::readyRead, this, wake);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, wake);
    connect(m_reply, &QNetworkReply::finished, this, wake);
    // The reply goes with its network manager.
    connect(m_reply, &QObject::destroyed, this, wake);
    m_totalTimer.setSingleShot(true);
    connect(&m_totalTimer, &QTimer::timeout, this, [this] {
        m_timedOut = true;
        if (m_reply) {
            m_reply->abort();
        }
    });
    m_totalTimer.start(totalTimeout);
}

GeminiHttpCall::~GeminiHttpCall()
{
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
    }
}

void GeminiHttpCall::cancel()
{
    m_cancelled = true;
    if (m_reply && !m_reply->isFinished()) {
        m_reply->abort();
    }
    m_activity.notify();
}

QCoro::Task<> GeminiHttpCall::waitForActivity()
{
    auto wakeup = m_activity.wait();
    co_await wakeup;
}

int GeminiHttpCall::status() const
{
    if (!m_reply) {
        return -1;
    }
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    return status.isValid() ? status.toInt() : -1;
}

void GeminiHttpCall::throwIfFailed() const
{
    if (m_cancelled) {
        throw OperationCancelledError();
    }
    if (!m_reply || !m_reply->isFinished()) {
        return;
    }
    const QNetworkReply::NetworkError error = m_reply->error();
    if (error == QNetworkReply::NoError || (!isTransportError(error) && status() >= 0)) {
        return;
    }
    if (m_timedOut || error == QNetworkReply::TimeoutError || error == QNetworkReply::OperationCanceledError) {
        // An abort of our own is the total limit; the transfer timeout aborts the same way.
        throw GeminiError::timeout();
    }
    // The reply's text names the URL; keys never travel in it, but scrub in case a base
    // address carries one.
    throw GeminiError::networkError(GeminiClient::scrubbedText(m_reply->errorString(), m_secret));
}

QCoro::Task<> GeminiHttpCall::waitForHead()
{
    while (!m_cancelled && m_reply && !m_reply->isFinished() && status() < 0) {
        auto waiting = waitForActivity();
        co_await std::move(waiting);
    }
    throwIfFailed();
}

QCoro::Task<QByteArray> GeminiHttpCall::readSome()
{
    while (true) {
        if (m_cancelled) {
            throw OperationCancelledError();
        }
        if (!m_reply) {
            co_return QByteArray();
        }
        if (m_reply->bytesAvailable() > 0) {
            co_return m_reply->readAll();
        }
        if (m_reply->isFinished()) {
            throwIfFailed();
            co_return QByteArray();
        }
        auto waiting = waitForActivity();
        co_await std::move(waiting);
    }
}

QCoro::Task<QByteArray> GeminiHttpCall::readAll()
{
    QByteArray body;
    while (true) {
        auto reading = readSome();
        QByteArray piece = co_await std::move(reading);
        if (piece.isEmpty()) {
            co_return body;
        }
        body += piece;
    }
}

} // namespace quenlith
