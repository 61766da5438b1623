#pragma once

#include "core/Clock.h"
#include "core/Error.h"
#include "core/Json.h"

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace quenlith {

class ActivityLogService;

// Owns the service's "cached contents" resources: the stored prefix (system instruction and
// tool declarations) that later requests name instead of repeating it. One creation per key
// at a time; an entry is reused until 60 s before its local expiry. Main thread: its state
// is only touched between suspension points, so look-up and start of a creation are atomic.
class GeminiCacheManager : public QObject {
    Q_OBJECT
public:
    struct CacheEntry {
        QString name;
        QDateTime expiresAt;
    };

    // A failed creation: `code` is the HTTP status (0 without one, -1 for a reply without a
    // name); the description is the reply body or the reason.
    class CacheError : public Error {
    public:
        CacheError(qint64 code, QString description) : Error(std::move(description)), m_code(code) { }
        qint64 code() const { return m_code; }

    private:
        qint64 m_code;
    };

    static constexpr double cacheTTL = 3600.0;

    // The process-wide manager, created on first use.
    static GeminiCacheManager& shared();

    // `activityLog` null means the shared feed; `network` null means a manager of its own.
    explicit GeminiCacheManager(std::shared_ptr<Clock> clock = Clock::system(), ActivityLogService* activityLog = nullptr,
                                QNetworkAccessManager* network = nullptr, QObject* parent = nullptr);
    ~GeminiCacheManager() override;

    // `model` without the "models/" prefix; `baseURL` the service base (".../v1beta").
    QCoro::Task<QString> getOrCreateCache(QString model, QString systemPrompt, Json toolDeclarations, QString apiKey,
                                          QString baseURL);
    // Forgets every entry with this name.
    void invalidate(const QString& name);
    // One cachedContents request; stores nothing.
    QCoro::Task<CacheEntry> createCache(QString model, QString systemPrompt, Json toolDeclarations, QString apiKey,
                                        QString baseURL, QString ttl);

    // Sorted by "name", ties by the sorted-key JSON text.
    static Json canonicalToolDeclarations(const Json& declarations);
    // 64 lower-case hex digits of SHA-256 over the sorted-key JSON of model, prompt and tools.
    static QString cacheKey(const QString& model, const QString& systemPrompt, const Json& toolDeclarations);

    std::optional<CacheEntry> entry(const QString& key) const;

private:
    struct InFlight;
    void postActivity(const QString& message, const QString& details);

    std::shared_ptr<Clock> m_clock;
    QPointer<ActivityLogService> m_activityLog;
    QNetworkAccessManager* m_network = nullptr;
    QHash<QString, CacheEntry> m_entries;
    QHash<QString, std::shared_ptr<InFlight>> m_inFlightTasks;
};

} // namespace quenlith
