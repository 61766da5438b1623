#pragma once

namespace quenlith {

// Whether this process can record from a microphone. Both calls may block (they talk to the
// sound server): call them off the main thread.
class MicrophoneAccess {
public:
    virtual ~MicrophoneAccess() = default;
    // The current grant; only read, never asks.
    virtual bool isAuthorized() = 0;
    // Asks for the grant where the system can ask, and answers the grant afterwards.
    virtual bool requestAccess() = 0;
};

} // namespace quenlith
