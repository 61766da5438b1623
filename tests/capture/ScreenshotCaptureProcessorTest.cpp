#include "capture/ScreenshotCaptureProcessor.h"

#include "CaptureTestSupport.h"

#include "capture/ScreenshotProcessingQueue.h"
#include "support/LogCapture.h"
#include "support/backend/FakeBackendServer.h"
#include "support/backend/LoopbackIntegrationsBackend.h"

#include <QFileInfo>

using namespace quenlith;

namespace {

class ScreenshotCaptureProcessorTest : public test::CaptureFixture {
protected:
    test::FakeBackendServer m_server;
    std::shared_ptr<test::LoopbackIntegrationsBackend> m_backend =
        std::make_shared<test::LoopbackIntegrationsBackend>(QUrl(m_server.baseUrl()), QStringLiteral("token-1"));
    ScreenshotCaptureProcessor m_processor {ScreenshotCaptureProcessor::Services {
        ConfigStore::shared(), m_privacy, m_ocr, m_storage, m_tagsLegend, m_timeline, m_activityLog, m_backend}};

    QueuedScreenshotCapture capture(std::optional<ScreenshotCaptureContext> context = editorContext())
    {
        QueuedScreenshotCapture result;
        result.id = QUuid::createUuid();
        result.key = ScreenshotProcessingQueueKey(context);
        result.imageBox = std::make_shared<const ScreenshotImageBox>(ScreenshotImageBox {testImage(), QImage()});
        result.reason = QStringLiteral("App/Window Switch: Editor");
        result.captureContext = context;
        result.capturedAt = QDateTime::currentDateTime();
        result.enqueuedAt = result.capturedAt;
        return result;
    }

    static ScreenshotCaptureContext editorContext()
    {
        ScreenshotCaptureContext context;
        context.appName = QStringLiteral("Editor");
        context.bundleId = QStringLiteral("org.example.Editor");
        context.windowTitle = QStringLiteral("plan.txt");
        return context;
    }

    QList<ActivityLogEntry> screenshotLines() const
    {
        QList<ActivityLogEntry> lines;
        for (const ActivityLogEntry& entry : m_activityLog.entries()) {
            if (entry.type == ActivityLogEntry::EntryType::screenshot) {
                lines.append(entry);
            }
        }
        return lines;
    }

    // Processes one capture and waits for its one log line; returns that line.
    QString run(QueuedScreenshotCapture queued, bool stale = false)
    {
        const qsizetype before = screenshotLines().size();
        test::await(m_processor.process(std::move(queued), stale));
        EXPECT_TRUE(test::waitUntil([&] { return screenshotLines().size() > before; }));
        QTest::qWait(20);
        EXPECT_EQ(screenshotLines().size(), before + 1);
        const ActivityLogEntry entry = screenshotLines().last();
        return entry.message + QStringLiteral(" | ") + entry.details.value_or(QString());
    }

    QList<TimelineEntry> screenshots() const { return m_timeline.recentEntries({TimelineEntryType::screenshot}, 100); }
};

} // namespace

TEST_F(ScreenshotCaptureProcessorTest, AGoodCaptureIsSavedRecordedAndTriggersTheIntegrations)
{
    m_recognizer->lines = test::wordLines(60, 0.8f);
    m_summarizer->answer.activityTags = {QStringLiteral("Writing")};
    const QString line = run(capture());

    EXPECT_TRUE(line.startsWith(QStringLiteral("Processed screenshot capture | org.example.editor | plan.txt | window:plan.txt | mode=gemini | save=")))
        << line.toStdString();
    EXPECT_TRUE(line.endsWith(QStringLiteral(" | reason=App/Window Switch: Editor | observation=directActivity"))) << line.toStdString();
    const QList<TimelineEntry> entries = screenshots();
    ASSERT_EQ(entries.size(), 1);
    const TimelineEntrySnapshot entry = entries.first().snapshot();
    EXPECT_EQ(entry.shortDescription, QStringLiteral("Editing the quarterly plan"));
    EXPECT_EQ(entry.detailedDescription, QStringLiteral("Editing the quarterly plan in a text editor."));
    EXPECT_TRUE(entry.rawContent->startsWith(QStringLiteral("word0 word1")));
    EXPECT_EQ(entry.appContext, QStringLiteral("Editor"));
    EXPECT_DOUBLE_EQ(entry.importance, 0.9);
    EXPECT_EQ(entry.tags, (QStringList {QStringLiteral("editor"), QStringLiteral("writing")}));
    EXPECT_FALSE(entry.isActive);
    ASSERT_TRUE(entry.screenshotPath);
    EXPECT_TRUE(QFileInfo::exists(m_storage.baseDirectory() + u'/' + *entry.screenshotPath));

    ASSERT_TRUE(test::waitUntil([&] { return m_server.requests(QStringLiteral("/integrations/trigger")).size() == 1; }));
    const auto trigger = m_server.requests(QStringLiteral("/integrations/trigger")).first();
    EXPECT_EQ(trigger.authorization, QStringLiteral("Bearer token-1"));
    EXPECT_EQ(trigger.body.value("source_app", ""), "Editor");
    EXPECT_FALSE(trigger.body.contains("source_url"));
    EXPECT_TRUE(QString::fromStdString(trigger.body.value("ocr_text", "")).startsWith(QStringLiteral("word0 word1")));
}

TEST_F(ScreenshotCaptureProcessorTest, AStaleCaptureSkipsOnlyTheModelSummary)
{
    m_recognizer->lines = test::wordLines(30, 0.9f);
    const QString line = run(capture(), true);

    EXPECT_TRUE(line.contains(QStringLiteral(" | mode=heuristics(queued screenshot became stale before processing started) | ")))
        << line.toStdString();
    EXPECT_TRUE(line.startsWith(QStringLiteral("Processed screenshot capture"))) << line.toStdString();
    EXPECT_EQ(m_summarizer->calls(), 0);
    EXPECT_EQ(m_recognizer->calls.load(), 1);
    ASSERT_EQ(screenshots().size(), 1);
    EXPECT_EQ(screenshots().first().snapshot().shortDescription, QStringLiteral("Working with plan.txt in Editor"));
    EXPECT_EQ(storedFiles().size(), 1);
}

TEST_F(ScreenshotCaptureProcessorTest, SettingsOffSkipWithoutSavingOrRecognising)
{
    ConfigStore::shared().setScreenshotOCREnabled(false);
    const QString line = run(capture());
    ConfigStore::shared().setScreenshotOCREnabled(true);
    EXPECT_EQ(line, QStringLiteral("Skipped screenshot processing | OCR/storage disabled | org.example.editor | plan.txt | window:plan.txt"));
    EXPECT_TRUE(storedFiles().isEmpty());
    EXPECT_EQ(m_recognizer->calls.load(), 0);
}

TEST_F(ScreenshotCaptureProcessorTest, ExcludedContentIsDroppedBeforeTheModelSeesItAndLeavesNoFile)
{
    struct Case {
        const char* name;
        QSet<QString> domains;
        QSet<QString> categories;
        QString text;
        QString line;
    };
    const QList<Case> cases {
        {"whole excluded domain", {QStringLiteral("secretbank.com")}, {}, QStringLiteral("Sign in to SecretBank.com today"),
         QStringLiteral("Dropped screenshot — privacy exclusion | OCR/summary contains excluded content 'secretbank.com' | ")},
        {"first label as a word", {QStringLiteral("examplecorp.io")}, {}, QStringLiteral("(examplecorp) weekly report"),
         QStringLiteral("Dropped screenshot — privacy exclusion | OCR/summary contains excluded content 'examplecorp' | ")},
        {"banking phrase", {}, {QStringLiteral("banking_finance")}, QStringLiteral("your account balance is low"),
         QStringLiteral("Dropped screenshot — privacy heuristic | OCR/summary matched heuristic 'banking phrase: ")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_privacy.setExcludedDomains(c.domains);
        m_privacy.setExcludedCategories(c.categories);
        m_recognizer->lines = test::wordLines(40, 0.9f, c.text);
        const QString line = run(capture());
        EXPECT_TRUE(line.startsWith(c.line)) << line.toStdString();
        EXPECT_TRUE(storedFiles().isEmpty());
    }
    EXPECT_EQ(m_summarizer->calls(), 0);
    EXPECT_TRUE(screenshots().isEmpty());
    QTest::qWait(200); // a trigger would have reached the server by now
    EXPECT_TRUE(m_server.requests().isEmpty());
}

TEST_F(ScreenshotCaptureProcessorTest, TheLateGatesRunInOrderOnTextAndSummary)
{
    struct Case {
        const char* name;
        int words;
        float confidence;
        QString detailed;
        QStringList privacyLabels;
        QString line;
        bool fileKept;
    };
    const QList<Case> cases {
        {"limited text marker", 100, 0.9f, QStringLiteral("Limited text content visible."), {},
         QStringLiteral("Dropped screenshot after OCR | insufficient text content | "), true},
        {"marker in lower case passes", 100, 0.9f, QStringLiteral("limited text content visible."), {},
         QStringLiteral("Processed screenshot capture | "), true},
        {"summary names an excluded domain", 100, 0.9f, QStringLiteral("Reading about examplecorp plans."), {},
         QStringLiteral("Dropped screenshot — privacy exclusion | OCR/summary contains excluded content 'examplecorp' | "), false},
        {"model privacy label", 100, 0.9f, QStringLiteral("Reading a statement."), {QStringLiteral("none"), QStringLiteral("finance")},
         QStringLiteral("Dropped screenshot — LLM privacy classification | Gemini classified as 'none, finance' (matched: banking_finance) | "),
         false},
        {"confidence below the limit", 100, 0.64f, QStringLiteral("Reading."), {},
         QStringLiteral("Dropped screenshot after OCR | confidence/word threshold not met | "), true},
        {"too few words", 19, 0.9f, QStringLiteral("Reading."), {},
         QStringLiteral("Dropped screenshot after OCR | confidence/word threshold not met | "), true},
        {"exactly the limits", 20, 0.65f, QStringLiteral("Reading."), {}, QStringLiteral("Processed screenshot capture | "), true},
    };
    m_privacy.setExcludedDomains({QStringLiteral("examplecorp.io")});
    m_privacy.setExcludedCategories({QStringLiteral("banking_finance")});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype filesBefore = storedFiles().size();
        m_recognizer->lines = test::wordLines(c.words, c.confidence);
        m_summarizer->answer.detailed = c.detailed;
        m_summarizer->answer.privacyCategories = c.privacyLabels;
        const QString line = run(capture());
        EXPECT_TRUE(line.startsWith(c.line)) << line.toStdString();
        EXPECT_EQ(storedFiles().size(), filesBefore + (c.fileKept ? 1 : 0));
    }
    EXPECT_EQ(screenshots().size(), 2);
}

TEST_F(ScreenshotCaptureProcessorTest, ImportanceAndTagsFollowTheObservation)
{
    EXPECT_DOUBLE_EQ(ScreenshotCaptureProcessor::importance(false, true, 0.8f, 60), 0.9);
    EXPECT_DOUBLE_EQ(ScreenshotCaptureProcessor::importance(true, true, 0.66f, 20), 0.5);
    EXPECT_DOUBLE_EQ(ScreenshotCaptureProcessor::importance(false, false, 0.9f, 100), 0.3);

    ScreenshotCaptureContext viewer;
    viewer.appName = QStringLiteral("Image Viewer");
    viewer.bundleId = QStringLiteral("org.gnome.eog");
    viewer.windowTitle = QStringLiteral("holiday.JPG");
    viewer.localFilePath = QStringLiteral("/home/me/holiday.JPG");
    const bool viewed = viewer.isViewedContentApp();
    m_recognizer->lines = test::wordLines(30, 0.9f);
    run(capture(viewer));
    ASSERT_EQ(screenshots().size(), 1);
    const QStringList tags = screenshots().first().snapshot().tags;
    EXPECT_EQ(tags.count(QStringLiteral("viewed_content")), viewed ? 1 : 0);
    EXPECT_EQ(tags.last(), QStringLiteral("image_viewer"));

    // Without context: "Unknown", no addresses, and "Unknown" as the trigger's source.
    run(capture(std::nullopt));
    ASSERT_TRUE(test::waitUntil([&] { return m_server.requests(QStringLiteral("/integrations/trigger")).size() == 2; }));
    EXPECT_EQ(m_server.requests(QStringLiteral("/integrations/trigger")).last().body.value("source_app", ""), "Unknown");
    EXPECT_EQ(screenshots().first().snapshot().appContext, QStringLiteral("Unknown"));
}

TEST_F(ScreenshotCaptureProcessorTest, ARecognitionFailureIsReportedAndTheQueueMovesOn)
{
    m_recognizer->fail = true;
    const QString line = run(capture());
    EXPECT_TRUE(line.startsWith(QStringLiteral("Failed screenshot processing | org.example.editor | plan.txt | window:plan.txt | ")))
        << line.toStdString();
    EXPECT_TRUE(screenshots().isEmpty());
}
