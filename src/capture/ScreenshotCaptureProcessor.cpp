/*
 * Carries one queued capture through recognition, privacy checks, summarising and threshold checks
 * into a screenshot timeline entry. A failure or a drop ends the call early, with a log line.
 * process() stops after recognition if textPrivacyDrop() matches, and after summarising it runs
 * textPrivacyDrop() again on the recognised text plus the summary. A privacy drop goes through
 * dropWithFile(), which deletes the stored file. A kept capture is recorded with tags and an
 * importance score, and it may start an integration trigger. All services are held by reference in
 * m_services.
 */
#include "capture/ScreenshotCaptureProcessor.h"

#include "app/base/ConfigStore.h"
#include "app/base/PrivacyPreferences.h"
#include "capture/ScreenshotPipelineLog.h"
#include "capture/screenshots/CapturePrivacyHelpers.h"
#include "capture/screenshots/OCRResult.h"
#include "capture/screenshots/ScreenshotOCRService.h"
#include "capture/screenshots/ScreenshotStorageManager.h"
#include "core/Characters.h"
#include "core/DebugLog.h"
#include "core/Error.h"
#include "llm/summarization/TagsLegendManager.h"
#include "timeline/TimelineStore.h"

namespace quenlith {

namespace {

const QString component = QStringLiteral("ScreenshotCaptureProcessor");
// A summary whose detailed text contains this phrase marks a capture with too little readable
// text, and the capture is dropped.
const QString limitedTextMarker = QStringLiteral("Limited text content");
// The first label of a domain is matched on its own only when it has at least six characters;
// shorter labels match ordinary words too easily.
constexpr qsizetype minimumLabelLength = 6;
// Recognised text of 21 characters or more, or any integration reference, starts the integration
// trigger.
constexpr qsizetype triggerMinimumLength = 21;

QString seconds(const char* format, double value)
{
    // The format takes one double, for example "save=%.2fs" with 1.234 gives "save=1.23s".
    return QString::asprintf(format, value);
}

} // namespace

ScreenshotCaptureProcessor::ScreenshotCaptureProcessor(Services services) : m_services(std::move(services)) { }

QString ScreenshotCaptureProcessor::processingSummary(const ScreenshotProcessingResult& result,
                                                      const ScreenshotProcessingQueueKey& key)
{
    // A non-Gemini run shows the reason it fell back, for example "mode=heuristics(<reason>)".
    const QString mode = result.summarizationMode.isGemini()
        ? QStringLiteral("mode=gemini")
        : QStringLiteral("mode=heuristics(") + result.summarizationMode.reason + u')';
    return QStringList {
        key.description(),
        mode,
        seconds("save=%.2fs", result.metrics.saveDuration),
        seconds("ocr=%.2fs", result.metrics.ocrDuration),
        seconds("summary=%.2fs", result.metrics.summarizationDuration),
        seconds("total=%.2fs", result.metrics.totalDuration),
    }.join(QStringLiteral(" | "));
}

double ScreenshotCaptureProcessor::importance(bool viewedContent, bool hasText, float confidence, qint64 wordCount)
{
    // Worked example: direct activity with text, confidence 0.8 and 60 words gives 0.3 + 0.2 + 0.2
    // + 0.2 = 0.9. Viewed content with confidence 0.6 and 30 words gives 0.2 + 0.2 + 0.1 + 0.1 =
    // 0.6.
    double value = viewedContent ? 0.2 : 0.3;
    if (hasText) {
        value += 0.2;
        if (confidence >= 0.7f) {
            value += 0.2;
        } else if (confidence >= 0.5f) {
            value += 0.1;
        }
        if (wordCount > 50) {
            value += 0.2;
        } else if (wordCount > 20) {
            value += 0.1;
        }
    }
    return std::min(value, 1.0);
}

std::optional<ScreenshotCaptureProcessor::Drop>
ScreenshotCaptureProcessor::textPrivacyDrop(const QString& lowerText, const ScreenshotProcessingQueueKey& key) const
{
    const PrivacyPreferences& privacy = m_services.privacyPreferences;
    // The user's excluded domains and the domains of the enabled categories are checked together.
    // QSet order is unspecified, so when several match, which one is reported is not fixed.
    const QSet<QString> domains = privacy.excludedDomains() | privacy.enabledCategoryDomains();
    for (const QString& domain : domains) {
        std::optional<QString> match;
        // This is a plain substring test on the lowercased text, so a domain also matches inside a
        // longer host name.
        if (lowerText.contains(domain)) {
            match = domain;
        } else {
            // For "mybank.com" the label "mybank" matches as a whole word even when the full
            // domain never appears. Labels in the ambiguous list are never used.
            const QStringList labels = domain.split(u'.', Qt::SkipEmptyParts);
            const QString label = labels.isEmpty() ? QString() : labels.first();
            if (label.size() >= minimumLabelLength && !ambiguousDomainLabels().contains(label)
                && containsWholeWord(label, lowerText)) {
                match = label;
            }
        }
        if (match) {
            return Drop {QStringLiteral("Dropped screenshot — privacy exclusion"),
                         QStringLiteral("OCR/summary contains excluded content '") + *match + QStringLiteral("' | ")
                             + key.description()};
        }
    }
    // The phrase heuristics run only after no domain has matched, so a domain match is the one
    // reported.
    if (const auto reason = privacy.exclusionReasonForText(lowerText, false)) {
        return Drop {QStringLiteral("Dropped screenshot — privacy heuristic"),
                     QStringLiteral("OCR/summary matched heuristic '") + *reason + QStringLiteral("' | ") + key.description()};
    }
    return std::nullopt;
}

void ScreenshotCaptureProcessor::dropWithFile(const Drop& drop, const ScreenshotReference& reference)
{
    // Excluded content must not stay on disk, not even until the retention cleanup.
    if (!m_services.storage.remove(reference)) {
        // The drop is still logged below even when deletion fails. The failure gets its own line
        // that is logged even without debug logging.
        alwaysLog(logPrefix(u"📸", component) + QStringLiteral("Failed to delete dropped screenshot ") + reference.filePath);
    }
    log(drop.message, drop.details);
}

QCoro::Task<> ScreenshotCaptureProcessor::process(QueuedScreenshotCapture capture, bool isStale)
{
    const ScreenshotProcessingQueueKey& key = capture.key;
    // Both features must be on. With either off, nothing is recognised, stored or recorded.
    if (!m_services.config.screenshotOCREnabled() || !m_services.config.screenshotLocalStorageEnabled()) {
        log(QStringLiteral("Skipped screenshot processing"), QStringLiteral("OCR/storage disabled | ") + key.description());
        co_return;
    }

    const std::optional<ScreenshotCaptureContext>& context = capture.captureContext;
    const bool viewedContent = context && context->isViewedContentApp();
    std::optional<ScreenshotSummaryContext> summaryContext;
    if (context) {
        summaryContext = ScreenshotSummaryContext {context->appName, context->windowTitle,
                                                   viewedContent ? ScreenshotContentKind::viewedContent
                                                                 : ScreenshotContentKind::directActivity};
    }
    // A stale capture is still processed. The reason goes to the summarizer, which can then fall
    // back to its heuristics.
    const std::optional<QString> skipReason = isStale ? std::optional<QString>(staleSkipReason) : std::nullopt;
    // QImage is implicitly shared, so this copy does not duplicate the pixels.
    const QImage image = capture.imageBox->image;

    std::optional<ScreenshotRecognition> recognition;
    try {
        // Recognition also saves the file whose reference later drops delete. A failure here ends
        // the call with nothing recorded.
        auto recognizing = m_services.ocrService.recognize(image, capture.imageBox->recognitionImage, capture.capturedAt);
        recognition = co_await recognizing;
    } catch (...) {
        log(QStringLiteral("Failed screenshot processing"), key.description() + QStringLiteral(" | ") + describeError(std::current_exception()));
        co_return;
    }

    // The text-only privacy gates run before the summary too, so that excluded text never
    // reaches the summarizing model.
    if (const auto drop = textPrivacyDrop(recognition->ocr.fullText.toLower(), key)) {
        dropWithFile(*drop, recognition->reference);
        co_return;
    }

    std::optional<ScreenshotProcessingResult> processed;
    try {
        auto summarizing = m_services.ocrService.summarize(*recognition, image, skipReason, summaryContext);
        processed = co_await summarizing;
    } catch (...) {
        log(QStringLiteral("Failed screenshot processing"), key.description() + QStringLiteral(" | ") + describeError(std::current_exception()));
        co_return;
    }
    const ScreenshotProcessingResult& result = *processed;
    const SummaryResult& summary = result.summaryResult;

    if (summary.detailed.contains(limitedTextMarker)) {
        log(QStringLiteral("Dropped screenshot after OCR"), QStringLiteral("insufficient text content | ") + processingSummary(result, key));
        co_return;
    }
    // The second text check covers the summary as well, because the model can name a site or
    // phrase that recognition missed.
    const QString combined = (result.ocrText + u' ' + summary.detailed).toLower();
    if (const auto drop = textPrivacyDrop(combined, key)) {
        dropWithFile(*drop, result.reference);
        co_return;
    }
    // This gate is based on the model's own privacy labels, matched against the categories the
    // user excluded.
    if (const auto category =
            firstExcludedPrivacyCategory(summary.privacyCategories, m_services.privacyPreferences.excludedCategories())) {
        dropWithFile(Drop {QStringLiteral("Dropped screenshot — LLM privacy classification"),
                           QStringLiteral("Gemini classified as '") + summary.privacyCategories.join(QStringLiteral(", "))
                               + QStringLiteral("' (matched: ") + *category + QStringLiteral(") | ") + key.description()},
                     result.reference);
        co_return;
    }
    const qint64 wordCount = spaceSeparatedWordCount(result.ocrText);
    // Written as a negated conjunction, so a NaN confidence also fails. For example, confidence
    // 0.7 with 19 words is dropped.
    if (!(result.confidence >= minimumConfidence && wordCount >= minimumWordCount)) {
        log(QStringLiteral("Dropped screenshot after OCR"),
            QStringLiteral("confidence/word threshold not met | ") + processingSummary(result, key));
        co_return;
    }

    const QString appName = context ? context->appName : QStringLiteral("Unknown");
    const std::optional<QString> webURL = context ? context->webURL : std::nullopt;
    const std::optional<QString> documentURL = context ? context->documentURL : std::nullopt;
    const std::optional<QString> localFilePath = context ? context->localFilePath : std::nullopt;
    const std::optional<QString> windowTitle = context ? context->windowTitle : std::nullopt;

    // The model's activity tags are recorded against the app and web address. viewed_content is
    // put first, at most once.
    QStringList tags = m_services.tagsLegend.recordSources(appName, webURL, summary.activityTags);
    if (viewedContent && !tags.contains(QStringLiteral("viewed_content"))) {
        tags.prepend(QStringLiteral("viewed_content"));
    }
    if (isImageContent(localFilePath, documentURL, webURL, windowTitle)) {
        tags.append(QStringLiteral("image_viewer"));
    }

    TimelineEntryValues values;
    values.shortDescription = summary.shortSummary;
    values.detailedDescription = summary.detailed;
    values.rawContent = result.ocrText;
    values.entryType = TimelineEntryType::screenshot;
    values.screenshotPath = result.reference.filePath;
    values.webURL = webURL;
    values.documentURL = documentURL;
    values.localFilePath = localFilePath;
    values.appContext = appName;
    values.importance = importance(viewedContent, result.hasText(), result.confidence, wordCount);
    values.tags = tags;
    values.isActive = false;
    // The trigger and the final log run only after the entry has been recorded.
    auto record = m_services.timeline.record(values);
    co_await record;

    // Characters::count counts characters, so 21 characters or more qualify even when there are no
    // references.
    if (Characters::count(result.ocrText) >= triggerMinimumLength || !summary.integrationReferences.isEmpty()) {
        startIntegrationTrigger(m_services.backend, result.ocrText, summary.integrationReferences, appName, webURL);
    }
    log(QStringLiteral("Processed screenshot capture"),
        processingSummary(result, key) + QStringLiteral(" | reason=") + capture.reason + QStringLiteral(" | observation=")
            + toRaw(viewedContent ? ScreenshotContentKind::viewedContent : ScreenshotContentKind::directActivity));
}

void ScreenshotCaptureProcessor::log(const QString& message, const std::optional<QString>& details)
{
    logScreenshotStep(m_services.activityLog, component, message, details);
}

} // namespace quenlith
