#pragma once

#include <QString>

#include <optional>

namespace quenlith {

// Whether the user works in the captured application or views media in it.
enum class ScreenshotContentKind { directActivity, viewedContent };

QString toRaw(ScreenshotContentKind kind);
std::optional<ScreenshotContentKind> screenshotContentKindFromRaw(const QString& raw);

} // namespace quenlith
