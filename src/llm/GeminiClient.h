#pragma once

// The cloud language-model client.
//
// Built from the configuration (what every user in the program does):
//     auto client = GeminiClient::fromConfiguration(ConfigStore::shared());            // geminiModel
//     auto client = GeminiClient::fromConfiguration(config, QStringLiteral("gemini-2.5-flash"));
//
// Built by hand, for tests pointing at the loopback fake model service:
//     GeminiClientDependencies deps;
//     deps.config = &config;              // useGeminiCaching, agentMaxReActIterations (else shared())
//     deps.toolRegistry = registry;       // shared_ptr<ModelToolRegistry>; none offers no tools
//     deps.sleeper = manualSleeper;       // retry waits (2^k s) end when the test says so
//     deps.clock = clock;                 // time of context events
//     deps.activityLog = &feed;           // else ActivityLogService::shared()
//     deps.cacheManager = &cache;         // else GeminiCacheManager::shared()
//     deps.contextObserver = observer;    // context-inspection events of streamed turns
//     deps.resourceTimeout = 300s;        // total limit of one request
//     GeminiClient client(QStringLiteral("test-key"), fake.baseURL(), QStringLiteral("gemini-2.5-flash"),
//                         /*requestTimeoutSeconds*/ 90, /*maxRetries*/ 3, deps);
//
// The API key travels only in the "x-goog-api-key" header, never in a URL, a log line, an
// activity entry or an error text. Main thread only.

#include "core/Clock.h"
#include "core/Json.h"
#include "core/Sleeper.h"
#include "llm/GeminiRequest.h"
#include "llm/GeminiResponse.h"
#include "llm/LLMClientProtocol.h"
#include "llm/ModelContextObserver.h"
#include "llm/ModelToolRegistry.h"
#include "llm/SummarizationLLMClient.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

class QNetworkAccessManager;

namespace quenlith {

class ActivityLogService;
class ConfigStore;
class GeminiCacheManager;
class GeminiStreamTurn;

// What a client uses besides its five values; every member may stay empty (see defaults).
struct GeminiClientDependencies {
    ConfigStore* config = nullptr;                     // null: ConfigStore::shared()
    std::shared_ptr<ModelToolRegistry> toolRegistry;   // null: no tools registered
    GeminiCacheManager* cacheManager = nullptr;        // null: GeminiCacheManager::shared()
    ActivityLogService* activityLog = nullptr;         // null: ActivityLogService::shared()
    std::shared_ptr<ModelContextObserver> contextObserver; // null: nobody inspects the turn
    std::shared_ptr<Sleeper> sleeper;                  // null: Sleeper::system()
    std::shared_ptr<Clock> clock;                      // null: Clock::system()
    QNetworkAccessManager* network = nullptr;          // null: a manager of the client's own
    // The total limit of one request (the idle limit is the request time-out).
    std::chrono::milliseconds resourceTimeout = std::chrono::seconds(300);
};

class GeminiClient : public QObject, public LLMClientProtocol, public SummarizationLLMClient {
    Q_OBJECT
public:
    static inline const QString placeholderAPIKey = QStringLiteral("YOUR_API_KEY_HERE");
    static inline const QString notificationToolName = QStringLiteral("provide_suggestion_notification");
    static constexpr qint64 defaultMaxOutputTokens = 8192;

    // `requestTimeoutSeconds` is the idle limit of every request (no byte for that long).
    GeminiClient(QString apiKey, QString baseURL, QString model, double requestTimeoutSeconds, qint64 maxRetries,
                 GeminiClientDependencies dependencies = {}, QObject* parent = nullptr);
    ~GeminiClient() override;

    // Key from the runtime secret "QUENLITH_GEMINI_API_KEY", base URL, model (unless given),
    // retries (unless given) and time-out from the configuration.
    static std::unique_ptr<GeminiClient> fromConfiguration(ConfigStore& config,
                                                           const std::optional<QString>& model = std::nullopt,
                                                           const std::optional<qint64>& maxRetries = std::nullopt,
                                                           GeminiClientDependencies dependencies = {});

    QString apiKey() const { return m_apiKey; }
    QString baseURL() const { return m_baseURL; }
    QString model() const override { return m_model; }
    qint64 maxRetries() const { return m_maxRetries; }
    double requestTimeoutSeconds() const { return m_requestTimeoutSeconds; }

    // A streamed, tool-calling turn; see LLMClientProtocol. Retried from the start after a
    // failure only while nothing has reached the consumer.
    AgentResponseStream streamGenerate(QString systemInstruction, Json contents, bool includeTools, bool enableThinking,
                                       std::optional<QSet<QString>> excludedToolNames,
                                       std::optional<QSet<QString>> allowedToolNames,
                                       std::optional<ModelInvocationContext> invocationContext, double temperature,
                                       std::optional<qint64> maxIterations = std::nullopt,
                                       std::optional<qint64> maxThinkingBudget = std::nullopt,
                                       std::optional<qint64> maxOutputTokens = std::nullopt) override;

    // Plain text generation with up to maxRetries attempts; throws GeminiError.
    virtual QCoro::Task<QString> generateText(QString systemInstruction, Json contents, double temperature);
    // The same with a response format ("application/json" and a schema object).
    QCoro::Task<QString> generateText(QString systemInstruction, Json contents, std::optional<QString> responseMimeType,
                                      std::optional<Json> responseSchema, double temperature);
    // SummarizationLLMClient: generateText without a response format.
    QCoro::Task<QString> generate(QString systemInstruction, Json contents, double temperature) override;

    // A value JSON can hold: non-finite numbers become their text.
    static Json jsonSafeValue(const Json& value);
    static void makeJsonSafe(Json& value);
    static bool isJSONSerializable(const Json& value);

    // The request of one call (see GeminiRequest). Throws GeminiError.
    GeminiRequest buildRequest(const QString& endpoint, const QString& systemInstruction, const Json& contents,
                               bool includeTools, bool enableThinking, const std::optional<QSet<QString>>& excludedToolNames,
                               double temperature, const std::optional<QSet<QString>>& allowedToolNames, qint64 iteration,
                               std::optional<qint64> maxThinkingBudget, std::optional<qint64> maxOutputTokens,
                               const std::optional<QString>& cachedContentName,
                               const std::optional<QString>& responseMimeType,
                               const std::optional<Json>& responseSchema) const;
    // The registry's tools as declarations, filtered and in canonical order.
    Json functionDeclarations(const std::optional<QSet<QString>>& excludedToolNames,
                              const std::optional<QSet<QString>>& allowedToolNames) const;
    static std::optional<Json> functionDeclaration(const ModelTool& tool);
    static Json sanitizeSchema(const ModelToolProperty& property);
    // True when the input schema is acceptable (no top-level array without items).
    static bool schemaIsAcceptable(const ModelTool& tool);

    // `text` with the value of every "key=" query item and every x-goog-api-key value
    // replaced by "***", and every occurrence of `secret` too, for anything that shows a URL,
    // a header or a reply text (a reply may echo the key back).
    static QString scrubbedText(const QString& text, const QString& secret = {});

protected:
    // One non-streamed "generateContent" request.
    virtual QCoro::Task<QString> generateOnce(QString systemInstruction, Json contents,
                                              std::optional<QString> responseMimeType, std::optional<Json> responseSchema,
                                              double temperature);
    // Throws the GeminiError of a status outside 200...299.
    virtual void handleHTTPError(int status, const QByteArray& body);
    void logUsage(const GeminiResponse::UsageMetadata& usage, const QString& endpoint, std::optional<qint64> iteration,
                  bool usedCachedContent);

private:
    friend class GeminiStreamTurn;

    ConfigStore& config() const;
    ActivityLogService& activityLog() const;
    GeminiCacheManager& cacheManager() const;
    QList<ModelTool> registeredTools() const;

    QString m_apiKey;
    QString m_baseURL;
    QString m_model;
    double m_requestTimeoutSeconds;
    qint64 m_maxRetries;
    GeminiClientDependencies m_dependencies;
    QNetworkAccessManager* m_network = nullptr;
    // Turns still running; a client that goes away stops them.
    std::vector<std::weak_ptr<void>> m_turnControls;
};

} // namespace quenlith
