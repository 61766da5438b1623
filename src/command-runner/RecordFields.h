#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quenlith {

// Strict readers of the fields of the helper's two records. A missing required key, a value
// of the wrong type or a null where a value is required makes the record unreadable: each
// throws std::invalid_argument naming the record and the key. A null optional is absent.
class RecordFields {
public:
    RecordFields(const nlohmann::json& object, std::string_view recordName);

    std::string requiredString(std::string_view key) const;
    std::optional<std::string> optionalString(std::string_view key) const;
    std::int64_t requiredInt64(std::string_view key) const;
    std::optional<std::int64_t> optionalInt64(std::string_view key) const;
    std::int32_t requiredInt32(std::string_view key) const;
    bool requiredBool(std::string_view key) const;
    std::vector<std::string> requiredStringArray(std::string_view key) const;
    std::optional<std::vector<std::string>> optionalStringArray(std::string_view key) const;

    [[noreturn]] void fail(std::string_view key, std::string_view problem) const;

    // Parses one JSON object, or throws std::invalid_argument naming the record.
    static nlohmann::json parseObject(std::string_view text, std::string_view recordName);

private:
    const nlohmann::json* find(std::string_view key) const;
    const nlohmann::json& require(std::string_view key) const;
    std::int64_t toInt64(const nlohmann::json& value, std::string_view key) const;

    const nlohmann::json& m_object;
    std::string m_recordName;
};

} // namespace quenlith
