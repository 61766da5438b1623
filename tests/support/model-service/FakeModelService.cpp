/*
 * Runs an httplib server on a thread of its own and answers every POST from a shared State that
 * tests script through enqueue(), setDefault() and setHandler(). Each request is classified by its
 * path suffix, recorded, and answered in one of three ways. A plain answer sends the whole body at
 * once. A chunked answer writes piece by piece and can be held open until releaseHeldStreams(). An
 * aborted answer declares a longer length than it sends. State is held through a shared_ptr that
 * the server callbacks reach only through weak_ptr, and every field except the atomic counter is
 * read and written under State::mutex.
 */
#include "model-service/FakeModelService.h"

#include <httplib.h>

#include <QUrl>
#include <QUrlQuery>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace quenlith::test {

namespace {
// The service's own content type. Its parameter also keeps the server from compressing the
// body, which would hold streamed pieces back until the end.
const char* const contentType = "application/json; charset=UTF-8";
} // namespace

// The object and the server's callbacks both reach this state: the object owns it, and the
// callbacks lock a weak_ptr so that a callback running after destruction finds it gone and stops.
// mutex guards every field except active.
struct FakeModelService::State {
    httplib::Server server;
    std::thread thread;
    int port = 0;

    mutable std::mutex mutex;
    std::condition_variable released;
    // Bumped by each releaseHeldStreams(); a held stream waits until this differs from the value
    // it saw. A counter is used instead of a flag so that streams held after an earlier release
    // still wait for the next one.
    quint64 releaseGeneration = 0;
    std::map<Operation, std::deque<Response>> queued;
    std::map<Operation, Response> defaults;
    std::map<Operation, std::function<Response(const RecordedRequest&)>> handlers;
    QList<RecordedRequest> recorded;
    int disconnects = 0;
    // Raised when a provider-based answer starts and lowered when its provider finishes, fails to
    // write, or finds the state gone.
    std::atomic<int> active {0};
    int cacheCounter = 0;

    // Precedence: a handler, then the oldest queued answer, then a generated cache name for
    // cachedContents without a default, then the default. Every request is recorded first,
    // including ones a handler answers.
    Response answerFor(const RecordedRequest& request)
    {
        std::unique_lock lock(mutex);
        recorded.append(request);
        // operator[] inserts an empty std::function for an operation with no handler, and an empty
        // function tests false. The handler is copied out so it runs unlocked, which lets it call
        // enqueue() or requests() without deadlocking on mutex.
        if (auto handler = handlers[request.operation]) {
            lock.unlock();
            return handler(request);
        }
        auto& queue = queued[request.operation];
        if (!queue.empty()) {
            Response response = std::move(queue.front());
            queue.pop_front();
            return response;
        }
        // The first such call is answered with "cachedContents/cache-1", the next with "cache-2",
        // and so on.
        if (request.operation == Operation::cachedContents && !defaults.count(Operation::cachedContents)) {
            Response response;
            response.body = json::dump(Json {{"name", "cachedContents/cache-" + std::to_string(++cacheCounter)}});
            return response;
        }
        // generate and stream get their defaults in the constructor. An operation with no default
        // gets a default-constructed Response: status 200 and an empty body.
        return defaults[request.operation];
    }
};

Json FakeModelService::RecordedRequest::bodyJson() const
{
    try {
        return json::parse(body);
    } catch (const JsonError&) {
        return Json();
    }
}

FakeModelService::FakeModelService()
    : m_state(std::make_shared<State>())
{
    // The callbacks capture a weak_ptr because State owns the server and the server owns the
    // callbacks; a shared_ptr capture would form a cycle that is never freed.
    std::weak_ptr<State> weak = m_state;
    m_state->defaults[Operation::generate] = generated(QStringLiteral("OK"));
    m_state->defaults[Operation::stream] = streamed({textObject(QStringLiteral("OK")), finishObject()});

    m_state->server.Post(".*", [weak](const httplib::Request& req, httplib::Response& res) {
        const auto state = weak.lock();
        if (!state) {
            return;
        }
        RecordedRequest request;
        request.path = QString::fromStdString(req.path);
        // Only the path suffix decides the operation; ":generateContent" and any other path fall
        // through to generate.
        if (request.path.endsWith(QStringLiteral(":streamGenerateContent"))) {
            request.operation = Operation::stream;
        } else if (request.path.endsWith(QStringLiteral("/cachedContents"))) {
            request.operation = Operation::cachedContents;
        } else {
            request.operation = Operation::generate;
        }
        request.apiKeyHeader = QString::fromStdString(req.get_header_value("x-goog-api-key"));
        request.apiKeyQuery = QString::fromStdString(req.get_param_value("key"));
        request.body = QByteArray::fromStdString(req.body);

        // This runs on a server worker thread, so handlers set with setHandler() run there too and
        // not on the test's thread.
        Response response = state->answerFor(request);
        // The sleep holds this worker thread before any status or header is sent.
        if (response.delayBeforeHead.count() > 0) {
            std::this_thread::sleep_for(response.delayBeforeHead);
        }
        res.status = response.status;
        // The body is sent whole only when nothing asks for pieces, holding open, or an abort.
        if (response.chunks.isEmpty() && !response.holdOpen && !response.abortAfterChunks) {
            res.set_content(response.body.toStdString(), contentType);
            return;
        }
        // A response with only a body but holdOpen or abortAfterChunks is streamed as one piece.
        QList<QByteArray> chunks = response.chunks.isEmpty() ? QList<QByteArray> {response.body} : response.chunks;
        ++state->active;
        // Example: pieces "ab" and "cde" give total 5. Length 6 is declared, and after both pieces
        // the provider returns false, closing the connection one byte short.
        if (response.abortAfterChunks) {
            // A declared length one byte longer than what is sent: the reader cannot mistake
            // the closed connection for the end of the body.
            qsizetype total = 0;
            for (const QByteArray& piece : chunks) {
                total += piece.size();
            }
            res.set_content_provider(
                size_t(total + 1), contentType,
                [weak, chunks, response, index = qsizetype(0)](size_t, size_t, httplib::DataSink& sink) mutable {
                    const auto state = weak.lock();
                    if (!state || index >= chunks.size()) {
                        if (state) {
                            --state->active;
                        }
                        return false;
                    }
                    // The delay goes before every piece except the first.
                    if (index > 0 && response.delayBetweenChunks.count() > 0) {
                        std::this_thread::sleep_for(response.delayBetweenChunks);
                    }
                    const QByteArray& piece = chunks[index++];
                    return sink.write(piece.constData(), size_t(piece.size()));
                });
            return;
        }
        res.set_chunked_content_provider(
            contentType,
            [weak, chunks, response, index = qsizetype(0)](size_t, httplib::DataSink& sink) mutable {
                const auto state = weak.lock();
                if (!state) {
                    return false;
                }
                if (index < chunks.size()) {
                    if (index > 0 && response.delayBetweenChunks.count() > 0) {
                        std::this_thread::sleep_for(response.delayBetweenChunks);
                    }
                    const QByteArray& piece = chunks[index++];
                    // An empty piece is not written, since a zero-length chunk marks the end of a
                    // chunked body.
                    if (!piece.isEmpty() && !sink.write(piece.constData(), size_t(piece.size()))) {
                        --state->active;
                        return false;
                    }
                    return true;
                }
                if (response.holdOpen) {
                    std::unique_lock lock(state->mutex);
                    // A release that happened before this point is already in the captured value,
                    // so only a later release ends the wait.
                    const quint64 generation = state->releaseGeneration;
                    while (state->releaseGeneration == generation) {
                        // Every 20 ms without a release, one space is written as a probe of the
                        // connection. The lock is dropped around the write so a blocking write
                        // does not stall releaseHeldStreams() or other requests.
                        if (state->released.wait_for(lock, std::chrono::milliseconds(20)) == std::cv_status::timeout) {
                            lock.unlock();
                            // Whitespace between objects is ignored by readers; a failed write
                            // means the client has gone.
                            const bool written = sink.write(" ", 1);
                            lock.lock();
                            if (!written) {
                                // disconnects only counts held-open bodies whose probe write
                                // failed.
                                ++state->disconnects;
                                --state->active;
                                return false;
                            }
                        }
                    }
                }
                // Normal end, reached straight after the pieces or after a release: done()
                // terminates the chunked body.
                --state->active;
                sink.done();
                return true;
            });
    });
    // bind_to_any_port returns the port the system chose.
    m_state->port = m_state->server.bind_to_any_port("127.0.0.1");
    // The thread uses a raw pointer; it stays valid because the destructor joins this thread
    // before m_state can be freed.
    m_state->thread = std::thread([state = m_state.get()] { state->server.listen_after_bind(); });
    // The socket is bound already, so early connections wait in its backlog; this only
    // makes start-up failures show at once.
    while (!m_state->server.is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

FakeModelService::~FakeModelService()
{
    // Held streams are released before stop(), so their providers finish with done() rather than
    // looping on probe writes.
    releaseHeldStreams();
    m_state->server.stop();
    if (m_state->thread.joinable()) {
        m_state->thread.join();
    }
}

QString FakeModelService::baseURL() const
{
    return QStringLiteral("http://127.0.0.1:%1/v1beta").arg(m_state->port);
}

void FakeModelService::enqueue(Operation operation, Response response)
{
    std::lock_guard lock(m_state->mutex);
    m_state->queued[operation].push_back(std::move(response));
}

void FakeModelService::setDefault(Operation operation, Response response)
{
    std::lock_guard lock(m_state->mutex);
    m_state->defaults[operation] = std::move(response);
}

void FakeModelService::setHandler(Operation operation, std::function<Response(const RecordedRequest&)> handler)
{
    std::lock_guard lock(m_state->mutex);
    m_state->handlers[operation] = std::move(handler);
}

QList<FakeModelService::RecordedRequest> FakeModelService::requests() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->recorded;
}

// Filters a copy taken under the lock, so the mutex is not held while filtering.
QList<FakeModelService::RecordedRequest> FakeModelService::requests(Operation operation) const
{
    QList<RecordedRequest> result;
    for (const auto& request : requests()) {
        if (request.operation == operation) {
            result.append(request);
        }
    }
    return result;
}

int FakeModelService::requestCount(Operation operation) const
{
    return int(requests(operation).size());
}

void FakeModelService::releaseHeldStreams()
{
    {
        std::lock_guard lock(m_state->mutex);
        ++m_state->releaseGeneration;
    }
    // notify_all runs after the lock is released, so woken waiters can take the mutex at once.
    m_state->released.notify_all();
}

int FakeModelService::clientDisconnects() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->disconnects;
}

int FakeModelService::activeResponses() const
{
    // Only answers served through a content provider (pieces, hold-open or abort) are counted;
    // plain whole-body answers never change this counter.
    return m_state->active.load();
}

Json FakeModelService::textObject(const QString& text, bool thought)
{
    Json part = {{"text", text.toStdString()}};
    if (thought) {
        part["thought"] = true;
    }
    return {{"candidates", Json::array({{{"content", {{"role", "model"}, {"parts", Json::array({part})}}}}})}};
}

Json FakeModelService::functionCallObject(const QString& name, const Json& args, const std::optional<QString>& thoughtSignature)
{
    Json part = {{"functionCall", {{"name", name.toStdString()}, {"args", args}}}};
    if (thoughtSignature) {
        part["thoughtSignature"] = thoughtSignature->toStdString();
    }
    return {{"candidates", Json::array({{{"content", {{"role", "model"}, {"parts", Json::array({part})}}}}})}};
}

Json FakeModelService::finishObject(const Json& usage)
{
    Json object = {{"candidates", Json::array({{{"finishReason", "STOP"}}})}};
    // The default argument is a null Json, so usageMetadata is left out unless an object is
    // passed.
    if (usage.is_object()) {
        object["usageMetadata"] = usage;
    }
    return object;
}

// For objects A and B the result is "[A,\r\nB]"; an empty list gives "[]".
QByteArray FakeModelService::streamArray(const QList<Json>& objects)
{
    QByteArray body = "[";
    for (qsizetype i = 0; i < objects.size(); ++i) {
        if (i > 0) {
            body += ",\r\n";
        }
        body += json::dump(objects[i]);
    }
    body += "]";
    return body;
}

// Offsets that are not past the previous cut, or not inside the body, are skipped. A 10-byte body
// with offsets {5, 9} gives the ranges [0,5), [5,9) and [9,10). Offsets {0, 12} give one piece,
// and a repeated offset gives no empty piece.
QList<QByteArray> FakeModelService::cut(const QByteArray& body, const QList<qsizetype>& offsets)
{
    QList<QByteArray> pieces;
    qsizetype start = 0;
    for (const qsizetype offset : offsets) {
        if (offset > start && offset < body.size()) {
            pieces.append(body.mid(start, offset - start));
            start = offset;
        }
    }
    pieces.append(body.mid(start));
    return pieces;
}

FakeModelService::Response FakeModelService::streamed(const QList<Json>& objects, const QList<qsizetype>& offsets)
{
    Response response;
    // With no offsets, cut() returns the whole array as one piece, which is still sent through the
    // chunked provider.
    response.chunks = cut(streamArray(objects), offsets);
    return response;
}

FakeModelService::Response FakeModelService::generated(const QString& text)
{
    Response response;
    response.body = json::dump(textObject(text));
    return response;
}

FakeModelService::Response FakeModelService::error(int status, const QString& message, const QString& statusText)
{
    Response response;
    response.status = status;
    // statusText goes into "status" as given; the HTTP status and "code" are both `status`.
    response.body = json::dump(
        Json {{"error", {{"code", status}, {"message", message.toStdString()}, {"status", statusText.toStdString()}}}});
    return response;
}

} // namespace quenlith::test
