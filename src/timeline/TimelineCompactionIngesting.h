#pragma once

#include "timeline/TimelineEntry.h"

#include <QCoroTask>

namespace quenlith {

// Where the store hands each newly recorded entry that waits for compaction (the compaction
// service implements it). Called and awaited on the main thread; it reports no error.
class TimelineCompactionIngesting {
public:
    virtual ~TimelineCompactionIngesting() = default;
    virtual QCoro::Task<> ingest(TimelineEntry entry) = 0;
};

} // namespace quenlith
