#pragma once

#include "llm/summarization/ScreenshotContentKind.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace quenlith {

// What capture knows about the window behind a screenshot; screenshot summarizers put its
// hints into their prompts.
struct ScreenshotSummaryContext {
    QString appName;                    // display name (or application id) of the captured application
    std::optional<QString> windowTitle;
    ScreenshotContentKind contentKind = ScreenshotContentKind::directActivity;

    // Lower-case name fragments: the platform's display names plus the Linux application ids.
    static const QStringList& communicationAppNames();
    static const QStringList& mediaAppNames();

    // The "Active application: ..." line and at most one line about who authored the content.
    QString appContextHints() const;

    bool operator==(const ScreenshotSummaryContext&) const = default;
};

} // namespace quenlith
