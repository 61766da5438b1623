#pragma once

#include <QString>

#include <optional>

namespace quenlith {

// An application with a window on the display. On Linux the application id is the desktop
// file id (without ".desktop") where one is known, else the WM_CLASS class in lower case.
struct RunningApplication {
    qint32 processIdentifier = 0;
    std::optional<QString> applicationId;
    // The desktop entry's (localized) Name, else the WM_CLASS class.
    std::optional<QString> localizedName;

    bool operator==(const RunningApplication&) const = default;
};

} // namespace quenlith
