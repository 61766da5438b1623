#pragma once

#include "capture/accessibility/WebPageVisitObject.h"
#include "llm/summarization/SummaryResult.h"
#include "timeline/TimelineEntryValues.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace quenlith {

// The webContent entry of a new page: the text that stands for the page, and the entry
// made from it and its summary.
class WebContentEntry {
public:
    // Pages with fewer words of page text get no model summary.
    static constexpr qsizetype summaryMinimumWords = 11;

    // The title and ". ", the level-1 headings joined by ". " and ". ", then the first ten
    // paragraphs joined by one space.
    static QString pageText(const WebPageVisitObject& visit);
    // Pieces between space characters, empty ones dropped.
    static qsizetype wordCount(const QString& pageText);
    // 0.6 with more than five paragraphs else 0.5; +0.1 with a form; +0.05 with more than
    // three media; at most 0.8.
    static double importance(const WebPageVisitObject& visit);
    // `summary` absent: the page was too short to summarise.
    static TimelineEntryValues build(const WebPageVisitObject& visit, const QString& pageText,
                                     const std::optional<SummaryResult>& summary, const QStringList& tags);
};

} // namespace quenlith
