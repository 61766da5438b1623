#pragma once

#include "llm/summarization/ScreenshotContentKind.h"
#include "llm/summarization/ScreenshotSummaryContext.h"

namespace quenlith {

// What a screenshot shows the user doing: the summarization layer's content kind, whose raw
// texts ("directActivity", "viewedContent") are the ones capture logs. The summary context
// that travels with a screenshot is the summarization layer's ScreenshotSummaryContext
// (appName, windowTitle, contentKind).
using ScreenshotObservation = ScreenshotContentKind;

} // namespace quenlith
