#pragma once

#include "timeline/TimelineEntry.h"
#include "timeline/TimelineStoreChange.h"

#include <QDateTime>
#include <QList>
#include <QUuid>

#include <optional>

namespace quenlith {

// Every stored entry in memory, newest first in the store's own order: by timestamp, then
// by the text of the id, both descending. Changes are applied one by one, each leaving the
// list exactly as a complete reload in that order would. Entries are found by their place
// (a binary search), so a change costs no scan of the whole list.
class TimelineEntryCache {
public:
    const QList<TimelineEntry>& entries() const { return m_entries; }

    // A reload: the entries as the store returned them, newest first.
    void replaceAll(QList<TimelineEntry> entries);
    void insert(const TimelineEntry& entry);
    // The entry that stood at `previous`, now changed (possibly to another place).
    void replace(const TimelineEntryPlace& previous, const TimelineEntry& entry);
    void setCompactedAt(const QList<TimelineEntryPlace>& places, const std::optional<QDateTime>& date);
    void remove(const QList<TimelineEntryPlace>& places);
    void clear();

    // True when an entry at place `a` comes before one at place `b`.
    static bool isNewer(qint64 aMsecs, const QUuid& aId, qint64 bMsecs, const QUuid& bId);

private:
    qsizetype indexOf(const TimelineEntryPlace& place) const;

    QList<TimelineEntry> m_entries;
};

// Orders UUIDs as their upper-case text compares (the order of their bytes, big-endian).
int compareUuidText(const QUuid& a, const QUuid& b);

} // namespace quenlith
