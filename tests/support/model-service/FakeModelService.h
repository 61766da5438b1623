#pragma once

#include "core/Json.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace quenlith::test {

// A loopback stand-in for the cloud model service, speaking its wire format on 127.0.0.1 with
// a random port. It serves, under baseURL() (".../v1beta"):
//   POST /models/<model>:generateContent        one JSON response object
//   POST /models/<model>:streamGenerateContent  one JSON array of response objects, in chunks
//   POST /cachedContents                        {"name": "cachedContents/<n>"} by default
// Every request is recorded (path, the "x-goog-api-key" header, a "key" query item, body).
// Answers are scripted per operation: enqueue() adds one-shot answers (first in, first out);
// when none is queued the operation's default answers (generate: one text part "OK"; stream:
// a text "OK" and a finished candidate; cachedContents: a fresh name each time). Runs on its
// own threads, so tests spin the Qt event loop while the client talks to it.
//
//     FakeModelService fake;
//     fake.enqueue(FakeModelService::Operation::stream,
//                  FakeModelService::streamed({FakeModelService::textObject(u"Hi"_s)}, {5, 9}));
//     GeminiClient client(u"test-key"_s, fake.baseURL(), u"gemini-2.5-flash"_s, 90, 1, deps);
class FakeModelService {
public:
    enum class Operation { generate, stream, cachedContents };

    struct Response {
        int status = 200;
        // The whole body, sent at once unless `chunks` is set.
        QByteArray body;
        // The body cut into pieces, each written (and flushed) on its own.
        QList<QByteArray> chunks;
        std::chrono::milliseconds delayBeforeHead {0};
        std::chrono::milliseconds delayBetweenChunks {0};
        // Close the connection after the chunks, leaving the body unfinished.
        bool abortAfterChunks = false;
        // Keep the body open after the chunks until releaseHeldStreams() or the client leaves.
        bool holdOpen = false;
    };

    struct RecordedRequest {
        Operation operation = Operation::generate;
        QString path;
        QString apiKeyHeader;     // the "x-goog-api-key" header, empty when absent
        QString apiKeyQuery;      // the "key" query item, empty when absent
        QByteArray body;
        Json bodyJson() const;    // the body parsed (null when it is not JSON)
    };

    FakeModelService();
    ~FakeModelService();
    FakeModelService(const FakeModelService&) = delete;
    FakeModelService& operator=(const FakeModelService&) = delete;

    // "http://127.0.0.1:<port>/v1beta"
    QString baseURL() const;

    void enqueue(Operation operation, Response response);
    void setDefault(Operation operation, Response response);
    // Computes each answer from the request (takes precedence over queued answers).
    void setHandler(Operation operation, std::function<Response(const RecordedRequest&)> handler);

    QList<RecordedRequest> requests() const;
    QList<RecordedRequest> requests(Operation operation) const;
    int requestCount(Operation operation) const;

    // Ends every held-open body normally.
    void releaseHeldStreams();
    // How many held-open bodies ended because the client closed the connection.
    int clientDisconnects() const;
    // How many requests are being answered right now.
    int activeResponses() const;

    // MARK: building answers

    // A response object whose first candidate has one text part.
    static Json textObject(const QString& text, bool thought = false);
    static Json functionCallObject(const QString& name, const Json& args,
                                   const std::optional<QString>& thoughtSignature = std::nullopt);
    // A finished candidate ("finishReason": "STOP"); with usage when `usage` is an object.
    static Json finishObject(const Json& usage = Json());
    // The array text the service streams: "[" obj ",\r\n" obj ... "]".
    static QByteArray streamArray(const QList<Json>& objects);
    // `body` cut before each offset (ascending).
    static QList<QByteArray> cut(const QByteArray& body, const QList<qsizetype>& offsets);
    // A 200 stream answer of `objects`, cut at `offsets` (no cuts: one piece).
    static Response streamed(const QList<Json>& objects, const QList<qsizetype>& offsets = {});
    // A 200 generate answer with one text part.
    static Response generated(const QString& text);
    // An error answer in the service's shape: {"error": {"code", "message", "status"}}.
    static Response error(int status, const QString& message, const QString& statusText);

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace quenlith::test
