/*
 * Converts free-form JSON to and from AnyCodable. Decoding rebuilds the tree and turns unsigned
 * integers into signed ones or doubles. Encoding walks the whole tree, throws on any value that
 * JSON text cannot hold, and otherwise returns the value unchanged.
 */
#include "llm/AnyCodable.h"

#include <cmath>
#include <limits>

namespace quenlith {

namespace {

Json decodeValue(const Json& json)
{
    switch (json.type()) {
    case Json::value_t::number_unsigned: {
        const auto u = json.get<std::uint64_t>();
        // Values above INT64_MAX, for example 2^63, become doubles and may lose precision; smaller
        // ones, such as 42, become signed integers.
        if (u > std::uint64_t(std::numeric_limits<std::int64_t>::max())) {
            return Json(double(u));
        }
        return Json(std::int64_t(u));
    }
    case Json::value_t::null:
    case Json::value_t::boolean:
    case Json::value_t::number_integer:
    case Json::value_t::number_float:
    case Json::value_t::string:
        return json;
    case Json::value_t::array: {
        Json result = Json::array();
        for (const Json& element : json) {
            result.push_back(decodeValue(element));
        }
        return result;
    }
    case Json::value_t::object: {
        Json result = Json::object();
        for (auto it = json.begin(); it != json.end(); ++it) {
            result[it.key()] = decodeValue(it.value());
        }
        return result;
    }
    // Binary and discarded values break out of the switch and reach the throw below.
    case Json::value_t::binary:
    case Json::value_t::discarded:
        break;
    }
    throw JsonError(QStringLiteral("AnyCodable value cannot be decoded"));
}

void checkEncodable(const Json& json)
{
    switch (json.type()) {
    case Json::value_t::number_float:
        // NaN and infinities are rejected; a finite float, and every other scalar through the
        // default branch, passes.
        if (!std::isfinite(json.get<double>())) {
            throw JsonError(QStringLiteral("AnyCodable value cannot be encoded"));
        }
        return;
    case Json::value_t::array:
        for (const Json& element : json) {
            checkEncodable(element);
        }
        return;
    case Json::value_t::object:
        for (const auto& member : json.items()) {
            checkEncodable(member.value());
        }
        return;
    case Json::value_t::binary:
    case Json::value_t::discarded:
        throw JsonError(QStringLiteral("AnyCodable value cannot be encoded"));
    default:
        return;
    }
}

} // namespace

AnyCodable AnyCodable::fromJson(const Json& json)
{
    return AnyCodable(decodeValue(json));
}

Json AnyCodable::toJson() const
{
    // Runs on each call, at every depth; the stored value is returned as it is.
    checkEncodable(m_value);
    return m_value;
}

} // namespace quenlith
