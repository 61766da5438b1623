#include "capture/screenshots/ScreenshotOCRService.h"

#include "app/base/RunOnExecutor.h"
#include "capture/screenshots/ScreenshotStorageManager.h"
#include "core/Characters.h"
#include "core/DebugLog.h"
#include "llm/summarization/SummarizationRouter.h"
#include "platform/text-recognition/OcrRuntime.h"
#include "platform/text-recognition/TextRecognizer.h"
#include "platform/text-recognition/linux/TesseractTextRecognizer.h"

#include <QCoroFuture>

namespace quenlith {

namespace {

double secondsOf(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e9;
}

void printProcessed(const ScreenshotReference& reference, const OCRResult& ocr, const SummaryResult& summary)
{
    if (!isDebugLoggingEnabled()) {
        return;
    }
    debugLog(QStringLiteral("[ScreenshotOCRService] Processed: ") + reference.filePath);
    debugLog(QStringLiteral("  - OCR Confidence: ") + QString::asprintf("%.2f", double(ocr.confidence)));
    debugLog(QStringLiteral("  - Word Count: ") + QString::number(ocr.wordCount));
    debugLog(QStringLiteral("  - Has Text: ") + (ocr.hasText ? QStringLiteral("true") : QStringLiteral("false")));
    debugLog(QStringLiteral("  - Detailed: ") + Characters::prefix(summary.detailed, 50) + QStringLiteral("..."));
    debugLog(QStringLiteral("  - Short: ") + summary.shortSummary);
    debugLog(QStringLiteral("  - Tags: ") + summary.activityTags.join(QStringLiteral(", ")));
}

} // namespace

ScreenshotOCRService& ScreenshotOCRService::shared()
{
    static ScreenshotOCRService instance(ScreenshotStorageManager::shared(),
                                         std::make_unique<TesseractTextRecognizer>(), SummarizationRouter::shared());
    return instance;
}

ScreenshotOCRService::ScreenshotOCRService(ScreenshotStorageManager& storage, std::unique_ptr<TextRecognizer> recognizer,
                                           SummarizationRouter& router)
    : m_storage(storage)
    , m_router(router)
    , m_recognizer(std::move(recognizer))
    , m_executor(QStringLiteral("ScreenshotOCRService"))
{
    TextRecognizer* engine = m_recognizer.get();
    m_executor.post([engine] {
        lowerCurrentThreadPriority();
        try {
            engine->warmUp();
        } catch (const std::exception&) {
            // Reported by the first recognition, which tries again.
        }
    });
}

ScreenshotOCRService::~ScreenshotOCRService() = default;

QCoro::Task<OCRResult> ScreenshotOCRService::extractText(QImage image)
{
    TextRecognizer* engine = m_recognizer.get();
    QFuture<OCRResult> answer = runOnExecutor(m_executor, [engine, image] {
        return OCRResult::fromLines(engine->recognize(image));
    });
    co_return co_await answer;
}

QCoro::Task<ScreenshotRecognition> ScreenshotOCRService::recognize(QImage image, QImage recognitionImage,
                                                                   QDateTime capturedAt)
{
    ScreenshotRecognition recognition;
    recognition.started.start();
    recognition.reference = m_storage.save(image, capturedAt);
    recognition.saveDuration = secondsOf(recognition.started);

    QElapsedTimer ocrTimer;
    ocrTimer.start();
    auto extraction = extractText(recognitionImage.isNull() ? image : recognitionImage);
    recognition.ocr = co_await extraction;
    recognition.ocrDuration = secondsOf(ocrTimer);
    co_return recognition;
}

QCoro::Task<ScreenshotProcessingResult> ScreenshotOCRService::summarize(ScreenshotRecognition recognition, QImage image,
                                                                        std::optional<QString> summarySkipReason,
                                                                        std::optional<ScreenshotSummaryContext> context)
{
    QElapsedTimer summaryTimer;
    summaryTimer.start();
    const std::optional<QString> text = recognition.ocr.fullText.isEmpty()
        ? std::nullopt
        : std::optional<QString>(recognition.ocr.fullText);
    auto routing = m_router.summarizeScreenshot(image, text, context, summarySkipReason);
    SummarizationRouter::RoutedSummaryResult routed = co_await routing;
    const double summarizationDuration = secondsOf(summaryTimer);

    printProcessed(recognition.reference, recognition.ocr, routed.summary);

    ScreenshotProcessingResult result;
    result.reference = recognition.reference;
    result.ocrText = recognition.ocr.fullText;
    result.summaryResult = std::move(routed.summary);
    result.confidence = recognition.ocr.confidence;
    result.summarizationMode = routed.mode;
    result.metrics = {recognition.saveDuration, recognition.ocrDuration, summarizationDuration,
                      secondsOf(recognition.started)};
    co_return result;
}

QCoro::Task<ScreenshotProcessingResult> ScreenshotOCRService::process(QImage image, QImage recognitionImage,
                                                                      QDateTime capturedAt,
                                                                      std::optional<QString> summarySkipReason,
                                                                      std::optional<ScreenshotSummaryContext> context)
{
    auto recognizing = recognize(image, recognitionImage, capturedAt);
    ScreenshotRecognition recognition = co_await recognizing;
    auto summarizing = summarize(std::move(recognition), image, summarySkipReason, context);
    co_return co_await summarizing;
}

} // namespace quenlith
