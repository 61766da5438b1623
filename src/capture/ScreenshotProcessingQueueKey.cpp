#include "capture/ScreenshotProcessingQueueKey.h"

namespace quenlith {

namespace {

std::optional<QString> normalized(const std::optional<QString>& value)
{
    if (!value) {
        return std::nullopt;
    }
    QString text = value->trimmed().toLower();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    return text;
}

} // namespace

ScreenshotProcessingQueueKey::ScreenshotProcessingQueueKey(const std::optional<ScreenshotCaptureContext>& context)
{
    const auto field = [&](auto member) -> std::optional<QString> {
        return context ? normalized((*context).*member) : std::nullopt;
    };
    bundleId = context ? normalized(context->bundleId).value_or(QStringLiteral("unknown")) : QStringLiteral("unknown");
    windowTitle = field(&ScreenshotCaptureContext::windowTitle).value_or(QString());
    if (const auto file = field(&ScreenshotCaptureContext::localFilePath)) {
        resourceIdentifier = QStringLiteral("file:") + *file;
    } else if (const auto document = field(&ScreenshotCaptureContext::documentURL)) {
        resourceIdentifier = QStringLiteral("document:") + *document;
    } else if (const auto web = field(&ScreenshotCaptureContext::webURL)) {
        resourceIdentifier = QStringLiteral("web:") + *web;
    } else {
        resourceIdentifier = QStringLiteral("window:") + windowTitle;
    }
}

QString ScreenshotProcessingQueueKey::description() const
{
    return bundleId + QStringLiteral(" | ") + (windowTitle.isEmpty() ? QStringLiteral("untitled") : windowTitle)
        + QStringLiteral(" | ") + resourceIdentifier;
}

} // namespace quenlith
