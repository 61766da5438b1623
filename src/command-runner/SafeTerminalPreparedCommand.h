#pragma once

#include "command-runner/SafeTerminalOperation.h"
#include "command-runner/SafeTerminalSubcommand.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quenlith {

// What preparation made of a request: the checked working directory, the programs to run in
// order, their preview and the clamped limits. Held only in memory.
struct SafeTerminalPreparedCommand {
    SafeTerminalOperation operation = SafeTerminalOperation::pwd;
    std::string cwd;
    std::vector<SafeTerminalSubcommand> commands;
    std::string commandPreview;
    std::int64_t timeoutSeconds = 1;
    std::int64_t maxOutputBytes = 1024;
    // The resolved workspace roots; execution checks the repository git finds against them.
    std::vector<std::string> allowedRoots;

    bool operator==(const SafeTerminalPreparedCommand& other) const = default;
};

} // namespace quenlith
