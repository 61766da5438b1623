#pragma once

#include "capture/screenshots/ScreenshotProcessingMetrics.h"
#include "capture/screenshots/ScreenshotReference.h"
#include "llm/summarization/SummarizationRouter.h"
#include "llm/summarization/SummaryResult.h"

#include <QString>

namespace quenlith {

// Everything the capture processor needs to decide about one screenshot.
struct ScreenshotProcessingResult {
    ScreenshotReference reference;
    QString ocrText;
    SummaryResult summaryResult;
    float confidence = 0.0f;
    SummarizationRouter::SummarizationMode summarizationMode;
    ScreenshotProcessingMetrics metrics;

    // The recognised text has at least one non-empty piece between spaces (text of spaces
    // only has none; line breaks and tabs count as text).
    bool hasText() const;
};

} // namespace quenlith
