/*
 * Keeps the cached entries sorted in the store's newest-first order and edits them in place.
 * compareUuidText and isNewer define that order. lowerBound finds where a place falls by binary
 * search, and indexOf, insert, replace, setCompactedAt and remove all go through it. So the list
 * must already be sorted by isNewer whenever any of them runs.
 */
#include "timeline/TimelineEntryCache.h"

#include <algorithm>
#include <tuple>
#include <utility>

namespace quenlith {

// Comparing data1, data2 and data3 numerically, then the eight data4 bytes, gives the big-endian
// byte order. The result is -1, 0 or 1.
int compareUuidText(const QUuid& a, const QUuid& b)
{
    const auto key = [](const QUuid& u) {
        return std::tuple(u.data1, u.data2, u.data3, u.data4[0], u.data4[1], u.data4[2], u.data4[3], u.data4[4],
                          u.data4[5], u.data4[6], u.data4[7]);
    };
    const auto ka = key(a);
    const auto kb = key(b);
    return ka < kb ? -1 : (kb < ka ? 1 : 0);
}

// A later timestamp comes first. On equal milliseconds the larger id comes first, so of two
// entries at 1000 ms, id 0…b sorts before id 0…a.
bool TimelineEntryCache::isNewer(qint64 aMsecs, const QUuid& aId, qint64 bMsecs, const QUuid& bId)
{
    if (aMsecs != bMsecs) {
        return aMsecs > bMsecs;
    }
    return compareUuidText(aId, bId) > 0;
}

namespace {

// The first index whose entry does not come before the place.
qsizetype lowerBound(const QList<TimelineEntry>& entries, qint64 msecs, const QUuid& id)
{
    // The searched value 0 is unused. The lambda compares each entry with the captured place and
    // stays true while the entry is newer.
    const auto at = std::lower_bound(entries.cbegin(), entries.cend(), 0, [&](const TimelineEntry& entry, int) {
        return TimelineEntryCache::isNewer(entry.timestamp().toMSecsSinceEpoch(), entry.id(), msecs, id);
    });
    return at - entries.cbegin();
}

} // namespace

void TimelineEntryCache::replaceAll(QList<TimelineEntry> entries)
{
    m_entries = std::move(entries);
}

qsizetype TimelineEntryCache::indexOf(const TimelineEntryPlace& place) const
{
    const qsizetype index = lowerBound(m_entries, place.timestamp.toMSecsSinceEpoch(), place.id);
    // When the entry is present, the lower bound lands on it. Checking the id rules out a
    // different entry that merely sorts after the place.
    if (index < m_entries.size() && m_entries[index].id() == place.id) {
        return index;
    }
    // Only a cache that missed a change gets here; finding the entry anyway keeps it from
    // holding an entry twice.
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].id() == place.id) {
            return i;
        }
    }
    return -1;
}

void TimelineEntryCache::insert(const TimelineEntry& entry)
{
    // Inserting at the lower bound puts the entry after every newer entry and before the rest,
    // keeping the order.
    m_entries.insert(lowerBound(m_entries, entry.timestamp().toMSecsSinceEpoch(), entry.id()), entry);
}

void TimelineEntryCache::replace(const TimelineEntryPlace& previous, const TimelineEntry& entry)
{
    // The old entry is removed first, so the new place is searched in a list without it.
    const qsizetype old = indexOf(previous);
    if (old >= 0) {
        m_entries.remove(old);
    }
    insert(entry);
}

void TimelineEntryCache::setCompactedAt(const QList<TimelineEntryPlace>& places, const std::optional<QDateTime>& date)
{
    for (const TimelineEntryPlace& place : places) {
        const qsizetype index = indexOf(place);
        if (index >= 0) {
            // compactedAt plays no part in the order, so the entry stays where it is.
            m_entries[index].setCompactedAt(date);
        }
    }
}

void TimelineEntryCache::remove(const QList<TimelineEntryPlace>& places)
{
    for (const TimelineEntryPlace& place : places) {
        // Each place is looked up after the earlier removals, so shifted indices do not matter. A
        // place that no entry has is skipped.
        const qsizetype index = indexOf(place);
        if (index >= 0) {
            m_entries.remove(index);
        }
    }
}

void TimelineEntryCache::clear()
{
    m_entries.clear();
}

} // namespace quenlith
