#include "capture/accessibility/AccessibilityAddressing.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace quenlith;
using Location = AccessibilityAddressing::DocumentLocation;

namespace {

TEST(AccessibilityAddressingTest, UrlMatchesWindowTitle)
{
    const QString chrome = QStringLiteral("com.google.Chrome");
    const QString chromium = QStringLiteral("chromium");
    struct Case {
        QString url;
        QString title;
        QString bundleId;
        bool matches;
    };
    const QList<Case> cases {
        {QStringLiteral("https://www.wikipedia.org/wiki/X"), QStringLiteral("Wikipedia - Google Chrome"), chrome, true},
        {QStringLiteral("https://mail.shop.net/inbox"), QStringLiteral("Shop orders - Google Chrome"), chrome, true},
        {QStringLiteral("https://mail.shop.net/inbox"), QStringLiteral("Inbox - Google Chrome"), chrome, false},
        // The key may be spelled with spaces in the title.
        {QStringLiteral("https://newyorktimes.com/"), QStringLiteral("New York Times - Chromium"), chromium, true},
        // Another host part of three or more characters counts.
        {QStringLiteral("https://docs.google.com/d/1"), QStringLiteral("Docs overview - Chromium"), chromium, true},
        // The browser's own name in the suffix is cut before the test.
        {QStringLiteral("https://chromium.org/"), QStringLiteral("Release notes - Chromium"), chromium, false},
        {QStringLiteral("https://ab.io/"), QStringLiteral("Anything"), chrome, true},
        {QStringLiteral("chrome://settings"), QStringLiteral("Settings"), chrome, true},
        {QStringLiteral("not an address"), QStringLiteral("Title"), chrome, false},
        {QStringLiteral("file:///tmp/a.html"), QStringLiteral("a.html"), chrome, false},
        {QStringLiteral("https://mail.shop.net/"), QStringLiteral("Inbox"), QStringLiteral("org.mozilla.firefox"), true},
        {QStringLiteral("https://mail.shop.net/"), QStringLiteral("Inbox"), QStringLiteral("com.apple.Safari"), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AccessibilityAddressing::urlMatchesWindowTitle(c.url, c.title, c.bundleId), c.matches)
            << c.url.toStdString() << " / " << c.title.toStdString();
    }
}

TEST(AccessibilityAddressingTest, AddressBarValuesMustNameTheirScheme)
{
    EXPECT_EQ(AccessibilityAddressing::normalizedAddressBarURL(QStringLiteral("  http://127.0.0.1:8080/a?b=1 \n")),
              QStringLiteral("http://127.0.0.1:8080/a?b=1"));
    // Without a scheme the bar hides whether the page is http or https: no guess is made.
    EXPECT_FALSE(AccessibilityAddressing::normalizedAddressBarURL(QStringLiteral("example.org/path")));
    EXPECT_FALSE(AccessibilityAddressing::normalizedAddressBarURL(QStringLiteral("   ")));
    EXPECT_FALSE(AccessibilityAddressing::normalizedAddressBarURL(QStringLiteral("file:///tmp/x")));
}

TEST(AccessibilityAddressingTest, DocumentLocations)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString real = QFileInfo(dir.path()).canonicalFilePath();
    QDir(real).mkpath(QStringLiteral("docs"));
    const QString file = real + QStringLiteral("/docs/notes.txt");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    ASSERT_TRUE(QFile::link(real + QStringLiteral("/docs"), real + QStringLiteral("/alias")));
    const Location expected {QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded), file};

    EXPECT_EQ(AccessibilityAddressing::documentLocation(QUrl::fromLocalFile(real + QStringLiteral("/alias/../docs/notes.txt"))), expected);
    EXPECT_EQ(AccessibilityAddressing::documentLocation(real + QStringLiteral("/alias/notes.txt")), expected);
    EXPECT_EQ(AccessibilityAddressing::documentLocation(QStringLiteral(" file://") + real + QStringLiteral("/docs/./notes.txt")), expected);
    EXPECT_EQ(AccessibilityAddressing::documentLocation(QStringLiteral("https://example.org/d")),
              (Location {QStringLiteral("https://example.org/d"), std::nullopt}));
    EXPECT_FALSE(AccessibilityAddressing::documentLocation(QStringLiteral("relative/path.txt")));
    EXPECT_FALSE(AccessibilityAddressing::documentLocation(QStringLiteral("   ")));
}

} // namespace
