#pragma once

#include "core/SerialExecutor.h"
#include "llm/summarization/MLXSummarizerRuntime.h"
#include "llm/summarization/VisionLanguageModelContainer.h"

#include <memory>

namespace quenlith {

// The runtime of the on-device summarizer: its own thread holding the model container.
// Without a container (always, on this platform: no engine loads one) every request fails
// with MLXSummarizerError::modelNotReady before any prompt is built.
//
// Construction: DefaultMLXSummarizerRuntime(container), container null for "no model loaded".
// Nothing in the application creates one.
class DefaultMLXSummarizerRuntime final : public MLXSummarizerRuntime {
public:
    explicit DefaultMLXSummarizerRuntime(std::shared_ptr<VisionLanguageModelContainer> container = nullptr);
    ~DefaultMLXSummarizerRuntime() override;

    bool hasModel() const { return m_container != nullptr; }

    QCoro::Task<SummaryResult> summarizeText(QString text, QString context, QString tagHint) override;
    QCoro::Task<SummaryResult> summarizeScreenshot(QImage image, std::optional<QString> ocrText, QString tagHint,
                                                   std::optional<ScreenshotSummaryContext> context) override;

    // The user messages of the two operations.
    static QString textUserMessage(const QString& text, const QString& context);
    static QString screenshotUserMessage(const std::optional<QString>& ocrText,
                                         const std::optional<ScreenshotSummaryContext>& context);

private:
    QCoro::Task<QString> generate(QString systemText, QString userText, std::optional<QImage> image);

    std::shared_ptr<VisionLanguageModelContainer> m_container;
    std::unique_ptr<SerialExecutor> m_executor;
};

} // namespace quenlith
