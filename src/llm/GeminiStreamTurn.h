#pragma once

#include "core/Json.h"
#include "llm/AgentResponseStream.h"
#include "llm/GeminiRequest.h"
#include "llm/GeminiStreamParser.h"
#include "llm/ModelContextObserver.h"
#include "llm/ModelInvocationContext.h"
#include "llm/ModelToolRegistry.h"

#include <QCoroTask>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>
#include <vector>

namespace quenlith {

class GeminiClient;
class GeminiHttpCall;

// One streamed, tool-calling turn of GeminiClient: requests per tool iteration, the body read
// as it arrives, tools run concurrently, the forced final answer when the budget is spent.
// The retry around it lives in run(). Main thread.
class GeminiStreamTurn {
public:
    struct Arguments {
        QString systemInstruction;
        Json contents;
        bool includeTools = false;
        bool enableThinking = false;
        std::optional<QSet<QString>> excludedToolNames;
        std::optional<QSet<QString>> allowedToolNames;
        std::optional<ModelInvocationContext> invocationContext;
        double temperature = 0.0;
        std::optional<qint64> maxIterations;
        std::optional<qint64> maxThinkingBudget;
        std::optional<qint64> maxOutputTokens;
    };

    // Set when the consumer dropped the stream; closes the connection in use.
    struct Control {
        bool cancelled = false;
        QPointer<GeminiHttpCall> currentCall;
        // From the consumer's side: the call is closed on the next event-loop turn.
        void cancel();
        // From the client's destructor: at once.
        void cancelNow();
    };

    struct PendingCall {
        QString name;
        Json args;
        std::optional<QString> thoughtSignature;
    };

    // Runs attempts until one ends the stream; a failed attempt is retried (after 2^k s) only
    // while nothing has been delivered to the consumer.
    static QCoro::Task<> run(QPointer<GeminiClient> client, Arguments arguments, AgentResponseContinuation continuation,
                             std::shared_ptr<Control> control);

    // The conversation turns a tool iteration appends. Outcomes are matched to calls by
    // position, so two calls of one tool each get their own answer; a missing outcome is a
    // failed call.
    static Json modelTurn(const std::vector<PendingCall>& calls);
    static Json userTurn(const std::vector<PendingCall>& calls, const std::vector<std::optional<ModelToolResponse>>& outcomes);

private:
    enum class ChunkOutcome { proceed, ended };

    GeminiStreamTurn(GeminiClient& client, Arguments arguments, AgentResponseContinuation continuation,
                     std::shared_ptr<Control> control);

    QCoro::Task<> runOnce();
    QCoro::Task<> iterate();
    ChunkOutcome handleChunk(const GeminiStreamParser::StreamChunk& chunk, bool finalBuffer);
    void flushThoughts();
    void checkCancelled() const;
    QCoro::Task<> executeFunctionCallsInParallel();
    QCoro::Task<> executeFunctionCall(size_t position);
    void reportSuccess(size_t position, const ModelToolResponse& response);
    QCoro::Task<> forceFinalTextResponse();
    QCoro::Task<> readForcedBody(GeminiHttpCall& call);
    QCoro::Task<> handleForcedChunk(const GeminiStreamParser::StreamChunk& chunk, bool finalBuffer, bool& ended);
    ModelInvocationContext toolContext() const;

    GeminiClient& m_client;
    std::shared_ptr<ModelContextObserver> m_observer;
    Arguments m_arguments;
    AgentResponseContinuation m_continuation;
    std::shared_ptr<Control> m_control;

    QUuid m_sessionId;
    qint64 m_maxIterations = 0;
    Json m_conversation;
    qint64 m_iteration = 0;
    std::optional<QString> m_cachedContentName;
    bool m_textYielded = false;

    // State of the response being read.
    std::vector<PendingCall> m_pendingCalls;
    std::vector<std::optional<ModelToolResponse>> m_outcomes;
    QString m_thoughtBuffer;
    bool m_responseTextYielded = false;
    bool m_usageLogged = false;
    bool m_requestUsesCache = false;
    bool m_notificationSent = false;
};

} // namespace quenlith
