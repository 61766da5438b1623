#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace quenlith {

// The result the helper writes to its standard output. Every field is always present; the
// two output texts go under the keys "stdout" and "stderr".
struct SafeTerminalExecutionResult {
    std::string operation;
    std::string cwd;
    std::string commandPreview;
    std::int32_t exitCode = 0;
    std::string standardOutput;
    std::string standardError;
    std::int64_t durationMs = 0;
    bool timedOut = false;
    bool wasTruncated = false;

    // Throws std::invalid_argument when the record is unreadable.
    static SafeTerminalExecutionResult fromJson(const nlohmann::json& object);
    static SafeTerminalExecutionResult decode(std::string_view text);
    nlohmann::ordered_json toJson() const;
    // Compact text, no line end. Throws std::runtime_error when a text is not valid UTF-8.
    std::string encode() const;

    bool operator==(const SafeTerminalExecutionResult& other) const = default;
};

} // namespace quenlith
