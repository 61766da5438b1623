/*
 * Converts screenshot content kinds to and from their raw names. Matching is exact and
 * case-sensitive, so "DirectActivity" yields nullopt, and an out-of-range kind yields an empty
 * string.
 */
#include "llm/summarization/ScreenshotContentKind.h"

namespace quenlith {

QString toRaw(ScreenshotContentKind kind)
{
    switch (kind) {
    case ScreenshotContentKind::directActivity:
        return QStringLiteral("directActivity");
    case ScreenshotContentKind::viewedContent:
        return QStringLiteral("viewedContent");
    }
    return {};
}

std::optional<ScreenshotContentKind> screenshotContentKindFromRaw(const QString& raw)
{
    if (raw == u"directActivity") {
        return ScreenshotContentKind::directActivity;
    }
    if (raw == u"viewedContent") {
        return ScreenshotContentKind::viewedContent;
    }
    return std::nullopt;
}

} // namespace quenlith
