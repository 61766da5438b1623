#pragma once

#include "llm/summarization/MLXSummarizerRuntime.h"
#include "llm/summarization/SummarizerProtocol.h"

#include <QObject>
#include <QString>

#include <memory>
#include <mutex>

namespace quenlith {

class TagsLegendManager;

// The on-device alternative to the cloud summarizer: the same contract, answered by a
// vision-language model in the runtime. The application does not create it (the router's
// default provider uses the cloud summarizer), and no runtime here has a model, so its
// requests fail with modelNotReady.
//
// Construction: MLXSummarizerService(runtime, tagsLegend). Main thread.
class MLXSummarizerService : public QObject, public SummarizerProtocol {
    Q_OBJECT
public:
    struct MLXModelState {
        enum class Kind { failed, notStarted, loading, ready };
        Kind kind = Kind::notStarted;
        QString message; // failed only

        static MLXModelState failed(QString message) { return {Kind::failed, std::move(message)}; }
        bool operator==(const MLXModelState& other) const
        {
            return kind == other.kind && (kind != Kind::failed || message == other.message);
        }
    };

    MLXSummarizerService(std::shared_ptr<MLXSummarizerRuntime> runtime, TagsLegendManager& tagsLegend,
                         QObject* parent = nullptr);

    MLXModelState modelState() const { return m_modelState; }
    // The copy any thread may read.
    MLXModelState stateSnapshot() const;
    void setModelState(const MLXModelState& state);

    QCoro::Task<SummaryResult> summarizeText(QString text, QString context) override;
    QCoro::Task<SummaryResult> summarizeScreenshot(QImage image, std::optional<QString> ocrText,
                                                   std::optional<ScreenshotSummaryContext> context) override;

Q_SIGNALS:
    void modelStateChanged();

private:
    QString tagHintLine() const;

    MLXModelState m_modelState;
    std::shared_ptr<MLXSummarizerRuntime> m_runtime;
    TagsLegendManager& m_tagsLegend;
    mutable std::mutex m_stateLock;
    MLXModelState m_stateSnapshot;
};

} // namespace quenlith
