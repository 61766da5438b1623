#pragma once

#include "capture/screenshots/OCRResult.h"
#include "capture/screenshots/ScreenshotReference.h"

#include <QElapsedTimer>

namespace quenlith {

// A screenshot that has been saved and recognised but not yet summarised: the first half of
// ScreenshotOCRService::process, so that the caller can test the text before anything of it
// is sent to a summarizer.
struct ScreenshotRecognition {
    ScreenshotReference reference;
    OCRResult ocr;
    double saveDuration = 0.0;
    double ocrDuration = 0.0;
    // Started when processing started; totalDuration is measured from it.
    QElapsedTimer started;
};

} // namespace quenlith
