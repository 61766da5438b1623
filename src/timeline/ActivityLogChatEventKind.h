#pragma once

#include <QString>

namespace quenlith {

// The chat events of the feed; the raw value is the case name.
enum class ActivityLogChatEventKind { userMessageSent, assistantReplyReceived, responseFailed };

QString toRaw(ActivityLogChatEventKind kind);

} // namespace quenlith
