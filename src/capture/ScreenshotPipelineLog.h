#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace quenlith {

class ActivityLogService;

// One outcome of the screenshot pipeline, reported twice: as a screenshot entry of the
// activity feed (added from a main-thread task, shortly after the decision) and, under debug
// logging, as "📸 <component>: <message> | <details>".
void logScreenshotStep(ActivityLogService& activityLog, QStringView component, const QString& message,
                       const std::optional<QString>& details);

} // namespace quenlith
