#pragma once

#include "timeline/ActivityInvocationContext.h"

#include <QString>
#include <QUuid>

namespace quenlith {

// What the feed records of a chat session: its id, who opened it and whether it is typed
// (manual) or spoken (voice).
struct ActivityChatSession {
    QUuid id;
    ActivityInvocationOrigin invocationOrigin = ActivityInvocationOrigin::manualChat;
    bool isManual = true;
};

// The role of a chat message, written as "user", "assistant" or "system".
enum class ActivityChatMessageRole { user, assistant, system };

QString toRaw(ActivityChatMessageRole role);

} // namespace quenlith
