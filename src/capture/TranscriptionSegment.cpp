#include "capture/TranscriptionSegment.h"

#include "core/Characters.h"

namespace quenlith {

namespace {
constexpr qsizetype textExcerptLength = 80;

QString percent(float fraction)
{
    return QString::number(double(fraction) * 100.0, 'f', 1) + u'%';
}
} // namespace

TranscriptionSegment::SourceStyle TranscriptionSegment::style(AudioSource source)
{
    switch (source) {
    case AudioSource::userMicrophone:
    case AudioSource::microphoneOnly:
        return {QStringLiteral("user_speech"), QStringLiteral("🎙️"), QStringLiteral("Microphone"), 0.5};
    case AudioSource::systemAudio:
    case AudioSource::systemOnly:
        return {QStringLiteral("system_audio"), QStringLiteral("🔊"), QStringLiteral("System Audio"), 0.4};
    case AudioSource::mixed:
    case AudioSource::unknown:
        break;
    }
    return {std::nullopt, QStringLiteral("🔊"), QStringLiteral("System Audio"), 0.5};
}

QString TranscriptionSegment::segmentText(const QList<TranscriptionData>& transcriptions)
{
    QString text;
    for (qsizetype i = 0; i < transcriptions.size(); ++i) {
        text += QStringLiteral("[%1:00] ").arg(i, 2, 10, QLatin1Char('0')) + transcriptions[i].transcribedText + u'\n';
    }
    return text.trimmed();
}

QStringList TranscriptionSegment::tags(const TranscriptionData& transcription, const QStringList& sourceTags,
                                       bool inMeetingApp)
{
    QStringList result {QStringLiteral("transcription")};
    result.append(sourceTags);
    if (const auto tag = style(transcription.audioSource).tag) {
        result.append(*tag);
    }
    if (inMeetingApp) {
        result.append(QStringLiteral("meeting"));
    }
    return result;
}

double TranscriptionSegment::importance(const TranscriptionData& transcription, bool inMeetingApp)
{
    double value = style(transcription.audioSource).baseImportance;
    if (transcription.confidence >= 0.8f) {
        value += 0.1;
    }
    if (inMeetingApp) {
        value += 0.1;
    }
    return std::min(value, 0.8);
}

float TranscriptionSegment::meanConfidence(const QList<TranscriptionData>& transcriptions)
{
    if (transcriptions.isEmpty()) {
        return 0.0f;
    }
    float sum = 0.0f;
    for (const TranscriptionData& transcription : transcriptions) {
        sum += transcription.confidence;
    }
    return sum / float(transcriptions.size());
}

QString TranscriptionSegment::qualityWord(float meanConfidence)
{
    if (meanConfidence >= 0.8f) {
        return QStringLiteral("High");
    }
    if (meanConfidence >= 0.6f) {
        return QStringLiteral("Medium");
    }
    return QStringLiteral("Low");
}

TimelineEntryValues TranscriptionSegment::entryValues(const TranscriptionData& first, const QString& sessionId,
                                                      const QStringList& tags, double importance)
{
    TimelineEntryValues values;
    values.shortDescription = first.transcribedText.trimmed();
    values.rawContent = segmentText({first});
    values.entryType = TimelineEntryType::transcription;
    values.appContext = first.applicationName;
    values.importance = importance;
    values.tags = tags;
    values.sessionId = sessionId;
    values.isActive = true;
    values.audioConfidence = double(first.confidence);
    return values;
}

TimelineEntryUpdateRequest TranscriptionSegment::update(const QUuid& id, const QList<TranscriptionData>& transcriptions,
                                                        bool isFinal)
{
    TimelineEntryUpdateRequest request;
    request.id = id;
    request.rawContent = segmentText(transcriptions);
    request.refreshTimestamp = true;
    request.isActive = !isFinal;
    request.audioConfidence = double(meanConfidence(transcriptions));
    return request;
}

QString TranscriptionSegment::createdMessage(const TranscriptionData& transcription)
{
    const SourceStyle source = style(transcription.audioSource);
    return source.icon + QStringLiteral(" Audio: ") + source.label + QStringLiteral(" | ") + transcription.applicationName;
}

QString TranscriptionSegment::createdDetails(const TranscriptionData& transcription)
{
    const SourceStyle source = style(transcription.audioSource);
    return QStringList {
        QStringLiteral("Source: ") + source.label,
        QStringLiteral("App: ") + transcription.applicationName,
        QStringLiteral("Confidence: ") + percent(transcription.confidence),
        QStringLiteral("Text: ") + Characters::truncate(transcription.transcribedText, textExcerptLength, u"..."),
    }.join(u'\n');
}

QString TranscriptionSegment::finalizedMessage(const QList<TranscriptionData>& transcriptions, int count)
{
    const SourceStyle source = style(transcriptions.first().audioSource);
    return source.icon + QStringLiteral(" Audio Segment Complete | ") + QString::number(count) + QStringLiteral(" chunks | ")
        + source.label;
}

QString TranscriptionSegment::finalizedDetails(const QList<TranscriptionData>& transcriptions, int count, const QUuid& id)
{
    const SourceStyle source = style(transcriptions.first().audioSource);
    const float mean = meanConfidence(transcriptions);
    return QStringList {
        QStringLiteral("Source: ") + source.label,
        QStringLiteral("App: ") + transcriptions.first().applicationName,
        QStringLiteral("Chunks: ") + QString::number(count),
        QStringLiteral("Avg Confidence: ") + qualityWord(mean) + QStringLiteral(" (") + percent(mean) + u')',
        QStringLiteral("Timeline ID: ") + uuidString(id),
    }.join(u'\n');
}

} // namespace quenlith
