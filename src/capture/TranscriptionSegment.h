#pragma once

#include "capture/TranscriptionData.h"
#include "timeline/TimelineEntryUpdateRequest.h"
#include "timeline/TimelineEntryValues.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace quenlith {

// The rules of a transcription segment: up to three successive transcriptions of one audio
// source kept in one transcription entry, and the activity lines about it.
class TranscriptionSegment {
public:
    // How an audio source is shown and weighed.
    struct SourceStyle {
        // "user_speech", "system_audio", or nothing for mixed and unknown sources.
        std::optional<QString> tag;
        QString icon;
        QString label;
        double baseImportance = 0.5;
    };
    static SourceStyle style(AudioSource source);

    // One line per transcription, "[%02d:00] <text>", joined and trimmed at both ends.
    static QString segmentText(const QList<TranscriptionData>& transcriptions);
    // "transcription", the source tags, the audio source's tag, "meeting" in a meeting app.
    static QStringList tags(const TranscriptionData& transcription, const QStringList& sourceTags, bool inMeetingApp);
    static double importance(const TranscriptionData& transcription, bool inMeetingApp);
    // Computed in single precision, as the entry stores it.
    static float meanConfidence(const QList<TranscriptionData>& transcriptions);
    // "High" from 0.8, "Medium" from 0.6, else "Low".
    static QString qualityWord(float meanConfidence);

    static TimelineEntryValues entryValues(const TranscriptionData& first, const QString& sessionId,
                                           const QStringList& tags, double importance);
    static TimelineEntryUpdateRequest update(const QUuid& id, const QList<TranscriptionData>& transcriptions, bool isFinal);

    // The activity line of a new segment.
    static QString createdMessage(const TranscriptionData& transcription);
    static QString createdDetails(const TranscriptionData& transcription);
    // The activity line of a finished segment.
    static QString finalizedMessage(const QList<TranscriptionData>& transcriptions, int count);
    static QString finalizedDetails(const QList<TranscriptionData>& transcriptions, int count, const QUuid& id);
};

} // namespace quenlith
