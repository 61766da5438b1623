/*
 * Summarizes page text and screenshots with a locally held vision-language model. Each public
 * operation first checks for a container, then builds the on-device system prompt and a user
 * message and hands both to generate(). The reply is parsed with the cloud summarizer's parser, so
 * both paths yield the same SummaryResult shape. Generation goes through a serial executor that is
 * created only alongside a container, so requests run one at a time on the runtime's own thread.
 */
#include "llm/summarization/DefaultMLXSummarizerRuntime.h"

#include "core/Characters.h"
#include "llm/summarization/GeminiSummarizer.h"
#include "llm/summarization/MLXSummarizerError.h"
#include "llm/summarization/SummarizationPrompts.h"

namespace quenlith {

DefaultMLXSummarizerRuntime::DefaultMLXSummarizerRuntime(std::shared_ptr<VisionLanguageModelContainer> container)
    : m_container(std::move(container))
{
    // The executor exists only when a container does. generate() uses it without a check, so both
    // summarize methods reject a null container before reaching it.
    if (m_container) {
        m_executor = std::make_unique<SerialExecutor>(QStringLiteral("DefaultMLXSummarizerRuntime"));
    }
}

DefaultMLXSummarizerRuntime::~DefaultMLXSummarizerRuntime() = default;

QString DefaultMLXSummarizerRuntime::textUserMessage(const QString& text, const QString& context)
{
    // The caller's context comes first, then a blank line and a label, then at most the first 2000
    // characters of the page; longer pages are cut there.
    return context + QStringLiteral("\n\nPage content:\n") + Characters::prefix(text, 2000);
}

QString DefaultMLXSummarizerRuntime::screenshotUserMessage(const std::optional<QString>& ocrText,
                                                           const std::optional<ScreenshotSummaryContext>& context)
{
    QString message = QStringLiteral("[Image shows user activity - label it]");
    if (context) {
        message += QStringLiteral("\n\nContext: ") + context->appContextHints();
    }
    // Empty or absent OCR text adds nothing; otherwise at most 500 characters of it follow the
    // image label and any context hints.
    if (ocrText && !ocrText->isEmpty()) {
        message += QStringLiteral("\n\nVisible text: ") + Characters::prefix(*ocrText, 500);
    }
    return message;
}

QCoro::Task<SummaryResult> DefaultMLXSummarizerRuntime::summarizeText(QString text, QString context, QString tagHint)
{
    if (!m_container) {
        throw MLXSummarizerError::modelNotReady();
    }
    const QString instruction = SummarizationPrompts::onDeviceTextPrompt(tagHint);
    auto task = generate(instruction, textUserMessage(text, context), std::nullopt);
    const QString output = co_await std::move(task);
    co_return GeminiSummarizer::parseSummaryResponse(output);
}

QCoro::Task<SummaryResult> DefaultMLXSummarizerRuntime::summarizeScreenshot(QImage image, std::optional<QString> ocrText,
                                                                            QString tagHint,
                                                                            std::optional<ScreenshotSummaryContext> context)
{
    if (!m_container) {
        throw MLXSummarizerError::modelNotReady();
    }
    const QString instruction = SummarizationPrompts::onDeviceScreenshotPrompt(tagHint);
    auto task = generate(instruction, screenshotUserMessage(ocrText, context), std::move(image));
    const QString output = co_await std::move(task);
    co_return GeminiSummarizer::parseSummaryResponse(output);
}

QCoro::Task<QString> DefaultMLXSummarizerRuntime::generate(QString systemText, QString userText,
                                                           std::optional<QImage> image)
{
    // One generation at a time: the executor runs them in order on the runtime's thread.
    auto container = m_container;
    // The lambda captures the shared container pointer and the strings by value, so a queued job
    // keeps the model alive even if this runtime is destroyed before the job runs.
    auto task = m_executor->run([container, systemText, userText, image] {
        return container->generate(systemText, userText, image, VisionLanguageGenerationParameters {});
    });
    co_return co_await std::move(task);
}

} // namespace quenlith
