#include "capture/ScreenshotPipelineLog.h"

#include "core/DebugLog.h"
#include "timeline/ActivityLogService.h"

#include <QPointer>
#include <QTimer>

namespace quenlith {

// Sends a pipeline step to the activity feed on a later event-loop turn in the feed's thread,
// skipping it if the feed is gone by then, and writes it to the debug log right away when debug
// logging is on.
void logScreenshotStep(ActivityLogService& activityLog, QStringView component, const QString& message,
                       const std::optional<QString>& details)
{
    QPointer<ActivityLogService> feed(&activityLog);
    // The feed is the timer's context object, so the call runs on its thread and is dropped with
    // it. The QPointer also guards the body.
    QTimer::singleShot(0, &activityLog, [feed, message, details] {
        if (feed) {
            feed->log(ActivityLogEntry::EntryType::screenshot, message, details);
        }
    });
    if (isDebugLoggingEnabled()) {
        debugLog(logPrefix(u"📸", component) + message + (details ? QStringLiteral(" | ") + *details : QString()));
    }
}

} // namespace quenlith
