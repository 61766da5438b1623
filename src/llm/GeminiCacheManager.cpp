/*
 * Creates and remembers the service's cached-contents resources, keyed by a hash of the model, the
 * system prompt and the sorted tool declarations. getOrCreateCache first reuses a stored entry
 * that is still fresh. Otherwise it joins a creation already running for the same key through an
 * InFlight record, or else starts createCache itself, stores the result and wakes the callers that
 * joined. createCache sends one POST to the cachedContents endpoint and sets the local expiry from
 * the clock. The hashes are touched only between suspension points on the main thread.
 */
#include "llm/GeminiCacheManager.h"

#include "core/DebugLog.h"
#include "llm/GeminiClient.h"
#include "llm/GeminiHttpCall.h"
#include "llm/GeminiRequest.h"
#include "timeline/ActivityLogService.h"

#include "llm/CoroutineWakeup.h"
#include <QCryptographicHash>
#include <QNetworkAccessManager>
#include <QUrl>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace quenlith {

// A creation under way; callers for the same key wait for its end.
struct GeminiCacheManager::InFlight {
    // done is set before finished is notified, and joiners loop until it is true. When done,
    // exactly one of entry and error holds a value.
    bool done = false;
    std::optional<CacheEntry> entry;
    std::exception_ptr error;
    CoroutineWakeup finished;
};

GeminiCacheManager& GeminiCacheManager::shared()
{
    // Allocated once and never deleted, so the manager is not destroyed at exit.
    static GeminiCacheManager* instance = new GeminiCacheManager();
    return *instance;
}

GeminiCacheManager::GeminiCacheManager(std::shared_ptr<Clock> clock, ActivityLogService* activityLog,
                                       QNetworkAccessManager* network, QObject* parent)
    : QObject(parent)
    , m_clock(clock ? std::move(clock) : Clock::system())
    , m_activityLog(activityLog)
    , m_network(network ? network : new QNetworkAccessManager(this))
{
}

GeminiCacheManager::~GeminiCacheManager() = default;

Json GeminiCacheManager::canonicalToolDeclarations(const Json& declarations)
{
    struct Keyed {
        std::string name;
        std::string text;
        const Json* declaration;
    };
    std::vector<Keyed> keyed;
    if (!declarations.is_array()) {
        // Anything but an array gives an empty array, which createCache treats as having no tools.
        return Json::array();
    }
    for (const Json& declaration : declarations) {
        // Declarations without a string name sort under the empty name, ahead of all named ones.
        std::string name;
        if (declaration.is_object() && declaration.contains("name") && declaration["name"].is_string()) {
            name = declaration["name"].get<std::string>();
        }
        // nlohmann objects keep their keys sorted, so dump() is the sorted-key text.
        keyed.push_back({name, json::dump(declaration).toStdString(), &declaration});
    }
    // The order depends only on the declarations, not on their input order, so the same set always
    // gives the same array and the same cache key. Example: [{name:"b"},{name:"a"}] becomes
    // [{name:"a"},{name:"b"}].
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        return a.name != b.name ? a.name < b.name : a.text < b.text;
    });
    Json result = Json::array();
    for (const Keyed& k : keyed) {
        // The pointers refer into the input array, which is not changed while this function runs.
        result.push_back(*k.declaration);
    }
    return result;
}

QString GeminiCacheManager::cacheKey(const QString& model, const QString& systemPrompt, const Json& toolDeclarations)
{
    // The dump sorts keys, so the hash depends only on these three values. The tools are sorted
    // again here, so callers may pass them in any order.
    const Json keyObject = {{"model", model.toStdString()},
                            {"systemPrompt", systemPrompt.toStdString()},
                            {"toolDeclarations", canonicalToolDeclarations(toolDeclarations)}};
    return QString::fromLatin1(QCryptographicHash::hash(json::dump(keyObject), QCryptographicHash::Sha256).toHex());
}

std::optional<GeminiCacheManager::CacheEntry> GeminiCacheManager::entry(const QString& key) const
{
    const auto it = m_entries.constFind(key);
    if (it == m_entries.constEnd()) {
        return std::nullopt;
    }
    return *it;
}

void GeminiCacheManager::postActivity(const QString& message, const QString& details)
{
    ActivityLogService& feed = m_activityLog ? *m_activityLog : ActivityLogService::shared();
    feed.log(ActivityLogEntry::EntryType::agentActivity, message, details);
}

QCoro::Task<QString> GeminiCacheManager::getOrCreateCache(QString model, QString systemPrompt, Json toolDeclarations,
                                                          QString apiKey, QString baseURL)
{
    const Json ordered = canonicalToolDeclarations(toolDeclarations);
    const QString key = cacheKey(model, systemPrompt, ordered);
    const QDateTime now = m_clock->now();

    const auto existing = m_entries.constFind(key);
    // Reuse needs more than 60 s of life left. With cacheTTL at 3600 s, an entry is reused for
    // less than 3540 s after its creation was handled.
    if (existing != m_entries.constEnd() && existing->expiresAt > now.addSecs(60)) {
        postActivity(u"GeminiCache hit"_s, u"hash: "_s + key.left(8) + u", name: " + existing->name);
        co_return existing->name;
    }

    // value() gives a null pointer for a key that is not there, so only a creation that is really
    // running is joined.
    if (const auto running = m_inFlightTasks.value(key)) {
        // Join the creation under way; it stores and posts for everyone.
        while (!running->done) {
            auto wakeup = running->finished.wait();
            co_await wakeup;
        }
        // Joiners get the creator's exception, so one failed request fails every caller waiting on
        // it; nothing is retried here.
        if (running->error) {
            std::rethrow_exception(running->error);
        }
        // A copy: QCoro 0.8 moves from a non-const lvalue given to co_return.
        const QString name = running->entry->name;
        co_return name;
    }

    // Registered before the first suspension, so any later caller for this key joins this creation
    // instead of sending a second request.
    auto flight = std::make_shared<InFlight>();
    m_inFlightTasks.insert(key, flight);
    // Shows after the await whether the manager was destroyed meanwhile. In that case its hashes
    // and feed are left alone, but joiners are still woken and the result is still returned.
    const QPointer<GeminiCacheManager> self(this);
    try {
        // The service is asked for a 3600 s lifetime, the same as cacheTTL, which sets the local
        // expiry.
        auto creation = createCache(model, systemPrompt, ordered, apiKey, baseURL, u"3600s"_s);
        flight->entry = co_await std::move(creation);
    } catch (...) {
        flight->error = std::current_exception();
    }
    flight->done = true;
    if (self) {
        // Removed on failure as well, so the next call for this key starts a fresh creation.
        m_inFlightTasks.remove(key);
        if (flight->entry) {
            m_entries.insert(key, *flight->entry);
            postActivity(u"GeminiCache created"_s, u"name: "_s + flight->entry->name + u", hash: " + key.left(8));
        }
    }
    flight->finished.notify();
    if (flight->error) {
        std::rethrow_exception(flight->error);
    }
    const QString name = flight->entry->name;
    co_return name;
}

void GeminiCacheManager::invalidate(const QString& name)
{
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        // Matching is by resource name, so every key stored under that name is dropped. Creations
        // still running are not affected. The activity is posted even when nothing matched.
        it = it->name == name ? m_entries.erase(it) : std::next(it);
    }
    postActivity(u"GeminiCache invalidated"_s, u"name: "_s + name);
}

QCoro::Task<GeminiCacheManager::CacheEntry> GeminiCacheManager::createCache(QString model, QString systemPrompt,
                                                                            Json toolDeclarations, QString apiKey,
                                                                            QString baseURL, QString ttl)
{
    QUrl url(baseURL, QUrl::StrictMode);
    // A malformed address, or one without a scheme or host such as "v1beta", fails here with code
    // 0 before any request is sent.
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty()) {
        throw CacheError(0, u"Invalid cache service address"_s);
    }
    QString path = url.path();
    // A trailing slash makes the endpoint extend the path rather than replace its last segment:
    // "/v1beta" becomes "/v1beta/cachedContents".
    if (!path.endsWith(u'/')) {
        path += u'/';
    }
    url.setPath(path + u"cachedContents");

    Json body = {{"model", QString(u"models/"_s + model).toStdString()},
                 {"systemInstruction", {{"parts", Json::array({{{"text", systemPrompt.toStdString()}}})}}},
                 {"ttl", ttl.toStdString()}};
    const Json ordered = canonicalToolDeclarations(toolDeclarations);
    // No tools field is sent when no declaration is left.
    if (!ordered.empty()) {
        body["tools"] = Json::array({{{"function_declarations", ordered}}});
    }

    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    // The key goes in the header, never in the URL.
    request.setRawHeader(GeminiRequest::apiKeyHeader, apiKey.toUtf8());
    request.setTransferTimeout(60000);

    const QPointer<GeminiCacheManager> self(this);
    auto call = std::make_unique<GeminiHttpCall>(*m_network, request, json::dump(body), std::chrono::seconds(60));
    auto reading = call->readAll();
    const QByteArray reply = co_await std::move(reading);
    // The status is read before the call object is released; both reply and status are local
    // values.
    const int status = call->status();
    call.reset();
    // Any status outside 2xx fails, and a negative status is clamped to code 0. A text body is
    // stripped of the key before it becomes the description; a body that is not valid UTF-8 is
    // shown as "(empty)".
    if (status < 200 || status > 299) {
        const QString text = QString::fromUtf8(reply);
        const bool valid = text.toUtf8() == reply;
        throw CacheError(std::max(status, 0), valid ? GeminiClient::scrubbedText(text, apiKey) : u"(empty)"_s);
    }
    // Whatever json::parse throws is not caught here and reaches the caller unwrapped.
    const Json parsed = json::parse(reply);
    if (!parsed.is_object() || !parsed.contains("name") || !parsed["name"].is_string()) {
        throw CacheError(-1, u"Missing 'name' in cache response"_s);
    }
    // If the manager is gone by now, the system time replaces m_clock. The expiry counts from when
    // the reply was handled, not from when the request was sent.
    const QDateTime handledAt = self ? m_clock->now() : QDateTime::currentDateTime();
    co_return CacheEntry {QString::fromStdString(parsed["name"].get<std::string>()), handledAt.addSecs(qint64(cacheTTL))};
}

} // namespace quenlith
