#pragma once

#include <QImage>

#include <memory>

namespace quenlith {

// The pictures of one capture, held by reference while the capture waits and is processed:
// `image` is the downsampled picture that is stored and summarised, `recognitionImage` the
// capture before downsampling that text recognition reads (null: recognition reads `image`).
// Released on the main thread, where the queue and the processor run.
struct ScreenshotImageBox {
    QImage image;
    QImage recognitionImage;
};

using ScreenshotImageBoxPtr = std::shared_ptr<const ScreenshotImageBox>;

} // namespace quenlith
