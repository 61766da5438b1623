#include "capture/accessibility/AccessibilityAddressing.h"

#include "capture/sensing/BrowserBundleIds.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace quenlith {

namespace {

const QStringList& internalPagePrefixes()
{
    static const QStringList prefixes {QStringLiteral("chrome://"), QStringLiteral("edge://"), QStringLiteral("brave://"),
        QStringLiteral("arc://"), QStringLiteral("chrome-extension://"), QStringLiteral("devtools://")};
    return prefixes;
}

// In match order; the Chromium ones are the Linux window titles of Debian's build.
const QStringList& browserTitleSuffixes()
{
    static const QStringList suffixes {
        QStringLiteral(" - Google Chrome"),
        QStringLiteral(" - Microsoft Edge"),
        QStringLiteral(" - Brave"),
        QStringLiteral(" - Arc"),
        QStringLiteral(" - Chromium"),
        QStringLiteral(" — Google Chrome"),
        QStringLiteral(" — Microsoft Edge"),
        QStringLiteral(" — Brave"),
        QStringLiteral(" — Arc"),
        QStringLiteral(" — Chromium"),
    };
    return suffixes;
}

// Dot segments removed, symbolic links resolved (as far as the path exists).
QString resolvedPath(const QString& path)
{
    const QString clean = QDir::cleanPath(path);
    const QString canonical = QFileInfo(clean).canonicalFilePath();
    return canonical.isEmpty() ? clean : canonical;
}

QUrl parsed(const QString& text)
{
    return QUrl(text, QUrl::StrictMode);
}

} // namespace

bool AccessibilityAddressing::hasHost(const QString& text)
{
    const QUrl url = parsed(text);
    return url.isValid() && !url.host().isEmpty();
}

std::optional<QString> AccessibilityAddressing::normalizedAddressBarURL(const QString& value)
{
    const QString text = value.trimmed();
    if (text.isEmpty() || !text.contains(u"://")) {
        return std::nullopt;
    }
    if (!hasHost(text)) {
        return std::nullopt;
    }
    return text;
}

bool AccessibilityAddressing::urlMatchesWindowTitle(const QString& url, const QString& title, const QString& bundleId)
{
    if (!isChromiumBrowserBundleId(bundleId)) {
        return true;
    }
    const QString lowered = url.toLower();
    for (const QString& prefix : internalPagePrefixes()) {
        if (lowered.startsWith(prefix)) {
            return true;
        }
    }
    const QUrl address = parsed(url);
    if (!address.isValid() || address.host().isEmpty()) {
        return false;
    }
    const QStringList parts = address.host().toLower().remove(QStringLiteral("www.")).split(u'.', Qt::SkipEmptyParts);

    QString tabTitle = title;
    for (const QString& suffix : browserTitleSuffixes()) {
        if (tabTitle.endsWith(suffix)) {
            tabTitle.chop(suffix.size());
            break;
        }
    }
    tabTitle = tabTitle.toLower();

    if (parts.isEmpty()) {
        return true;
    }
    const QString key = parts.size() >= 3 ? parts.at(parts.size() - 2) : parts.constFirst();
    if (key.size() < 3) {
        return true;
    }
    QString compact = tabTitle;
    compact.remove(u' ');
    if (tabTitle.contains(key) || compact.contains(key)) {
        return true;
    }
    for (const QString& part : parts) {
        if (part.size() >= 3 && part != key && tabTitle.contains(part)) {
            return true;
        }
    }
    return false;
}

std::optional<AccessibilityAddressing::DocumentLocation> AccessibilityAddressing::documentLocation(const QUrl& url)
{
    if (!url.isValid()) {
        return std::nullopt;
    }
    if (url.isLocalFile()) {
        const QString path = resolvedPath(url.toLocalFile());
        return DocumentLocation {QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded), path};
    }
    if (!url.scheme().isEmpty()) {
        return DocumentLocation {url.toString(QUrl::FullyEncoded), std::nullopt};
    }
    return std::nullopt;
}

std::optional<AccessibilityAddressing::DocumentLocation> AccessibilityAddressing::documentLocation(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    if (const auto path = localFilePath(trimmed)) {
        return DocumentLocation {QUrl::fromLocalFile(*path).toString(QUrl::FullyEncoded), *path};
    }
    const QUrl url = parsed(trimmed);
    if (url.isValid() && !url.scheme().isEmpty()) {
        return documentLocation(url);
    }
    return std::nullopt;
}

std::optional<QString> AccessibilityAddressing::localFilePath(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.startsWith(u"file://")) {
        const QUrl url = parsed(trimmed);
        if (!url.isValid() || !url.isLocalFile()) {
            return std::nullopt;
        }
        return resolvedPath(url.toLocalFile());
    }
    if (trimmed.startsWith(u'/')) {
        return resolvedPath(trimmed);
    }
    return std::nullopt;
}

} // namespace quenlith
