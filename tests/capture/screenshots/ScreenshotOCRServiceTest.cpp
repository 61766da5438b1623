#include "capture/screenshots/ScreenshotOCRService.h"
#include "capture/screenshots/ScreenshotStorageError.h"
#include "capture/screenshots/ScreenshotStorageManager.h"

#include "llm/summarization/SummarizationRouter.h"
#include "platform/text-recognition/DrawnText.h"
#include "platform/text-recognition/linux/TesseractTextRecognizer.h"
#include "support/TestEnvironment.h"
#include "support/Wait.h"
#include "timeline/ActivityLogService.h"
#include "timeline/ActivityLogWriter.h"

#include <QFileInfo>
#include <QImageReader>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace quenlith {
namespace {

// Stands in for the cloud model behind the real router: records what it was asked.
class RecordingSummarizer final : public SummarizerProtocol {
public:
    QCoro::Task<SummaryResult> summarizeText(QString, QString) override { co_return SummaryResult {}; }
    QCoro::Task<SummaryResult> summarizeScreenshot(QImage image, std::optional<QString> ocrText,
                                                   std::optional<ScreenshotSummaryContext> context) override
    {
        ++calls;
        lastImageSize = image.size();
        lastText = ocrText;
        lastContext = context;
        SummaryResult result;
        result.detailed = QStringLiteral("Reviewing the quarterly report in a spreadsheet.");
        result.shortSummary = QStringLiteral("Reviewing the quarterly report");
        result.activityTags = {QStringLiteral("reporting"), QStringLiteral("finance")};
        co_return result;
    }

    int calls = 0;
    QSize lastImageSize;
    std::optional<QString> lastText;
    std::optional<ScreenshotSummaryContext> lastContext;
};

// A recognizer with fixed lines, for what the real engine cannot be made to do on demand.
class ScriptedRecognizer final : public TextRecognizer {
public:
    explicit ScriptedRecognizer(QList<RecognizedTextLine> lines, bool fail = false)
        : m_lines(std::move(lines)), m_fail(fail) { }
    void warmUp() override { }
    QList<RecognizedTextLine> recognize(const QImage& image) override
    {
        ++*calls;
        *lastSize = image.size();
        *thread = std::this_thread::get_id();
        if (m_fail) {
            throw TextRecognitionError(TextRecognitionError::Kind::recognitionFailed, QStringLiteral("scripted"));
        }
        return m_lines;
    }

    std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<QSize> lastSize = std::make_shared<QSize>();
    std::shared_ptr<std::thread::id> thread = std::make_shared<std::thread::id>();

private:
    QList<RecognizedTextLine> m_lines;
    bool m_fail;
};

class ScreenshotOCRServiceTest : public ::testing::Test {
protected:
    ScreenshotOCRServiceTest()
        : m_storage(m_home.dataHome() + QStringLiteral("/Screenshots"), [] { return 0.8; }, [] { return qint64(7); })
        , m_router([this] { return m_summarizer; }, [] { return SummarizationRouter::SummarizerMode::gemini(); }, m_feed)
    {
    }

    ScreenshotOCRService service(std::unique_ptr<TextRecognizer> recognizer)
    {
        return ScreenshotOCRService(m_storage, std::move(recognizer), m_router);
    }
    bool stored(const ScreenshotReference& reference) const
    {
        return QFileInfo::exists(m_storage.baseDirectory() + u'/' + reference.filePath);
    }

    test::TemporaryHome m_home;
    ActivityLogWriter m_writer;
    ActivityLogService m_feed {m_writer};
    std::shared_ptr<RecordingSummarizer> m_summarizer = std::make_shared<RecordingSummarizer>();
    ScreenshotStorageManager m_storage;
    SummarizationRouter m_router;
    const QDateTime m_capturedAt = QDateTime(QDate(2025, 3, 14), QTime(9, 41, 7));
    const ScreenshotSummaryContext m_context {QStringLiteral("Sheets"), QStringLiteral("Q3 report"),
                                              ScreenshotContentKind::directActivity};
};

TEST_F(ScreenshotOCRServiceTest, SavesRecognisesTheFullCaptureAndSummarisesTheSmallOne)
{
    const QStringList words = test::drawnWords(40);
    const QImage capture = test::drawTextImage({1920, 1080}, test::linesOf(words, 8), 22);
    const QImage downsampled = capture.scaled(1280, 720, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    auto ocr = std::make_unique<ScreenshotOCRService>(m_storage, std::make_unique<TesseractTextRecognizer>(), m_router);

    const ScreenshotProcessingResult result = test::await(ocr->process(downsampled, capture, m_capturedAt, std::nullopt, m_context));

    EXPECT_GE(test::wordAccuracy(words, result.ocrText), 0.95) << result.ocrText.toStdString();
    EXPECT_GT(result.confidence, 0.8f);
    EXPECT_TRUE(result.hasText());
    EXPECT_TRUE(stored(result.reference));
    EXPECT_EQ(QImageReader(m_storage.baseDirectory() + u'/' + result.reference.filePath).size(), QSize(1280, 720));
    EXPECT_EQ(result.reference.timestamp, m_capturedAt);

    ASSERT_EQ(m_summarizer->calls, 1);
    EXPECT_EQ(m_summarizer->lastImageSize, QSize(1280, 720));
    EXPECT_EQ(m_summarizer->lastText, result.ocrText);
    EXPECT_EQ(m_summarizer->lastContext, m_context);
    EXPECT_EQ(result.summaryResult.shortSummary, QStringLiteral("Reviewing the quarterly report"));
    EXPECT_TRUE(result.summarizationMode.isGemini());

    const ScreenshotProcessingMetrics& m = result.metrics;
    EXPECT_GT(m.ocrDuration, 0.0);
    EXPECT_GE(m.saveDuration, 0.0);
    EXPECT_GE(m.summarizationDuration, 0.0);
    EXPECT_GE(m.totalDuration, m.saveDuration + m.ocrDuration + m.summarizationDuration - 1e-3);
}

TEST_F(ScreenshotOCRServiceTest, AStaleCaptureIsStillSavedAndRecognisedButNotSentToTheModel)
{
    auto ocr = service(std::make_unique<TesseractTextRecognizer>());
    const QStringList words = test::drawnWords(12);
    const QImage capture = test::drawTextImage({1000, 200}, test::linesOf(words, 6), 24);
    const QString reason = QStringLiteral("queued screenshot became stale before processing started");

    const ScreenshotProcessingResult result = test::await(ocr.process(capture, QImage(), m_capturedAt, reason, m_context));

    EXPECT_EQ(m_summarizer->calls, 0);
    EXPECT_EQ(result.summarizationMode, SummarizationRouter::SummarizationMode::heuristics(reason));
    EXPECT_GE(test::wordAccuracy(words, result.ocrText), 0.9) << result.ocrText.toStdString();
    EXPECT_TRUE(stored(result.reference));
}

TEST_F(ScreenshotOCRServiceTest, ABlankCaptureGoesToTheRouterWithoutText)
{
    auto ocr = service(std::make_unique<TesseractTextRecognizer>());
    QImage blank(1920, 1080, QImage::Format_RGB32);
    blank.fill(Qt::white);

    const OCRResult text = test::await(ocr.extractText(blank));
    EXPECT_EQ(text, OCRResult {});

    const ScreenshotProcessingResult result = test::await(ocr.process(blank, blank, m_capturedAt, std::nullopt, std::nullopt));
    EXPECT_EQ(result.ocrText, QString());
    EXPECT_EQ(result.confidence, 0.0f);
    EXPECT_FALSE(result.hasText());
    ASSERT_EQ(m_summarizer->calls, 1);
    EXPECT_EQ(m_summarizer->lastText, std::nullopt);
    EXPECT_EQ(m_summarizer->lastContext, std::nullopt);
}

TEST_F(ScreenshotOCRServiceTest, LinesJoinIntoOneTextWithTheirMeanConfidence)
{
    auto recognizer = std::make_unique<ScriptedRecognizer>(
        QList<RecognizedTextLine> {{QStringLiteral("Hello"), 0.9f}, {QStringLiteral("big world"), 0.6f}});
    const auto thread = recognizer->thread;
    auto ocr = service(std::move(recognizer));

    const OCRResult text = test::await(ocr.extractText(QImage(10, 10, QImage::Format_RGB32)));
    EXPECT_EQ(text.fullText, QStringLiteral("Hello big world"));
    EXPECT_EQ(text.wordCount, 3);
    EXPECT_FLOAT_EQ(text.confidence, 0.75f);
    EXPECT_TRUE(text.hasText);
    // Recognition runs on the service's own thread.
    EXPECT_NE(*thread, std::this_thread::get_id());

    // A line of spaces is text to the recogniser but no words to the result.
    const OCRResult spaces = OCRResult::fromLines({{QStringLiteral("   "), 0.5f}});
    EXPECT_TRUE(spaces.hasText);
    EXPECT_EQ(spaces.wordCount, 0);
    ScreenshotProcessingResult result;
    result.ocrText = spaces.fullText;
    EXPECT_FALSE(result.hasText());
    result.ocrText = QStringLiteral("\n\t");
    EXPECT_TRUE(result.hasText());
}

TEST_F(ScreenshotOCRServiceTest, RecognitionSplitsFromSummarySoTheCallerCanStopInBetween)
{
    auto ocr = service(std::make_unique<ScriptedRecognizer>(QList<RecognizedTextLine> {{QStringLiteral("secret"), 0.9f}}));
    const QImage image(64, 48, QImage::Format_RGB32);

    ScreenshotRecognition recognition = test::await(ocr.recognize(image, QImage(), m_capturedAt));
    EXPECT_EQ(recognition.ocr.fullText, QStringLiteral("secret"));
    EXPECT_TRUE(stored(recognition.reference));
    EXPECT_EQ(m_summarizer->calls, 0);

    const ScreenshotProcessingResult result =
        test::await(ocr.summarize(std::move(recognition), image, std::nullopt, m_context));
    EXPECT_EQ(m_summarizer->calls, 1);
    EXPECT_EQ(result.ocrText, QStringLiteral("secret"));
    EXPECT_FLOAT_EQ(result.confidence, 0.9f);
}

TEST_F(ScreenshotOCRServiceTest, FailuresReachTheCallerUnchanged)
{
    // Saving fails: nothing is recognised or summarised.
    auto scripted = std::make_unique<ScriptedRecognizer>(QList<RecognizedTextLine> {});
    const auto calls = scripted->calls;
    auto ocr = service(std::move(scripted));
    ASSERT_TRUE(test::writeFile(m_storage.baseDirectory() + QStringLiteral("/2025-03-14"), "in the way"));
    EXPECT_THROW(test::await(ocr.process(QImage(8, 8, QImage::Format_RGB32), QImage(), m_capturedAt, std::nullopt, m_context)),
                 ScreenshotStorageError);
    EXPECT_EQ(*calls, 0);
    EXPECT_EQ(m_summarizer->calls, 0);

    // Recognition fails: the error comes through, the saved file stays, no summary is made.
    auto failing = service(std::make_unique<ScriptedRecognizer>(QList<RecognizedTextLine> {}, true));
    const QDateTime nextDay = m_capturedAt.addDays(1);
    EXPECT_THROW(test::await(failing.process(QImage(8, 8, QImage::Format_RGB32), QImage(), nextDay, std::nullopt, m_context)),
                 TextRecognitionError);
    EXPECT_EQ(QDir(m_storage.baseDirectory() + QStringLiteral("/2025-03-15")).entryList(QDir::Files).size(), 1);
    EXPECT_EQ(m_summarizer->calls, 0);
}

} // namespace
} // namespace quenlith
