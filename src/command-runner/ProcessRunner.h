#pragma once

#include "command-runner/SingleCommandResult.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quenlith {

// What one child gets: nothing of the helper's own environment, /dev/null as input, no
// descriptor beyond the three standard ones, a process group of its own.
struct ProcessLaunch {
    std::string executable;
    std::vector<std::string> arguments;
    std::string workingDirectory;
    // "NAME=value" entries, complete.
    std::vector<std::string> environment;
    std::int64_t timeoutSeconds = 1;
    std::size_t stdoutBudget = 0;
    std::size_t stderrBudget = 0;
};

// Runs one child to its end. Both pipes are read while it runs; a stream over its budget or
// the deadline kills the whole process group, and so does the child's own end, so no
// descendant outlives the command or keeps the helper waiting past the deadline. Throws
// std::system_error when the child cannot be started.
SingleCommandResult runSubcommand(const ProcessLaunch& launch);

} // namespace quenlith
