#pragma once

#include "core/Clock.h"
#include "core/Json.h"
#include "llm/SummarizationLLMClient.h"
#include "llm/summarization/MeetingMemorySummarizing.h"
#include "llm/summarization/MeetingSession.h"
#include "llm/summarization/SummarizerProtocol.h"
#include "llm/summarization/SummaryResult.h"

#include <QCoroTask>
#include <QImage>
#include <QList>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace quenlith {

class ConfigStore;
class TagsLegendManager;

// Labels captured activity (page text, or a screenshot with its recognised text) with the cloud
// model, and condenses finished meetings into memory text. Immutable after construction; every
// model attempt gets a fresh client from the factory. Main thread.
//
// Construction: GeminiSummarizer(config, tagsLegend) reads the four summary models once and uses
// defaultClientFactory(config); the full constructor takes a factory and the models.
class GeminiSummarizer : public SummarizerProtocol, public MeetingMemorySummarizing {
public:
    using ClientFactory = std::function<std::shared_ptr<SummarizationLLMClient>(const QString& model)>;

    struct IndexedMeetingChunk {
        qsizetype index = 0; // position in the meeting's chunks, silent ones included
        MeetingChunk chunk;
    };
    using MeetingBatch = QList<IndexedMeetingChunk>;

    static constexpr qsizetype maxBatchChunks = 10;
    static constexpr qsizetype maxBatchCharacters = 12000;

    // Builds a cloud model client for a model from the configuration's key, address, time-out
    // and retry settings, read on every call.
    static ClientFactory defaultClientFactory(ConfigStore& config);

    GeminiSummarizer(ConfigStore& config, TagsLegendManager& tagsLegend);
    GeminiSummarizer(ClientFactory clientFactory, QString webModel, QString screenshotModel, QString webFallbackModel,
                     QString screenshotFallbackModel, TagsLegendManager& tagsLegend,
                     std::shared_ptr<Clock> clock = Clock::system());

    QString webModel() const { return m_webModel; }
    QString screenshotModel() const { return m_screenshotModel; }
    QString webFallbackModel() const { return m_webFallbackModel; }
    QString screenshotFallbackModel() const { return m_screenshotFallbackModel; }

    QCoro::Task<SummaryResult> summarizeText(QString text, QString context) override;
    QCoro::Task<SummaryResult> summarizeScreenshot(QImage image, std::optional<QString> ocrText,
                                                   std::optional<ScreenshotSummaryContext> context) override;

    // The model chain: the primary model, then once the fallback model when the primary is missing.
    QCoro::Task<QString> generateWithFallback(QString label, QString primaryModel, QString fallbackModel,
                                              QString systemInstruction, Json contents, double temperature);

    // Meetings.
    QCoro::Task<QString> summarizeMeeting(MeetingSession meeting) override;
    QCoro::Task<QString> summarizeMeetingSinglePass(MeetingSession meeting, MeetingBatch chunks);
    QCoro::Task<QString> summarizeMeetingBatch(MeetingSession meeting, MeetingBatch chunks, qsizetype batchIndex,
                                               qsizetype batchCount);
    QCoro::Task<QString> mergeMeetingSummaries(MeetingSession meeting, QStringList partials);
    QString finalizeMeetingSummary(const QString& reply, const MeetingSession& meeting) const;
    QString meetingDurationText(const MeetingSession& meeting) const;

    static QList<MeetingBatch> makeMeetingBatches(const MeetingSession& meeting);
    static QString formatMeetingTranscript(const MeetingBatch& chunks);
    static QString formatMeetingDuration(double seconds);
    static QString removeCodeFenceLines(const QString& text);
    static bool hasSectionHeading(const QString& heading, const QString& text);
    static QString meetingSummaryBody(const QString& text);

    // Pure reply handling.
    static SummaryResult parseSummaryResponse(const QString& reply);
    static QStringList parseActivityTags(const QString& reply);
    static QStringList parsePrivacyCategories(const QString& reply);
    static QList<IntegrationReference> parseIntegrationReferences(const QString& reply);
    static QString cleanTimelineTitle(const QString& title);
    static std::optional<QString> redactAutoReplyContent(const std::optional<QString>& text);
    static bool shouldTryFallbackModel(const std::exception_ptr& error);

    // The request contents: one user turn.
    static Json textContents(const QString& prompt);
    static Json screenshotContents(const QString& text, const QByteArray& jpegBase64);
    // JPEG of quality 0.8 at the image's own size, off the main thread; throws imageConversionFailed.
    static QCoro::Task<QByteArray> encodeJpeg(QImage image);

private:
    QString meetingMetadataBlock(const MeetingSession& meeting) const;
    QCoro::Task<QString> generateMeetingText(QString systemInstruction, QString text);

    ClientFactory m_clientFactory;
    QString m_webModel;
    QString m_screenshotModel;
    QString m_webFallbackModel;
    QString m_screenshotFallbackModel;
    TagsLegendManager& m_tagsLegend;
    std::shared_ptr<Clock> m_clock;
};

} // namespace quenlith
