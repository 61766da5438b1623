#pragma once

#include "llm/summarization/ScreenshotSummaryContext.h"
#include "llm/summarization/SummaryResult.h"

#include <QCoroTask>
#include <QImage>
#include <QString>

#include <optional>

namespace quenlith {

// The contract of every summarizer of captured activity. Called on the main thread; the
// operations throw (an Error) when the summary cannot be made, except where an implementation
// says it never throws.
class SummarizerProtocol {
public:
    virtual ~SummarizerProtocol() = default;

    // `context` is a one-line description of the source ("Web page: " + page title).
    virtual QCoro::Task<SummaryResult> summarizeText(QString text, QString context) = 0;
    // `ocrText` is absent when recognition found no text; `context` when capture had none.
    virtual QCoro::Task<SummaryResult> summarizeScreenshot(QImage image, std::optional<QString> ocrText,
                                                           std::optional<ScreenshotSummaryContext> context) = 0;
};

} // namespace quenlith
