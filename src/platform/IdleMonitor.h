#pragma once

namespace quenlith {

// How long the user has not touched keyboard or pointer.
class IdleMonitor {
public:
    virtual ~IdleMonitor() = default;
    // Seconds since the last input, read fresh; 0 when it cannot be read.
    virtual double idleSeconds() = 0;
};

} // namespace quenlith
