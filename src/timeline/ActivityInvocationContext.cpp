#include "timeline/ActivityInvocationContext.h"

namespace quenlith {

QString toRaw(ActivityInvocationOrigin origin)
{
    switch (origin) {
    case ActivityInvocationOrigin::manualChat: return QStringLiteral("manualChat");
    case ActivityInvocationOrigin::voiceQuery: return QStringLiteral("voiceQuery");
    case ActivityInvocationOrigin::automaticAgent: return QStringLiteral("automaticAgent");
    case ActivityInvocationOrigin::notificationReply: return QStringLiteral("notificationReply");
    }
    return {};
}

} // namespace quenlith
