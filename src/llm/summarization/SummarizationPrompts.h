#pragma once

#include "llm/summarization/ScreenshotSummaryContext.h"

#include <QString>

#include <optional>

namespace quenlith {

// The system instructions of the summarizers, kept as resource files under
// prompts/summarization/ in the bundle's resources folder. A missing file throws Error (a
// broken installation); the summarize call fails and the router answers with its heuristics.
class SummarizationPrompts {
public:
    SummarizationPrompts() = delete;

    // "Prefer tags from this list when applicable: " + the tags, or empty for no tags.
    static QString knownTagsLine(const QStringList& tags);

    static QString activityTextPrompt(const QString& knownTagsLine);
    static QString activityScreenshotPrompt(const std::optional<ScreenshotSummaryContext>& context,
                                            const QString& knownTagsLine);
    static QString meetingCompletedPrompt();
    static QString meetingSlicePrompt();
    static QString onDeviceTextPrompt(const QString& tagHintLine);
    static QString onDeviceScreenshotPrompt(const QString& tagHintLine);

    // The raw text of prompts/summarization/<name>.txt.
    static QString resource(const QString& name);
};

} // namespace quenlith
