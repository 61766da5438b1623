#include "capture/screenshots/ScreenshotProcessingResult.h"

#include "capture/screenshots/OCRResult.h"

namespace quenlith {

bool ScreenshotProcessingResult::hasText() const
{
    return spaceSeparatedWordCount(ocrText) > 0;
}

} // namespace quenlith
