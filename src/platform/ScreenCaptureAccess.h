#pragma once

namespace quenlith {

// Whether this process may photograph the screen. Both calls may block (they talk to the
// display server): call them off the main thread.
class ScreenCaptureAccess {
public:
    virtual ~ScreenCaptureAccess() = default;
    // The current grant, without asking the user.
    virtual bool preflight() = 0;
    // Asks for the grant where the system can ask, and answers the grant afterwards.
    virtual bool request() = 0;
};

} // namespace quenlith
