#include "AtSpiTestSession.h"
#include "ChromiumPage.h"
#include "TestPage.h"

#include "capture/accessibility/AccessibilitySnapshotService.h"
#include "capture/accessibility/DefaultSafariURLExtractor.h"
#include "core/DebugLog.h"
#include "platform/accessibility/linux/AtSpiAccessibilityReader.h"
#include "support/LogCapture.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

using namespace quenlith;

namespace {

// Chromium as the focus tracker and web content capture see it: the exact page address, the
// window title, the selection, headings and links; secrets in form fields never come out.
TEST(ChromiumAccessibilityTest, SnapshotAndPageWalkOfARealPage)
{
    test::AtSpiTestSession session;
    ASSERT_TRUE(session.isReady()) << session.error().toStdString();
    setDiagnosticGates([] { return true; }, [] { return false; });
    test::LogCapture log;

    auto reader = std::make_shared<AtSpiAccessibilityReader>();
    AccessibilitySnapshotService service(reader);
    test::ChromiumPage page(test::testPageHtml());
    ASSERT_TRUE(page.isRunning());
    const QString chromium = QStringLiteral("chromium");

    AccessibilitySnapshot snapshot;
    const bool loaded = test::waitUntil([&] {
        snapshot = test::await(service.snapshot(page.processId(), chromium, defaultSafariURLExtractor));
        return snapshot.url == page.url() && snapshot.selectedText && !snapshot.selectedText->isEmpty();
    }, std::chrono::seconds(60));
    ASSERT_TRUE(loaded) << "url: " << snapshot.url.value_or(QStringLiteral("-")).toStdString()
                        << " title: " << snapshot.windowTitle.value_or(QStringLiteral("-")).toStdString();
    EXPECT_EQ(snapshot.windowTitle, QStringLiteral("Quenlith Probe - Chromium"));
    EXPECT_EQ(snapshot.selectedText, QStringLiteral("This paragraph is selected by the page script."));
    EXPECT_EQ(snapshot.documentURL, page.url());
    EXPECT_FALSE(snapshot.localFilePath);

    const auto visit = test::await(service.extractWebContent(page.processId(), page.url(), *snapshot.windowTitle));
    ASSERT_TRUE(visit);
    EXPECT_EQ(visit->url, page.url());
    EXPECT_EQ(visit->domain, QStringLiteral("127.0.0.1"));
    const QMap<QString, QStringList> headings {
        {QStringLiteral("h1"), {QStringLiteral("Main Heading")}},
        {QStringLiteral("h2"), {QStringLiteral("Second Level")}},
        {QStringLiteral("h3"), {QStringLiteral("Third Level")}},
    };
    EXPECT_EQ(visit->textContent.headingsHierarchy, headings);
    const QStringList& paragraphs = visit->textContent.mainBodyParagraphs;
    EXPECT_TRUE(paragraphs.contains(QStringLiteral("This paragraph is selected by the page script."))) << paragraphs.join(u'|').toStdString();
    EXPECT_TRUE(paragraphs.contains(QStringLiteral("A closing paragraph that is long enough to count."))) << paragraphs.join(u'|').toStdString();
    EXPECT_TRUE(paragraphs.contains(QStringLiteral("Robert Builder"))) << paragraphs.join(u'|').toStdString();

    QStringList links;
    for (const WebLink& link : visit->interactiveElements.links) {
        links.append(link.text + u'>' + link.url);
    }
    // "Skip to content" is navigation and filtered out.
    EXPECT_EQ(links, QStringList {QStringLiteral("next page link>http://127.0.0.1:%1/next").arg(page.port())});
    EXPECT_TRUE(visit->interactiveElements.prominentButtons.contains(QStringLiteral("Send it")));

    QStringList fields;
    for (const WebForm& form : visit->interactiveElements.forms) {
        for (const WebFormField& field : form.fields) {
            fields.append(field.label + u'/' + field.type + u'/' + field.value.value_or(QStringLiteral("-")));
        }
    }
    EXPECT_EQ(fields, (QStringList {QStringLiteral("Password/password/[REDACTED]"), QStringLiteral("Contact/email/[REDACTED]"),
                          QStringLiteral("Full name/text/Robert Builder")}));

    const QString json = QString::fromStdString(visit->toJson().dump());
    const QStringList lines = log.lines();
    EXPECT_FALSE(lines.isEmpty());
    for (const char* secret : {test::kPasswordValue, test::kEmailValue}) {
        const QString value = QString::fromUtf8(secret);
        EXPECT_FALSE(json.contains(value)) << secret;
        EXPECT_FALSE(snapshot.selectedText->contains(value));
        for (const QString& line : lines) {
            EXPECT_FALSE(line.contains(value)) << line.toStdString();
        }
    }
    setDiagnosticGates(nullptr, nullptr);
}

} // namespace
