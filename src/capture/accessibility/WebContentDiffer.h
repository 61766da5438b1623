#pragma once

#include "capture/accessibility/WebPageVisitObject.h"
#include "core/Clock.h"

#include <QDateTime>
#include <QHash>
#include <QString>

#include <memory>

namespace quenlith {

// Decides whether a page's text is new enough to record again: one entry per address string
// (exactly as given) with the hash of the normalised headings and paragraphs and the time it
// was stored. Identical text passes again only once the entry is older than the expiry.
// Main thread only.
class WebContentDiffer {
public:
    struct CachedContent {
        QString hash;
        QDateTime timestamp;
    };

    static constexpr double defaultCacheExpirationSeconds = 3600;

    explicit WebContentDiffer(std::shared_ptr<Clock> clock = Clock::system(),
        double cacheExpirationSeconds = defaultCacheExpirationSeconds);

    // True when the page is to be recorded; updates the cache.
    bool isNewContent(const QString& url, const WebTextContent& content);

    // 64 lower-case hex digits over headings h1..h6 then paragraphs, case and white space folded.
    static QString hashContent(const WebTextContent& content);

    double cacheExpirationSeconds() const { return m_cacheExpirationSeconds; }
    const QHash<QString, CachedContent>& contentCache() const { return m_contentCache; }

private:
    std::shared_ptr<Clock> m_clock;
    QHash<QString, CachedContent> m_contentCache;
    const double m_cacheExpirationSeconds;
};

} // namespace quenlith
