#pragma once

#include "platform/ScreenCaptureAccess.h"

namespace quenlith {

// On X11 any client of the display may read its pixels, so the grant is whether the display
// can be reached and read: one pixel of the root window is fetched on every call. A Wayland
// session never counts, even where XWayland answers: its native windows are invisible to X11.
class X11ScreenCaptureAccess final : public ScreenCaptureAccess {
public:
    bool preflight() override;
    // X11 has no consent step to ask for.
    bool request() override { return preflight(); }

    static bool isWaylandSession();
};

} // namespace quenlith
