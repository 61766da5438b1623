#pragma once

#include "llm/summarization/MeetingProvider.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

namespace quenlith {

// One transcript window of a meeting: what the microphone heard (the user) and what the system
// audio heard (everyone else).
struct MeetingChunk {
    QUuid id;
    QDateTime timestamp;
    QDateTime windowStart;
    QDateTime windowEnd;
    QString userSpeech;
    QString othersSpeech;
    float avgConfidence = 0.0f;
    MeetingProvider provider = MeetingProvider::unknown;
    QString appContext;
    std::optional<QString> meetingURL;
};

} // namespace quenlith
