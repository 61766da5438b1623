#pragma once

#include "timeline/ActivityInvocationContext.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <optional>

namespace quenlith {

// Who runs a model turn or a tool call. The client hands it unchanged to every tool call and
// to the thought log; the tool registry maps it onto its own invocation context.
struct ModelInvocationContext {
    ActivityInvocationOrigin origin = ActivityInvocationOrigin::automaticAgent;
    std::optional<QUuid> chatSessionID;
    QPointer<QObject> agentCoordinator;
    std::optional<QString> twinUserId;
    std::optional<QString> twinDisplayName;

    // The context of tool calls when the caller gave none: an automatic agent, nothing else.
    static ModelInvocationContext defaultContext() { return {}; }

    ActivityInvocationContext activityContext() const { return {origin, chatSessionID}; }
};

} // namespace quenlith
