#include "timeline/ActivityLogChatEventKind.h"

namespace quenlith {

QString toRaw(ActivityLogChatEventKind kind)
{
    switch (kind) {
    case ActivityLogChatEventKind::userMessageSent: return QStringLiteral("userMessageSent");
    case ActivityLogChatEventKind::assistantReplyReceived: return QStringLiteral("assistantReplyReceived");
    case ActivityLogChatEventKind::responseFailed: return QStringLiteral("responseFailed");
    }
    return {};
}

} // namespace quenlith
