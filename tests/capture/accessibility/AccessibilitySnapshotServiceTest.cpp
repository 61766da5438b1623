#include "FakeAccessibilityReader.h"

#include "capture/accessibility/AccessibilitySnapshotService.h"
#include "capture/accessibility/DefaultSafariURLExtractor.h"
#include "support/LogCapture.h"
#include "support/Wait.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace quenlith;
using Fake = test::FakeAccessibilityReader;
using A = AccessibilityAttribute;

namespace {

namespace role = accessibilityRole;

constexpr qint32 kPid = 4242;

struct ScriptRecorder {
    std::shared_ptr<QStringList> scripts = std::make_shared<QStringList>();
    std::optional<QString> answer;

    SafariURLExtractor extractor() const
    {
        return [scripts = scripts, answer = answer](QString script) -> QCoro::Task<std::optional<QString>> {
            scripts->append(script);
            co_return answer;
        };
    }
};

class AccessibilitySnapshotServiceTest : public ::testing::Test {
protected:
    std::shared_ptr<Fake> reader = std::make_shared<Fake>();
    AccessibilitySnapshotService service {reader};
    ScriptRecorder script;

    // An application whose focused window and element are given.
    void application(AccessibilityElement window, AccessibilityElement focused)
    {
        auto app = Fake::element(accessibilityRole::application.toString());
        if (window) {
            app->values.insert(A::FocusedWindow, window);
        }
        if (focused) {
            app->values.insert(A::FocusedUIElement, focused);
        }
        reader->addApplication(kPid, app);
    }

    AccessibilitySnapshot take(const QString& bundleId)
    {
        return test::await(service.snapshot(kPid, bundleId, script.extractor()));
    }
};

std::shared_ptr<Fake::Node> window(const QString& title, AccessibilityElements children = {})
{
    return Fake::element(role::window.toString(), {{A::Title, title}}, std::move(children));
}

std::shared_ptr<Fake::Node> addressBar(const QString& value)
{
    return Fake::element(role::textField.toString(), {{A::Value, value}});
}

TEST_F(AccessibilitySnapshotServiceTest, PageDocumentAddressComesFirst)
{
    auto document = Fake::element(role::webArea.toString(), {{A::URL, QUrl(QStringLiteral("http://127.0.0.1:8080/page"))}});
    auto focused = Fake::element(role::link.toString(), {{A::URL, QUrl(QStringLiteral("http://127.0.0.1:8080/other"))},
        {A::SelectedText, QStringLiteral("picked words")}});
    auto win = window(QStringLiteral("Page - Chromium"), {addressBar(QStringLiteral("127.0.0.1:8080/page"))});
    reader->setDocument(win, document);
    application(win, focused);

    const AccessibilitySnapshot snapshot = take(QStringLiteral("chromium"));
    EXPECT_EQ(snapshot.url, QStringLiteral("http://127.0.0.1:8080/page"));
    EXPECT_EQ(snapshot.windowTitle, QStringLiteral("Page - Chromium"));
    EXPECT_EQ(snapshot.selectedText, QStringLiteral("picked words"));
    EXPECT_TRUE(script.scripts->isEmpty());
}

TEST_F(AccessibilitySnapshotServiceTest, ChromiumAddressBarFallback)
{
    struct Case {
        QString barValue;
        std::optional<QString> url;
    };
    const QList<Case> cases {
        {QStringLiteral("http://127.0.0.1:8080/a"), QStringLiteral("http://127.0.0.1:8080/a")},
        // No scheme: an http page must not become https, so nothing is taken.
        {QStringLiteral("127.0.0.1:8080/a"), std::nullopt},
        {QStringLiteral("search words here"), std::nullopt},
        {QStringLiteral("nodots"), std::nullopt},
    };
    for (const Case& c : cases) {
        // A scroll area's subtree is never searched for the bar.
        auto scroll = Fake::element(role::scrollArea.toString(), {}, {addressBar(QStringLiteral("https://inside.page/x"))});
        application(window(QStringLiteral("A 127 page"), {scroll, addressBar(c.barValue)}), {});
        EXPECT_EQ(take(QStringLiteral("com.google.Chrome")).url, c.url) << c.barValue.toStdString();
    }
}

TEST_F(AccessibilitySnapshotServiceTest, AddressBarSearchStopsBelowDepthSeven)
{
    std::shared_ptr<Fake::Node> chain = addressBar(QStringLiteral("https://deep.example/"));
    for (int i = 0; i < 7; ++i) {
        chain = Fake::element(role::group.toString(), {}, {chain});
    }
    application(window(QStringLiteral("deep"), {chain}), {});
    EXPECT_FALSE(take(QStringLiteral("chromium")).url);
}

TEST_F(AccessibilitySnapshotServiceTest, MismatchedChromiumAddressIsDroppedWithItsLine)
{
    setDiagnosticGates([] { return true; }, [] { return false; });
    test::LogCapture log;
    auto focused = Fake::element(role::webArea.toString(), {{A::URL, QUrl(QStringLiteral("https://mail.shop.net/inbox"))}});
    application(window(QStringLiteral("Inbox - Google Chrome")), focused);
    const AccessibilitySnapshot snapshot = take(QStringLiteral("com.google.Chrome"));
    EXPECT_FALSE(snapshot.url);
    EXPECT_EQ(snapshot.windowTitle, QStringLiteral("Inbox - Google Chrome"));
    EXPECT_TRUE(log.contains(QStringLiteral("⚠️ AccessibilitySnapshotService: URL/tab mismatch detected - URL: "
                                            "https://mail.shop.net/inbox, Title: Inbox - Google Chrome")));
    // Firefox addresses are not tested against the title.
    EXPECT_EQ(take(QStringLiteral("org.mozilla.firefox")).url, QStringLiteral("https://mail.shop.net/inbox"));
    setDiagnosticGates(nullptr, nullptr);
}

TEST_F(AccessibilitySnapshotServiceTest, SafariScriptIsTheLastResort)
{
    application(window(QStringLiteral("Safari page")), {});
    script.answer = QStringLiteral("https://apple.example/x");
    EXPECT_EQ(take(QStringLiteral("com.apple.Safari")).url, QStringLiteral("https://apple.example/x"));
    ASSERT_EQ(script.scripts->size(), 1);
    EXPECT_EQ(script.scripts->constFirst(), QStringLiteral("tell application \"Safari\" to get URL of current tab of front window"));

    script.answer = QStringLiteral("not a url");
    EXPECT_FALSE(take(QStringLiteral("com.apple.Safari")).url);
    // Firefox gets neither the bar search nor the script.
    application(window(QStringLiteral("Firefox page"), {addressBar(QStringLiteral("https://bar.example/"))}), {});
    EXPECT_FALSE(take(QStringLiteral("org.mozilla.firefox")).url);
    EXPECT_EQ(script.scripts->size(), 2);
    // The default extractor has nothing to run here.
    EXPECT_FALSE(test::await(defaultSafariURLExtractor(QStringLiteral("anything"))));
}

TEST_F(AccessibilitySnapshotServiceTest, DocumentsAndFiles)
{
    QTemporaryDir dir;
    const QString root = QFileInfo(dir.path()).canonicalFilePath();
    QDir(root).mkpath(QStringLiteral("a"));
    QFile file(root + QStringLiteral("/a/file.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    // A text editor naming its file with a ".." segment.
    application(Fake::element(role::window.toString(), {{A::Title, QStringLiteral("file.txt")},
                    {A::Document, QStringLiteral("file://") + root + QStringLiteral("/a/../a/file.txt")}}), {});
    AccessibilitySnapshot snapshot = take(QStringLiteral("org.gnome.TextEditor"));
    EXPECT_EQ(snapshot.documentURL, QUrl::fromLocalFile(root + QStringLiteral("/a/file.txt")).toString(QUrl::FullyEncoded));
    EXPECT_EQ(snapshot.localFilePath, root + QStringLiteral("/a/file.txt"));
    EXPECT_FALSE(snapshot.url);

    // Only an address: it is the document of a non-browser, never of a browser.
    auto linkOnly = Fake::element(role::group.toString(), {{A::URL, QUrl(QStringLiteral("https://docs.example/d"))}});
    application({}, linkOnly);
    snapshot = take(QStringLiteral("org.example.Viewer"));
    EXPECT_FALSE(snapshot.windowTitle);
    EXPECT_EQ(snapshot.documentURL, QStringLiteral("https://docs.example/d"));
    EXPECT_FALSE(snapshot.localFilePath);
    snapshot = take(QStringLiteral("chromium"));
    EXPECT_EQ(snapshot.url, QStringLiteral("https://docs.example/d"));
    EXPECT_FALSE(snapshot.documentURL);
}

TEST_F(AccessibilitySnapshotServiceTest, UnknownProcessGivesAnEmptySnapshot)
{
    EXPECT_EQ(test::await(service.snapshot(1, QStringLiteral("chromium"), script.extractor())), AccessibilitySnapshot {});
    EXPECT_FALSE(test::await(service.extractWebContent(1, QStringLiteral("https://x.example"), QStringLiteral("x"))));
}

TEST_F(AccessibilitySnapshotServiceTest, PageWalkStartsAtTheDocumentElseTheWebAreaElseTheWindow)
{
    const auto text = [](const QString& value) { return Fake::element(role::staticText.toString(), {{A::Value, value}}); };
    auto document = Fake::element(role::webArea.toString(), {}, {text(QStringLiteral("inside the document"))});
    auto win = window(QStringLiteral("w"), {text(QStringLiteral("window chrome text")), document});
    reader->setDocument(win, document);
    application(win, {});
    auto visit = test::await(service.extractWebContent(kPid, QStringLiteral("https://w.example/"), QStringLiteral("w")));
    ASSERT_TRUE(visit);
    EXPECT_EQ(visit->textContent.mainBodyParagraphs, QStringList {QStringLiteral("inside the document")});

    application(window(QStringLiteral("w"), {text(QStringLiteral("window chrome text"))}), {});
    visit = test::await(service.extractWebContent(kPid, QStringLiteral("https://w.example/"), QStringLiteral("w")));
    ASSERT_TRUE(visit);
    EXPECT_EQ(visit->textContent.mainBodyParagraphs, QStringList {QStringLiteral("window chrome text")});
}

} // namespace
