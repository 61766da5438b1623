/*
 * Forwards summary requests to the runtime, adding a hint line built from the tags legend's top
 * activity tags (15 requested). It also keeps the model state in two copies. setModelState writes
 * a mutex-guarded snapshot that stateSnapshot returns to any thread, then updates the main-thread
 * copy and emits modelStateChanged only when that copy changes.
 */
#include "llm/summarization/MLXSummarizerService.h"

#include "core/Characters.h"
#include "core/DebugLog.h"
#include "llm/summarization/SummarizationPrompts.h"
#include "llm/summarization/TagsLegendManager.h"

namespace quenlith {

MLXSummarizerService::MLXSummarizerService(std::shared_ptr<MLXSummarizerRuntime> runtime, TagsLegendManager& tagsLegend,
                                           QObject* parent)
    : QObject(parent)
    , m_runtime(std::move(runtime))
    , m_tagsLegend(tagsLegend)
{
}

MLXSummarizerService::MLXModelState MLXSummarizerService::stateSnapshot() const
{
    std::lock_guard lock(m_stateLock);
    return m_stateSnapshot;
}

void MLXSummarizerService::setModelState(const MLXModelState& state)
{
    {
        std::lock_guard lock(m_stateLock);
        m_stateSnapshot = state;
    }
    // The snapshot is written even when nothing changed. Equality ignores the message unless the
    // kind is failed, so repeating the same failure text emits nothing.
    if (m_modelState == state) {
        return;
    }
    m_modelState = state;
    Q_EMIT modelStateChanged();
}

QString MLXSummarizerService::tagHintLine() const
{
    return SummarizationPrompts::knownTagsLine(m_tagsLegend.topActivityTags(15));
}

QCoro::Task<SummaryResult> MLXSummarizerService::summarizeText(QString text, QString context)
{
    const QString hint = tagHintLine();
    debugLog(QStringLiteral("🤖 MLXSummarizer: summarizeText (%1 chars)").arg(Characters::count(text)));
    // The local copy of the shared pointer holds its own reference to the runtime for as long as
    // the coroutine frame lives.
    auto runtime = m_runtime;
    auto task = runtime->summarizeText(std::move(text), std::move(context), hint);
    co_return co_await std::move(task);
}

QCoro::Task<SummaryResult> MLXSummarizerService::summarizeScreenshot(QImage image, std::optional<QString> ocrText,
                                                                     std::optional<ScreenshotSummaryContext> context)
{
    const QString hint = tagHintLine();
    debugLog(QStringLiteral("🤖 MLXSummarizer: summarizeScreenshot %1x%2").arg(image.width()).arg(image.height()));
    auto runtime = m_runtime;
    auto task = runtime->summarizeScreenshot(std::move(image), std::move(ocrText), hint, std::move(context));
    co_return co_await std::move(task);
}

} // namespace quenlith
