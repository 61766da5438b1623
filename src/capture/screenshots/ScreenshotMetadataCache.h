#pragma once

#include "core/UserDefaults.h"

#include <QDateTime>
#include <QHash>
#include <QString>

#include <memory>
#include <optional>

namespace quenlith {

// Which screenshot a backend memory came from, as the defaults hold it under
// "screenshotMetadataCache" (an array of {memoryId, screenshotId, screenshotPath, timestamp}).
// Loaded once at creation, read-only afterwards. Main thread.
class ScreenshotMetadataCache {
public:
    struct ScreenshotCacheEntry {
        QString screenshotId;
        QString screenshotPath;
        QDateTime timestamp;

        bool operator==(const ScreenshotCacheEntry&) const = default;
    };

    static inline const QString persistenceKey = QStringLiteral("screenshotMetadataCache");
    static constexpr qsizetype maxEntries = 1000;

    // On the current environment's defaults.
    static ScreenshotMetadataCache& shared();
    explicit ScreenshotMetadataCache(std::shared_ptr<UserDefaults> defaults);

    std::optional<QString> screenshotPath(const QString& memoryId) const;
    std::optional<QString> screenshotId(const QString& memoryId) const;
    qsizetype count() const { return m_cache.size(); }

private:
    void loadFromDefaults();

    QHash<QString, ScreenshotCacheEntry> m_cache;
    std::shared_ptr<UserDefaults> m_defaults;
};

} // namespace quenlith
