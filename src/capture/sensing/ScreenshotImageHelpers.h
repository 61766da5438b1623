#pragma once

#include <QImage>

#include <cstdint>

namespace quenlith {

class ConfigStore;

// 64-bit perceptual hash of the 8 x 8 low-frequency DCT corner of a 32 x 32 grey copy;
// bit 63 is always 0, and 0 means the picture could not be drawn.
std::uint64_t perceptualHash(const QImage& image);

// The picture scaled so that its longer side is the target dimension (the shorter kept at
// least minimumLegibleDimension); the unscaled picture when scaling fails.
QImage downsample(const QImage& image, const ConfigStore& config);
QImage downsample(const QImage& image, qint64 targetDimension, double minTextLegibilityPt);

// The smallest side a downsampled picture keeps, at least 256.
int minimumLegibleDimension(int width, int height, const ConfigStore& config);
int minimumLegibleDimension(int width, int height, qint64 targetDimension, double minTextLegibilityPt);

} // namespace quenlith
