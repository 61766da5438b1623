#include "capture/sensing/BrowserBundleIds.h"
#include "capture/sensing/FocusEvent.h"
#include "capture/sensing/ScreenshotCaptureContext.h"

#include <gtest/gtest.h>

using namespace quenlith;

namespace {

FocusEvent fullEvent()
{
    FocusEvent event;
    event.timestamp = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 890), Qt::UTC);
    event.processIdentifier = 4321;
    event.bundleId = QStringLiteral("org.gnome.TextEditor");
    event.appName = QStringLiteral("Text Editor");
    event.windowTitle = QStringLiteral("notes.txt");
    event.url = QStringLiteral("https://example.com/a");
    event.documentURL = QStringLiteral("file:///home/u/notes.txt");
    event.localFilePath = QStringLiteral("/home/u/notes.txt");
    event.selectedText = QStringLiteral("short");
    return event;
}

} // namespace

TEST(FocusEventTest, EncodesItsFieldNamesAndLeavesAbsentOnesOut)
{
    const FocusEvent event = fullEvent();
    const OrderedJson encoded = event.toJson();
    EXPECT_EQ(encoded.dump(),
              R"({"timestamp":"2026-03-04T05:06:07.890Z","processIdentifier":4321,"bundleId":"org.gnome.TextEditor",)"
              R"("appName":"Text Editor","windowTitle":"notes.txt","url":"https://example.com/a",)"
              R"("documentURL":"file:///home/u/notes.txt","localFilePath":"/home/u/notes.txt","selectedText":"short"})");
    EXPECT_EQ(FocusEvent::fromJson(Json::parse(encoded.dump())), event);

    FocusEvent bare;
    bare.timestamp = event.timestamp;
    bare.bundleId = QStringLiteral("unknown");
    bare.appName = QStringLiteral("Unknown");
    const OrderedJson bareJson = bare.toJson();
    EXPECT_EQ(bareJson.size(), 4u);
    EXPECT_EQ(FocusEvent::fromJson(Json::parse(bareJson.dump())), bare);
    EXPECT_THROW(FocusEvent::fromJson(Json::parse(R"({"timestamp":"2026-03-04","processIdentifier":1,"bundleId":"a","appName":"b"})")),
                 JsonError);
}

TEST(FocusEventTest, LogDescriptionNamesThePresentPartsInOrder)
{
    FocusEvent event = fullEvent();
    event.selectedText = QString(60, u'x');
    EXPECT_EQ(event.logDescription(),
              QStringLiteral("Text Editor | notes.txt | [https://example.com/a] | document: file:///home/u/notes.txt | "
                             "file: /home/u/notes.txt | selected: \"")
                  + QString(50, u'x') + QStringLiteral("...\""));
    event.selectedText = QStringLiteral("ab");
    EXPECT_TRUE(event.logDescription().endsWith(QStringLiteral("selected: \"ab...\"")));

    FocusEvent onlyApp;
    onlyApp.appName = QStringLiteral("Files");
    onlyApp.selectedText = QString();
    EXPECT_EQ(onlyApp.logDescription(), QStringLiteral("Files"));
}

TEST(ScreenshotCaptureContextTest, ComesFromTheFocusEventAndRoundTripsItsJson)
{
    const ScreenshotCaptureContext context = ScreenshotCaptureContext::fromFocusEvent(fullEvent());
    EXPECT_EQ(context.toJson().dump(),
              R"({"appName":"Text Editor","bundleId":"org.gnome.TextEditor","windowTitle":"notes.txt",)"
              R"("webURL":"https://example.com/a","documentURL":"file:///home/u/notes.txt","localFilePath":"/home/u/notes.txt"})");
    EXPECT_EQ(ScreenshotCaptureContext::fromJson(Json::parse(context.toJson().dump())), context);

    const auto withNulls = ScreenshotCaptureContext::fromJson(
        Json::parse(R"({"appName":"A","bundleId":"b","windowTitle":null,"webURL":null})"));
    EXPECT_EQ(withNulls, (ScreenshotCaptureContext {QStringLiteral("A"), QStringLiteral("b"), {}, {}, {}, {}}));
    EXPECT_THROW(ScreenshotCaptureContext::fromJson(Json::parse(R"({"appName":"A"})")), JsonError);
}

TEST(ScreenshotCaptureContextTest, ViewedContentIsAViewerByIdOrByName)
{
    struct Case {
        const char* bundleId;
        const char* appName;
        bool viewed;
    };
    const Case cases[] = {
        {"COM.APPLE.PREVIEW", "Anything", true},
        {"com.apple.QuickLookUIService", "x", true},
        {"org.gnome.Loupe", "Image Viewer", true},
        {"some.player", "My MUSIC Box", true},
        {"org.videolan.VLC", "VLC media player", true},
        {"firefox", "Firefox", false},
        {"google-chrome", "Google Chrome", false},
    };
    for (const Case& c : cases) {
        const ScreenshotCaptureContext context {QString::fromUtf8(c.appName), QString::fromUtf8(c.bundleId), {}, {}, {}, {}};
        EXPECT_EQ(context.isViewedContentApp(), c.viewed) << c.bundleId;
    }
}

TEST(BrowserBundleIdsTest, ListsTheOriginalsFirstAndTheLinuxIds)
{
    EXPECT_EQ(browserBundleIds().first(), QStringLiteral("com.apple.Safari"));
    for (const char* id : {"chromium", "google-chrome", "firefox", "org.mozilla.firefox", "brave-browser", "microsoft-edge"}) {
        EXPECT_TRUE(isBrowserBundleId(QString::fromUtf8(id))) << id;
    }
    EXPECT_TRUE(isChromiumBrowserBundleId(QStringLiteral("chromium")));
    EXPECT_FALSE(isChromiumBrowserBundleId(QStringLiteral("firefox")));
    EXPECT_FALSE(isChromiumBrowserBundleId(QStringLiteral("com.apple.Safari")));
    for (const QString& id : chromiumBrowserBundleIds()) {
        EXPECT_TRUE(isBrowserBundleId(id)) << id.toStdString();
    }
}
