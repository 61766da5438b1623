#include "capture/accessibility/WebContentDiffer.h"
#include "core/DebugLog.h"
#include "support/FakePlatform.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

using namespace quenlith;

namespace {

WebTextContent content(QStringList paragraphs, QMap<QString, QStringList> headings = {})
{
    return WebTextContent(std::move(paragraphs), std::move(headings));
}

class WebContentDifferTest : public ::testing::Test {
protected:
    const QDateTime start = QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);
    std::shared_ptr<test::FakeClock> clock = std::make_shared<test::FakeClock>(start);
    WebContentDiffer differ {clock};
    const QString url = QStringLiteral("https://news.example.com/story");
    const WebTextContent page = content({QStringLiteral("First paragraph of the story."), QStringLiteral("Second one.")},
                                        {{QStringLiteral("h1"), {QStringLiteral("Headline")}}});

    void at(double seconds) { clock->set(start.addMSecs(qint64(seconds * 1000))); }
};

TEST_F(WebContentDifferTest, UnchangedTextPassesAgainOnlyAfterTheHour)
{
    setDiagnosticGates([] { return true; }, [] { return false; });
    test::LogCapture log;

    EXPECT_TRUE(differ.isNewContent(url, page));
    EXPECT_TRUE(log.contains(QStringLiteral("🆕 WebContentDiffer: First visit to news.example.com - capturing")));
    at(600);
    EXPECT_FALSE(differ.isNewContent(url, page));
    EXPECT_TRUE(log.contains(QStringLiteral("⏭️ WebContentDiffer: Identical content for news.example.com - skipping")));
    // Skips do not refresh the entry: exactly 3600 s is not yet expired, 3601 s is.
    at(3600);
    EXPECT_FALSE(differ.isNewContent(url, page));
    at(3601);
    EXPECT_TRUE(differ.isNewContent(url, page));
    EXPECT_TRUE(log.contains(QStringLiteral("⏰ WebContentDiffer: Cache expired for news.example.com - capturing")));
    EXPECT_EQ(differ.contentCache().value(url).timestamp, clock->now());
    at(3601 + 3000);
    EXPECT_FALSE(differ.isNewContent(url, page));
    setDiagnosticGates(nullptr, nullptr);
}

TEST_F(WebContentDifferTest, VisitsEveryTenMinutesPassAtTheFirstAndAfterTheHour)
{
    QList<int> passedAtMinute;
    for (int minute = 0; minute <= 130; minute += 10) {
        at(minute * 60.0);
        if (differ.isNewContent(url, page)) {
            passedAtMinute.append(minute);
        }
    }
    EXPECT_EQ(passedAtMinute, (QList<int> {0, 70}));
}

TEST_F(WebContentDifferTest, ChangedTextIsNewAndRestartsTheEntry)
{
    test::LogCapture log;
    setDiagnosticGates([] { return true; }, [] { return false; });
    EXPECT_TRUE(differ.isNewContent(url, page));
    at(60);
    const WebTextContent changed = content({QStringLiteral("First paragraph of the story."), QStringLiteral("An update.")},
                                           page.headingsHierarchy);
    EXPECT_TRUE(differ.isNewContent(url, changed));
    EXPECT_TRUE(log.contains(QStringLiteral("✨ WebContentDiffer: Content changed for news.example.com - capturing")));
    EXPECT_EQ(differ.contentCache().value(url).timestamp, clock->now());
    at(120);
    EXPECT_FALSE(differ.isNewContent(url, changed));
    setDiagnosticGates(nullptr, nullptr);
}

TEST_F(WebContentDifferTest, AddressesAreKeyedExactly)
{
    EXPECT_TRUE(differ.isNewContent(url, page));
    EXPECT_TRUE(differ.isNewContent(url + u'/', page));
    EXPECT_TRUE(differ.isNewContent(url + QStringLiteral("#comments"), page));
    EXPECT_FALSE(differ.isNewContent(url, page));
    EXPECT_EQ(differ.contentCache().size(), 3);
}

TEST(WebContentDifferHashTest, NormalisationAndOrder)
{
    const auto hash = [](QStringList paragraphs, QMap<QString, QStringList> headings = {}) {
        return WebContentDiffer::hashContent(content(std::move(paragraphs), std::move(headings)));
    };
    const QString base = hash({QStringLiteral("Hello World"), QStringLiteral("second")});
    EXPECT_EQ(base.size(), 64);
    EXPECT_EQ(base, base.toLower());
    EXPECT_EQ(hash({QStringLiteral("  hello\n\tWORLD "), QStringLiteral("SECOND  ")}), base);
    EXPECT_NE(hash({QStringLiteral("second"), QStringLiteral("Hello World")}), base);
    // Heading levels are concatenated without a separator, then the paragraphs.
    EXPECT_EQ(hash({}, {{QStringLiteral("h1"), {QStringLiteral("Intro")}}, {QStringLiteral("h2"), {QStringLiteral("Part")}}}),
              hash({}, {{QStringLiteral("h1"), {QStringLiteral("IntroPart")}}}));
    EXPECT_EQ(hash({}, {{QStringLiteral("h7"), {QStringLiteral("ignored")}}}), hash({}));
    // SHA-256 of the empty text.
    EXPECT_EQ(hash({}), QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
}

} // namespace
