#pragma once

#include "timeline/TimelineEntryValues.h"

#include <QUuid>

namespace quenlith {

// A read copy of one stored entry, with the entry's derived type and tags (an unrecognised
// raw type reads as focusEvent, unreadable tag data as no tags). The store's cache is built
// from these.
struct TimelineEntrySnapshot : TimelineEntryValues {
    QUuid id;
    QDateTime timestamp;

    bool operator==(const TimelineEntrySnapshot&) const = default;
};

} // namespace quenlith
