#include "capture/screenshots/CapturePrivacyHelpers.h"

#include "app/base/PrivacyPreferences.h"

#include <QChar>
#include <QFileInfo>
#include <QUrl>

namespace quenlith {

namespace {

// The code point that ends just before `index` (a surrogate pair counts as one).
char32_t codePointBefore(QStringView text, qsizetype index)
{
    const QChar low = text.at(index - 1);
    if (low.isLowSurrogate() && index >= 2 && text.at(index - 2).isHighSurrogate()) {
        return QChar::surrogateToUcs4(text.at(index - 2), low);
    }
    return low.unicode();
}

char32_t codePointAt(QStringView text, qsizetype index)
{
    const QChar high = text.at(index);
    if (high.isHighSurrogate() && index + 1 < text.size() && text.at(index + 1).isLowSurrogate()) {
        return QChar::surrogateToUcs4(high, text.at(index + 1));
    }
    return high.unicode();
}

const QStringList& imageExtensions()
{
    static const QStringList extensions {
        QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("heic"),
        QStringLiteral("tiff"), QStringLiteral("bmp"), QStringLiteral("gif"), QStringLiteral("webp"),
    };
    return extensions;
}

// The extension of a local path or of an address's path, lower-cased; empty when none.
QString pathExtension(const QString& pathOrAddress)
{
    QString path = pathOrAddress;
    const QUrl url(pathOrAddress);
    if (url.isValid() && !url.scheme().isEmpty() && url.scheme().size() > 1) {
        path = url.path();
    }
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0 || dot == name.size() - 1) {
        return {};
    }
    return name.mid(dot + 1).toLower();
}

} // namespace

bool containsWholeWord(QStringView needle, QStringView haystack)
{
    if (needle.isEmpty()) {
        return false;
    }
    qsizetype from = 0;
    while (true) {
        const qsizetype hit = haystack.indexOf(needle, from, Qt::CaseSensitive);
        if (hit < 0) {
            return false;
        }
        const qsizetype end = hit + needle.size();
        const bool clearBefore = hit == 0 || !QChar::isLetterOrNumber(codePointBefore(haystack, hit));
        const bool clearAfter = end >= haystack.size() || !QChar::isLetterOrNumber(codePointAt(haystack, end));
        if (clearBefore && clearAfter) {
            return true;
        }
        from = end;
    }
}

const QSet<QString>& ambiguousDomainLabels()
{
    static const QSet<QString> labels {
        QStringLiteral("pass"),   QStringLiteral("wise"),    QStringLiteral("max"),     QStringLiteral("apple"),
        QStringLiteral("google"), QStringLiteral("chase"),   QStringLiteral("target"),  QStringLiteral("galdon"),
        QStringLiteral("huddles"), QStringLiteral("discord"), QStringLiteral("shop"),   QStringLiteral("video"),
        QStringLiteral("videos"),
    };
    return labels;
}

const QHash<QString, QString>& privacyCategoryMapping()
{
    // The same table the privacy preferences keep for the summarizer's words.
    return PrivacyPreferences::privacyCategoryAliases();
}

std::optional<QString> firstExcludedPrivacyCategory(const QStringList& labels, const QSet<QString>& excludedCategories)
{
    const QHash<QString, QString>& mapping = privacyCategoryMapping();
    for (const QString& label : labels) {
        const auto row = mapping.constFind(label);
        if (row != mapping.constEnd() && excludedCategories.contains(*row)) {
            return *row;
        }
    }
    return std::nullopt;
}

bool isImageContent(const std::optional<QString>& localFilePath, const std::optional<QString>& documentURL,
                    const std::optional<QString>& webURL, const std::optional<QString>& windowTitle)
{
    for (const auto* path : {&localFilePath, &documentURL, &webURL}) {
        if (path->has_value() && imageExtensions().contains(pathExtension(**path))) {
            return true;
        }
    }
    if (windowTitle) {
        const QString title = windowTitle->toLower();
        for (const QString& extension : imageExtensions()) {
            if (title.contains(u'.' + extension)) {
                return true;
            }
        }
    }
    return false;
}

} // namespace quenlith
