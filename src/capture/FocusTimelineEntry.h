#pragma once

#include "capture/sensing/FocusEvent.h"
#include "timeline/TimelineEntryValues.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace quenlith {

// The focusEvent entry of an accepted focus change: which document, file or selection the
// user had in front of them. Plain switches of application or window carry too little signal
// and give no entry.
class FocusTimelineEntry {
public:
    // The entry's values with the given tags, or nothing when the event has no selection, no
    // local file and no document address.
    static std::optional<TimelineEntryValues> build(const FocusEvent& event, const QStringList& tags);
    // Whether build() gives an entry.
    static bool hasSignal(const FocusEvent& event);

    // The last path component of a document address, percent-decoded; else its host; else
    // the text unchanged (also when it does not parse as an address).
    static QString documentDisplayName(const QString& documentURL);
    // The trimmed selection, or nothing when the event carries none.
    static std::optional<QString> selection(const FocusEvent& event);
    // The last path component of the event's local file.
    static std::optional<QString> fileName(const FocusEvent& event);
};

} // namespace quenlith
