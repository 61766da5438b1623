#pragma once

#include "timeline/TimelineEntry.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QUuid>

#include <optional>

namespace quenlith {

// What the compaction service reads and changes of the timeline store.
class TimelineCompactionStoreing {
public:
    virtual ~TimelineCompactionStoreing() = default;
    // Entries waiting for compaction, oldest first; all of them without a limit.
    virtual QList<TimelineEntry> pendingCompactionEntries(std::optional<qsizetype> limit = std::nullopt) const = 0;
    virtual QCoro::Task<> markEntriesCompacted(QList<QUuid> ids, QDateTime at) = 0;
};

} // namespace quenlith
