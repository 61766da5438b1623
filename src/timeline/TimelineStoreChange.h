#pragma once

#include "timeline/TimelineEntrySnapshot.h"

#include <QDateTime>
#include <QList>
#include <QUuid>

#include <optional>

namespace quenlith {

// Where an entry stands in the newest-first order: its id and its timestamp.
struct TimelineEntryPlace {
    QUuid id;
    QDateTime timestamp;
};

// One committed change of the on-disk store, as the cache must follow it. Changes are
// reported in commit order, so applying them in order keeps the cache equal to a reload.
// Changed entries come with the place they had, so the cache finds them without a scan.
struct TimelineStoreChange {
    enum class Kind {
        // `entry` is new.
        inserted,
        // `entry` is now stored as given; it stood at `places[0]`.
        updated,
        // The entries at `places` now have `compactedAt` (as stored).
        compacted,
        // The entries at `places` are gone.
        deleted,
        // Every entry is gone.
        cleared,
    };

    Kind kind = Kind::inserted;
    std::optional<TimelineEntrySnapshot> entry;
    QList<TimelineEntryPlace> places;
    std::optional<QDateTime> compactedAt;
};

} // namespace quenlith
