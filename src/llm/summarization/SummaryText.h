#pragma once

#include <QString>
#include <QStringView>

namespace quenlith {

// Shared text helpers of the summaries (also used by web capture and compaction).

// The piece before the first ".", "!" or "?", trimmed of spaces and tabs; when that piece is
// empty, the whole text trimmed of white space.
QString firstSentence(QStringView text);
// Every run of white space becomes one space; then trimmed.
QString collapseWhitespace(QStringView text);

} // namespace quenlith
