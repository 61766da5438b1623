// The whole capture road on a private X desktop: a window with known text, the focus and
// screenshot trackers, the processing queue, Tesseract, the summarization router against the
// fake model service, and a temporary timeline store.
#include "capture/CaptureSystem.h"

#include "app/base/AppEnvironmentContext.h"
#include "app/base/ConfigStore.h"
#include "app/base/PermissionManager.h"
#include "app/base/PrivacyPreferences.h"
#include "app/base/Secrets.h"
#include "capture/ScreenshotProcessingQueue.h"
#include "capture/screenshots/ScreenshotOCRService.h"
#include "capture/screenshots/ScreenshotStorageManager.h"
#include "core/SerialExecutor.h"
#include "llm/GeminiClient.h"
#include "llm/summarization/GeminiSummarizer.h"
#include "llm/summarization/SummarizationRouter.h"
#include "llm/summarization/TagsLegendManager.h"
#include "platform/accessibility/AccessibilityReader.h"
#include "platform/linux/X11IdleMonitor.h"
#include "platform/text-recognition/linux/TesseractTextRecognizer.h"
#include "platform/window-server/linux/X11WindowCapturer.h"
#include "platform/window-server/linux/X11WindowServer.h"
#include "timeline/ActivityLogService.h"
#include "timeline/ActivityLogWriter.h"
#include "timeline/TimelineStore.h"

#include "CaptureTestSupport.h"
#include "VirtualDesktop.h"
#include "model-service/FakeModelService.h"
#include "support/backend/FakeBackendServer.h"
#include "support/backend/LoopbackIntegrationsBackend.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

using namespace quenlith;

namespace {

const QStringList drawnWords {
    QStringLiteral("quarterly"), QStringLiteral("budget"),   QStringLiteral("review"),   QStringLiteral("meeting"),
    QStringLiteral("notes"),     QStringLiteral("prepared"), QStringLiteral("for"),      QStringLiteral("the"),
    QStringLiteral("finance"),   QStringLiteral("team"),     QStringLiteral("covering"), QStringLiteral("travel"),
    QStringLiteral("costs"),     QStringLiteral("hardware"), QStringLiteral("renewals"), QStringLiteral("office"),
    QStringLiteral("supplies"),  QStringLiteral("and"),      QStringLiteral("planned"),  QStringLiteral("hiring"),
    QStringLiteral("across"),    QStringLiteral("every"),    QStringLiteral("region"),   QStringLiteral("this"),
    QStringLiteral("spring"),
};

// Nothing is readable through accessibility here: the permission is injected instead.
class SilentAccessibilityReader final : public AccessibilityReader {
public:
    AccessibilityElement application(qint32) override { return nullptr; }
    AccessibilityValue attribute(const AccessibilityElement&, AccessibilityAttribute) override { return {}; }
    AccessibilityElement findDocument(const AccessibilityElement&) override { return nullptr; }
    quint64 callCount() const override { return 0; }
    void post(std::function<void()> work) override { m_executor.post(std::move(work)); }

private:
    SerialExecutor m_executor {QStringLiteral("SilentAccessibilityReader")};
};

// A window of the text window program in a process of its own, on the private desktop.
class TextWindow {
public:
    // `applicationId`: what the window's class names, so each window is an application of its own.
    TextWindow(const QString& applicationId, const QString& title, const QString& text)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("RESOURCE_NAME"), applicationId);
        m_process.setProcessEnvironment(environment);
        m_process.start(QStringLiteral(QUENLITH_CAPTURE_TEXT_WINDOW), {title, text});
    }
    ~TextWindow()
    {
        m_process.kill();
        m_process.waitForFinished(2000);
    }
    bool waitUntilShown()
    {
        return test::waitUntil([this] { return m_process.readAllStandardOutput().contains("ready") || m_ready; },
                               std::chrono::seconds(10))
            && (m_ready = true);
    }

private:
    QProcess m_process;
    bool m_ready = false;
};

bool copyFolder(const QString& from, const QString& to)
{
    if (!QDir().mkpath(to)) {
        return false;
    }
    const QDir source(from);
    for (const QFileInfo& info : source.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString target = to + u'/' + info.fileName();
        if (info.isDir() ? !copyFolder(info.filePath(), target) : !QFile::copy(info.filePath(), target)) {
            return false;
        }
    }
    return true;
}

QString modelReply()
{
    return QStringLiteral("<timeline-title>Reviewing the quarterly budget notes</timeline-title>\n"
                          "DETAILED: The user reviews quarterly budget notes for the finance team.\n"
                          "<activity-tags>budgeting, reading</activity-tags>\n"
                          "<privacy-category>none</privacy-category>");
}

class CaptureEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString reason;
        m_desktop = test::VirtualDesktop::start(QSize(1280, 800), &reason);
        if (!m_desktop) {
            GTEST_SKIP() << "no private desktop: " << reason.toStdString();
        }
        // The summarizer's prompts are resources of the bundle.
        ASSERT_TRUE(copyFolder(QStringLiteral(QUENLITH_SOURCE_PROMPTS_DIR), m_bundle.path() + QStringLiteral("/prompts")));
        ConfigStore& config = ConfigStore::shared();
        config.setDebugLogging(true);
        config.setScreenshotEnabled(true);
        config.setScreenshotOCREnabled(true);
        config.setScreenshotLocalStorageEnabled(true);
        config.setFocusPollingInterval(0.5);
        config.setFocusDebounceInterval(0.5);
        config.setAudioTranscriptionEnabled(false);
        // Only focus changes photograph here, so every file on disk belongs to a known capture.
        config.setScreenshotDwellThreshold(3600);
        config.setScreenshotMaxStaleAge(3600);
        m_privacy.setExcludedAppBundleIds({});
        m_privacy.setExcludedDomains({QStringLiteral("examplecorp.io")});
        m_privacy.setExcludedCategories({QStringLiteral("banking_finance")});
        m_model.setDefault(test::FakeModelService::Operation::generate, test::FakeModelService::generated(modelReply()));

        m_screenAccess->granted = true;
        m_axAccess->trusted = true;
        test::await(m_permissions.checkAllPermissions());

        CaptureSystem::Platform platform;
        platform.windowServer = std::make_shared<X11WindowServer>();
        platform.windowCapturer = std::make_shared<X11WindowCapturer>();
        platform.idleMonitor = std::make_shared<X11IdleMonitor>();
        platform.accessibilityReader = std::make_shared<SilentAccessibilityReader>();
        CaptureSystem::Neighbours neighbours;
        neighbours.backend = m_backend;
        m_system = std::make_unique<CaptureSystem>(
            CaptureSystem::Services(CaptureSharedServices(config, m_privacy, m_permissions, m_activityLog, m_timeline,
                                                          m_tagsLegend, m_router),
                                    m_storage, &m_ocr),
            std::move(platform), std::move(neighbours));
    }

    void TearDown() override
    {
        if (m_system) {
            test::await(m_system->coordinator().shutdown());
        }
    }

    QList<TimelineEntrySnapshot> screenshots() const
    {
        QList<TimelineEntrySnapshot> result;
        for (const TimelineEntry& entry : m_timeline.recentEntries({TimelineEntryType::screenshot}, 100)) {
            result.append(entry.snapshot());
        }
        return result;
    }

    QStringList storedFiles() const { return test::storedFiles(m_storage.baseDirectory()); }

    bool logged(const QString& message) const
    {
        for (const ActivityLogEntry& entry : m_activityLog.entries()) {
            if (entry.message == message) {
                return true;
            }
        }
        return false;
    }

    std::shared_ptr<GeminiSummarizer> summarizer()
    {
        const QString baseURL = m_model.baseURL();
        ActivityLogService* activityLog = &m_activityLog;
        const auto factory = [baseURL, activityLog](const QString& model) -> std::shared_ptr<SummarizationLLMClient> {
            GeminiClientDependencies dependencies;
            dependencies.activityLog = activityLog;
            return std::make_shared<GeminiClient>(QStringLiteral("test-key"), baseURL, model, 30.0, 1, dependencies);
        };
        return std::make_shared<GeminiSummarizer>(factory, QStringLiteral("web-model"), QStringLiteral("shot-model"),
                                                  QStringLiteral("web-model"), QStringLiteral("shot-model"), m_tagsLegend);
    }

    test::TemporaryHome m_home;
    test::BundleFixture m_bundle {test::stagingInfo()};
    std::unique_ptr<test::VirtualDesktop> m_desktop;
    AppEnvironmentContext m_context {AppEnvironment::staging};
    PrivacyPreferences m_privacy {std::make_shared<UserDefaults>(QStringLiteral("capture-e2e"),
                                                                 m_home.configHome() + QStringLiteral("/capture-e2e.json"))};
    TimelineStore m_timeline {m_context};
    ActivityLogService m_activityLog {ActivityLogWriter::shared()};
    TagsLegendManager m_tagsLegend {m_home.path() + QStringLiteral("/Data/tags-legend.json")};
    ScreenshotStorageManager m_storage {m_context.applicationSupportRoot + QStringLiteral("/Screenshots"), [] { return 0.8; },
                                        [] { return qint64(7); }};
    test::FakeModelService m_model;
    SummarizationRouter m_router {[this] { return summarizer(); }, SummarizationRouter::defaultModeProvider(), m_activityLog};
    ScreenshotOCRService m_ocr {m_storage, std::make_unique<TesseractTextRecognizer>(), m_router};
    test::FakeBackendServer m_server;
    std::shared_ptr<test::LoopbackIntegrationsBackend> m_backend =
        std::make_shared<test::LoopbackIntegrationsBackend>(QUrl(m_server.baseUrl()), QStringLiteral("token"));
    std::shared_ptr<test::FakeScreenCaptureAccess> m_screenAccess = std::make_shared<test::FakeScreenCaptureAccess>();
    std::shared_ptr<test::FakeAccessibilityAccess> m_axAccess = std::make_shared<test::FakeAccessibilityAccess>();
    PermissionManager m_permissions {PermissionProbes {m_screenAccess, std::make_shared<test::FakeMicrophoneAccess>(), m_axAccess},
                                     m_context.userDefaults};
    std::unique_ptr<CaptureSystem> m_system;
};

} // namespace

TEST_F(CaptureEndToEndTest, AWindowWithTextBecomesAScreenshotEntryAndExcludedTextIsDropped)
{
    TextWindow window(QStringLiteral("budgetnotes"), QStringLiteral("Budget notes"), drawnWords.join(u' '));
    ASSERT_TRUE(window.waitUntilShown());
    m_system->coordinator().startCapture();
    ASSERT_TRUE(m_system->coordinator().isCapturing());

    ASSERT_TRUE(test::waitUntil([&] { return !screenshots().isEmpty(); }, std::chrono::seconds(60)))
        << "activity: " << m_activityLog.entries().size();
    const TimelineEntrySnapshot entry = screenshots().first();
    EXPECT_EQ(entry.entryType, TimelineEntryType::screenshot);
    EXPECT_EQ(entry.shortDescription, QStringLiteral("Reviewing the quarterly budget notes"));
    EXPECT_EQ(entry.detailedDescription, QStringLiteral("The user reviews quarterly budget notes for the finance team."));
    EXPECT_FALSE(entry.isActive);
    EXPECT_FALSE(entry.compactedAt);
    EXPECT_GT(entry.importance, 0.5);
    EXPECT_TRUE(entry.tags.contains(QStringLiteral("budgeting")));
    ASSERT_TRUE(entry.appContext);
    EXPECT_FALSE(entry.appContext->isEmpty());
    const QString ocrText = entry.rawContent.value_or(QString()).toLower();
    for (const QString& word : drawnWords) {
        EXPECT_TRUE(ocrText.contains(word)) << word.toStdString() << " missing from: " << ocrText.toStdString();
    }
    ASSERT_TRUE(entry.screenshotPath);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}/\\d{2}-\\d{2}-\\d{2}-[0-9A-F-]{36}\\.jpg$"))
                    .match(*entry.screenshotPath)
                    .hasMatch())
        << entry.screenshotPath->toStdString();
    const QString day = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    EXPECT_TRUE(entry.screenshotPath->startsWith(day) || entry.screenshotPath->startsWith(QDate::currentDate().addDays(-1).toString(QStringLiteral("yyyy-MM-dd"))));
    EXPECT_TRUE(QFileInfo::exists(m_storage.baseDirectory() + u'/' + *entry.screenshotPath));
    const auto requests = m_model.requests(test::FakeModelService::Operation::generate);
    ASSERT_FALSE(requests.isEmpty());
    EXPECT_TRUE(requests.first().body.contains("budget"));
    ASSERT_TRUE(test::waitUntil([&] { return !m_server.requests(QStringLiteral("/integrations/trigger")).isEmpty(); }));

    // A window naming an excluded domain, then one with a banking phrase: both dropped, their
    // files gone, the model asked nothing about them.
    const struct {
        QString applicationId;
        QString title;
        QString text;
        QString dropLine;
    } excluded[] = {
        {QStringLiteral("vendorportal"), QStringLiteral("Vendor portal"),
         QStringLiteral("Please sign in to the examplecorp portal to download the signed vendor contract and the invoice for March"),
         QStringLiteral("Dropped screenshot — privacy exclusion")},
        {QStringLiteral("statement"), QStringLiteral("Statement"),
         QStringLiteral("Your checking account shows the account balance after the last wire transfer to the landlord in March"),
         QStringLiteral("Dropped screenshot — privacy heuristic")},
    };
    for (const auto& c : excluded) {
        SCOPED_TRACE(c.title.toStdString());
        const qsizetype modelRequests = m_model.requests().size();
        const qsizetype processed = m_system->processingQueue().currentStats().processedCount;
        TextWindow other(c.applicationId, c.title, c.text);
        ASSERT_TRUE(other.waitUntilShown());
        ASSERT_TRUE(test::waitUntil([&] { return logged(c.dropLine); }, std::chrono::seconds(60)));
        ASSERT_TRUE(test::waitUntil([&] {
            const ScreenshotProcessingStats stats = m_system->processingQueue().currentStats();
            return stats.processedCount > processed && stats.activeCount == 0 && stats.pendingCount == 0;
        }));
        EXPECT_EQ(m_model.requests().size(), modelRequests);
        EXPECT_EQ(storedFiles().size(), qsizetype(screenshots().size())) << storedFiles().join(u' ').toStdString();
        for (const TimelineEntrySnapshot& shot : screenshots()) {
            EXPECT_FALSE(shot.rawContent.value_or(QString()).contains(QStringLiteral("examplecorp")));
        }
        m_activityLog.clearEntries();
    }
}
