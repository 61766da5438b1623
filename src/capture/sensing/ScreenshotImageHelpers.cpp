#include "capture/sensing/ScreenshotImageHelpers.h"

#include "app/base/ConfigStore.h"
#include "core/DebugLog.h"

#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace quenlith {

namespace {

constexpr int hashSide = 32;
constexpr int coefficientSide = 8;

QString trackerPrefix()
{
    return logPrefix(u"📸", u"ScreenshotTracker");
}

// cos((2i + 1) k pi / 2N) in single precision, pi rounded toward zero as the hash defines it.
const std::array<std::array<float, hashSide>, coefficientSide>& cosineTable()
{
    static const auto table = [] {
        constexpr float pi = 3.1415925f;
        std::array<std::array<float, hashSide>, coefficientSide> values {};
        for (int k = 0; k < coefficientSide; ++k) {
            for (int i = 0; i < hashSide; ++i) {
                values[k][i] = std::cos(float((2 * i + 1) * k) * pi / float(2 * hashSide));
            }
        }
        return values;
    }();
    return table;
}

// 32 x 32 grey values in [0, 1], f[x][y]; empty when the picture cannot be drawn.
std::optional<std::array<std::array<float, hashSide>, hashSide>> greyThumbnail(const QImage& image)
{
    if (image.isNull() || image.width() <= 0 || image.height() <= 0) {
        return std::nullopt;
    }
    const QImage colour = image.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                              .scaled(hashSide, hashSide, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (colour.isNull() || colour.width() != hashSide || colour.height() != hashSide) {
        return std::nullopt;
    }
    std::array<std::array<float, hashSide>, hashSide> f {};
    for (int y = 0; y < hashSide; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(colour.constScanLine(y));
        for (int x = 0; x < hashSide; ++x) {
            // Premultiplied channels are the picture drawn over a cleared (black) grey bitmap.
            const int grey = qGray(row[x]);
            f[x][y] = float(grey) / 255.0f;
        }
    }
    return f;
}

} // namespace

std::uint64_t perceptualHash(const QImage& image)
{
    const auto thumbnail = greyThumbnail(image);
    if (!thumbnail) {
        return 0;
    }
    const auto& f = *thumbnail;
    const auto& cosines = cosineTable();
    constexpr float c0 = 0.70710677f;
    constexpr float scale = 2.0f / float(hashSide);

    std::array<float, coefficientSide * coefficientSide - 1> coefficients {};
    int index = 0;
    for (int q = 0; q < coefficientSide; ++q) {
        for (int p = 0; p < coefficientSide; ++p) {
            if (p == 0 && q == 0) {
                continue;
            }
            float sum = 0.0f;
            for (int x = 0; x < hashSide; ++x) {
                for (int y = 0; y < hashSide; ++y) {
                    sum += cosines[q][y] * (cosines[p][x] * f[x][y]);
                }
            }
            const float cp = p == 0 ? c0 : 1.0f;
            const float cq = q == 0 ? c0 : 1.0f;
            coefficients[index++] = cp * cq * scale * scale * sum;
        }
    }

    auto sorted = coefficients;
    std::nth_element(sorted.begin(), sorted.begin() + 31, sorted.end());
    const float median = sorted[31];
    std::uint64_t hash = 0;
    for (int k = 0; k < int(coefficients.size()); ++k) {
        if (coefficients[k] > median) {
            hash |= std::uint64_t(1) << k;
        }
    }
    return hash;
}

int minimumLegibleDimension(int width, int height, qint64 targetDimension, double minTextLegibilityPt)
{
    constexpr int floor = 256;
    const double text = minTextLegibilityPt * 220.0 / 72.0;
    const double scale = double(std::max(width, height)) / double(targetDimension);
    const double value = std::trunc((13.0 / text) * (text / scale));
    // A non-positive or non-finite setting, or an empty picture, leaves the product undefined.
    if (!std::isfinite(value) || !(minTextLegibilityPt > 0.0) || value > double(std::numeric_limits<int>::max())) {
        return floor;
    }
    return value > floor ? int(value) : floor;
}

int minimumLegibleDimension(int width, int height, const ConfigStore& config)
{
    return minimumLegibleDimension(width, height, config.screenshotTargetDimension(),
                                   config.screenshotMinTextLegibilityPt());
}

QImage downsample(const QImage& image, qint64 targetDimension, double minTextLegibilityPt)
{
    const int w = image.width();
    const int h = image.height();
    if (image.isNull() || w <= 0 || h <= 0) {
        debugLog(trackerPrefix() + QStringLiteral("Failed to create graphics context, returning original"));
        return image;
    }
    const double aspect = double(w) / double(h);
    const double target = double(targetDimension);
    double newWidth = 0;
    double newHeight = 0;
    if (w > h) {
        newWidth = target;
        newHeight = std::trunc(target / aspect);
    } else {
        newHeight = target;
        newWidth = std::trunc(aspect * target);
    }
    const int minimum = minimumLegibleDimension(w, h, targetDimension, minTextLegibilityPt);
    if (newWidth < minimum) {
        newHeight = std::trunc(minimum / aspect);
        newWidth = minimum;
    }
    if (newHeight < minimum) {
        newWidth = std::trunc(aspect * minimum);
        newHeight = minimum;
    }

    // Pictures beyond what one bitmap can hold count as a bitmap that cannot be created.
    constexpr double maxSide = 32767;
    if (newWidth < 1 || newHeight < 1 || newWidth > maxSide || newHeight > maxSide) {
        debugLog(trackerPrefix() + QStringLiteral("Failed to create graphics context, returning original"));
        return image;
    }
    const int outWidth = int(newWidth);
    const int outHeight = int(newHeight);
    const double reduction = (1.0 - (double(outWidth) * double(outHeight) / 1e6) / (double(w) * double(h) / 1e6)) * 100.0;
    debugLog(trackerPrefix()
             + QStringLiteral("Downsampled %1×%2 → %3×%4 (%5% reduction)")
                   .arg(w)
                   .arg(h)
                   .arg(outWidth)
                   .arg(outHeight)
                   .arg(QString::asprintf("%.1f", reduction)));

    const QImage scaled = image.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                              .scaled(outWidth, outHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (scaled.isNull()) {
        debugLog(trackerPrefix() + QStringLiteral("Failed to create downsampled image, returning original"));
        return image;
    }
    return scaled;
}

QImage downsample(const QImage& image, const ConfigStore& config)
{
    return downsample(image, config.screenshotTargetDimension(), config.screenshotMinTextLegibilityPt());
}

} // namespace quenlith
