/*
 * Tests GeminiCacheManager against FakeModelService. Concurrent lookups for one key share a single
 * creation request, and tool declarations are put in canonical order so the same set maps to one
 * key. Entries close to expiry are recreated, failures store nothing, and invalidate drops
 * entries. lookup fixes the model, prompt, key and base URL, so only the tools vary.
 */
#include "LlmTestFixture.h"

using namespace Qt::StringLiterals;

namespace quenlith::test {
namespace {

using Operation = FakeModelService::Operation;

// Two declarations share the name a and differ only in description, so ordering must fall back to
// the full text to be stable.
const Json declarations = Json::parse(R"([{"name":"b","description":"B"},{"name":"a","description":"2"},{"name":"a","description":"1"}])");

class GeminiCacheManagerTest : public LlmTest {
protected:
    QCoro::Task<QString> lookup(GeminiCacheManager& manager, const Json& tools = declarations)
    {
        return manager.getOrCreateCache(u"gemini-2.5-flash"_s, u"prompt"_s, tools, u"cache-key-secret"_s, fake.baseURL());
    }
};

TEST_F(GeminiCacheManagerTest, ConcurrentRequestsShareOneCreation)
{
    FakeModelService::Response slow;
    slow.body = R"({"name":"cachedContents/shared"})";
    // The delayed reply keeps the first creation in flight while the other two lookups start. They
    // must join it rather than send their own requests.
    slow.delayBeforeHead = std::chrono::milliseconds(200);
    fake.enqueue(Operation::cachedContents, slow);
    QStringList names;
    int finished = 0;
    auto one = [&]() -> QCoro::Task<> {
        auto task = lookup(*cache);
        const QString name = co_await std::move(task);
        names << name;
        ++finished;
    };
    one();
    one();
    one();
    ASSERT_TRUE(waitUntil([&] { return finished == 3; }));
    EXPECT_EQ(names, QStringList(3, u"cachedContents/shared"_s));
    EXPECT_EQ(fake.requestCount(Operation::cachedContents), 1);
    EXPECT_EQ(activityMessages().count(u"GeminiCache created"_s), 1);

    const auto request = fake.requests(Operation::cachedContents).first();
    EXPECT_EQ(request.path, u"/v1beta/cachedContents"_s);
    // The key travels in a header and never in the URL query.
    EXPECT_EQ(request.apiKeyHeader, u"cache-key-secret"_s);
    EXPECT_TRUE(request.apiKeyQuery.isEmpty());
    // Canonical order: by name, then by the sorted-key text.
    EXPECT_EQ(request.bodyJson()["tools"][0]["function_declarations"],
              Json::parse(R"([{"name":"a","description":"1"},{"name":"a","description":"2"},{"name":"b","description":"B"}])"));

    // A later call is a hit; the same tools in another order share the key.
    Json reversed = declarations;
    // Reversing the tools must give the same key, so this lookup is a hit and sends no new
    // request.
    std::reverse(reversed.begin(), reversed.end());
    EXPECT_EQ(test::await(lookup(*cache, reversed)), u"cachedContents/shared"_s);
    EXPECT_EQ(fake.requestCount(Operation::cachedContents), 1);
    EXPECT_TRUE(activityMessages().contains(u"GeminiCache hit"_s));
}

TEST_F(GeminiCacheManagerTest, EntryNearExpiryIsRecreated)
{
    // A manual clock lets expiry be driven by hand. 3600 - 61 leaves 61 seconds, and the entry is
    // still reused. A further 31 leaves 30, close enough to expiry that a new cache is created.
    auto clock = std::make_shared<ManualClock>();
    GeminiCacheManager manager(clock, feed.get());
    EXPECT_EQ(test::await(lookup(manager)), u"cachedContents/cache-1"_s);
    clock->advance(3600 - 61);
    EXPECT_EQ(test::await(lookup(manager)), u"cachedContents/cache-1"_s);
    clock->advance(31); // 30 s left
    EXPECT_EQ(test::await(lookup(manager)), u"cachedContents/cache-2"_s);
    EXPECT_EQ(fake.requestCount(Operation::cachedContents), 2);
    // The entry stored under the directly computed key now names the second cache, so the old one
    // was replaced rather than kept alongside.
    const QString key = GeminiCacheManager::cacheKey(u"gemini-2.5-flash"_s, u"prompt"_s, declarations);
    EXPECT_EQ(key.size(), 64);
    EXPECT_EQ(manager.entry(key)->name, u"cachedContents/cache-2"_s);
}

TEST_F(GeminiCacheManagerTest, FailuresStoreNothingAndInvalidationForgets)
{
    // The first creation fails with 403 and the second returns no name. Both must throw and
    // neither may be stored, so the later lookup still creates a cache.
    fake.enqueue(Operation::cachedContents, FakeModelService::error(403, u"no"_s, u"PERMISSION_DENIED"_s));
    FakeModelService::Response nameless;
    nameless.body = R"({"model":"x"})";
    fake.enqueue(Operation::cachedContents, nameless);
    try {
        test::await(lookup(*cache));
        FAIL();
    } catch (const GeminiCacheManager::CacheError& e) {
        EXPECT_EQ(e.code(), 403);
        EXPECT_TRUE(e.description().contains(u"PERMISSION_DENIED"_s));
    }
    try {
        test::await(lookup(*cache));
        FAIL();
    } catch (const GeminiCacheManager::CacheError& e) {
        EXPECT_EQ(e.code(), -1);
        EXPECT_EQ(e.description(), u"Missing 'name' in cache response"_s);
    }
    EXPECT_EQ(test::await(lookup(*cache, Json::array())), u"cachedContents/cache-1"_s);
    // Empty tools are left out of the request body entirely.
    EXPECT_FALSE(fake.requests(Operation::cachedContents).last().bodyJson().contains("tools"));
    cache->invalidate(u"cachedContents/cache-1"_s);
    // Invalidating an unknown name is also logged, giving two messages.
    cache->invalidate(u"nobody"_s);
    EXPECT_EQ(activityMessages().count(u"GeminiCache invalidated"_s), 2);
    EXPECT_EQ(test::await(lookup(*cache, Json::array())), u"cachedContents/cache-2"_s);

    const int before = int(fake.requests().size());
    // A base URL with no scheme or host is refused before any request is sent, as the unchanged
    // request count shows.
    EXPECT_THROW(test::await(cache->getOrCreateCache(u"m"_s, u"p"_s, Json::array(), u"k"_s, u"no-scheme-or-host"_s)),
                 GeminiCacheManager::CacheError);
    EXPECT_EQ(int(fake.requests().size()), before);
}

} // namespace
} // namespace quenlith::test
