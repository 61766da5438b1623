/*
 * Runs one streamed model turn. GeminiClient::streamGenerate creates the stream, its continuation
 * and a shared Control, and run then retries whole attempts with exponential backoff. Each attempt
 * (runOnce) may set up cached content, then iterate sends streamGenerateContent requests and feeds
 * the body through BodyBatcher and GeminiStreamParser. It yields text and thoughts as they arrive,
 * runs requested tools side by side, appends a model turn and a user turn to m_conversation, and
 * loops. When the iteration budget runs out, or tools ran but no text followed,
 * ForceTextGenerationError hands over to forceFinalTextResponse, which sends one last request that
 * offers only the notification tool. Every await is followed by a check of Control and of the
 * continuation, so cancellation unwinds as OperationCancelledError.
 */
#include "llm/GeminiStreamTurn.h"

#include "app/base/ConfigStore.h"
#include "core/DebugLog.h"
#include "llm/GeminiCacheManager.h"
#include "llm/GeminiClient.h"
#include "llm/GeminiError.h"
#include "llm/GeminiHttpCall.h"
#include "timeline/ActivityLogService.h"

#include <QElapsedTimer>
#include <QLocale>
#include <QTimer>

#include <cmath>

using namespace Qt::StringLiterals;

namespace quenlith {

namespace {

const QString component = u"GeminiClient"_s;
// Yielded only by forceFinalTextResponse when its request fails, so the consumer still gets an
// answer instead of an empty stream.
const QString fallbackAnswer =
    u"I searched for information but encountered an issue generating a complete response. Please try asking again."_s;

// Builds a JSON string from the UTF-8 bytes that toStdString produces.
Json text(const QString& value)
{
    return value.toStdString();
}

// Callers check is_string before calling this, because get<std::string> expects a string value.
QString fromJsonString(const Json& value)
{
    return QString::fromStdString(value.get<std::string>());
}

// Feeds a body to the parser as the stream loop does: at every line feed and whenever 16
// bytes are pending, so text reaches the caller while the body is still arriving.
class BodyBatcher {
public:
    // Emits a batch at each line feed or when 16 bytes are pending. Example with nothing pending:
    // the 22-byte piece "abc\ndefghijklmnopqrstu" emits "abc\n", then the 16 bytes
    // "defghijklmnopqrs", and keeps "tu" pending for the next feed or takeRest. If handle returns
    // false, the bytes of the piece after that batch are not kept.
    template <typename Handle>
    void feed(const QByteArray& piece, Handle handle)
    {
        qsizetype position = 0;
        while (position < piece.size()) {
            // Pending is emptied each time it reaches 16, so room is at least 1 here.
            const qsizetype room = 16 - m_pending.size();
            const qsizetype take = std::min(room, piece.size() - position);
            const qsizetype newline = piece.indexOf('\n', position);
            // The line feed counts only if it lies within the bytes this step would take, so a
            // batch never grows past 16 bytes.
            if (newline >= 0 && newline < position + take) {
                m_pending.append(piece.constData() + position, newline - position + 1);
                position = newline + 1;
            } else {
                m_pending.append(piece.constData() + position, take);
                position += take;
                if (m_pending.size() < 16) {
                    continue;
                }
            }
            // Pending is cleared before handle runs, so a handler that stops the feed leaves
            // nothing behind.
            const QByteArray batch = std::exchange(m_pending, QByteArray());
            if (!handle(batch)) {
                return;
            }
        }
    }
    // Returns the tail that never reached 16 bytes or a line feed; callers parse it once the body
    // has ended.
    QByteArray takeRest() { return std::exchange(m_pending, QByteArray()); }

private:
    QByteArray m_pending;
};

} // namespace

// Marks the turn cancelled. The HTTP call is cancelled on the next event-loop pass, and the
// QPointer skips it if the call is gone by then.
void GeminiStreamTurn::Control::cancel()
{
    cancelled = true;
    // Deferred: the consumer may be dropping its stream from inside the turn's own callbacks.
    if (currentCall) {
        QPointer<GeminiHttpCall> call = currentCall;
        QTimer::singleShot(0, call, [call] {
            if (call) {
                call->cancel();
            }
        });
    }
}

// Same as cancel, but the current call is cancelled right away, inside this call.
void GeminiStreamTurn::Control::cancelNow()
{
    cancelled = true;
    if (currentCall) {
        currentCall->cancel();
    }
}

// Returns the stream at once; the turn's coroutine writes to it through the continuation.
AgentResponseStream GeminiClient::streamGenerate(QString systemInstruction, Json contents, bool includeTools,
                                                 bool enableThinking, std::optional<QSet<QString>> excludedToolNames,
                                                 std::optional<QSet<QString>> allowedToolNames,
                                                 std::optional<ModelInvocationContext> invocationContext,
                                                 double temperature, std::optional<qint64> maxIterations,
                                                 std::optional<qint64> maxThinkingBudget,
                                                 std::optional<qint64> maxOutputTokens)
{
    auto [stream, continuation] = AgentResponseStream::make();
    auto control = std::make_shared<GeminiStreamTurn::Control>();
    // When the consumer ends the stream, the turn is cancelled through the deferred path.
    continuation.setOnTermination([control] { control->cancel(); });
    // The client keeps only weak references to its turns' controls; expired ones are pruned here
    // so the list does not grow without bound.
    std::erase_if(m_turnControls, [](const std::weak_ptr<void>& weak) { return weak.expired(); });
    m_turnControls.push_back(control);
    GeminiStreamTurn::Arguments arguments {std::move(systemInstruction), std::move(contents), includeTools,
                                           enableThinking, std::move(excludedToolNames), std::move(allowedToolNames),
                                           std::move(invocationContext), temperature, maxIterations,
                                           maxThinkingBudget, maxOutputTokens};
    GeminiStreamTurn::run(QPointer<GeminiClient>(this), std::move(arguments), continuation, control);
    return stream;
}

QCoro::Task<> GeminiStreamTurn::run(QPointer<GeminiClient> client, Arguments arguments,
                                    AgentResponseContinuation continuation, std::shared_ptr<Control> control)
{
    // The client was destroyed before the turn began: the stream ends without an error.
    if (!client) {
        continuation.finish();
        co_return;
    }
    const qint64 maxRetries = client->maxRetries();
    // A retry limit below 1 allows no attempt at all, so the stream fails at once.
    if (maxRetries < 1) {
        continuation.finish(std::make_exception_ptr(
            GeminiError::networkError(u"The operation couldn’t be completed. (GeminiClient error -1.)"_s)));
        co_return;
    }
    const std::shared_ptr<Sleeper> sleeper = client->m_dependencies.sleeper;
    for (qint64 attempt = 1;; ++attempt) {
        std::exception_ptr failure;
        try {
            // Each attempt builds a fresh turn from a copy of the arguments, so the conversation,
            // the iteration count and the per-request flags start over.
            auto turn = std::shared_ptr<GeminiStreamTurn>(new GeminiStreamTurn(*client, arguments, continuation, control));
            auto attemptTask = turn->runOnce();
            co_await std::move(attemptTask);
            co_return;
        } catch (const OperationCancelledError&) {
            // Nobody listens when the consumer left; when the client went away, say so.
            continuation.finish(std::current_exception());
            co_return;
        } catch (...) {
            failure = std::current_exception();
        }
        // Any failure that follows a cancellation is reported as a cancellation, not as the
        // failure itself.
        if (control->cancelled || continuation.isTerminated()) {
            continuation.finish(std::make_exception_ptr(OperationCancelledError()));
            co_return;
        }
        // A second attempt would repeat text already shown or run tools again.
        if (attempt >= maxRetries || continuation.yieldedCount() > 0 || !client) {
            debugLog(u"❌", component, u"Stream error: "_s + describeError(failure));
            continuation.finish(failure);
            co_return;
        }
        debugLog(u"⚠️", component, u"Stream retry "_s + QString::number(attempt) + u'/' + QString::number(maxRetries));
        // Backoff of 2^attempt seconds: 2000 ms after attempt 1, 4000 ms after attempt 2.
        auto sleeping = sleeper->sleep(std::chrono::milliseconds(qint64(std::pow(2.0, double(attempt)) * 1000)));
        co_await std::move(sleeping);
        // The client may have been destroyed during the sleep; that case ends the stream as a
        // cancellation.
        if (control->cancelled || continuation.isTerminated() || !client) {
            continuation.finish(std::make_exception_ptr(OperationCancelledError()));
            co_return;
        }
    }
}

GeminiStreamTurn::GeminiStreamTurn(GeminiClient& client, Arguments arguments, AgentResponseContinuation continuation,
                                   std::shared_ptr<Control> control)
    : m_client(client)
    , m_observer(client.m_dependencies.contextObserver)
    , m_arguments(std::move(arguments))
    , m_continuation(std::move(continuation))
    , m_control(std::move(control))
{
}

// Called after every await in the turn. The exception unwinds the attempt, and run passes it on to
// the continuation.
void GeminiStreamTurn::checkCancelled() const
{
    if (m_control->cancelled || m_continuation.isTerminated()) {
        throw OperationCancelledError();
    }
}

// Tools run in the default context when the caller supplied none.
ModelInvocationContext GeminiStreamTurn::toolContext() const
{
    return m_arguments.invocationContext.value_or(ModelInvocationContext::defaultContext());
}

QCoro::Task<> GeminiStreamTurn::runOnce()
{
    ModelContextObserver* observer = m_observer.get();
    const std::shared_ptr<Clock> clock = m_client.m_dependencies.clock;
    // A new session id for each attempt, so the observer sees every retry as its own session.
    m_sessionId = QUuid::createUuid();
    if (observer) {
        observer->sessionStart(m_sessionId, clock->now());
        observer->initialContext(m_arguments.systemInstruction, m_arguments.contents);
    }
    ConfigStore& config = m_client.config();
    m_maxIterations = m_arguments.maxIterations.value_or(config.agentMaxReActIterations());

    // Caching is tried only when it is enabled and tools are sent. A failed setup is logged (only
    // with debug logging on) and the turn goes on with m_cachedContentName unset.
    if (config.useGeminiCaching() && m_arguments.includeTools) {
        std::exception_ptr cacheFailure;
        try {
            const Json declarations = m_client.functionDeclarations(m_arguments.excludedToolNames, m_arguments.allowedToolNames);
            auto lookup = m_client.cacheManager().getOrCreateCache(m_client.model(), m_arguments.systemInstruction,
                                                                  declarations, m_client.apiKey(), m_client.baseURL());
            m_cachedContentName = co_await std::move(lookup);
        } catch (...) {
            cacheFailure = std::current_exception();
        }
        checkCancelled();
        if (cacheFailure && isDebugLoggingEnabled()) {
            const QString description = GeminiClient::scrubbedText(describeError(cacheFailure), m_client.apiKey());
            debugLog(u"⚠️", component, u"Cache setup failed, continuing without cache - "_s + description);
            m_client.activityLog().log(ActivityLogEntry::EntryType::error, u"LLM cache setup failed"_s, description);
        }
    }
    // A contents value that is not an array starts the conversation empty.
    m_conversation = m_arguments.contents.is_array() ? m_arguments.contents : Json::array();

    std::exception_ptr failure;
    // A budget of zero or fewer iterations skips the tool loop and goes straight to the forced
    // answer.
    bool forced = m_maxIterations <= 0;
    if (!forced) {
        try {
            auto iterating = iterate();
            co_await std::move(iterating);
        } catch (const ForceTextGenerationError&) {
            debugLog(u"🔄", component, u"ForceTextGenerationError caught, proceeding to forced summary"_s);
            forced = true;
        } catch (...) {
            failure = std::current_exception();
        }
    }
    // The forced answer runs only when the tool loop did not fail in any other way.
    if (forced && !failure) {
        auto forcing = forceFinalTextResponse();
        co_await std::move(forcing);
    }
    // A failure from iterate still closes the observer session before it is rethrown; a throw from
    // the checkCancelled call after cache setup skips this step.
    if (observer) {
        observer->sessionEnd(m_sessionId, clock->now());
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

QCoro::Task<> GeminiStreamTurn::iterate()
{
    // The per-request idle timeout in milliseconds, e.g. a 30-second request timeout gives 30000.
    const auto idleTimeout = std::chrono::milliseconds(qint64(m_client.requestTimeoutSeconds() * 1000));
    while (true) {
        const qint64 i = m_iteration;
        // Iteration indexes start at 0. With a budget of 6, indexes 0 to 5 can run tools and index
        // 6 forces the summary.
        if (i >= m_maxIterations) {
            throw ForceTextGenerationError();
        }
        QString systemInstruction = m_arguments.systemInstruction;
        std::optional<QString> cacheName = m_cachedContentName;
        // From the halfway point on (integer division, so with a budget of 5 that is index 2), the
        // model is told to wrap up. The cache is dropped because it was created for the unmodified
        // system instruction.
        if (i >= m_maxIterations / 2) {
            systemInstruction += u"\n\n[System: You have used "_s + QString::number(i) + u'/' + QString::number(m_maxIterations)
                + u" tool iterations. If you have useful information, prioritize sending a notification now rather than doing more research.]";
            cacheName.reset();
        }
        const GeminiRequest request = m_client.buildRequest(
            u"streamGenerateContent"_s, systemInstruction, m_conversation, m_arguments.includeTools,
            m_arguments.enableThinking, m_arguments.excludedToolNames, m_arguments.temperature,
            m_arguments.allowedToolNames, i, m_arguments.maxThinkingBudget, m_arguments.maxOutputTokens, cacheName,
            std::nullopt, std::nullopt);
        // Recorded so the usage log for this request says whether the cache was used.
        m_requestUsesCache = request.usesCachedContent;
        debugLog(u"🚀", component, u"Starting stream request (iteration "_s + QString::number(i) + u")");

        auto call = std::make_unique<GeminiHttpCall>(*m_client.m_network, request.networkRequest(idleTimeout), request.body,
                                                     m_client.m_dependencies.resourceTimeout);
        // Lets Control::cancel reach the request that is in flight.
        m_control->currentCall = call.get();
        auto head = call->waitForHead();
        co_await std::move(head);
        checkCancelled();
        const int status = call->status();
        // A negative status means no HTTP status was received.
        if (status < 0) {
            throw GeminiError::invalidResponse();
        }
        debugLog(u"📡", component, u"HTTP status "_s + QString::number(status));
        if (status < 200 || status > 299) {
            auto reading = call->readAll();
            const QByteArray body = co_await std::move(reading);
            checkCancelled();
            // A 400 response that mentions NOT_FOUND while a cache was in use means the cache is
            // stale. It is invalidated and the same iteration is sent again without it, with
            // m_iteration unchanged.
            if (status == 400 && cacheName && QString::fromUtf8(body).contains(u"NOT_FOUND")) {
                debugLog(u"⚠️", component, u"Cached content not found, retrying without cache"_s);
                m_client.cacheManager().invalidate(*cacheName);
                m_cachedContentName.reset();
                continue;
            }
            m_client.handleHTTPError(status, body);
        }

        GeminiStreamParser parser;
        BodyBatcher batcher;
        // Per-request state. m_responseTextYielded starts from m_textYielded, so text yielded in
        // earlier rounds still counts.
        m_pendingCalls.clear();
        m_thoughtBuffer.clear();
        m_responseTextYielded = m_textYielded;
        m_usageLogged = false;
        bool ended = false;
        while (!ended) {
            auto reading = call->readSome();
            const QByteArray piece = co_await std::move(reading);
            checkCancelled();
            // An empty piece marks the end of the body.
            if (piece.isEmpty()) {
                break;
            }
            // handleChunk may also throw ForceTextGenerationError, which leaves through feed and
            // this loop and ends iterate.
            batcher.feed(piece, [&](const QByteArray& batch) {
                for (const auto& chunk : parser.parse(batch)) {
                    if (handleChunk(chunk, false) == ChunkOutcome::ended) {
                        ended = true;
                        return false;
                    }
                }
                return true;
            });
        }
        // Leftover bytes that never formed a full batch; finalBuffer only changes the log text in
        // handleChunk.
        if (!ended) {
            const QByteArray rest = batcher.takeRest();
            if (!rest.isEmpty()) {
                debugLog(u"📥", component, u"Processing final "_s + QString::number(rest.size()) + u" bytes");
                for (const auto& chunk : parser.parse(rest)) {
                    if (handleChunk(chunk, true) == ChunkOutcome::ended) {
                        ended = true;
                        break;
                    }
                }
            }
        }
        call.reset();
        if (ended) {
            co_return;
        }
        // The model asked for tools: they run, the model turn (its calls) and then the user turn
        // (their results) are appended, and the next round starts with the text flag made
        // permanent.
        if (!m_pendingCalls.empty()) {
            auto tools = executeFunctionCallsInParallel();
            co_await std::move(tools);
            checkCancelled();
            m_conversation.push_back(modelTurn(m_pendingCalls));
            m_conversation.push_back(userTurn(m_pendingCalls, m_outcomes));
            ++m_iteration;
            m_textYielded = m_responseTextYielded;
            continue;
        }
        // No tool calls: the stream ends normally if text appeared in this round or an earlier
        // one, or if this was the very first request.
        if (m_responseTextYielded || m_iteration == 0) {
            m_continuation.finish();
            co_return;
        }
        debugLog(u"⚠️", component, u"Tool execution finished but no text response yielded, forcing summary"_s);
        throw ForceTextGenerationError();
    }
}

// Thought pieces are gathered while they stream and written to the activity log as one entry. The
// buffer is emptied so the same text is not logged twice.
void GeminiStreamTurn::flushThoughts()
{
    if (m_thoughtBuffer.isEmpty()) {
        return;
    }
    const QString thought = std::exchange(m_thoughtBuffer, QString());
    std::optional<ActivityInvocationContext> context;
    if (m_arguments.invocationContext) {
        context = m_arguments.invocationContext->activityContext();
    }
    m_client.activityLog().logThought(thought, context);
}

// Returns ended once the continuation has been finished, which tells the read loops to stop
// reading.
GeminiStreamTurn::ChunkOutcome GeminiStreamTurn::handleChunk(const GeminiStreamParser::StreamChunk& chunk, bool finalBuffer)
{
    using Kind = GeminiStreamParser::StreamChunk::Kind;
    switch (chunk.kind) {
    case Kind::text:
        // Pending thoughts are logged before the answer text that follows them.
        flushThoughts();
        m_continuation.yield(AgentResponse::streamingText(chunk.text));
        m_responseTextYielded = true;
        return ChunkOutcome::proceed;
    case Kind::thought:
        // A thought is both buffered for the log and yielded to the consumer at once.
        m_thoughtBuffer += chunk.text;
        m_continuation.yield(AgentResponse::thought(chunk.text));
        return ChunkOutcome::proceed;
    case Kind::functionCall:
        // Calls are only queued here; iterate runs them after the body has ended.
        m_pendingCalls.push_back({chunk.text, chunk.args, chunk.thoughtSignature});
        return ChunkOutcome::proceed;
    case Kind::metadata:
        // Usage is logged once per request, even when several metadata chunks arrive.
        if (!m_usageLogged) {
            m_client.logUsage(chunk.usage, u"streamGenerateContent"_s, m_iteration, m_requestUsesCache);
            m_usageLogged = true;
        }
        return ChunkOutcome::proceed;
    case Kind::error:
        flushThoughts();
        // A chunk without its own error is reported as invalidResponse.
        m_continuation.finish(std::make_exception_ptr(chunk.error.value_or(GeminiError::invalidResponse())));
        return ChunkOutcome::ended;
    case Kind::done:
        flushThoughts();
        // With queued calls, done does not end the read; the loop runs until the body ends, and
        // then iterate runs the tools.
        if (!m_pendingCalls.empty()) {
            return ChunkOutcome::proceed;
        }
        if (m_responseTextYielded || m_iteration == 0) {
            m_continuation.finish();
            return ChunkOutcome::ended;
        }
        debugLog(u"⚠️", component,
                 finalBuffer ? u"Tools executed but no text yielded (final buffer), forcing summary"_s
                             : u"Tools executed but no text yielded, forcing summary"_s);
        throw ForceTextGenerationError();
    }
    // Reached only for a kind value outside the listed enumerators.
    return ChunkOutcome::proceed;
}

// MARK: - Tool iteration

QCoro::Task<> GeminiStreamTurn::executeFunctionCallsInParallel()
{
    debugLog(u"⚙️", component, u"Executing "_s + QString::number(m_pendingCalls.size()) + u" function call(s) in parallel");
    // One slot per call, in call order. Slots of failed or cancelled calls stay empty, and
    // userTurn turns them into error responses.
    m_outcomes.assign(m_pendingCalls.size(), std::nullopt);
    // Every call starts before the first one is awaited, so they run side by side.
    std::vector<QCoro::Task<>> children;
    children.reserve(m_pendingCalls.size());
    for (size_t position = 0; position < m_pendingCalls.size(); ++position) {
        children.push_back(executeFunctionCall(position));
    }
    for (auto& child : children) {
        co_await std::move(child);
    }
}

QCoro::Task<> GeminiStreamTurn::executeFunctionCall(size_t position)
{
    // Name and arguments are copied, so the yields and the tool run below work on local values.
    const QString name = m_pendingCalls[position].name;
    const Json args = m_pendingCalls[position].args;
    m_continuation.yield(AgentResponse::functionCall(name, args));
    // fetch_url also gets a visible line naming the URL, but only when url is a string.
    if (name == u"fetch_url" && args.is_object() && args.contains("url") && args["url"].is_string()) {
        m_continuation.yield(AgentResponse::toolExecution(u"\n🌐 [Fetching: "_s + fromJsonString(args["url"]) + u"]\n"));
    }
    const std::shared_ptr<ModelToolRegistry> registry = m_client.m_dependencies.toolRegistry;
    std::optional<ModelToolResponse> response;
    QString failure;
    // With no registry, the call fails with that message.
    if (!registry) {
        failure = u"No tool registry"_s;
    } else {
        try {
            auto execution = registry->executeTool(name, args, toolContext());
            response = co_await std::move(execution);
        } catch (...) {
            failure = describeError(std::current_exception());
        }
    }
    // After a cancellation the outcome is neither stored nor reported.
    if (m_control->cancelled) {
        co_return;
    }
    // A failure is logged only with debug logging on; the consumer sees no progress line for it.
    if (!response) {
        if (isDebugLoggingEnabled()) {
            debugLog(u"❌", component, u"Function execution failed for "_s + name + u": " + failure);
            m_client.activityLog().log(ActivityLogEntry::EntryType::error, u"Tool execution failed: "_s + name, failure);
        }
        co_return;
    }
    m_outcomes[position] = *response;
    reportSuccess(position, *response);
}

void GeminiStreamTurn::reportSuccess(size_t position, const ModelToolResponse& response)
{
    const QString& name = m_pendingCalls[position].name;
    const Json& args = m_pendingCalls[position].args;
    debugLog(u"✅", component, u"Function execution successful: "_s + name);
    QString progress = u"[✓ Executed: "_s + name + u']';
    std::optional<double> duration;
    // For fetch_url the progress line is built from the result, with defaults "unknown", 0 bytes
    // and 0.0 s. Example: content_length 1500000 and duration_seconds 2.34 give "Fetched 1.5 MB
    // from <url> in 2.3s".
    if (name == u"fetch_url" && response.result && response.result->value().is_object()) {
        const Json& result = response.result->value();
        const QString url = result.contains("url") && result["url"].is_string() ? fromJsonString(result["url"]) : u"unknown"_s;
        const qint64 length = result.contains("content_length") && result["content_length"].is_number_integer()
            ? result["content_length"].get<qint64>() : 0;
        const double seconds = result.contains("duration_seconds") && result["duration_seconds"].is_number()
            ? result["duration_seconds"].get<double>() : 0.0;
        progress = u"\n✓ [Fetched "_s + QLocale::c().formattedDataSize(length, 1, QLocale::DataSizeSIFormat) + u" from "
            + url + u" in " + QString::asprintf("%.1f", seconds) + u"s]\n";
        duration = seconds;
    }
    m_continuation.yield(AgentResponse::toolExecution(progress));
    // A response without a result (for example only an error) yields just the progress line; the
    // observer and the activity log are skipped.
    if (!response.result) {
        return;
    }
    // Without an observer, a local default observer still computes the preview used for the log
    // entry.
    ModelContextObserver fallbackObserver;
    ModelContextObserver* observer = m_observer ? m_observer.get() : &fallbackObserver;
    const auto [flattenedText, rawResultJSON] = observer->toolResponsePreview(name, *response.result);
    std::optional<QString> argumentsText;
    // Arguments text is passed only for a non-empty object.
    if (args.is_object() && !args.empty()) {
        argumentsText = QString::fromUtf8(json::dump(GeminiClient::jsonSafeValue(args)));
    }
    observer->toolResponse(name, flattenedText, rawResultJSON, argumentsText);

    QString message = u"Tool '"_s + name + u"' returned data";
    if (duration) {
        message += QString::asprintf(" (%.1fs)", *duration);
    }
    ExtendedActivityData data;
    data.toolName = name;
    data.toolArguments = GeminiClient::jsonSafeValue(args);
    data.toolResult = flattenedText;
    data.toolDuration = duration;
    if (m_arguments.invocationContext) {
        data.applyInvocationContext(m_arguments.invocationContext->activityContext());
    }
    m_client.activityLog().log(ActivityLogEntry::EntryType::toolResult, message, std::nullopt, std::nullopt, data);
}

Json GeminiStreamTurn::modelTurn(const std::vector<PendingCall>& calls)
{
    Json parts = Json::array();
    for (size_t i = 0; i < calls.size(); ++i) {
        Json part = {{"functionCall", {{"name", text(calls[i].name)}, {"args", GeminiClient::jsonSafeValue(calls[i].args)}}}};
        // The thought signature is attached only to the first part, even when later calls carry
        // one.
        if (i == 0 && calls[i].thoughtSignature) {
            part["thoughtSignature"] = text(*calls[i].thoughtSignature);
            debugLog(u"🧠", component, u"Including thoughtSignature in model response"_s);
        }
        parts.push_back(std::move(part));
    }
    return {{"role", "model"}, {"parts", parts}};
}

Json GeminiStreamTurn::userTurn(const std::vector<PendingCall>& calls,
                                const std::vector<std::optional<ModelToolResponse>>& outcomes)
{
    Json parts = Json::array();
    for (size_t i = 0; i < calls.size(); ++i) {
        const Json name = text(calls[i].name);
        const std::optional<ModelToolResponse>& outcome = i < outcomes.size() ? outcomes[i] : std::nullopt;
        if (!outcome) {
            // A call without an outcome is reported to the model as a failure.
            parts.push_back({{"functionResponse", {{"name", name}, {"response", {{"error", "Function execution failed"}}}}}});
            continue;
        }
        if (outcome->result) {
            const Json& value = outcome->result->value();
            // An image result is split in two: the functionResponse without image_data, then an
            // inline_data part carrying the image.
            if (value.is_object() && value.contains("image_data") && value["image_data"].is_string()
                && value.contains("mime_type") && value["mime_type"].is_string()) {
                Json withoutImage = value;
                const Json imageData = withoutImage["image_data"];
                withoutImage.erase("image_data");
                parts.push_back({{"functionResponse",
                                  {{"name", name}, {"response", {{"result", GeminiClient::jsonSafeValue(withoutImage)}}}}}});
                parts.push_back({{"inline_data", {{"mime_type", value["mime_type"]}, {"data", imageData}}}});
                // The size is the string length divided by 1024 with integer division, e.g. 300000
                // characters log as 292 KB.
                debugLog(u"🖼️", component,
                         u"Added image inline_data ("_s + QString::number(imageData.get_ref<const std::string&>().size() / 1024)
                             + u" KB) for " + calls[i].name);
                continue;
            }
        }
        // Fallback order: the sanitized result, then the error text, then a plain success string.
        Json result;
        if (outcome->result) {
            result = GeminiClient::jsonSafeValue(outcome->result->value());
            debugLog(u"🔍", component, u"Sanitized function result type: "_s + json::typeName(result));
        } else if (outcome->error) {
            result = {{"error", text(*outcome->error)}};
        } else {
            result = "Function executed successfully";
        }
        parts.push_back({{"functionResponse", {{"name", name}, {"response", {{"result", result}}}}}});
    }
    return {{"role", "user"}, {"parts", parts}};
}

// MARK: - Forced final answer

QCoro::Task<> GeminiStreamTurn::forceFinalTextResponse()
{
    debugLog(u"⚠️", component, u"Forcing final text response"_s);
    QSet<QString> excluded;
    for (const ModelTool& tool : m_client.registeredTools()) {
        if (tool.name != GeminiClient::notificationToolName) {
            excluded.insert(tool.name);
        }
    }
    const QString systemInstruction = m_arguments.systemInstruction
        + u"\n\nIMPORTANT: You have used all your research tool calls. If you have gathered useful information for the user, send a notification using provide_suggestion_notification NOW. Otherwise, provide a brief text summary.";
    // Reset so this request logs its own usage and can send one notification.
    m_usageLogged = false;
    m_notificationSent = false;
    m_requestUsesCache = false;

    std::exception_ptr failure;
    try {
        const GeminiRequest request = m_client.buildRequest(
            u"streamGenerateContent"_s, systemInstruction, m_conversation, true, m_arguments.enableThinking, excluded,
            m_arguments.temperature, std::nullopt, m_maxIterations, std::nullopt, std::nullopt, std::nullopt,
            std::nullopt, std::nullopt);
        // The call lives on this frame, so currentCall points at it only while this try block
        // runs.
        GeminiHttpCall call(*m_client.m_network,
                            request.networkRequest(std::chrono::milliseconds(qint64(m_client.requestTimeoutSeconds() * 1000))),
                            request.body, m_client.m_dependencies.resourceTimeout);
        m_control->currentCall = &call;
        auto head = call.waitForHead();
        co_await std::move(head);
        const int status = call.status();
        // An error status is a failed request like any other: the caller gets the apology
        // instead of a silently empty answer.
        if (status < 200 || status > 299) {
            throw GeminiError::apiError(u"HTTP error"_s, status);
        }
        auto reading = readForcedBody(call);
        co_await std::move(reading);
    } catch (...) {
        failure = std::current_exception();
    }
    // After a cancellation nothing more is yielded and the continuation is not finished here.
    if (m_control->cancelled || m_continuation.isTerminated()) {
        co_return;
    }
    if (failure) {
        debugLog(u"❌", component, u"Final text request failed: "_s + GeminiClient::scrubbedText(describeError(failure), m_client.apiKey()));
        m_continuation.yield(AgentResponse::streamingText(fallbackAnswer));
    }
    m_continuation.finish();
}

QCoro::Task<> GeminiStreamTurn::readForcedBody(GeminiHttpCall& call)
{
    GeminiStreamParser parser;
    BodyBatcher batcher;
    bool ended = false;
    while (!ended) {
        auto reading = call.readSome();
        const QByteArray piece = co_await std::move(reading);
        checkCancelled();
        if (piece.isEmpty()) {
            break;
        }
        // Chunks are gathered first and handled afterwards, because handling may await a tool run
        // and the feed callback cannot await.
        std::vector<GeminiStreamParser::StreamChunk> chunks;
        batcher.feed(piece, [&](const QByteArray& batch) {
            for (auto& chunk : parser.parse(batch)) {
                chunks.push_back(std::move(chunk));
                // Parsing stops at done, and the rest of that piece is dropped.
                if (chunks.back().kind == GeminiStreamParser::StreamChunk::Kind::done) {
                    return false;
                }
            }
            return true;
        });
        for (const auto& chunk : chunks) {
            auto handling = handleForcedChunk(chunk, false, ended);
            co_await std::move(handling);
            // Only a done chunk from a streamed batch sets ended.
            if (ended) {
                break;
            }
        }
    }
    if (!ended) {
        // Leftover bytes after the body ends are handled with finalBuffer set.
        for (const auto& chunk : parser.parse(batcher.takeRest())) {
            auto handling = handleForcedChunk(chunk, true, ended);
            co_await std::move(handling);
        }
    }
}

QCoro::Task<> GeminiStreamTurn::handleForcedChunk(const GeminiStreamParser::StreamChunk& chunk, bool finalBuffer, bool& ended)
{
    using Kind = GeminiStreamParser::StreamChunk::Kind;
    switch (chunk.kind) {
    case Kind::text:
        m_continuation.yield(AgentResponse::streamingText(chunk.text));
        break;
    case Kind::thought:
        // Thoughts found in the final leftover bytes are not yielded.
        if (!finalBuffer) {
            m_continuation.yield(AgentResponse::thought(chunk.text));
        }
        break;
    case Kind::metadata:
        if (!m_usageLogged) {
            m_client.logUsage(chunk.usage, u"streamGenerateContent"_s, m_maxIterations, false);
            m_usageLogged = true;
        }
        break;
    case Kind::functionCall: {
        // Only the notification tool is acted on. In the final buffer it is skipped once a
        // notification was already sent from a streamed batch.
        if (chunk.text != GeminiClient::notificationToolName || (finalBuffer && m_notificationSent)) {
            break;
        }
        m_continuation.yield(AgentResponse::functionCall(chunk.text, chunk.args));
        const std::shared_ptr<ModelToolRegistry> registry = m_client.m_dependencies.toolRegistry;
        // With no registry, the call is shown to the consumer but never run.
        if (!registry) {
            break;
        }
        bool succeeded = false;
        try {
            auto execution = registry->executeTool(chunk.text, chunk.args, toolContext());
            co_await std::move(execution);
            succeeded = true;
        } catch (...) {
            // A failed notification is dropped; the answer goes on.
        }
        checkCancelled();
        if (succeeded) {
            debugLog(u"✅", component,
                     finalBuffer ? u"Notification sent in forced-text fallback (final buffer)"_s
                                 : u"Notification sent in forced-text fallback"_s);
            m_continuation.yield(AgentResponse::toolExecution(u"[✓ Executed: "_s + chunk.text + u']'));
            // Only a streamed-batch notification marks the turn as notified.
            if (!finalBuffer) {
                m_notificationSent = true;
            }
        }
        break;
    }
    case Kind::done:
        if (!finalBuffer) {
            ended = true;
        }
        break;
    case Kind::error:
        // Error chunks are ignored here, so the forced answer still ends normally.
        break;
    }
}

} // namespace quenlith
