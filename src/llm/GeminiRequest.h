#pragma once

#include "core/Json.h"

#include <QByteArray>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

#include <chrono>

namespace quenlith {

// One built model request, not yet sent: POST `url` with the JSON `body`. The key goes in the
// "x-goog-api-key" header, so the URL can be shown.
struct GeminiRequest {
    static inline const QByteArray apiKeyHeader = QByteArrayLiteral("x-goog-api-key");

    QUrl url;
    QString endpoint;
    QString apiKey;
    // The body as sent (compact JSON) and as a value.
    QByteArray body;
    Json bodyJson;
    bool usesCachedContent = false;

    // The network request with method headers; `idleTimeout` bounds the time without data.
    QNetworkRequest networkRequest(std::chrono::milliseconds idleTimeout) const;
};

} // namespace quenlith
