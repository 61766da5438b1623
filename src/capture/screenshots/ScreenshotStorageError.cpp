#include "capture/screenshots/ScreenshotStorageError.h"

namespace quenlith {

namespace {
QString describe(ScreenshotStorageError::Kind kind, const QString& detail)
{
    switch (kind) {
    case ScreenshotStorageError::Kind::fileNotFound:
        return QStringLiteral("Screenshot file not found: ") + detail;
    case ScreenshotStorageError::Kind::loadFailed:
        return QStringLiteral("Failed to load screenshot: ") + detail;
    case ScreenshotStorageError::Kind::conversionFailed:
        return QStringLiteral("Failed to convert CGImage to JPEG");
    case ScreenshotStorageError::Kind::fileSystem:
        break;
    }
    return detail;
}
} // namespace

ScreenshotStorageError::ScreenshotStorageError(Kind kind, const QString& detail)
    : Error(describe(kind, detail))
    , m_kind(kind)
{
}

} // namespace quenlith
