/*
 * Drives a capture coordinator through its public calls, with fakes for the services it talks to.
 * Each test checks what reached the timeline, the activity log, the fakes' recorded calls, a local
 * backend server or the log. The fixture builds a permission manager from fake probes and a
 * screenshot queue whose processor only collects captures, then hands everything to the
 * coordinator through `services()`. Focus changes go through `handle()`, which pauses briefly so
 * the tasks they start can run; other calls are awaited directly. A movable clock lets tests step
 * across cooldowns without real waiting.
 */
#include "capture/CaptureCoordinator.h"

#include "CaptureCoordinatorFakes.h"
#include "CaptureTestSupport.h"

#include "capture/FocusTimelineEntry.h"
#include "capture/ScreenshotProcessingQueue.h"
#include "capture/TranscriptionSegment.h"
#include "core/Characters.h"
#include "support/LogCapture.h"
#include "support/backend/FakeBackendServer.h"
#include "support/backend/LoopbackIntegrationsBackend.h"

using namespace quenlith;

namespace {

// Fixed at the wall-clock time of construction and moved only by `advance`, so a cooldown can be
// crossed by an exact number of seconds.
class MovableClock final : public Clock {
public:
    QDateTime now() const override { return m_now; }
    void advance(qint64 seconds) { m_now = m_now.addSecs(seconds); }

private:
    QDateTime m_now = QDateTime::currentDateTime();
};

// Builds a focus event with a fixed process id and the current time. Title and url are optional so
// a test can leave out the window title or the address.
FocusEvent focus(const QString& bundleId, const QString& appName, std::optional<QString> title = std::nullopt,
                 std::optional<QString> url = std::nullopt)
{
    FocusEvent event;
    event.timestamp = QDateTime::currentDateTime();
    event.processIdentifier = 4242;
    event.bundleId = bundleId;
    event.appName = appName;
    event.windowTitle = std::move(title);
    event.url = std::move(url);
    return event;
}

// Passing `nullopt` as the title gives a browser focus with no window title.
FocusEvent browser(const QString& url, std::optional<QString> title = QStringLiteral("Page"))
{
    return focus(QStringLiteral("firefox"), QStringLiteral("Firefox"), std::move(title), url);
}

class CaptureCoordinatorTest : public test::CaptureFixture {
protected:
    CaptureCoordinatorTest()
    {
        // Permissions are checked once up front, so the coordinator starts out seeing the fake
        // accessibility grant as trusted.
        test::await(m_permissions.checkAllPermissions());
        m_coordinator.setSyncNotificationPoller(m_poller);
        m_coordinator.setMeetingSessionController(m_meetings);
    }

    // Called while `m_coordinator` is initialised. Every member it reads is declared above that
    // member, so all of them are already built.
    CaptureCoordinatorServices services()
    {
        CaptureCoordinatorServices result(ConfigStore::shared(), m_privacy, m_permissions, m_activityLog, m_timeline,
                                          m_tagsLegend, m_router);
        result.clock = m_clock;
        // The coordinator ignores focus on this id; the first filter case relies on it.
        result.ownApplicationIds = {QStringLiteral("quenlith")};
        result.screenshotsFolder = m_storage.baseDirectory();
        result.webContentExtractor = m_extractor;
        result.backend = m_backend;
        result.agentTriggerService = m_agent;
        result.videoTranscripts = m_videos;
        result.compaction = m_compaction;
        result.audioTranscriptionService = m_audio;
        result.nativeMeetingApps = std::make_shared<test::FakeMeetingApps>();
        return result;
    }

    QList<TimelineEntrySnapshot> entries(TimelineEntryType type) const
    {
        QList<TimelineEntrySnapshot> result;
        // Fetches at most 100 entries of one type through `recentEntries` and copies each out as a
        // snapshot.
        for (const TimelineEntry& entry : m_timeline.recentEntries({type}, 100)) {
            result.append(entry.snapshot());
        }
        return result;
    }

    // Handles one focus change and lets the tasks it started run.
    void handle(const FocusEvent& event)
    {
        m_coordinator.handleFocusChange(event);
        // 50 ms lets the tasks started by the focus change run on the event loop. Anything slower
        // is waited for with `waitUntil`.
        QTest::qWait(50);
    }

    std::shared_ptr<test::FakeScreenCaptureAccess> m_screenAccess = std::make_shared<test::FakeScreenCaptureAccess>();
    std::shared_ptr<test::FakeMicrophoneAccess> m_micAccess = std::make_shared<test::FakeMicrophoneAccess>();
    // Accessibility starts out trusted so capture can start in most tests; the first test turns it
    // off.
    std::shared_ptr<test::FakeAccessibilityAccess> m_axAccess = [] {
        auto access = std::make_shared<test::FakeAccessibilityAccess>();
        access->trusted = true;
        return access;
    }();
    // Members are built in declaration order, so the probes declared above exist before the
    // manager takes them.
    PermissionManager m_permissions {PermissionProbes {m_screenAccess, m_micAccess, m_axAccess}, m_context.userDefaults};
    std::shared_ptr<MovableClock> m_clock = std::make_shared<MovableClock>();
    test::FakeBackendServer m_server;
    std::shared_ptr<test::LoopbackIntegrationsBackend> m_backend =
        std::make_shared<test::LoopbackIntegrationsBackend>(QUrl(m_server.baseUrl()), QStringLiteral("t"));
    std::shared_ptr<test::FakeWebContentExtractor> m_extractor = std::make_shared<test::FakeWebContentExtractor>();
    std::shared_ptr<test::FakeAgentTrigger> m_agent = std::make_shared<test::FakeAgentTrigger>();
    std::shared_ptr<test::FakeVideoTranscripts> m_videos = std::make_shared<test::FakeVideoTranscripts>();
    std::shared_ptr<test::FakePoller> m_poller = std::make_shared<test::FakePoller>();
    std::shared_ptr<test::FakeCompaction> m_compaction = std::make_shared<test::FakeCompaction>();
    std::shared_ptr<test::FakeAudio> m_audio = std::make_shared<test::FakeAudio>();
    std::shared_ptr<test::FakeMeetingController> m_meetings = std::make_shared<test::FakeMeetingController>();
    test::FakeFocusTracking m_focusTracker;
    test::FakeScreenshotTriggering m_screenshotTracker;
    QList<QueuedScreenshotCapture> m_enqueued;
    // The processor only stores each capture, letting a test see exactly what got past the
    // coordinator's filters.
    ScreenshotProcessingQueue m_queue {[this](QueuedScreenshotCapture capture, bool) -> QCoro::Task<> {
                                           m_enqueued.append(std::move(capture));
                                           co_return;
                                       },
                                       m_activityLog};
    // Must stay declared last, since its initialiser calls `services()`, which reads the members
    // above.
    CaptureCoordinator m_coordinator {m_focusTracker, m_screenshotTracker, m_queue, services()};
};

// A web visit with the given paragraphs and one h1 heading. The extractor fake copies it and fills
// in url, title and domain.
WebPageVisitObject page(QStringList paragraphs)
{
    WebPageVisitObject visit;
    visit.id = QUuid::createUuid();
    visit.timestamp = QDateTime::currentDateTime();
    visit.textContent = WebTextContent(std::move(paragraphs), {{QStringLiteral("h1"), {QStringLiteral("Release notes")}}});
    return visit;
}

} // namespace

TEST_F(CaptureCoordinatorTest, CaptureStartsOnlyWithAccessibilityAndStopsWithItsTasks)
{
    test::LogCapture log;
    m_axAccess->trusted = false;
    test::await(m_permissions.checkAllPermissions());
    // With accessibility untrusted, `startCapture` returns without starting the focus tracker.
    m_coordinator.startCapture();
    EXPECT_FALSE(m_coordinator.isCapturing());
    EXPECT_TRUE(log.contains(QStringLiteral("⚠️ CaptureCoordinator: Cannot start - missing accessibility permission")));
    EXPECT_EQ(m_focusTracker.starts, 0);

    m_axAccess->trusted = true;
    test::await(m_permissions.checkAllPermissions());
    const int preflightsBefore = m_screenAccess->preflightCalls.load();
    m_coordinator.startCapture();
    // A second start while capturing must not start tracking again or repeat the preflight.
    m_coordinator.startCapture();
    EXPECT_TRUE(m_coordinator.isCapturing());
    EXPECT_EQ(m_focusTracker.starts, 1);
    // The screen-recording grant is asked afresh at the start, and only once.
    EXPECT_EQ(m_screenAccess->preflightCalls.load() - preflightsBefore, 1);
    // The fake screen-recording grant is not given, so capture runs without the screen features.
    EXPECT_TRUE(log.contains(QStringLiteral("ℹ️ CaptureCoordinator: Running without screen capture features")));
    EXPECT_TRUE(log.contains(QStringLiteral("✅ CaptureCoordinator: Started capturing")));

    m_coordinator.stopCapture();
    // A second stop while already stopped does nothing, so each stop side effect below counts
    // once.
    m_coordinator.stopCapture();
    // The compaction flush and the meeting stop run in tasks, so the test waits for both.
    ASSERT_TRUE(test::waitUntil([&] { return !m_compaction->reasons.isEmpty() && !m_meetings->stopCalls.isEmpty(); }));
    EXPECT_FALSE(m_coordinator.isCapturing());
    EXPECT_EQ(m_focusTracker.stops, 1);
    EXPECT_EQ(m_screenshotTracker.stopMonitoringCount, 1);
    EXPECT_EQ(m_compaction->reasons, QStringList {QStringLiteral("capture_stop")});
    // A plain stop asks the meeting controller to notify (true); shutdown, later, passes false.
    EXPECT_EQ(m_meetings->stopCalls, QList<bool> {true});
    EXPECT_TRUE(log.contains(QStringLiteral("⏹️ CaptureCoordinator: Stopped capturing")));
}

TEST_F(CaptureCoordinatorTest, FiltersDropFocusChangesBeforeAnythingIsRecorded)
{
    m_privacy.setExcludedAppBundleIds({QStringLiteral("org.keepassxc.KeePassXC")});
    m_privacy.setExcludedDomains({QStringLiteral("examplecorp.io"), QStringLiteral("apple.com")});
    m_privacy.setExcludedCategories({QStringLiteral("health_medical")});
    FocusEvent ownScreenshot = focus(QStringLiteral("org.gnome.eog"), QStringLiteral("Image Viewer"));
    // Both the folder and the extension are upper-cased, so the own-screenshot check has to
    // compare paths without regard to case.
    ownScreenshot.localFilePath = m_storage.baseDirectory().toUpper() + QStringLiteral("/2025-03-01/09-00-00-A.JPG");
    FocusEvent medical = focus(QStringLiteral("org.gnome.gedit"), QStringLiteral("Editor"), QStringLiteral("Lab results for March"));
    medical.documentURL = QStringLiteral("file:///home/me/notes.txt");
    struct Case {
        const char* name;
        FocusEvent event;
        bool stopsTracker;
    };
    // `stopsTracker` is false for the own application, the excluded application and the own
    // screenshot, which leave the screenshot tracker running. Every other case tells it to stop
    // monitoring once.
    const QList<Case> cases {
        {"own application", focus(QStringLiteral("quenlith"), QStringLiteral("Quenlith")), false},
        {"excluded application", focus(QStringLiteral("org.keepassxc.KeePassXC"), QStringLiteral("KeePassXC")), false},
        {"own screenshot", ownScreenshot, false},
        {"new tab page", browser(QStringLiteral("about:blank")), true},
        {"excluded domain", browser(QStringLiteral("https://app.examplecorp.io/dash")), true},
        {"keyword as a whole word", browser(QStringLiteral("https://search.test/?q=examplecorp+news")), true},
        {"content heuristic", medical, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case measures only its own difference, so earlier cases cannot affect later ones.
        const int stopsBefore = m_screenshotTracker.stopMonitoringCount;
        handle(c.event);
        EXPECT_EQ(m_screenshotTracker.stopMonitoringCount - stopsBefore, c.stopsTracker ? 1 : 0);
    }
    // None of the dropped events reached the agent, the meeting controller, the screenshot tracker
    // or the activity log.
    EXPECT_TRUE(m_agent->reasons.isEmpty());
    EXPECT_TRUE(m_meetings->focusBundleIds.isEmpty());
    EXPECT_TRUE(m_screenshotTracker.focusChanges.isEmpty());
    EXPECT_TRUE(activityMessages().isEmpty());

    // A keyword inside a longer word, and the ambiguous label "apple", are no keywords.
    handle(focus(QStringLiteral("org.gnome.gedit"), QStringLiteral("Editor"), QStringLiteral("examplecorporate pineapple")));
    // The editor focus passes every filter and reaches the screenshot tracker once.
    EXPECT_EQ(m_screenshotTracker.focusChanges.size(), 1);
}

TEST_F(CaptureCoordinatorTest, ContextChangesAndTheStandardRecording)
{
    // No page is configured in the extractor, so each browser focus in this test is unreadable.
    handle(browser(QStringLiteral("https://one.test/a"), std::nullopt));
    // Without a readable page the browser focus is recorded the standard way.
    handle(browser(QStringLiteral("https://one.test/b"), std::nullopt));
    FocusEvent mail = focus(QStringLiteral("org.gnome.Evolution"), QStringLiteral("Mail"), QStringLiteral("Inbox"));
    handle(mail);
    // Coming back to the same address after another app counts as an app switch, not a URL change.
    handle(browser(QStringLiteral("https://one.test/b"), std::nullopt));
    EXPECT_EQ(m_agent->reasons, (QStringList {QStringLiteral("App switch to 'Firefox'"), QStringLiteral("URL change to 'https://one.test/b'"),
                                              QStringLiteral("App switch to 'Mail'"), QStringLiteral("App switch to 'Firefox'")}));
    EXPECT_TRUE(activityMessages().contains(QStringLiteral("Focus: Mail | Inbox")));
    EXPECT_TRUE(activityMessages().contains(QStringLiteral("Focus: Firefox | No window")));
    // An unreadable page is recorded the standard way and then handed to the tracker again.
    EXPECT_EQ(m_screenshotTracker.focusChanges.size(), 7);
    // 7 is the 3 browser focuses handed to the tracker twice each plus the mail focus once. The
    // extractor was asked once for each of the 3 browser focuses.
    EXPECT_EQ(m_extractor->requests.size(), 3);
    // Plain switches leave no focus entry.
    EXPECT_TRUE(entries(TimelineEntryType::focusEvent).isEmpty());

    // Same app and title as the mail focus above; only the selection and the document make this
    // focus worth a timeline entry.
    FocusEvent selection = mail;
    selection.selectedText = QStringLiteral("  quarterly numbers\n");
    // The percent-encoded file name is decoded for display, so Q%201%20plan.odt becomes Q 1
    // plan.odt.
    selection.documentURL = QStringLiteral("https://docs.test/files/Q%201%20plan.odt");
    handle(selection);
    ASSERT_TRUE(test::waitUntil([&] { return entries(TimelineEntryType::focusEvent).size() == 1; }));
    const TimelineEntrySnapshot entry = entries(TimelineEntryType::focusEvent).first();
    EXPECT_EQ(entry.shortDescription, QStringLiteral("Focused document: Q 1 plan.odt"));
    EXPECT_EQ(entry.detailedDescription, QStringLiteral("Mail | Inbox | Document Q 1 plan.odt | Selected text: quarterly numbers"));
    // `rawContent` is the selection with its surrounding spaces and newline removed.
    EXPECT_EQ(entry.rawContent, QStringLiteral("quarterly numbers"));
    // 0.5 for a selection, against 0.4 for a document alone in the next test.
    EXPECT_DOUBLE_EQ(entry.importance, 0.5);
    EXPECT_EQ(entry.appContext, QStringLiteral("Mail"));
    const QString details = m_activityLog.entries().last().details.value_or(QString());
    EXPECT_TRUE(details.contains(QStringLiteral("\nSelected Text:   quarterly numbers\n"))) << details.toStdString();
}

TEST_F(CaptureCoordinatorTest, FocusEntryRulesForNamesSelectionsAndImages)
{
    // The last path segment is decoded. An empty path falls back to the host, and text that does
    // not parse as a url comes back unchanged.
    EXPECT_EQ(FocusTimelineEntry::documentDisplayName(QStringLiteral("https://docs.test/a/My%20File.pdf")), QStringLiteral("My File.pdf"));
    EXPECT_EQ(FocusTimelineEntry::documentDisplayName(QStringLiteral("https://docs.test/")), QStringLiteral("docs.test"));
    EXPECT_EQ(FocusTimelineEntry::documentDisplayName(QStringLiteral("not a url %%")), QStringLiteral("not a url %%"));

    FocusEvent blank = focus(QStringLiteral("org.gnome.gedit"), QStringLiteral("Editor"));
    blank.selectedText = QStringLiteral("   ");
    // A whitespace-only selection with no document or file produces no entry.
    EXPECT_FALSE(FocusTimelineEntry::build(blank, {}));
    blank.documentURL = QStringLiteral("file:///home/me/a.txt");
    const auto withDocument = FocusTimelineEntry::build(blank, {});
    ASSERT_TRUE(withDocument);
    EXPECT_EQ(withDocument->rawContent, QString());
    // A document alone still makes an entry, with empty raw content and importance 0.4.
    EXPECT_DOUBLE_EQ(withDocument->importance, 0.4);

    FocusEvent both = focus(QStringLiteral("org.gnome.gedit"), QStringLiteral("Editor"), QStringLiteral("holiday.JPG"));
    both.localFilePath = QStringLiteral("/home/me/notes.txt");
    both.documentURL = QStringLiteral("file:///home/me/other.txt");
    // 500 characters: the detailed description keeps the first 160, while `rawContent` keeps all
    // 500.
    both.selectedText = QString(500, u'x');
    const auto built = FocusTimelineEntry::build(both, {});
    ASSERT_TRUE(built);
    // The local file wins over the document for the short description. The detailed one lists app,
    // window title, file, document and selection, in that order.
    EXPECT_EQ(built->shortDescription, QStringLiteral("Focused file: notes.txt"));
    EXPECT_EQ(built->detailedDescription,
              QStringLiteral("Editor | holiday.JPG | File notes.txt | Document other.txt | Selected text: ") + QString(160, u'x'));
    EXPECT_EQ(built->rawContent->size(), 500);

    handle(both);
    ASSERT_TRUE(test::waitUntil([&] { return entries(TimelineEntryType::focusEvent).size() == 1; }));
    // Handled through the coordinator, the same event, titled holiday.JPG, ends its tags with
    // image_viewer.
    EXPECT_EQ(entries(TimelineEntryType::focusEvent).first().tags.last(), QStringLiteral("image_viewer"));
}

TEST_F(CaptureCoordinatorTest, VideoPagesAndSpreadsheetsAreHandledOnceInTheirWindows)
{
    const QString videoA = QStringLiteral("https://www.youtube.com/watch?v=AAAAAAAAAAA");
    const QString videoB = QStringLiteral("https://www.youtube.com/watch?v=BBBBBBBBBBB");
    handle(browser(videoA, QStringLiteral("A talk - YouTube")));
    // An immediate repeat of the same video is not prefetched again. Returning to `videoA` after
    // `videoB` is, giving A, B, A.
    handle(browser(videoA, QStringLiteral("A talk - YouTube")));
    handle(browser(videoB));
    handle(browser(videoA));
    EXPECT_EQ(m_videos->prefetched, (QStringList {QStringLiteral("AAAAAAAAAAA"), QStringLiteral("BBBBBBBBBBB"), QStringLiteral("AAAAAAAAAAA")}));
    // Three of the four video focuses are recorded as suppressed agent triggers.
    EXPECT_EQ(m_agent->suppressed, 3);

    const QString sheet = QStringLiteral("https://docs.google.com/spreadsheets/d/abc/edit");
    const QString other = QStringLiteral("https://docs.google.com/spreadsheets/d/xyz/edit");
    test::await(m_coordinator.sendSheetFocusedEvent(sheet, QStringLiteral("Budget")));
    m_clock->advance(100);
    // Sheet events go out at 0 s, are skipped for the same sheet at 100 s, go out for the other
    // sheet, and go out again at 301 s. That makes 3 posts, each also switching to fast polling.
    test::await(m_coordinator.sendSheetFocusedEvent(sheet, QStringLiteral("Budget")));
    test::await(m_coordinator.sendSheetFocusedEvent(other, std::nullopt));
    m_clock->advance(201);
    test::await(m_coordinator.sendSheetFocusedEvent(sheet, QStringLiteral("Budget")));
    const auto events = m_server.requests(QStringLiteral("/integrations/event"));
    ASSERT_EQ(events.size(), 3);
    EXPECT_EQ(events[0].body["event_type"], "sheet_focused");
    EXPECT_EQ(events[0].body["context"]["sheet_url"], sheet.toStdString());
    // A missing window title is posted as an empty string.
    EXPECT_EQ(events[1].body["context"]["window_title"], "");
    EXPECT_EQ(m_poller->fastPollingCount, 3);

    // A failed post still starts the cooldown and the fast polling.
    m_server.setStatus(500);
    // 400 s on, the cooldown has passed again, so the post is attempted and fails with status 500.
    m_clock->advance(400);
    test::await(m_coordinator.sendSheetFocusedEvent(sheet, std::nullopt));
    EXPECT_EQ(m_poller->fastPollingCount, 4);
}

TEST_F(CaptureCoordinatorTest, ScreenshotsOnAnExcludedPageAreDroppedBeforeTheQueue)
{
    m_privacy.setExcludedDomains({QStringLiteral("examplecorp.io")});
    // The excluded page becomes the last known address.
    handle(browser(QStringLiteral("https://examplecorp.io/login")));
    ScreenshotCaptureContext elsewhere;
    elsewhere.appName = QStringLiteral("Editor");
    elsewhere.bundleId = QStringLiteral("org.gnome.gedit");
    elsewhere.webURL = QStringLiteral("https://fine.test/");
    // The capture's own context names an allowed address, yet it is dropped because of the last
    // focused page.
    m_coordinator.forwardScreenshotCapture(testImage(), QImage(), QStringLiteral("Dwell + Visual Change"), elsewhere);
    // A focus change without any address keeps the excluded page as the last one.
    handle(focus(QStringLiteral("org.gnome.gedit"), QStringLiteral("Editor"), QStringLiteral("notes")));
    m_coordinator.forwardScreenshotCapture(testImage(), QImage(), QStringLiteral("Dwell + Visual Change"), elsewhere);
    QTest::qWait(50);
    // Neither capture reached the queue: nothing was processed and nothing is in progress.
    EXPECT_EQ(m_queue.currentStats().processedCount + m_queue.currentStats().activeCount, 0);

    // Focusing an allowed page replaces the excluded address, so the next capture passes.
    handle(browser(QStringLiteral("https://fine.test/")));
    m_coordinator.forwardScreenshotCapture(testImage(), QImage(), QStringLiteral("Dwell + Visual Change"), elsewhere);
    ASSERT_TRUE(test::waitUntil([&] { return m_enqueued.size() == 1; }));
    // The capture context reaches the queue unchanged.
    EXPECT_EQ(m_enqueued.first().captureContext, elsewhere);
}

TEST_F(CaptureCoordinatorTest, NewPagesBecomeWebContentAndUnchangedOnesTheStandardRecording)
{
    m_extractor->visit = page({QStringLiteral("The new release brings faster search, a dark theme and many small fixes."),
                               QStringLiteral("Upgrade from the settings page.")});
    m_summarizer->answer.shortSummary = QStringLiteral("Reading release notes");
    m_summarizer->answer.detailed = QStringLiteral("Reading the release notes of the editor.");
    m_summarizer->answer.activityTags = {QStringLiteral("Release Notes")};
    const QString url = QStringLiteral("https://www.example.test/notes");
    handle(browser(url, QStringLiteral("Notes")));
    ASSERT_TRUE(test::waitUntil([&] { return entries(TimelineEntryType::webContent).size() == 1; }));
    const TimelineEntrySnapshot entry = entries(TimelineEntryType::webContent).first();
    EXPECT_EQ(entry.shortDescription, QStringLiteral("Reading release notes"));
    // The title and the heading each get a full stop, and paragraphs that already end in one are
    // joined with a single space.
    EXPECT_EQ(entry.rawContent, QStringLiteral("Notes. Release notes. The new release brings faster search, a dark theme and many "
                                               "small fixes. Upgrade from the settings page."));
    EXPECT_EQ(entry.webURL, url);
    EXPECT_EQ(entry.appContext, QStringLiteral("www.example.test"));
    EXPECT_DOUBLE_EQ(entry.importance, 0.5);
    // The summary's tag "Release Notes" becomes lower case with an underscore.
    EXPECT_EQ(entry.tags, (QStringList {QStringLiteral("example.test"), QStringLiteral("release_notes")}));
    // The summariser is given "Web page: " followed by the title.
    EXPECT_EQ(m_summarizer->contexts, QStringList {QStringLiteral("Web page: Notes")});
    ASSERT_TRUE(test::waitUntil([&] { return activityMessages().contains(QStringLiteral("Web Content: Notes")); }));
    ASSERT_TRUE(test::waitUntil([&] { return m_server.requests(QStringLiteral("/integrations/trigger")).size() == 1; }));
    EXPECT_EQ(m_server.requests(QStringLiteral("/integrations/trigger")).first().body["source_app"], "www.example.test");
    // A readable page reaches the screenshot tracker once, unlike the unreadable pages earlier.
    ASSERT_TRUE(test::waitUntil([&] { return m_screenshotTracker.focusChanges.size() == 1; }));

    // The same text again: the standard recording, and no second entry.
    handle(browser(url, QStringLiteral("Notes")));
    ASSERT_TRUE(test::waitUntil([&] { return activityMessages().contains(QStringLiteral("Focus: Firefox | Notes")); }));
    // The text is unchanged, so the count stays at 1.
    EXPECT_EQ(entries(TimelineEntryType::webContent).size(), 1);

    // A short page is not summarised; a page in an excluded category is not recorded.
    m_extractor->visit = page({QStringLiteral("Short one.")});
    // Without a summary, the short description is the title up to its first full stop, so "Tiny.
    // Page" gives "Tiny".
    handle(browser(QStringLiteral("https://short.test/"), QStringLiteral("Tiny. Page")));
    ASSERT_TRUE(test::waitUntil([&] { return entries(TimelineEntryType::webContent).size() == 2; }));
    EXPECT_EQ(entries(TimelineEntryType::webContent).first().shortDescription, QStringLiteral("Tiny"));
    // The short page did not call the summariser, so the count is still 1.
    EXPECT_EQ(m_summarizer->calls(), 1);

    m_privacy.setExcludedCategories({QStringLiteral("shopping")});
    // The summariser reports two categories but only shopping is excluded. The log names both, and
    // the match separately.
    m_summarizer->answer.privacyCategories = {QStringLiteral("adult"), QStringLiteral("shopping")};
    m_extractor->visit = page({QStringLiteral("Buy two pairs of running shoes and get a third pair for free this week.")});
    test::LogCapture log;
    handle(browser(QStringLiteral("https://shop.test/deal"), QStringLiteral("Deal")));
    ASSERT_TRUE(test::waitUntil([&] { return m_summarizer->calls() == 2; }));
    QTest::qWait(50);
    // The shopping page left no third web-content entry.
    EXPECT_EQ(entries(TimelineEntryType::webContent).size(), 2);
    EXPECT_TRUE(log.contains(QStringLiteral("🛡️ CaptureCoordinator: Dropped web content — LLM classified as 'adult, shopping' "
                                            "(matched: shopping) | https://shop.test/deal")));
}

TEST_F(CaptureCoordinatorTest, ThreeTranscriptionsMakeOneFinalisedSegment)
{
    test::LogCapture log;
    const QString session = QStringLiteral("session-1234-abcd");
    QList<TranscriptionData> chunks;
    const QList<float> confidences {0.9f, 0.7f, 0.5f};
    for (int i = 0; i < 3; ++i) {
        TranscriptionData data;
        data.id = QUuid::createUuid();
        data.timestamp = QDateTime::currentDateTime();
        // The first chunk carries leading spaces and a newline. The short description is trimmed,
        // while the raw transcript keeps the text as given.
        data.transcribedText = i == 0 ? QStringLiteral("  hello team\n") : QStringLiteral("part %1").arg(i + 1);
        data.confidence = confidences[i];
        data.audioSource = AudioSource::userMicrophone;
        data.applicationName = QStringLiteral("Zoom");
        data.applicationBundleId = QStringLiteral("us.zoom.xos");
        chunks.append(data);
    }
    // What the audio service does for one source: create with the first, update with the rest.
    const std::optional<QUuid> id = test::await(m_coordinator.createTranscriptionSegment(chunks[0], session));
    ASSERT_TRUE(id);
    // Two chunks, not final: the entry stays active.
    test::await(m_coordinator.updateTranscriptionSegment(*id, chunks.mid(0, 2), 2, false, session));
    ASSERT_EQ(entries(TimelineEntryType::transcription).size(), 1);
    EXPECT_TRUE(entries(TimelineEntryType::transcription).first().isActive);
    // Final with all 3 chunks, which ends the segment.
    test::await(m_coordinator.updateTranscriptionSegment(*id, chunks, 3, true, session));
    // A further final update with no chunks leaves the finished content from the three chunks in
    // place.
    test::await(m_coordinator.updateTranscriptionSegment(*id, {}, 0, true, session));

    const TimelineEntrySnapshot entry = entries(TimelineEntryType::transcription).first();
    EXPECT_EQ(entry.shortDescription, QStringLiteral("hello team"));
    // The stamps rise by one minute per chunk index, although all three chunk timestamps are
    // nearly the same instant.
    EXPECT_EQ(entry.rawContent, QStringLiteral("[00:00]   hello team\n\n[01:00] part 2\n[02:00] part 3"));
    EXPECT_FALSE(entry.isActive);
    // The average is computed in float as (0.9 + 0.7 + 0.5) / 3 and then widened, so the
    // comparison can be exact.
    EXPECT_EQ(entry.audioConfidence, double((0.9f + 0.7f + 0.5f) / 3.0f));
    EXPECT_EQ(entry.sessionId, session);
    EXPECT_DOUBLE_EQ(entry.importance, 0.7);
    EXPECT_EQ(entry.tags, (QStringList {QStringLiteral("transcription"), QStringLiteral("zoom"), QStringLiteral("user_speech"),
                                        QStringLiteral("meeting")}));
    // Log lines carry the first 8 characters of the segment's uuid.
    const QString shortId = uuidString(*id).left(8);
    EXPECT_TRUE(log.contains(QStringLiteral("📝 CaptureCoordinator: Created transcription segment ") + shortId
                             + QStringLiteral(" — source=user_microphone, session=session-")));
    EXPECT_TRUE(log.contains(QStringLiteral("📝 CaptureCoordinator: Finalized transcription segment ") + shortId
                             + QStringLiteral(" — chunks=3/3, session=session-")));
    EXPECT_EQ(activityMessages(), (QStringList {QStringLiteral("🎙️ Audio: Microphone | Zoom"),
                                                QStringLiteral("🎙️ Audio Segment Complete | 3 chunks | Microphone")}));
    // Medium at 70.0% is the average of 0.7 shown as a percentage.
    EXPECT_TRUE(m_activityLog.entries().last().details->contains(QStringLiteral("Avg Confidence: Medium (70.0%)")));
    EXPECT_TRUE(m_activityLog.entries().last().details->endsWith(QStringLiteral("Timeline ID: ") + uuidString(*id)));
}

TEST_F(CaptureCoordinatorTest, TranscriptionRulesForSourcesAndTextLength)
{
    TranscriptionData system;
    system.audioSource = AudioSource::systemOnly;
    system.confidence = 0.5f;
    // System audio alone at 0.5 confidence weighs 0.4; mixed audio at 0.9 with the flag set weighs
    // 0.7.
    EXPECT_DOUBLE_EQ(TranscriptionSegment::importance(system, false), 0.4);
    EXPECT_EQ(TranscriptionSegment::tags(system, {}, false).last(), QStringLiteral("system_audio"));
    TranscriptionData mixed;
    mixed.audioSource = AudioSource::mixed;
    mixed.confidence = 0.9f;
    EXPECT_DOUBLE_EQ(TranscriptionSegment::importance(mixed, true), 0.7);
    // Mixed audio adds no source tag beyond "transcription".
    EXPECT_EQ(TranscriptionSegment::tags(mixed, {}, false), QStringList {QStringLiteral("transcription")});
    EXPECT_TRUE(TranscriptionSegment::createdMessage(mixed).startsWith(QStringLiteral("🔊 Audio: System Audio")));
    mixed.transcribedText = QString(80, u'a');
    // Text in the details is cut at 80 characters with "..." appended: 80 stay whole, while 81
    // become 80 plus "...".
    EXPECT_TRUE(TranscriptionSegment::createdDetails(mixed).endsWith(QStringLiteral("Text: ") + QString(80, u'a')));
    mixed.transcribedText = QString(81, u'a');
    EXPECT_TRUE(TranscriptionSegment::createdDetails(mixed).endsWith(QStringLiteral("Text: ") + QString(80, u'a') + QStringLiteral("...")));
}

TEST_F(CaptureCoordinatorTest, ShutdownFinishesARunningMeetingOrStopsTheAudio)
{
    m_coordinator.startCapture();
    // With no running meeting, shutdown stops audio capture itself and asks the controller to stop
    // without notifying. Unlike `stopCapture`, no compaction flush follows.
    test::await(m_coordinator.shutdown());
    EXPECT_FALSE(m_coordinator.isCapturing());
    EXPECT_EQ(m_audio->stops, 1);
    EXPECT_EQ(m_meetings->stopCalls, QList<bool> {false});
    EXPECT_TRUE(m_compaction->reasons.isEmpty());

    MeetingSession session;
    // Started 125 s ago, so the duration reads as whole minutes: "2 minutes".
    session.startTime = QDateTime::currentDateTime().addSecs(-125);
    session.provider = MeetingProvider::zoom;
    session.appContext = QStringLiteral("Weekly");
    MeetingChunk chunk;
    chunk.userSpeech = QStringLiteral(" hi ");
    chunk.othersSpeech = QStringLiteral("hello\t");
    // Padded speech in both fields checks how the transcript trims and joins the chunk texts.
    session.chunks = {chunk, chunk};
    m_meetings->running = session;
    QList<MeetingSession> finished;
    m_coordinator.setMeetingEndedHandler([&finished](MeetingSession ended) -> QCoro::Task<> {
        finished.append(ended);
        co_return;
    });
    // This time `stopAll` returns the session, so the ended handler runs and audio is not stopped
    // again; the count stays at 1.
    test::await(m_coordinator.shutdown());
    EXPECT_EQ(finished.size(), 1);
    EXPECT_EQ(m_audio->stops, 1);

    const auto context = CaptureCoordinator::meetingEndedEventContext(session, QDateTime::currentDateTime());
    EXPECT_EQ(context.value(QStringLiteral("duration")), QStringLiteral("2 minutes"));
    EXPECT_EQ(context.value(QStringLiteral("transcript")), QStringLiteral("hi  hello hi  hello"));
    EXPECT_EQ(context.value(QStringLiteral("provider")), displayName(MeetingProvider::zoom));
    // No meeting address was set, so the value comes back empty.
    EXPECT_EQ(context.value(QStringLiteral("meeting_url")), QString());
}

TEST_F(CaptureCoordinatorTest, MeetingFlagsFollowTheControllerAndGateDetection)
{
    // `stateChanged` from the fake drives the coordinator's flags; candidate and active never hold
    // at once.
    m_meetings->setState(MeetingSessionState::candidate);
    ASSERT_TRUE(test::waitUntil([&] { return m_coordinator.isMeetingCandidate(); }));
    m_meetings->setState(MeetingSessionState::active);
    ASSERT_TRUE(test::waitUntil([&] { return m_coordinator.isMeetingActive() && !m_coordinator.isMeetingCandidate(); }));

    // Focus changes reach the meeting controller only once microphone access is granted.
    handle(focus(QStringLiteral("us.zoom.xos"), QStringLiteral("Zoom")));
    EXPECT_TRUE(m_meetings->focusBundleIds.isEmpty()); // no microphone
    m_micAccess->authorized = true;
    test::await(m_permissions.checkAllPermissions());
    handle(focus(QStringLiteral("org.gnome.gedit"), QStringLiteral("Editor")));
    // After the grant, even a non-meeting app's focus is passed on.
    EXPECT_EQ(m_meetings->focusBundleIds, QStringList {QStringLiteral("org.gnome.gedit")});
}
