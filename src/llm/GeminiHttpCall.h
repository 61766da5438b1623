#pragma once

#include "core/Error.h"
#include "llm/CoroutineWakeup.h"

#include <QByteArray>
#include <QCoroTask>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <memory>

class QNetworkAccessManager;

namespace quenlith {

// The wait was given up because the caller no longer wants the result.
class OperationCancelledError : public Error {
public:
    OperationCancelledError() : Error(QStringLiteral("The operation was cancelled.")) { }
};

// One POST in flight, read as it arrives. The idle limit is the request's transfer timeout;
// the total limit has its own timer. Transport failures surface as GeminiError (networkError
// with the reply's text scrubbed of keys, or timeout), cancellation as OperationCancelledError.
class GeminiHttpCall : public QObject {
    Q_OBJECT
public:
    GeminiHttpCall(QNetworkAccessManager& network, const QNetworkRequest& request, const QByteArray& body,
                   std::chrono::milliseconds totalTimeout);
    ~GeminiHttpCall() override;

    // Until the status line and headers arrived (or the call ended); throws a transport failure.
    QCoro::Task<> waitForHead();
    // The HTTP status, or -1 when there is none.
    int status() const;
    // The next bytes of the body; empty once the body is complete. Throws a transport failure,
    // also one that cuts the body short.
    QCoro::Task<QByteArray> readSome();
    QCoro::Task<QByteArray> readAll();
    // Closes the connection; the pending wait ends with OperationCancelledError.
    void cancel();
    bool isCancelled() const { return m_cancelled; }

private:
    QCoro::Task<> waitForActivity();
    void throwIfFailed() const;

    QPointer<QNetworkReply> m_reply;
    CoroutineWakeup m_activity;
    QString m_secret;
    QTimer m_totalTimer;
    bool m_cancelled = false;
    bool m_timedOut = false;
};

} // namespace quenlith
