#pragma once

#include "command-runner/SafeTerminalExecutionResult.h"
#include "command-runner/SafeTerminalPreparedCommand.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quenlith {

inline constexpr std::int64_t kCpuLimitSeconds = 15;
inline constexpr std::int64_t kAddressSpaceLimitBytes = 536870912;

// Runs a prepared command under the helper's limits, one program after the other, and builds
// the result. Throws HelperError (limits, an operation this system cannot run, a repository
// outside the roots) or std::system_error (the private folder, a program that cannot start).
SafeTerminalExecutionResult executeCommand(const SafeTerminalPreparedCommand& prepared);

// CPU time, address space, file size 0 and no core files, soft and hard alike, on the helper
// itself so that every command inherits them.
void applyResourceLimits();

// The seven variables every command gets; nothing of the helper's own environment.
std::vector<std::string> commandEnvironment(const std::string& home, const std::string& tmp,
                                            const std::string& workingDirectory);

// Appends one stream of one command: "[label]" on a line of its own first when there is a
// label, and a final line end when the bytes lack one. Empty bytes add nothing.
void appendLabelledOutput(const std::optional<std::string>& label, std::string_view bytes, std::string& collected);

} // namespace quenlith
