#pragma once

#include "llm/summarization/ScreenshotSummaryContext.h"
#include "llm/summarization/SummarizerProtocol.h"
#include "llm/summarization/SummaryResult.h"
#include "llm/summarization/SummaryText.h"

#include <QCoroTask>
#include <QImage>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace quenlith {

class ActivityLogService;
class ConfigStore;
class TagsLegendManager;

// The one entry through which capture turns page text and screenshots into summaries: it asks
// the summarizer (the cloud model) and answers with local heuristics when the caller asks to skip
// the model, the mode provider says so, or the summarizer throws. It never fails.
//
// Construction: SummarizationRouter(summarizerProvider, modeProvider, activityLog). The
// summarizer provider is called anew for every request; the activity log receives one
// agentActivity entry per heuristic fallback. `shared()` exists (the one router of the process):
// it uses defaultSummarizerProvider(ConfigStore::shared(), TagsLegendManager::shared()),
// defaultModeProvider() and ActivityLogService::shared(). Main thread only.
class SummarizationRouter : public SummarizerProtocol {
public:
    // What the mode provider answers.
    struct SummarizerMode {
        enum class Kind { heuristicsOnly, gemini };
        Kind kind = Kind::gemini;
        QString reason; // heuristicsOnly only

        static SummarizerMode heuristicsOnly(QString reason) { return {Kind::heuristicsOnly, std::move(reason)}; }
        static SummarizerMode gemini() { return {Kind::gemini, {}}; }
        bool operator==(const SummarizerMode& other) const
        {
            return kind == other.kind && (kind == Kind::gemini || reason == other.reason);
        }
    };

    // How an answer was produced.
    struct SummarizationMode {
        enum class Kind { heuristics, gemini };
        Kind kind = Kind::gemini;
        QString reason; // heuristics only

        static SummarizationMode heuristics(QString reason) { return {Kind::heuristics, std::move(reason)}; }
        static SummarizationMode gemini() { return {Kind::gemini, {}}; }
        bool isGemini() const { return kind == Kind::gemini; }
        bool operator==(const SummarizationMode& other) const
        {
            return kind == other.kind && (kind == Kind::gemini || reason == other.reason);
        }
    };

    struct RoutedSummaryResult {
        SummaryResult summary;
        SummarizationMode mode;
    };

    using SummarizerProvider = std::function<std::shared_ptr<SummarizerProtocol>()>;
    using ModeProvider = std::function<SummarizerMode()>;

    static SummarizationRouter& shared();

    // Builds a new cloud summarizer (GeminiSummarizer) from the configuration's four summary
    // models, read on every call, with the default model-client factory.
    static SummarizerProvider defaultSummarizerProvider(ConfigStore& config, TagsLegendManager& tagsLegend);
    // Always gemini.
    static ModeProvider defaultModeProvider();

    SummarizationRouter(SummarizerProvider summarizerProvider, ModeProvider modeProvider, ActivityLogService& activityLog);

    // With a skip reason no model is asked. Never throws.
    QCoro::Task<RoutedSummaryResult> summarizeText(QString text, QString context, std::optional<QString> summarySkipReason);
    QCoro::Task<RoutedSummaryResult> summarizeScreenshot(QImage image, std::optional<QString> ocrText,
                                                         std::optional<ScreenshotSummaryContext> context,
                                                         std::optional<QString> summarySkipReason);

    // SummarizerProtocol: the routed operations without a skip reason, summary only.
    QCoro::Task<SummaryResult> summarizeText(QString text, QString context) override;
    QCoro::Task<SummaryResult> summarizeScreenshot(QImage image, std::optional<QString> ocrText,
                                                   std::optional<ScreenshotSummaryContext> context) override;

    // The local answers.
    static SummaryResult heuristicTextSummary(const QString& text, const QString& context);
    static SummaryResult heuristicScreenshotDescription(const std::optional<ScreenshotSummaryContext>& context);
    static std::optional<QString> heuristicTitle(const QString& context);
    static QString wordSnippet(const QString& text, qsizetype maxWords);
    static QString joinTitleAndSnippet(const QString& title, const QString& snippet);

private:
    using SummarizerCall = std::function<QCoro::Task<SummaryResult>(SummarizerProtocol&)>;
    QCoro::Task<RoutedSummaryResult> route(QString operation, std::optional<QString> summarySkipReason,
                                           SummarizerCall ask, std::function<SummaryResult()> heuristic);
    void logFallback(const QString& operation, const QString& reason);

    SummarizerProvider m_summarizerProvider;
    ModeProvider m_modeProvider;
    ActivityLogService& m_activityLog;
};

} // namespace quenlith
