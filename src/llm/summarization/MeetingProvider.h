#pragma once

#include <QString>

namespace quenlith {

// The service a meeting runs on.
enum class MeetingProvider { zoom, teams, googleMeet, slack, webex, unknown };

// "Zoom", "Microsoft Teams", "Google Meet", "Slack", "Webex", "Meeting".
QString displayName(MeetingProvider provider);

} // namespace quenlith
