#pragma once

#include "core/Json.h"
#include "llm/AnyCodable.h"
#include "llm/ModelInvocationContext.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <optional>

namespace quenlith {

// What the cloud model client needs of the tool registry: every tool's description and a way
// to run one tool. The tool servers' registry implements it (or an adapter does).

// One property of a tool's input schema; nests through items and properties.
struct ModelToolProperty {
    QString type;
    QString description;
    std::optional<QStringList> enumValues; // "enum"
    std::shared_ptr<ModelToolProperty> items;
    std::optional<std::map<QString, ModelToolProperty>> properties;
    std::optional<QStringList> required;
    std::optional<double> minimum;
    std::optional<double> maximum;
};

struct ModelToolSchema {
    QString type = QStringLiteral("object");
    std::optional<std::map<QString, ModelToolProperty>> properties;
    std::optional<QStringList> required;
};

struct ModelTool {
    QString name;
    QString description;
    ModelToolSchema inputSchema;
};

// A tool's answer. `result` is the tool's JSON-like value (often an object).
struct ModelToolResponse {
    bool success = false;
    std::optional<AnyCodable> result;
    std::optional<QString> error;
};

class ModelToolRegistry {
public:
    virtual ~ModelToolRegistry() = default;

    // Every registered tool, server by server; callers do not rely on the order.
    virtual QList<ModelTool> allTools() const = 0;
    // Runs one tool (plain name, or "server.tool") on the main thread; throws the registry's or
    // the tool's error.
    virtual QCoro::Task<ModelToolResponse> executeTool(QString name, Json arguments, ModelInvocationContext context) = 0;
};

} // namespace quenlith
