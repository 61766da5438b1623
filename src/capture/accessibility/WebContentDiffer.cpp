#include "capture/accessibility/WebContentDiffer.h"

#include "core/DebugLog.h"

#include <QCryptographicHash>
#include <QRegularExpression>

namespace quenlith {

namespace {
const QString kComponent = QStringLiteral("WebContentDiffer");
} // namespace

WebContentDiffer::WebContentDiffer(std::shared_ptr<Clock> clock, double cacheExpirationSeconds)
    : m_clock(std::move(clock))
    , m_cacheExpirationSeconds(cacheExpirationSeconds)
{
}

QString WebContentDiffer::hashContent(const WebTextContent& content)
{
    QString text;
    for (int level = 1; level <= 6; ++level) {
        const auto it = content.headingsHierarchy.constFind(u'h' + QString::number(level));
        if (it != content.headingsHierarchy.cend()) {
            text += it->join(u' ');
        }
    }
    text += content.mainBodyParagraphs.join(u' ');

    static const QRegularExpression whiteSpace(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    const QString normalised = text.toLower().split(whiteSpace, Qt::SkipEmptyParts).join(u' ');
    return QString::fromLatin1(QCryptographicHash::hash(normalised.toUtf8(), QCryptographicHash::Sha256).toHex());
}

bool WebContentDiffer::isNewContent(const QString& url, const WebTextContent& content)
{
    const QString hash = hashContent(content);
    const QDateTime now = m_clock->now();
    const QString host = WebPageVisitObject::domainOf(url);

    const auto it = m_contentCache.find(url);
    if (it == m_contentCache.end()) {
        debugLog(u"🆕", kComponent, QStringLiteral("First visit to %1 - capturing").arg(host));
        m_contentCache.insert(url, {hash, now});
        return true;
    }
    const double age = double(it->timestamp.msecsTo(now)) / 1000.0;
    if (age > m_cacheExpirationSeconds) {
        debugLog(u"⏰", kComponent, QStringLiteral("Cache expired for %1 - capturing").arg(host));
        *it = {hash, now};
        return true;
    }
    if (it->hash == hash) {
        // The stored time stays: unchanged text passes again an hour after it was recorded.
        debugLog(u"⏭️", kComponent, QStringLiteral("Identical content for %1 - skipping").arg(host));
        return false;
    }
    debugLog(u"✨", kComponent, QStringLiteral("Content changed for %1 - capturing").arg(host));
    *it = {hash, now};
    return true;
}

} // namespace quenlith
