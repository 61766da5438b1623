#pragma once

#include "command-runner/SafeTerminalHelperRequest.h"
#include "command-runner/SafeTerminalPreparedCommand.h"
#include "command-runner/SafeTerminalSubcommand.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quenlith {

inline constexpr std::string_view kGitExecutable = "/usr/bin/git";

// Turns a request into the fixed programs of its operation. Every value taken from the request
// is a checked path, a trimmed text after "--", a number or an option value that cannot be read
// as an option. Reads the file system, writes nothing. Throws HelperError, or
// std::filesystem::filesystem_error when a folder cannot be listed.
SafeTerminalPreparedCommand prepareCommand(const SafeTerminalHelperRequest& request);

// The command lines joined by " && ", each token passed through shellQuote.
std::string makeCommandPreview(const std::vector<SafeTerminalSubcommand>& commands);

// A token as the approval preview shows it: bare when every character is in
// [A-Za-z0-9_@%+=:,./-], in single quotes when it holds anything else, and as $'...' with
// visible escapes when it holds control, format (bidirectional, zero-width), separator
// characters or bytes that are not UTF-8, so what the user reads is what runs.
std::string shellQuote(std::string_view token);

// The trimmed value; fails with "Missing required '<name>' parameter." when absent or blank.
std::string requiredParameter(const std::optional<std::string>& value, std::string_view name);

} // namespace quenlith
