#pragma once

namespace quenlith {

// Seconds spent on each step of processing one screenshot.
struct ScreenshotProcessingMetrics {
    double saveDuration = 0.0;
    double ocrDuration = 0.0;
    double summarizationDuration = 0.0;
    // From the start of processing to the assembly of the result.
    double totalDuration = 0.0;
};

} // namespace quenlith
