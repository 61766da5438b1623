/*
 * Reads typed fields out of a JSON object held by reference. Every missing key, wrong type or
 * unrepresentable number becomes a std::invalid_argument that names the record and the key. find
 * treats a null value like an absent key, require builds on find for required fields, and toInt64
 * gives every integer reader one conversion rule. The object passed in must outlive the
 * RecordFields that refers to it; parseObject turns text into such an object.
 */
#include "command-runner/RecordFields.h"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace quenlith {

RecordFields::RecordFields(const nlohmann::json& object, std::string_view recordName)
    : m_object(object), m_recordName(recordName)
{
    // Rejecting non-objects here lets every later lookup assume key access.
    if (!m_object.is_object()) {
        throw std::invalid_argument("The " + m_recordName + " is not a JSON object.");
    }
}

void RecordFields::fail(std::string_view key, std::string_view problem) const
{
    // Example: record "request", key "limit", problem "is out of range" gives "The request could
    // not be read: 'limit' is out of range."
    throw std::invalid_argument("The " + m_recordName + " could not be read: '" + std::string(key) + "' "
                                + std::string(problem) + ".");
}

nlohmann::json RecordFields::parseObject(std::string_view text, std::string_view recordName)
{
    nlohmann::json value;
    try {
        // The parse covers the whole view, so text left after the value also fails.
        value = nlohmann::json::parse(text.begin(), text.end());
    } catch (const nlohmann::json::exception& error) {
        // Also a number too large for any type, which the parser reports as out of range.
        throw std::invalid_argument("The " + std::string(recordName) + " is not valid JSON: " + error.what());
    }
    if (!value.is_object()) {
        throw std::invalid_argument("The " + std::string(recordName) + " is not a JSON object.");
    }
    return value;
}

const nlohmann::json* RecordFields::find(std::string_view key) const
{
    const auto it = m_object.find(key);
    // A null counts as absent, so optional readers return nullopt and required ones report "is
    // missing".
    if (it == m_object.end() || it->is_null()) {
        return nullptr;
    }
    return &*it;
}

const nlohmann::json& RecordFields::require(std::string_view key) const
{
    const nlohmann::json* value = find(key);
    if (value == nullptr) {
        fail(key, "is missing");
    }
    return *value;
}

std::int64_t RecordFields::toInt64(const nlohmann::json& value, std::string_view key) const
{
    // nlohmann reports unsigned integers as integers too, so signed values are taken here only
    // when they are not unsigned.
    if (value.is_number_integer() && !value.is_number_unsigned()) {
        return value.get<std::int64_t>();
    }
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        // Example: 9223372036854775808 arrives as unsigned and is out of range.
        if (number > std::uint64_t(std::numeric_limits<std::int64_t>::max())) {
            fail(key, "is out of range");
        }
        return std::int64_t(number);
    }
    if (value.is_number_float()) {
        // Integral floating-point numbers (3.0) are integers, as everywhere else in the app.
        const double number = value.get<double>();
        // Example: 3.0 gives 3, while 3.5, NaN and infinity fail as not integers.
        if (!std::isfinite(number) || std::trunc(number) != number) {
            fail(key, "must be an integer");
        }
        // -2^63 is exactly representable and allowed. 2^63 itself is just past the int64 range,
        // hence >=. Inside these bounds the cast is defined.
        if (number < -9223372036854775808.0 || number >= 9223372036854775808.0) {
            fail(key, "is out of range");
        }
        return std::int64_t(number);
    }
    // Strings, booleans, arrays and objects all end here.
    fail(key, "must be an integer");
}

std::string RecordFields::requiredString(std::string_view key) const
{
    const nlohmann::json& value = require(key);
    if (!value.is_string()) {
        fail(key, "must be a string");
    }
    return value.get<std::string>();
}

std::optional<std::string> RecordFields::optionalString(std::string_view key) const
{
    const nlohmann::json* value = find(key);
    if (value == nullptr) {
        return std::nullopt;
    }
    if (!value->is_string()) {
        fail(key, "must be a string");
    }
    return value->get<std::string>();
}

std::int64_t RecordFields::requiredInt64(std::string_view key) const
{
    return toInt64(require(key), key);
}

std::optional<std::int64_t> RecordFields::optionalInt64(std::string_view key) const
{
    const nlohmann::json* value = find(key);
    if (value == nullptr) {
        return std::nullopt;
    }
    return toInt64(*value, key);
}

std::int32_t RecordFields::requiredInt32(std::string_view key) const
{
    const std::int64_t value = requiredInt64(key);
    // Example: 3000000000 reads as int64 and then fails as out of range.
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) {
        fail(key, "is out of range");
    }
    return std::int32_t(value);
}

bool RecordFields::requiredBool(std::string_view key) const
{
    const nlohmann::json& value = require(key);
    if (!value.is_boolean()) {
        fail(key, "must be a boolean");
    }
    return value.get<bool>();
}

std::vector<std::string> RecordFields::requiredStringArray(std::string_view key) const
{
    // require first, so an absent or null array reports "is missing". After that,
    // optionalStringArray always has a value to dereference.
    require(key);
    return *optionalStringArray(key);
}

std::optional<std::vector<std::string>> RecordFields::optionalStringArray(std::string_view key) const
{
    const nlohmann::json* value = find(key);
    if (value == nullptr) {
        return std::nullopt;
    }
    if (!value->is_array()) {
        fail(key, "must be an array of strings");
    }
    std::vector<std::string> strings;
    strings.reserve(value->size());
    for (const nlohmann::json& element : *value) {
        // One non-string element fails the whole field. An empty array gives an empty vector.
        if (!element.is_string()) {
            fail(key, "must be an array of strings");
        }
        strings.push_back(element.get<std::string>());
    }
    return strings;
}

} // namespace quenlith
