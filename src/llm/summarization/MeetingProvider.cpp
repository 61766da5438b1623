/*
 * Maps each meeting provider to the name used in prompts and summary headers. The unknown
 * provider, and any value outside the enum, falls through to the generic "Meeting".
 */
#include "llm/summarization/MeetingProvider.h"

namespace quenlith {

QString displayName(MeetingProvider provider)
{
    switch (provider) {
    case MeetingProvider::zoom:
        return QStringLiteral("Zoom");
    case MeetingProvider::teams:
        return QStringLiteral("Microsoft Teams");
    case MeetingProvider::googleMeet:
        return QStringLiteral("Google Meet");
    case MeetingProvider::slack:
        return QStringLiteral("Slack");
    case MeetingProvider::webex:
        return QStringLiteral("Webex");
    case MeetingProvider::unknown:
        break;
    }
    return QStringLiteral("Meeting");
}

} // namespace quenlith
