#pragma once

namespace quenlith {

// Whether this process can read other applications' user interface. Both calls may block
// (they talk to the session bus): call them off the main thread.
class AccessibilityAccess {
public:
    virtual ~AccessibilityAccess() = default;
    virtual bool isTrusted() = 0;
    // Asks the system to grant access (or turns it on where no one needs to be asked), then
    // answers the trust afterwards.
    virtual bool promptForTrust() = 0;
};

} // namespace quenlith
