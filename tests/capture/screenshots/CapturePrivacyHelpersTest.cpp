#include "capture/screenshots/CapturePrivacyHelpers.h"

#include <gtest/gtest.h>

namespace quenlith {
namespace {

TEST(CapturePrivacyHelpers, ContainsWholeWord)
{
    struct Case {
        const char16_t* needle;
        const char16_t* haystack;
        bool expected;
    };
    const Case cases[] = {
        {u"bank", u"my bank account", true},
        {u"bank", u"notes\nbank.", true},
        {u"bank", u"bank", true},
        {u"bank", u"banking", false},
        {u"bank", u"databank", false},
        {u"bank", u"bank2", false},
        {u"bank", u"banking bank", true},
        {u"bank", u"banking, embankment", false},
        {u"bank", u"(bank)", true},
        {u"bank", u"Bank", false},
        {u"bank", u"ébank", false},
        {u"bank", u"\U0001D400bank", false}, // a letter outside the basic plane
        {u"bank", u"\U0001F600bank", true},  // an emoji is no letter
        {u"", u"anything", false},
        {u"", u"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(containsWholeWord(QStringView(c.needle), QStringView(c.haystack)), c.expected)
            << QString::fromUtf16(c.needle).toStdString() << " in " << QString::fromUtf16(c.haystack).toStdString();
    }
}

TEST(CapturePrivacyHelpers, TablesHoldTheFixedRows)
{
    EXPECT_EQ(ambiguousDomainLabels().size(), 13);
    EXPECT_TRUE(ambiguousDomainLabels().contains(QStringLiteral("google")));
    EXPECT_TRUE(ambiguousDomainLabels().contains(QStringLiteral("videos")));
    EXPECT_EQ(privacyCategoryMapping().size(), 11);
    EXPECT_EQ(privacyCategoryMapping().value(QStringLiteral("finance")), QStringLiteral("banking_finance"));
    EXPECT_EQ(privacyCategoryMapping().value(QStringLiteral("casino")), QStringLiteral("entertainment"));
    EXPECT_EQ(privacyCategoryMapping().value(QStringLiteral("adult")), QStringLiteral("adult_content"));
    EXPECT_FALSE(privacyCategoryMapping().contains(QStringLiteral("politics")));
}

TEST(CapturePrivacyHelpers, FirstExcludedPrivacyCategoryFollowsTheLabelOrder)
{
    const QSet<QString> excluded {QStringLiteral("banking_finance"), QStringLiteral("entertainment")};
    EXPECT_EQ(firstExcludedPrivacyCategory({QStringLiteral("none"), QStringLiteral("finance")}, excluded),
              QStringLiteral("banking_finance"));
    EXPECT_EQ(firstExcludedPrivacyCategory({QStringLiteral("shopping"), QStringLiteral("casino"), QStringLiteral("banking")},
                                           excluded),
              QStringLiteral("entertainment"));
    EXPECT_EQ(firstExcludedPrivacyCategory({QStringLiteral("politics"), QStringLiteral("shopping")}, excluded), std::nullopt);
    EXPECT_EQ(firstExcludedPrivacyCategory({QStringLiteral("finance")}, {}), std::nullopt);
}

TEST(CapturePrivacyHelpers, IsImageContent)
{
    using Opt = std::optional<QString>;
    struct Case {
        Opt localFile;
        Opt document;
        Opt web;
        Opt title;
        bool expected;
    };
    const Case cases[] = {
        {QStringLiteral("/home/ann/Pictures/IMG_0001.HEIC"), {}, {}, {}, true},
        {{}, QStringLiteral("file:///home/ann/scan.tiff"), {}, {}, true},
        {{}, {}, QStringLiteral("https://example.com/cat.webp?size=large"), {}, true},
        {{}, {}, QStringLiteral("https://example.com/gallery"), QStringLiteral("holiday.JPG - Preview"), true},
        {{}, {}, {}, QStringLiteral("jpg files - Search"), false},
        {QStringLiteral("/home/ann/notes.txt"), QStringLiteral("file:///home/ann/report.pdf"),
         QStringLiteral("https://example.com/png"), QStringLiteral("Report"), false},
        {QStringLiteral("/home/ann/.png"), {}, {}, {}, false},
        {{}, {}, {}, {}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isImageContent(c.localFile, c.document, c.web, c.title), c.expected)
            << c.localFile.value_or(QString()).toStdString() << " " << c.document.value_or(QString()).toStdString()
            << " " << c.web.value_or(QString()).toStdString() << " " << c.title.value_or(QString()).toStdString();
    }
}

} // namespace
} // namespace quenlith
