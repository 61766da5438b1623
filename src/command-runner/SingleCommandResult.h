#pragma once

#include <cstdint>
#include <string>

namespace quenlith {

// The outcome of one program: its status (124 after the time limit, the signal number when a
// signal ended it) and at most its budget of each stream.
struct SingleCommandResult {
    std::int32_t exitCode = 0;
    std::string standardOutput;
    std::string standardError;
    bool timedOut = false;
    bool wasTruncated = false;
};

} // namespace quenlith
