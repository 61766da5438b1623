#include "capture/screenshots/ScreenshotMetadataCache.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace quenlith {
namespace {

class ScreenshotMetadataCacheTest : public ::testing::Test {
protected:
    std::shared_ptr<UserDefaults> defaults() { return UserDefaults::suite(QStringLiteral("metadata-cache-test")); }
    test::TemporaryHome m_home;
};

TEST_F(ScreenshotMetadataCacheTest, NothingStoredGivesAnEmptyCache)
{
    const ScreenshotMetadataCache cache(defaults());
    EXPECT_EQ(cache.count(), 0);
    EXPECT_EQ(cache.screenshotPath(QStringLiteral("m1")), std::nullopt);
    EXPECT_EQ(cache.screenshotId(QStringLiteral("m1")), std::nullopt);

    defaults()->set(ScreenshotMetadataCache::persistenceKey, Json {{"memoryId", "m1"}});
    EXPECT_EQ(ScreenshotMetadataCache(defaults()).count(), 0);
}

TEST_F(ScreenshotMetadataCacheTest, LoadsWellFormedElementsAndTheLaterOfTwins)
{
    const auto element = [](const char* memory, const char* id, Json timestamp) {
        return Json {{"memoryId", memory}, {"screenshotId", id}, {"screenshotPath", std::string("2025-03-14/") + id + ".jpg"},
                     {"timestamp", timestamp}};
    };
    Json stored = Json::array();
    stored.push_back(element("m1", "A", 1741945267.5));
    stored.push_back(element("m2", "B", "1741945267"));                         // timestamp of another type
    stored.push_back(Json {{"memoryId", "m3"}, {"screenshotPath", "x.jpg"}, {"timestamp", 1.0}}); // no id
    stored.push_back("not a dictionary");
    stored.push_back(element("m4", "C", 1741945000));                           // integral seconds
    stored.push_back(element("m1", "D", 1741945999.0));                         // replaces the first m1
    defaults()->set(ScreenshotMetadataCache::persistenceKey, stored);

    const ScreenshotMetadataCache cache(defaults());
    EXPECT_EQ(cache.count(), 2);
    EXPECT_EQ(cache.screenshotId(QStringLiteral("m1")), QStringLiteral("D"));
    EXPECT_EQ(cache.screenshotPath(QStringLiteral("m1")), QStringLiteral("2025-03-14/D.jpg"));
    EXPECT_EQ(cache.screenshotId(QStringLiteral("m4")), QStringLiteral("C"));
    EXPECT_EQ(cache.screenshotId(QStringLiteral("m2")), std::nullopt);
    EXPECT_EQ(cache.screenshotId(QStringLiteral("m3")), std::nullopt);
}

TEST_F(ScreenshotMetadataCacheTest, TheBoundIsNotAppliedWhenLoading)
{
    Json stored = Json::array();
    for (int i = 0; i < 1200; ++i) {
        const std::string n = std::to_string(i);
        stored.push_back(Json {{"memoryId", "m" + n}, {"screenshotId", "s" + n}, {"screenshotPath", "p" + n},
                               {"timestamp", 1000.0 + i}});
    }
    defaults()->set(ScreenshotMetadataCache::persistenceKey, stored);
    const ScreenshotMetadataCache cache(defaults());
    EXPECT_EQ(cache.count(), 1200);
    EXPECT_EQ(cache.screenshotPath(QStringLiteral("m1199")), QStringLiteral("p1199"));
}

} // namespace
} // namespace quenlith
