#pragma once

#include <QString>

#include <optional>

namespace quenlith {

// The 11-character identifier of a YouTube video named by a watch, short-link or embed
// address, or given as the identifier itself; nothing otherwise.
std::optional<QString> extractYouTubeVideoID(const QString& text);

} // namespace quenlith
