/*
 * Routes each text or screenshot summary request either to a summarizer that the provider builds
 * fresh, or to local heuristics, and reports which of the two produced the answer. route picks a
 * reason to skip the model in a fixed order: the caller's skip reason, then the mode provider,
 * then any exception from the summarizer. Each fallback is logged to the activity log and the
 * debug log before the heuristic runs. The SummarizerProtocol overrides wrap the routed calls with
 * no skip reason and drop the mode. The static helpers build heuristic summaries from collapsed
 * text, a title taken from the context, and the capture's app and window.
 */
#include "llm/summarization/SummarizationRouter.h"

#include "app/base/ConfigStore.h"
#include "core/DebugLog.h"
#include "core/Error.h"
#include "llm/summarization/GeminiSummarizer.h"
#include "llm/summarization/TagsLegendManager.h"
#include "timeline/ActivityLogService.h"

#include <QMetaObject>

namespace quenlith {

namespace {

const QString kFallbackPrefix = QStringLiteral("⚠️ SummarizationRouter: ");

} // namespace

SummarizationRouter& SummarizationRouter::shared()
{
    // Allocated on the heap and never deleted, so the returned reference stays valid until the
    // process ends.
    static SummarizationRouter* const router =
        new SummarizationRouter(defaultSummarizerProvider(ConfigStore::shared(), TagsLegendManager::shared()),
                                defaultModeProvider(), ActivityLogService::shared());
    return *router;
}

SummarizationRouter::SummarizerProvider SummarizationRouter::defaultSummarizerProvider(ConfigStore& config,
                                                                                      TagsLegendManager& tagsLegend)
{
    // Read on every request, so a changed model applies from the next one on.
    return [&config, &tagsLegend]() -> std::shared_ptr<SummarizerProtocol> {
        return std::make_shared<GeminiSummarizer>(config, tagsLegend);
    };
}

SummarizationRouter::ModeProvider SummarizationRouter::defaultModeProvider()
{
    return [] { return SummarizerMode::gemini(); };
}

SummarizationRouter::SummarizationRouter(SummarizerProvider summarizerProvider, ModeProvider modeProvider,
                                         ActivityLogService& activityLog)
    : m_summarizerProvider(std::move(summarizerProvider))
    , m_modeProvider(std::move(modeProvider))
    , m_activityLog(activityLog)
{
}

QCoro::Task<SummarizationRouter::RoutedSummaryResult>
SummarizationRouter::route(QString operation, std::optional<QString> summarySkipReason, SummarizerCall ask,
                           std::function<SummaryResult()> heuristic)
{
    // The caller's skip reason wins. The mode provider is asked only when there is none, and its
    // reason counts only in heuristicsOnly mode.
    std::optional<QString> reason = std::move(summarySkipReason);
    if (!reason) {
        const SummarizerMode mode = m_modeProvider();
        if (mode.kind == SummarizerMode::Kind::heuristicsOnly) {
            reason = mode.reason;
        }
    }
    if (!reason) {
        // Built only when the model will actually be asked.
        const std::shared_ptr<SummarizerProtocol> summarizer = m_summarizerProvider();
        try {
            // Building the task and awaiting it both happen inside the try. A throw of any type
            // from either one becomes the fallback reason.
            auto task = ask(*summarizer);
            SummaryResult summary = co_await std::move(task);
            co_return RoutedSummaryResult {std::move(summary), SummarizationMode::gemini()};
        } catch (...) {
            reason = QStringLiteral("Gemini failed: ") + describeError(std::current_exception());
        }
    }
    // Reached on every path that did not return the model's answer, so reason is always set here.
    logFallback(operation, *reason);
    co_return RoutedSummaryResult {heuristic(), SummarizationMode::heuristics(*reason)};
}

QCoro::Task<SummarizationRouter::RoutedSummaryResult>
SummarizationRouter::summarizeText(QString text, QString context, std::optional<QString> summarySkipReason)
{
    return route(
        QStringLiteral("summarizeText"), std::move(summarySkipReason),
        [text, context](SummarizerProtocol& summarizer) { return summarizer.summarizeText(text, context); },
        [text, context] { return heuristicTextSummary(text, context); });
}

QCoro::Task<SummarizationRouter::RoutedSummaryResult>
SummarizationRouter::summarizeScreenshot(QImage image, std::optional<QString> ocrText,
                                         std::optional<ScreenshotSummaryContext> context,
                                         std::optional<QString> summarySkipReason)
{
    return route(
        QStringLiteral("summarizeScreenshot"), std::move(summarySkipReason),
        [image, ocrText, context](SummarizerProtocol& summarizer) {
            return summarizer.summarizeScreenshot(image, ocrText, context);
        },
        [context] { return heuristicScreenshotDescription(context); });
}

QCoro::Task<SummaryResult> SummarizationRouter::summarizeText(QString text, QString context)
{
    // Passes no skip reason, so the model is tried unless the mode provider says heuristics only.
    auto task = summarizeText(std::move(text), std::move(context), std::nullopt);
    RoutedSummaryResult routed = co_await std::move(task);
    co_return std::move(routed.summary);
}

QCoro::Task<SummaryResult> SummarizationRouter::summarizeScreenshot(QImage image, std::optional<QString> ocrText,
                                                                    std::optional<ScreenshotSummaryContext> context)
{
    auto task = summarizeScreenshot(std::move(image), std::move(ocrText), std::move(context), std::nullopt);
    RoutedSummaryResult routed = co_await std::move(task);
    co_return std::move(routed.summary);
}

void SummarizationRouter::logFallback(const QString& operation, const QString& reason)
{
    const QString message = QStringLiteral("Using heuristic fallback for ") + operation + QStringLiteral(": ") + reason;
    // Not awaited: the entry may land after the answer has been returned.
    QMetaObject::invokeMethod(
        &m_activityLog,
        [log = &m_activityLog, message] {
            log->log(ActivityLogEntry::EntryType::agentActivity, kFallbackPrefix + message);
        },
        Qt::QueuedConnection);
    debugLog(kFallbackPrefix + message);
}

std::optional<QString> SummarizationRouter::heuristicTitle(const QString& context)
{
    QString title = collapseWhitespace(context);
    // "Web page: " is 10 characters long. Example: "Web page:  Foo\n Bar" collapses to "Web page:
    // Foo Bar" and yields "Foo Bar".
    if (title.startsWith(QStringLiteral("Web page: "))) {
        title = title.mid(10).trimmed();
    }
    // An empty or whitespace-only context gives no title.
    if (title.isEmpty()) {
        return std::nullopt;
    }
    return title;
}

QString SummarizationRouter::wordSnippet(const QString& text, qsizetype maxWords)
{
    const QString collapsed = collapseWhitespace(text);
    if (collapsed.isEmpty()) {
        return {};
    }
    // Example: "a  b\nc d" with maxWords 2 gives "a b...". With maxWords 4 no ellipsis is added.
    const QStringList words = collapsed.split(u' ', Qt::SkipEmptyParts);
    QString snippet = words.mid(0, maxWords).join(u' ');
    if (words.size() > maxWords) {
        snippet += QStringLiteral("...");
    }
    return snippet;
}

QString SummarizationRouter::joinTitleAndSnippet(const QString& title, const QString& snippet)
{
    // Avoids a doubled stop: "Done!" and "x" give "Done! x", while "Done" and "x" give "Done. x".
    if (title.endsWith(u'.') || title.endsWith(u'!') || title.endsWith(u'?')) {
        return title + u' ' + snippet;
    }
    return title + QStringLiteral(". ") + snippet;
}

SummaryResult SummarizationRouter::heuristicTextSummary(const QString& text, const QString& context)
{
    const std::optional<QString> title = heuristicTitle(context);
    // With a title, the title becomes the short summary and the snippet gets 40 words. Without
    // one, the snippet gets 48 words, and its first 15 words become the short summary, with "..."
    // added when cut.
    const QString snippet = wordSnippet(text, title ? 40 : 48);
    SummaryResult result;
    if (title) {
        result.shortSummary = *title;
        result.detailed = snippet.isEmpty() ? *title : joinTitleAndSnippet(*title, snippet);
    } else {
        // Empty text with no title still yields a non-empty summary.
        result.detailed = snippet.isEmpty() ? QStringLiteral("Viewing web content.") : snippet;
        result.shortSummary = wordSnippet(result.detailed, 15);
    }
    return result;
}

SummaryResult SummarizationRouter::heuristicScreenshotDescription(const std::optional<ScreenshotSummaryContext>& context)
{
    QString description = QStringLiteral("Viewing screen content");
    if (context) {
        const QString app = context->appName.trimmed();
        const QString window = context->windowTitle ? context->windowTitle->trimmed() : QString();
        const QString verb = context->contentKind == ScreenshotContentKind::viewedContent ? QStringLiteral("Viewing")
                                                                                          : QStringLiteral("Working with");
        // A window title without an app name is ignored, and the generic description stays.
        // Example: app "Firefox", window "Docs" and viewedContent give "Viewing Docs in Firefox".
        // Any other kind gives "Working with Docs in Firefox".
        if (!window.isEmpty() && !app.isEmpty()) {
            description = verb + u' ' + window + QStringLiteral(" in ") + app;
        } else if (!app.isEmpty()) {
            description = verb + QStringLiteral(" content in ") + app;
        }
    }
    SummaryResult result;
    result.shortSummary = description;
    // The detailed form only adds a final full stop.
    result.detailed = description + u'.';
    return result;
}

} // namespace quenlith
