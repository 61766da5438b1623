#include "timeline/ActivityChatSession.h"

namespace quenlith {

QString toRaw(ActivityChatMessageRole role)
{
    switch (role) {
    case ActivityChatMessageRole::user: return QStringLiteral("user");
    case ActivityChatMessageRole::assistant: return QStringLiteral("assistant");
    case ActivityChatMessageRole::system: return QStringLiteral("system");
    }
    return {};
}

} // namespace quenlith
