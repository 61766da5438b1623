#pragma once

#include "llm/summarization/MeetingChunk.h"
#include "llm/summarization/MeetingProvider.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace quenlith {

// One recorded meeting; `endTime` is absent while it runs.
struct MeetingSession {
    QUuid id;
    QDateTime startTime;
    MeetingProvider provider = MeetingProvider::unknown;
    QString appContext;
    std::optional<QString> meetingURL;
    QList<MeetingChunk> chunks; // in recording order
    std::optional<QDateTime> endTime;
};

} // namespace quenlith
