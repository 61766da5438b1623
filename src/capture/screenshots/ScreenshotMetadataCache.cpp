#include "capture/screenshots/ScreenshotMetadataCache.h"

#include "app/base/AppEnvironmentContext.h"
#include "core/DebugLog.h"

#include <cmath>

namespace quenlith {

ScreenshotMetadataCache& ScreenshotMetadataCache::shared()
{
    static ScreenshotMetadataCache instance(AppEnvironmentContext::current().userDefaults);
    return instance;
}

ScreenshotMetadataCache::ScreenshotMetadataCache(std::shared_ptr<UserDefaults> defaults)
    : m_defaults(std::move(defaults))
{
    loadFromDefaults();
    debugLog(u"📸", u"ScreenshotMetadataCache", QStringLiteral("Initialized with %1 entries").arg(m_cache.size()));
}

void ScreenshotMetadataCache::loadFromDefaults()
{
    if (!m_defaults) {
        return;
    }
    const std::optional<Json> stored = m_defaults->object(persistenceKey);
    if (!stored || !stored->is_array()) {
        return;
    }
    for (const Json& element : *stored) {
        if (!element.is_object()) {
            continue;
        }
        const auto memoryId = element.find("memoryId");
        const auto screenshotId = element.find("screenshotId");
        const auto screenshotPath = element.find("screenshotPath");
        const auto timestamp = element.find("timestamp");
        if (memoryId == element.end() || !memoryId->is_string() || screenshotId == element.end()
            || !screenshotId->is_string() || screenshotPath == element.end() || !screenshotPath->is_string()
            || timestamp == element.end() || !timestamp->is_number() || !std::isfinite(timestamp->get<double>())) {
            continue;
        }
        const auto milliseconds = static_cast<qint64>(std::llround(timestamp->get<double>() * 1000.0));
        m_cache.insert(QString::fromStdString(memoryId->get<std::string>()),
                       ScreenshotCacheEntry {QString::fromStdString(screenshotId->get<std::string>()),
                                             QString::fromStdString(screenshotPath->get<std::string>()),
                                             QDateTime::fromMSecsSinceEpoch(milliseconds)});
    }
}

std::optional<QString> ScreenshotMetadataCache::screenshotPath(const QString& memoryId) const
{
    const auto it = m_cache.constFind(memoryId);
    return it == m_cache.constEnd() ? std::nullopt : std::optional<QString>(it->screenshotPath);
}

std::optional<QString> ScreenshotMetadataCache::screenshotId(const QString& memoryId) const
{
    const auto it = m_cache.constFind(memoryId);
    return it == m_cache.constEnd() ? std::nullopt : std::optional<QString>(it->screenshotId);
}

} // namespace quenlith
