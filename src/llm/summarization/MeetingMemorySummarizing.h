#pragma once

#include "llm/summarization/MeetingSession.h"

#include <QCoroTask>
#include <QString>

namespace quenlith {

// Turns a finished meeting into one compact memory text. Throws when it cannot; the caller
// decides what to store then.
class MeetingMemorySummarizing {
public:
    virtual ~MeetingMemorySummarizing() = default;
    virtual QCoro::Task<QString> summarizeMeeting(MeetingSession meeting) = 0;
};

} // namespace quenlith
