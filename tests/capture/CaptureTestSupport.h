#pragma once

#include "app/base/AppEnvironmentContext.h"
#include "app/base/ConfigStore.h"
#include "app/base/PermissionManager.h"
#include "app/base/PrivacyPreferences.h"
#include "app/base/Secrets.h"
#include "capture/screenshots/ScreenshotOCRService.h"
#include "capture/screenshots/ScreenshotStorageManager.h"
#include "core/UserDefaults.h"
#include "llm/summarization/SummarizationRouter.h"
#include "llm/summarization/TagsLegendManager.h"
#include "platform/text-recognition/TextRecognizer.h"
#include "timeline/ActivityLogService.h"
#include "timeline/ActivityLogWriter.h"
#include "timeline/TimelineStore.h"

#include "support/BundleFixture.h"
#include "support/FakePlatform.h"
#include "support/TestEnvironment.h"
#include "support/Wait.h"

#include <QDir>
#include <QImage>
#include <QList>
#include <QStringList>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <ostream>

// Readable failures: texts as text.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace quenlith::test {

// A summarizer that answers what the test set and remembers what it was asked.
class FakeSummarizer final : public SummarizerProtocol {
public:
    QCoro::Task<SummaryResult> summarizeText(QString text, QString context) override
    {
        textRequests.append(text);
        contexts.append(context);
        SummaryResult result = answer;
        co_return result;
    }
    QCoro::Task<SummaryResult> summarizeScreenshot(QImage, std::optional<QString> ocrText,
                                                   std::optional<ScreenshotSummaryContext>) override
    {
        screenshotRequests.append(ocrText.value_or(QString()));
        SummaryResult result = answer;
        co_return result;
    }
    int calls() const { return int(textRequests.size() + screenshotRequests.size()); }

    SummaryResult answer;
    QStringList textRequests;
    QStringList contexts;
    QStringList screenshotRequests;
};

// A recognizer that finds the lines the test set, from any thread.
class FakeTextRecognizer final : public TextRecognizer {
public:
    struct State {
        std::mutex mutex;
        QList<RecognizedTextLine> lines;
        bool fail = false;
        std::atomic<int> calls {0};
        QSize lastSize;
    };

    explicit FakeTextRecognizer(std::shared_ptr<State> state) : m_state(std::move(state)) { }
    void warmUp() override { }
    QList<RecognizedTextLine> recognize(const QImage& image) override
    {
        ++m_state->calls;
        std::lock_guard lock(m_state->mutex);
        m_state->lastSize = image.size();
        if (m_state->fail) {
            throw TextRecognitionError(TextRecognitionError::Kind::recognitionFailed, QStringLiteral("fake failure"));
        }
        return m_state->lines;
    }

private:
    std::shared_ptr<State> m_state;
};

// `count` words "wordN", in lines of ten, each line with the given confidence.
inline QList<RecognizedTextLine> wordLines(int count, float confidence, const QString& extra = {})
{
    QList<RecognizedTextLine> lines;
    QStringList words;
    for (int i = 0; i < count; ++i) {
        words.append(QStringLiteral("word%1").arg(i));
        if (words.size() == 10) {
            lines.append({words.join(u' '), confidence});
            words.clear();
        }
    }
    if (!words.isEmpty()) {
        lines.append({words.join(u' '), confidence});
    }
    if (!extra.isEmpty()) {
        lines.append({extra, confidence});
    }
    return lines;
}

// Every JPEG file under a screenshots folder, as "day/file".
inline QStringList storedFiles(const QString& baseDirectory)
{
    QStringList files;
    const QDir base(baseDirectory);
    for (const QString& day : base.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        for (const QString& file : QDir(base.filePath(day)).entryList(QDir::Files)) {
            files.append(day + u'/' + file);
        }
    }
    return files;
}

inline QVariantMap stagingInfo()
{
    QVariantMap info = BundleFixture::defaultInfo();
    info.insert(Secrets::environmentKey, QStringLiteral("staging"));
    return info;
}

// A private home and a staging bundle; the real timeline store, activity feed, tags legend,
// screenshot storage, privacy preferences and permission manager over it; the summarization
// router over a fake summarizer; the OCR service over a fake recognizer.
class CaptureFixture : public ::testing::Test {
protected:
    CaptureFixture()
        : m_bundle(stagingInfo())
        , m_context(AppEnvironment::staging)
        , m_privacy(std::make_shared<UserDefaults>(QStringLiteral("capture-test"),
                                                   m_home.configHome() + QStringLiteral("/capture-test.json")))
        , m_timeline(m_context)
        , m_activityLog(ActivityLogWriter::shared())
        , m_tagsLegend(m_home.path() + QStringLiteral("/Data/tags-legend.json"))
        , m_storage(m_context.applicationSupportRoot + QStringLiteral("/Screenshots"), [] { return 0.8; }, [] { return qint64(7); })
        , m_router([this] { return m_summarizer; }, SummarizationRouter::defaultModeProvider(), m_activityLog)
        , m_ocr(m_storage, std::make_unique<FakeTextRecognizer>(m_recognizer), m_router)
    {
        ConfigStore& config = ConfigStore::shared();
        config.setDebugLogging(true);
        config.setScreenshotOCREnabled(true);
        config.setScreenshotLocalStorageEnabled(true);
        m_privacy.setExcludedDomains({});
        m_privacy.setExcludedCategories({});
        m_privacy.setExcludedAppBundleIds({});
        m_summarizer->answer.detailed = QStringLiteral("Editing the quarterly plan in a text editor.");
        m_summarizer->answer.shortSummary = QStringLiteral("Editing the quarterly plan");
    }

    QStringList storedFiles() const { return test::storedFiles(m_storage.baseDirectory()); }

    QStringList activityMessages() const
    {
        QStringList messages;
        for (const ActivityLogEntry& entry : m_activityLog.entries()) {
            messages.append(entry.message);
        }
        return messages;
    }

    static QImage testImage()
    {
        QImage image(320, 200, QImage::Format_RGB32);
        image.fill(Qt::white);
        return image;
    }

    TemporaryHome m_home;
    BundleFixture m_bundle;
    AppEnvironmentContext m_context;
    PrivacyPreferences m_privacy;
    TimelineStore m_timeline;
    ActivityLogService m_activityLog;
    TagsLegendManager m_tagsLegend;
    ScreenshotStorageManager m_storage;
    std::shared_ptr<FakeSummarizer> m_summarizer = std::make_shared<FakeSummarizer>();
    std::shared_ptr<FakeTextRecognizer::State> m_recognizer = std::make_shared<FakeTextRecognizer::State>();
    SummarizationRouter m_router;
    ScreenshotOCRService m_ocr;
};

} // namespace quenlith::test
