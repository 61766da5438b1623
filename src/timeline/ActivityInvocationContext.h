#pragma once

#include <QString>
#include <QUuid>

#include <optional>

namespace quenlith {

// Who started the work an activity entry belongs to, as the feed records it. The tool
// servers and the chat turn their invocation context into this.
enum class ActivityInvocationOrigin { manualChat, voiceQuery, automaticAgent, notificationReply };

// The origin's case name: "manualChat", "voiceQuery", "automaticAgent", "notificationReply".
QString toRaw(ActivityInvocationOrigin origin);

struct ActivityInvocationContext {
    ActivityInvocationOrigin origin = ActivityInvocationOrigin::automaticAgent;
    std::optional<QUuid> chatSessionID;
};

} // namespace quenlith
