/*
 * Counts and cuts text by grapheme clusters using QTextBoundaryFinder, and formats UUIDs as
 * upper-case text without braces. offsetAfter finds the UTF-16 cut point after n clusters, and
 * prefix, suffix and truncate slice at it. suffix first counts the whole text to turn "last n"
 * into "after total minus n".
 */
#include "core/Characters.h"

#include <QTextBoundaryFinder>

namespace quenlith {

namespace {

// UTF-16 offset after the first `n` grapheme clusters, or -1 when the text has no more than n.
qsizetype offsetAfter(QStringView text, qsizetype n)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype seen = 0;
    while (seen < n) {
        if (finder.toNextBoundary() < 0) {
            return -1;
        }
        ++seen;
    }
    const qsizetype position = finder.position();
    // A cut at the very end reports -1, so callers treat "exactly n clusters" like "fewer". For
    // example, "abc" with n 3 returns the whole text, and truncate then adds no ellipsis.
    return position >= text.size() ? -1 : position;
}

} // namespace

qsizetype Characters::count(QStringView text)
{
    if (text.isEmpty()) {
        return 0;
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype result = 0;
    while (finder.toNextBoundary() >= 0) {
        ++result;
    }
    return result;
}

QString Characters::prefix(QStringView text, qsizetype n)
{
    if (n <= 0) {
        return {};
    }
    const qsizetype cut = offsetAfter(text, n);
    return cut < 0 ? text.toString() : text.left(cut).toString();
}

QString Characters::suffix(QStringView text, qsizetype n)
{
    const qsizetype total = count(text);
    if (n >= total) {
        return text.toString();
    }
    if (n <= 0) {
        return {};
    }
    // With 5 clusters and n 2, the cut falls after the first 3 and the last 2 are kept.
    const qsizetype cut = offsetAfter(text, total - n);
    return text.mid(cut).toString();
}

QString Characters::truncate(QStringView text, qsizetype n, QStringView ellipsis)
{
    // Negative n is treated as 0, so any non-empty text becomes just the ellipsis.
    const qsizetype cut = offsetAfter(text, std::max<qsizetype>(n, 0));
    if (cut < 0) {
        return text.toString();
    }
    return text.left(cut).toString() + ellipsis.toString();
}

QString uuidString(const QUuid& uuid)
{
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

QString newUuidString()
{
    return uuidString(QUuid::createUuid());
}

} // namespace quenlith
