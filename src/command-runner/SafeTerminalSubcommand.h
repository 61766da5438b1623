#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace quenlith {

// One program of a prepared command: an absolute executable and its arguments after the
// program name. Only the three commands of git_overview carry a label.
struct SafeTerminalSubcommand {
    std::string executable;
    std::vector<std::string> arguments;
    std::optional<std::string> label;

    // Throws std::invalid_argument when the record is unreadable.
    static SafeTerminalSubcommand fromJson(const nlohmann::json& object);
    nlohmann::ordered_json toJson() const;

    bool operator==(const SafeTerminalSubcommand& other) const = default;
};

} // namespace quenlith
