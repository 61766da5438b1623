#pragma once

#include "core/Json.h"

#include <QString>

#include <exception>

namespace quenlith {

struct AgentProcessingInfo {
    qint64 timelineObjects = 0;
    qint64 estimatedTokens = 0;
    QString message;
};

struct AgentCompletionInfo {
    bool success = false;
    double duration = 0.0; // seconds
    std::exception_ptr error;
};

// One event of a streamed model turn. The cloud client yields only streamingText, thought,
// functionCall and toolExecution; the other kinds belong to the agents that wrap it.
struct AgentResponse {
    enum class Kind { processing, streamingText, toolExecution, thought, functionCall, completed, error, started };

    Kind kind = Kind::started;
    // streamingText, toolExecution, thought: the text; functionCall: the tool name.
    QString text;
    // functionCall: the arguments object.
    Json arguments;
    AgentProcessingInfo processing;
    AgentCompletionInfo completion;
    std::exception_ptr error;

    static AgentResponse streamingText(QString text) { return withText(Kind::streamingText, std::move(text)); }
    static AgentResponse toolExecution(QString text) { return withText(Kind::toolExecution, std::move(text)); }
    static AgentResponse thought(QString text) { return withText(Kind::thought, std::move(text)); }
    static AgentResponse functionCall(QString name, Json arguments)
    {
        AgentResponse r = withText(Kind::functionCall, std::move(name));
        r.arguments = std::move(arguments);
        return r;
    }

private:
    static AgentResponse withText(Kind kind, QString text)
    {
        AgentResponse r;
        r.kind = kind;
        r.text = std::move(text);
        return r;
    }
};

} // namespace quenlith
