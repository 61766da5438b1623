#pragma once

#include "command-runner/SafeTerminalOperation.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quenlith {

// The request the app writes to the helper's standard input. Keys are the field names.
struct SafeTerminalHelperRequest {
    SafeTerminalOperation operation = SafeTerminalOperation::pwd;
    std::optional<std::string> cwd;
    std::optional<std::string> path;
    std::optional<std::string> query;
    std::optional<std::string> revision;
    std::optional<std::int64_t> limit;
    std::optional<std::string> scheme;
    std::vector<std::string> allowedRoots;
    std::int64_t timeoutSeconds = 0;
    std::int64_t maxOutputBytes = 0;

    // Throws std::invalid_argument when the record is unreadable.
    static SafeTerminalHelperRequest fromJson(const nlohmann::json& object);
    static SafeTerminalHelperRequest decode(std::string_view text);
    // Omits the optional fields that have no value.
    nlohmann::ordered_json toJson() const;

    bool operator==(const SafeTerminalHelperRequest& other) const = default;
};

} // namespace quenlith
