#pragma once

#include "llm/summarization/ScreenshotSummaryContext.h"
#include "llm/summarization/SummaryResult.h"

#include <QCoroTask>
#include <QImage>
#include <QString>

#include <optional>

namespace quenlith {

// What the on-device summarizer needs of the runtime that holds the vision-language model.
// Both operations throw MLXSummarizerError::modelNotReady while no model is loaded.
class MLXSummarizerRuntime {
public:
    virtual ~MLXSummarizerRuntime() = default;

    virtual QCoro::Task<SummaryResult> summarizeText(QString text, QString context, QString tagHint) = 0;
    virtual QCoro::Task<SummaryResult> summarizeScreenshot(QImage image, std::optional<QString> ocrText, QString tagHint,
                                                           std::optional<ScreenshotSummaryContext> context) = 0;
};

} // namespace quenlith
