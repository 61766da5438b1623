#pragma once

#include "core/Json.h"
#include "llm/AgentResponseStream.h"
#include "llm/ModelInvocationContext.h"

#include <QSet>
#include <QString>

#include <optional>

namespace quenlith {

// The streaming, tool-calling model client that chat sessions and agents hold.
class LLMClientProtocol {
public:
    virtual ~LLMClientProtocol() = default;

    // One model turn. `contents` is the conversation array ({"role", "parts"} objects). The
    // stream starts at once; dropping or cancelling it cancels the turn.
    virtual AgentResponseStream streamGenerate(QString systemInstruction, Json contents, bool includeTools,
                                               bool enableThinking, std::optional<QSet<QString>> excludedToolNames,
                                               std::optional<QSet<QString>> allowedToolNames,
                                               std::optional<ModelInvocationContext> invocationContext, double temperature,
                                               std::optional<qint64> maxIterations = std::nullopt,
                                               std::optional<qint64> maxThinkingBudget = std::nullopt,
                                               std::optional<qint64> maxOutputTokens = std::nullopt) = 0;
};

} // namespace quenlith
