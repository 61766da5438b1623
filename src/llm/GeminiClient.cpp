/*
 * Implements the Gemini client's request building and non-streamed generation, plus helpers other
 * callers use. buildRequest checks the key and the URL, makes the conversation JSON-safe, adds
 * generation and thinking settings, and then sends either a cached-content name or an inline
 * system instruction with tool declarations. generateText retries generateOnce with doubling
 * waits. generateOnce sends one request through GeminiHttpCall, maps HTTP failures through
 * handleHTTPError, records usage and returns the first text part that is not a thought. A config,
 * feed or cache manager left null in the dependencies is resolved to the shared one each time it
 * is used.
 */
#include "llm/GeminiClient.h"

#include "app/base/ConfigStore.h"
#include "app/base/Secrets.h"
#include "core/DebugLog.h"
#include "llm/GeminiCacheManager.h"
#include "llm/GeminiError.h"
#include "llm/GeminiHttpCall.h"
#include "llm/GeminiStreamTurn.h"
#include "timeline/ActivityLogService.h"

#include <QNetworkAccessManager>
#include <QRegularExpression>

#include <cmath>

using namespace Qt::StringLiterals;

namespace quenlith {

namespace {

const QString component = u"GeminiClient"_s;

QString boolText(bool value)
{
    return value ? u"true"_s : u"false"_s;
}

Json text(const QString& value)
{
    return value.toStdString();
}

// Sorted so that log lines list the names in a stable order, whatever order the set iterates in.
QStringList sortedNames(const QSet<QString>& names)
{
    QStringList list(names.begin(), names.end());
    list.sort();
    return list;
}

} // namespace

GeminiClient::GeminiClient(QString apiKey, QString baseURL, QString model, double requestTimeoutSeconds,
                           qint64 maxRetries, GeminiClientDependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_apiKey(std::move(apiKey))
    , m_baseURL(std::move(baseURL))
    , m_model(std::move(model))
    , m_requestTimeoutSeconds(requestTimeoutSeconds)
    , m_maxRetries(maxRetries)
    , m_dependencies(std::move(dependencies))
{
    // Only the sleeper and the clock are filled in here. The config, feed, cache manager and tool
    // registry may stay null and are resolved by the accessors below.
    if (!m_dependencies.sleeper) {
        m_dependencies.sleeper = Sleeper::system();
    }
    if (!m_dependencies.clock) {
        m_dependencies.clock = Clock::system();
    }
    // A network manager made here is a child of this object; one from the dependencies is not
    // owned.
    m_network = m_dependencies.network ? m_dependencies.network : new QNetworkAccessManager(this);
    // The key is never shown, not even in part.
    debugLog(u"🔧", component, u"Initialized with model "_s + m_model + u", API key: ***");
}

GeminiClient::~GeminiClient()
{
    // Each turn control still alive gets cancelNow(); expired weak pointers lock to null and are
    // skipped.
    for (const auto& weak : m_turnControls) {
        if (const auto control = std::static_pointer_cast<GeminiStreamTurn::Control>(weak.lock())) {
            control->cancelNow();
        }
    }
}

std::unique_ptr<GeminiClient> GeminiClient::fromConfiguration(ConfigStore& config, const std::optional<QString>& model,
                                                              const std::optional<qint64>& maxRetries,
                                                              GeminiClientDependencies dependencies)
{
    // The given config becomes the dependency only when none is set, so config() later reads the
    // same store the values below come from.
    if (!dependencies.config) {
        dependencies.config = &config;
    }
    // The key is read from the secret store on each call. The timeout comes from streamTimeout,
    // and the retry count from maxRetryAttempts unless one is given.
    return std::make_unique<GeminiClient>(Secrets::value(Secrets::geminiAPIKey), config.geminiBaseURL(),
                                          model.value_or(config.geminiModel()), config.streamTimeout(),
                                          maxRetries.value_or(config.maxRetryAttempts()), std::move(dependencies));
}

ConfigStore& GeminiClient::config() const
{
    return m_dependencies.config ? *m_dependencies.config : ConfigStore::shared();
}

ActivityLogService& GeminiClient::activityLog() const
{
    return m_dependencies.activityLog ? *m_dependencies.activityLog : ActivityLogService::shared();
}

GeminiCacheManager& GeminiClient::cacheManager() const
{
    return m_dependencies.cacheManager ? *m_dependencies.cacheManager : GeminiCacheManager::shared();
}

QList<ModelTool> GeminiClient::registeredTools() const
{
    // Without a registry no tools are declared, so buildRequest sends no tools block.
    return m_dependencies.toolRegistry ? m_dependencies.toolRegistry->allTools() : QList<ModelTool>();
}

QString GeminiClient::scrubbedText(const QString& text, const QString& secret)
{
    static const QRegularExpression keyItem(u"([?&;]key=)[^&#\\s\"']*"_s, QRegularExpression::CaseInsensitiveOption);
    // Header form, as in "x-goog-api-key: abc": the name and separator stay, and the value is
    // masked up to whitespace, a comma, a semicolon or a quote.
    static const QRegularExpression keyHeader(u"(x-goog-api-key\\s*[:=]\\s*)[^\\s,;\"']+"_s,
                                              QRegularExpression::CaseInsensitiveOption);
    QString result = text;
    result.replace(keyItem, u"\\1***"_s);
    result.replace(keyHeader, u"\\1***"_s);
    // Literal occurrences of the secret are masked after both patterns, which covers the key
    // wherever else it appears in the text.
    if (!secret.isEmpty()) {
        result.replace(secret, u"***"_s);
    }
    return result;
}

// MARK: - JSON-safe values

Json GeminiClient::jsonSafeValue(const Json& value)
{
    // Works on a copy; buildRequest calls makeJsonSafe directly on its own single copy of the
    // contents.
    Json copy = value;
    makeJsonSafe(copy);
    return copy;
}

void GeminiClient::makeJsonSafe(Json& value)
{
    switch (value.type()) {
    case Json::value_t::number_float: {
        const double number = value.get<double>();
        // A non-finite float becomes its QString::number text, so the body can be dumped.
        if (!std::isfinite(number)) {
            debugLog(u"⚠️", component, u"Converting non-serializable type Double to String"_s);
            value = text(QString::number(number));
        }
        return;
    }
    case Json::value_t::array:
    case Json::value_t::object:
        // Recurses into arrays and objects in place, through the iterator's reference.
        for (auto it = value.begin(); it != value.end(); ++it) {
            makeJsonSafe(*it);
        }
        return;
    case Json::value_t::binary:
        debugLog(u"⚠️", component, u"Converting non-serializable type Data to String"_s);
        // Binary data is replaced by a size note and its bytes are not sent: a 3-byte blob becomes
        // the string "3 bytes".
        value = text(QString::number(value.get_binary().size()) + u" bytes");
        return;
    case Json::value_t::discarded:
        // Discarded values become null.
        value = Json();
        return;
    default:
        return;
    }
}

bool GeminiClient::isJSONSerializable(const Json& value)
{
    // Covers the same cases as makeJsonSafe, so this returns true for any value makeJsonSafe has
    // processed.
    switch (value.type()) {
    case Json::value_t::number_float: return std::isfinite(value.get<double>());
    case Json::value_t::array:
        return std::all_of(value.begin(), value.end(), [](const Json& v) { return isJSONSerializable(v); });
    case Json::value_t::object:
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (!isJSONSerializable(it.value())) {
                return false;
            }
        }
        return true;
    case Json::value_t::binary:
    case Json::value_t::discarded: return false;
    default: return true;
    }
}

// MARK: - Function declarations

Json GeminiClient::sanitizeSchema(const ModelToolProperty& property)
{
    // Only known fields are copied: type and description always, enum when not empty, items only
    // for arrays, properties and required only for objects, and bounds when set. Other
    // combinations, such as items on a non-array, are dropped.
    Json schema = Json::object();
    schema["type"] = text(property.type);
    schema["description"] = text(property.description);
    if (property.enumValues && !property.enumValues->isEmpty()) {
        schema["enum"] = json::toJson(*property.enumValues);
    }
    if (property.type == u"array" && property.items) {
        schema["items"] = sanitizeSchema(*property.items);
    }
    if (property.type == u"object" && property.properties) {
        Json nested = Json::object();
        for (const auto& [name, child] : *property.properties) {
            nested[name.toStdString()] = sanitizeSchema(child);
        }
        schema["properties"] = nested;
        if (property.required) {
            schema["required"] = json::toJson(*property.required);
        }
    }
    if (property.minimum) {
        schema["minimum"] = *property.minimum;
    }
    if (property.maximum) {
        schema["maximum"] = *property.maximum;
    }
    return schema;
}

bool GeminiClient::schemaIsAcceptable(const ModelTool& tool)
{
    // A tool without properties passes. Only array properties at the top level with no items
    // reject the tool; nested ones just lose their items in sanitizeSchema.
    if (!tool.inputSchema.properties) {
        return true;
    }
    for (const auto& [name, property] : *tool.inputSchema.properties) {
        if (property.type == u"array" && !property.items) {
            return false;
        }
    }
    return true;
}

std::optional<Json> GeminiClient::functionDeclaration(const ModelTool& tool)
{
    // A rejected tool is left out of the declarations instead of failing the request.
    if (!schemaIsAcceptable(tool)) {
        return std::nullopt;
    }
    Json properties = Json::object();
    if (tool.inputSchema.properties) {
        for (const auto& [name, property] : *tool.inputSchema.properties) {
            properties[name.toStdString()] = sanitizeSchema(property);
        }
    }
    // required becomes an empty array when the input schema has none.
    Json declaration = {
        {"name", text(tool.name)},
        {"description", text(tool.description)},
        {"parameters",
         {{"type", text(tool.inputSchema.type)},
          {"properties", properties},
          {"required", tool.inputSchema.required ? json::toJson(*tool.inputSchema.required) : Json::array()}}},
    };
    // Drops a declaration that still holds a value JSON text cannot hold, for example a non-finite
    // bound.
    if (!isJSONSerializable(declaration)) {
        return std::nullopt;
    }
    return declaration;
}

Json GeminiClient::functionDeclarations(const std::optional<QSet<QString>>& excludedToolNames,
                                        const std::optional<QSet<QString>>& allowedToolNames) const
{
    Json declarations = Json::array();
    // A "*" among the excluded names turns off every tool.
    if (excludedToolNames && excludedToolNames->contains(u"*"_s)) {
        return declarations;
    }
    for (const ModelTool& tool : registeredTools()) {
        // An empty allowed set means no limit, the same as none. Exclusion is applied after
        // allowance, so a name in both sets is left out.
        if (allowedToolNames && !allowedToolNames->isEmpty() && !allowedToolNames->contains(tool.name)) {
            continue;
        }
        if (excludedToolNames && excludedToolNames->contains(tool.name)) {
            continue;
        }
        if (auto declaration = functionDeclaration(tool)) {
            declarations.push_back(std::move(*declaration));
        }
    }
    // Sorted the same way as in the cache manager, so uncached requests declare tools in the same
    // order a cache built from them would.
    return GeminiCacheManager::canonicalToolDeclarations(declarations);
}

// MARK: - Request building

GeminiRequest GeminiClient::buildRequest(const QString& endpoint, const QString& systemInstruction, const Json& contents,
                                         bool includeTools, bool enableThinking,
                                         const std::optional<QSet<QString>>& excludedToolNames, double temperature,
                                         const std::optional<QSet<QString>>& allowedToolNames, qint64 iteration,
                                         std::optional<qint64> maxThinkingBudget, std::optional<qint64> maxOutputTokens,
                                         const std::optional<QString>& cachedContentName,
                                         const std::optional<QString>& responseMimeType,
                                         const std::optional<Json>& responseSchema) const
{
    // An empty or placeholder key fails before any other work is done.
    if (m_apiKey.isEmpty() || m_apiKey == placeholderAPIKey) {
        throw GeminiError::invalidAPIKey();
    }
    debugLog(u"🔑", component,
             u"Building request with API key: ***, model: "_s + m_model + u", endpoint: " + endpoint);

    GeminiRequest request;
    request.endpoint = endpoint;
    request.apiKey = m_apiKey;
    // The address is base + "/models/" + model + ":" + endpoint, for example
    // ".../v1beta/models/gemini-2.5-flash:generateContent".
    request.url = QUrl(m_baseURL + u"/models/" + m_model + u':' + endpoint, QUrl::StrictMode);
    if (!request.url.isValid() || request.url.scheme().isEmpty() || request.url.host().isEmpty()) {
        throw GeminiError::invalidURL();
    }

    // One copy of the conversation, made safe in place: it may carry megabytes of images.
    Json safeContents = contents.is_array() ? contents : Json::array();
    // Contents that are not an array were replaced by an empty one. After this call the contents
    // pass isJSONSerializable, so a failure below comes from the other fields.
    makeJsonSafe(safeContents);
    // Counted now because safeContents is moved into the body below.
    const size_t contentsCount = safeContents.size();

    Json generationConfig = {{"temperature", temperature},
                             {"maxOutputTokens", maxOutputTokens.value_or(defaultMaxOutputTokens)}};
    if (responseMimeType) {
        generationConfig["responseMimeType"] = text(*responseMimeType);
    }
    if (responseSchema) {
        generationConfig["responseSchema"] = *responseSchema;
    }
    // Thinking applies only to model names that contain "gemini-3" or "gemini-2.5". The budget is
    // 8192 for iterations 0 and 1. From iteration 2 it is 4096 for names with "pro" and 2048 for
    // others, then capped by maxThinkingBudget. Example: iteration 2 on a flash model with a cap
    // of 1024 gives 1024.
    if (enableThinking && (m_model.contains(u"gemini-3") || m_model.contains(u"gemini-2.5"))) {
        qint64 budget = 8192;
        if (iteration >= 2) {
            budget = m_model.contains(u"pro") ? 4096 : 2048;
        }
        if (maxThinkingBudget) {
            budget = std::min(budget, *maxThinkingBudget);
        }
        generationConfig["thinkingConfig"] = {{"includeThoughts", true}, {"thinkingBudget", budget}};
        debugLog(u"🧠", component,
                 u"Enabled thinking for model "_s + m_model + u" (iteration " + QString::number(iteration)
                     + u", budget: " + QString::number(budget) + u")");
    }

    Json body = Json::object();
    body["contents"] = std::move(safeContents);
    body["generationConfig"] = std::move(generationConfig);
    // With a cached content name, neither the system instruction nor any tools are sent, and
    // includeTools and the tool filters have no effect.
    if (cachedContentName) {
        body["cachedContent"] = text(*cachedContentName);
        request.usesCachedContent = true;
        debugLog(u"🗄️", component, u"Using cached content: "_s + *cachedContentName);
    } else {
        body["systemInstruction"] = {{"parts", Json::array({{{"text", text(systemInstruction)}}})}};
        if (includeTools) {
            const Json declarations = functionDeclarations(excludedToolNames, allowedToolNames);
            // No tools block at all when no declaration survives the filters.
            if (!declarations.empty()) {
                body["tools"] = Json::array({{{"function_declarations", declarations}}});
            }
            debugLog(u"🔧", component, QString::number(declarations.size()) + u" valid tools (uncached)");
            if (allowedToolNames && !allowedToolNames->isEmpty()) {
                debugLog(u"🔧", component, u"Allowed tools: ["_s + sortedNames(*allowedToolNames).join(u", "_s) + u"]");
            }
            if (excludedToolNames && !excludedToolNames->isEmpty()) {
                debugLog(u"🔧", component, u"Excluded tools: ["_s + sortedNames(*excludedToolNames).join(u", "_s) + u"]");
            }
        }
    }

    // Reached, for example, by a non-finite temperature or by a response schema holding a
    // non-finite number. The request then fails with status 0 and nothing is sent.
    if (!isJSONSerializable(body)) {
        alwaysLog(u"❌", component, u"CRITICAL - Request body is not JSON-serializable after sanitization!"_s);
        if (isDebugLoggingEnabled()) {
            debugLog(u"   Checking individual fields:"_s);
            for (const char* key : {"systemInstruction", "contents", "generationConfig", "tools"}) {
                if (body.contains(key)) {
                    debugLog(u"   - "_s + QString::fromLatin1(key) + u" serializable: " + boolText(isJSONSerializable(body[key])));
                }
            }
        }
        throw GeminiError::apiError(u"Request body contains non-serializable data"_s, 0);
    }
    request.body = json::dump(body);
    // Both the dumped text and the JSON tree are kept on the request.
    request.bodyJson = std::move(body);

    if (isDebugLoggingEnabled()) {
        debugLog(u"🔍", component, u"Request Details:"_s);
        debugLog(u"   URL: "_s + scrubbedText(request.url.toString(), m_apiKey));
        debugLog(u"   Endpoint: "_s + endpoint);
        debugLog(u"   Model: "_s + m_model);
        debugLog(u"   Contents count: "_s + QString::number(contentsCount));
        debugLog(u"   Function calling enabled: "_s + boolText(includeTools));
        debugLog(u"   MCP tools registered: "_s + QString::number(registeredTools().size()));
        debugLog(u"   Payload size: "_s + QString::number(request.body.size()) + u" bytes");
    }
    return request;
}

// idleTimeout becomes Qt's transfer timeout, which fires when no data moves for that long rather
// than limiting the whole call. The key travels in a header.
QNetworkRequest GeminiRequest::networkRequest(std::chrono::milliseconds idleTimeout) const
{
    QNetworkRequest result(url);
    result.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    result.setRawHeader(apiKeyHeader, apiKey.toUtf8());
    result.setTransferTimeout(int(idleTimeout.count()));
    return result;
}

// MARK: - Non-streamed generation

QCoro::Task<QString> GeminiClient::generateText(QString systemInstruction, Json contents, double temperature)
{
    // Passes no response type and no schema, so generateOnce keeps thinking enabled.
    auto generation = generateText(std::move(systemInstruction), std::move(contents), std::nullopt, std::nullopt,
                                   temperature);
    co_return co_await std::move(generation);
}

QCoro::Task<QString> GeminiClient::generate(QString systemInstruction, Json contents, double temperature)
{
    // Dynamically dispatched, so a subclass's override of the plain generation is reached.
    auto generation = generateText(std::move(systemInstruction), std::move(contents), temperature);
    co_return co_await std::move(generation);
}

QCoro::Task<QString> GeminiClient::generateText(QString systemInstruction, Json contents,
                                                std::optional<QString> responseMimeType,
                                                std::optional<Json> responseSchema, double temperature)
{
    // When fewer than one attempt is allowed, nothing is sent.
    if (m_maxRetries < 1) {
        throw GeminiError::networkError(u"The operation couldn’t be completed. (GeminiClient error -1.)"_s);
    }
    // The guard notices when the client is destroyed during a wait; the copied sleeper stays alive
    // on its own for that wait.
    const QPointer<GeminiClient> self(this);
    const std::shared_ptr<Sleeper> sleeper = m_dependencies.sleeper;
    for (qint64 attempt = 1;; ++attempt) {
        std::exception_ptr failure;
        try {
            auto attemptTask = generateOnce(systemInstruction, contents, responseMimeType, responseSchema, temperature);
            // Each attempt builds its request again, so failures from buildRequest, such as an
            // invalid key, go through the retry loop too.
            co_return co_await std::move(attemptTask);
        } catch (const OperationCancelledError&) {
            throw;
        } catch (...) {
            failure = std::current_exception();
        }
        // The count includes the first try: with m_maxRetries at 3, the request is sent at most
        // three times and the last failure is thrown.
        if (!self || attempt >= m_maxRetries) {
            std::rethrow_exception(failure);
        }
        const QString counter = QString::number(attempt) + u'/' + QString::number(m_maxRetries);
        activityLog().log(ActivityLogEntry::EntryType::error, u"LLM retry "_s + counter, describeError(failure));
        debugLog(u"⚠️", component, u"Retry attempt "_s + counter);
        // Waits 2^attempt seconds: 2 s after the first failure, 4 s after the second and 8 s after
        // the third.
        const auto wait = std::chrono::milliseconds(qint64(std::pow(2.0, double(attempt)) * 1000));
        auto sleeping = sleeper->sleep(wait);
        co_await std::move(sleeping);
        // If the client was destroyed during the wait, the loop ends as cancelled.
        if (!self) {
            throw OperationCancelledError();
        }
    }
}

QCoro::Task<QString> GeminiClient::generateOnce(QString systemInstruction, Json contents,
                                                std::optional<QString> responseMimeType,
                                                std::optional<Json> responseSchema, double temperature)
{
    // No tools are sent, and thinking is on only when no response MIME type is asked for.
    // Iteration 0 keeps the full thinking budget.
    const GeminiRequest request = buildRequest(u"generateContent"_s, systemInstruction, contents, false,
                                               !responseMimeType.has_value(), std::nullopt, temperature, std::nullopt, 0,
                                               std::nullopt, std::nullopt, std::nullopt, responseMimeType, responseSchema);
    debugLog(u"🚀", component, u"Starting non-stream request"_s);

    const QPointer<GeminiClient> self(this);
    // The configured timeout in seconds becomes the idle transfer timeout in milliseconds;
    // resourceTimeout is passed to the call separately.
    auto call = std::make_unique<GeminiHttpCall>(
        *m_network, request.networkRequest(std::chrono::milliseconds(qint64(m_requestTimeoutSeconds * 1000))),
        request.body, m_dependencies.resourceTimeout);
    auto reading = call->readAll();
    QByteArray body = co_await std::move(reading);
    const int status = call->status();
    call.reset();
    // If the client was destroyed while the request ran, no member is touched after this point.
    if (!self) {
        throw OperationCancelledError();
    }
    // A negative status is reported as invalidResponse, before any HTTP status mapping.
    if (status < 0) {
        throw GeminiError::invalidResponse();
    }
    // Throws for every status outside 2xx, so the code below handles successful replies only.
    handleHTTPError(status, body);

    GeminiResponse response;
    try {
        // A JsonError from parsing or decoding becomes decodingError carrying the parser's text.
        response = GeminiResponse::fromJson(json::parse(body));
    } catch (const JsonError& e) {
        throw GeminiError::decodingError(e.description());
    }
    if (response.usageMetadata) {
        logUsage(*response.usageMetadata, u"generateContent"_s, std::nullopt, false);
    }

    if (isDebugLoggingEnabled()) {
        debugLog(u"📥", component, u"Received API response"_s);
        const qsizetype candidateCount = response.candidates ? response.candidates->size() : 0;
        debugLog(u"   Candidates count: "_s + QString::number(candidateCount));
        if (candidateCount > 0) {
            const auto& first = response.candidates->first();
            debugLog(u"   First candidate finishReason: "_s + first.finishReason.value_or(u"none"_s));
            const auto parts = first.content && first.content->parts ? *first.content->parts : QList<GeminiResponse::Part>();
            debugLog(u"   First candidate content parts: "_s + QString::number(parts.size()));
            for (qsizetype i = 0; i < parts.size(); ++i) {
                debugLog(u"      Part "_s + QString::number(i) + u": text=" + (parts[i].text ? parts[i].text->left(50) : u"nil"_s)
                         + u", functionCall=" + (parts[i].functionCall ? parts[i].functionCall->name : u"nil"_s));
            }
        }
        if (response.promptFeedback) {
            debugLog(u"   ⚠️ Prompt feedback blockReason: "_s + response.promptFeedback->blockReason.value_or(u"none"_s));
        }
        if (response.usageMetadata) {
            const auto& u = *response.usageMetadata;
            debugLog(u"   Usage tokens: prompt="_s + QString::number(u.promptTokenCount.value_or(0)) + u", completion="
                     + QString::number(u.candidatesTokenCount.value_or(0)) + u", total="
                     + QString::number(u.totalTokenCount.value_or(0)));
        }
    }

    const auto invalid = [](const QString& reason) -> GeminiError {
        debugLog(u"❌", component, u"Invalid response - Response structure invalid: "_s + reason);
        return GeminiError::invalidResponse();
    };
    // Only the first candidate is used.
    if (!response.candidates || response.candidates->isEmpty()) {
        throw invalid(u"No candidates returned"_s);
    }
    const auto& candidate = response.candidates->first();
    if (!candidate.content) {
        throw invalid(u"First candidate has no content"_s);
    }
    if (candidate.content->parts) {
        // Any function call in the first candidate fails the request, even when a text part is
        // also present.
        for (const auto& part : *candidate.content->parts) {
            if (part.functionCall) {
                const QString message =
                    u"Function calling not supported in non-streaming mode. Gemini requested function call: "_s
                    + part.functionCall->name;
                debugLog(u"❌", component, message);
                throw GeminiError::streamingError(message);
            }
        }
        for (const auto& part : *candidate.content->parts) {
            // Returns the first part that has text and is not marked as a thought; later parts are
            // ignored. Example: parts [thought "plan", text "Hi", text "there"] give "Hi".
            if (part.text && !part.thought.value_or(false)) {
                co_return *part.text;
            }
        }
        throw invalid(candidate.content->parts->isEmpty() ? u"First candidate content has no parts"_s
                                                          : u"All parts are thinking blocks or have no text"_s);
    }
    // Content without a parts list is invalid as well, and the logged reason is empty.
    throw invalid(QString());
}

// MARK: - HTTP errors and usage

void GeminiClient::handleHTTPError(int status, const QByteArray& body)
{
    if (status >= 200 && status <= 299) {
        return;
    }
    // Mapping: 400 gives apiError with the service's message, 401 and 403 give invalidAPIKey, 429
    // gives rateLimitExceeded, 5xx gives apiError "Server error", and any other status outside 2xx
    // gives apiError "HTTP error". Each apiError carries the status.
    const QString bodyText = QString::fromUtf8(body);
    // A body whose decoded text does not encode back to the same bytes is not valid UTF-8 and is
    // shown as "N/A".
    const bool validUTF8 = bodyText.toUtf8() == body;
    const QString shownBody = scrubbedText(validUTF8 ? bodyText : u"N/A"_s, m_apiKey);
    ActivityLogService& feed = activityLog();
    if (status == 400) {
        QString message = u"Bad request"_s;
        // Uses error.message when the body has that shape. Otherwise "Bad request" is kept, and a
        // parse failure is ignored.
        try {
            const Json parsed = json::parse(body);
            if (parsed.is_object() && parsed.contains("error") && parsed["error"].is_object()) {
                const Json& error = parsed["error"];
                const auto shown = [](const Json& object, const char* key) {
                    if (!object.contains(key)) {
                        return u"N/A"_s;
                    }
                    const Json& value = object[key];
                    // Fields that are not strings are shown as their JSON text.
                    return value.is_string() ? QString::fromStdString(value.get<std::string>())
                                             : QString::fromUtf8(json::dump(value));
                };
                alwaysLog(u"❌", component, u"400 Error Details:"_s);
                alwaysLog(u"   Message: "_s + scrubbedText(shown(error, "message"), m_apiKey));
                alwaysLog(u"   Status: "_s + shown(error, "status"));
                if (error.contains("message") && error["message"].is_string()) {
                    message = scrubbedText(QString::fromStdString(error["message"].get<std::string>()), m_apiKey);
                }
            }
        } catch (const JsonError&) {
        }
        feed.log(ActivityLogEntry::EntryType::error, u"LLM API error (400)"_s, message);
        throw GeminiError::apiError(message, 400);
    }
    const bool hasBody = !body.isEmpty();
    if (status == 401 || status == 403) {
        if (hasBody) {
            debugLog(u"❌", component, u"Auth error response: "_s + shownBody);
        }
        // Auth failures write only the status to the feed, never the body.
        feed.log(ActivityLogEntry::EntryType::error, u"LLM API error (auth "_s + QString::number(status) + u")");
        throw GeminiError::invalidAPIKey();
    }
    if (status == 429) {
        if (hasBody) {
            debugLog(u"❌", component, u"Rate limit response: "_s + shownBody);
        }
        feed.log(ActivityLogEntry::EntryType::error, u"LLM rate limited (429)"_s);
        throw GeminiError::rateLimitExceeded();
    }
    if (status >= 500 && status <= 599) {
        if (hasBody) {
            debugLog(u"❌", component, u"Server error response: "_s + shownBody);
        }
        // Server errors go only to the debug log here, not to the activity feed.
        throw GeminiError::apiError(u"Server error"_s, status);
    }
    if (hasBody) {
        debugLog(u"❌", component, u"HTTP error response: "_s + shownBody);
    }
    throw GeminiError::apiError(u"HTTP error"_s, status);
}

void GeminiClient::logUsage(const GeminiResponse::UsageMetadata& usage, const QString& endpoint,
                            std::optional<qint64> iteration, bool usedCachedContent)
{
    if (isDebugLoggingEnabled()) {
        QStringList parts {u"📊 GeminiClient: Usage"_s, u"endpoint="_s + endpoint,
                           u"usedCachedContent="_s + boolText(usedCachedContent),
                           u"prompt="_s + QString::number(usage.promptTokenCount.value_or(0))};
        const std::pair<QString, std::optional<qint64>> counts[] = {
            {u"cached="_s, usage.cachedContentTokenCount}, {u"output="_s, usage.candidatesTokenCount},
            {u"toolUse="_s, usage.toolUsePromptTokenCount}, {u"thoughts="_s, usage.thoughtsTokenCount},
            {u"total="_s, usage.totalTokenCount},         {u"iteration="_s, iteration},
        };
        for (const auto& [label, count] : counts) {
            if (count) {
                parts << label + QString::number(*count);
            }
        }
        debugLog(parts.join(u" | "_s));
    }
    // The feed entry is written whether or not debug logging is on, and missing counts stay unset
    // in it.
    ExtendedActivityData data;
    data.llmProvider = u"gemini"_s;
    data.llmModel = m_model;
    data.llmEndpoint = endpoint;
    data.llmIteration = iteration;
    data.llmUsedCachedContent = usedCachedContent;
    data.llmPromptTokenCount = usage.promptTokenCount;
    data.llmCachedContentTokenCount = usage.cachedContentTokenCount;
    data.llmCandidatesTokenCount = usage.candidatesTokenCount;
    data.llmToolUsePromptTokenCount = usage.toolUsePromptTokenCount;
    data.llmThoughtsTokenCount = usage.thoughtsTokenCount;
    data.llmTotalTokenCount = usage.totalTokenCount;
    activityLog().log(ActivityLogEntry::EntryType::agentActivity, u"Gemini usage recorded"_s,
                      ActivityLogService::llmUsageDetails(m_model, endpoint, usedCachedContent, usage),
                      std::nullopt, data);
}

} // namespace quenlith
