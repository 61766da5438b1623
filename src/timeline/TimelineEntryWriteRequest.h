#pragma once

#include "timeline/TimelineEntryValues.h"

#include <QUuid>

namespace quenlith {

// Everything needed to create one stored entry: its id, its timestamp and its values.
struct TimelineEntryWriteRequest : TimelineEntryValues {
    QUuid id;
    QDateTime timestamp;

    bool operator==(const TimelineEntryWriteRequest&) const = default;
};

} // namespace quenlith
