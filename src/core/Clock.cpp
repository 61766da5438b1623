/*
 * Hands out one SystemClock, created on the first call and shared by every caller.
 */
#include "core/Clock.h"

namespace quenlith {

std::shared_ptr<Clock> Clock::system()
{
    static const std::shared_ptr<Clock> clock = std::make_shared<SystemClock>();
    return clock;
}

} // namespace quenlith
