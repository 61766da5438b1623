#pragma once

#include "core/Error.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string_view>

namespace quenlith {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// A JSON document or value that does not have the expected shape. The text names the key.
class JsonError : public Error {
public:
    using Error::Error;
};

namespace json {

// Parses UTF-8 text; invalid UTF-8 sequences are replaced, never thrown. Throws JsonError
// when the text is not JSON.
Json parse(QByteArrayView text);
// Compact text; invalid UTF-8 inside strings is replaced.
QByteArray dump(const Json& value);
QByteArray dump(const OrderedJson& value);

// The name of a JSON value's type as errors show it ("string", "integer", ...).
QString typeName(const Json& value);

// Conversions of one value, with the rules the records need: an integer accepts integral
// floating-point numbers (3.0) and refuses others (3.5); a double accepts any number.
// They throw JsonError naming `key` when the value has another type.
template <typename T>
T as(const Json& value, std::string_view key);

template <> bool as<bool>(const Json& value, std::string_view key);
template <> std::int64_t as<std::int64_t>(const Json& value, std::string_view key);
template <> int as<int>(const Json& value, std::string_view key);
template <> long long as<long long>(const Json& value, std::string_view key);
template <> double as<double>(const Json& value, std::string_view key);
template <> float as<float>(const Json& value, std::string_view key);
template <> QString as<QString>(const Json& value, std::string_view key);
template <> QStringList as<QStringList>(const Json& value, std::string_view key);
template <> Json as<Json>(const Json& value, std::string_view key);

// The member `key` of `object`: present and not null, of type T.
template <typename T>
T required(const Json& object, std::string_view key)
{
    const auto it = object.is_object() ? object.find(key) : object.end();
    if (!object.is_object() || it == object.end() || it->is_null()) {
        throw JsonError(QStringLiteral("Missing required key \"%1\"").arg(QString::fromUtf8(key.data(), qsizetype(key.size()))));
    }
    return as<T>(*it, key);
}

// The member `key` when present and not null; a present value of another type throws.
template <typename T>
std::optional<T> optional(const Json& object, std::string_view key)
{
    if (!object.is_object()) {
        return std::nullopt;
    }
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return std::nullopt;
    }
    return as<T>(*it, key);
}

// Like optional(), with a fallback for absent or null members.
template <typename T>
T value(const Json& object, std::string_view key, T fallback)
{
    auto result = optional<T>(object, key);
    return result ? std::move(*result) : std::move(fallback);
}

// Null-tolerant read: absent, null or wrongly typed members give nothing, never an error.
template <typename T>
std::optional<T> lenient(const Json& object, std::string_view key)
{
    try {
        return optional<T>(object, key);
    } catch (const JsonError&) {
        return std::nullopt;
    }
}

Json toJson(const QString& text);
Json toJson(const QStringList& list);

} // namespace json
} // namespace quenlith
