/*
 * Wraps the JSON library for parsing, dumping and typed reading of values, turning every failure
 * into JsonError. parse has the library's exception flag turned off and checks for a discarded
 * result instead. The as<T> specialisations convert one value to a C++ or Qt type, and their error
 * text names the key, the expected type and the type found.
 */
#include "core/Json.h"

#include <cmath>
#include <limits>

namespace quenlith::json {

namespace {

QString keyText(std::string_view key)
{
    return QString::fromUtf8(key.data(), qsizetype(key.size()));
}

// Builds messages such as: Key "age" expected integer, found string.
[[noreturn]] void typeMismatch(const Json& value, std::string_view key, const char* expected)
{
    throw JsonError(QStringLiteral("Key \"%1\" expected %2, found %3")
                        .arg(keyText(key), QString::fromLatin1(expected), typeName(value)));
}

} // namespace

Json parse(QByteArrayView text)
{
    // Round-trip through QString to replace invalid UTF-8 with U+FFFD before parsing.
    const QByteArray clean = QString::fromUtf8(text).toUtf8();
    // Passing false for exceptions makes invalid input yield a discarded value instead of a
    // library exception.
    Json result = Json::parse(clean.constBegin(), clean.constEnd(), nullptr, false);
    if (result.is_discarded()) {
        throw JsonError(QStringLiteral("The data is not valid JSON"));
    }
    return result;
}

QByteArray dump(const Json& value)
{
    // Output is compact (indent -1), and invalid UTF-8 inside strings is replaced rather than
    // causing a throw.
    const std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    return QByteArray(text.data(), qsizetype(text.size()));
}

QByteArray dump(const OrderedJson& value)
{
    const std::string text = value.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
    return QByteArray(text.data(), qsizetype(text.size()));
}

QString typeName(const Json& value)
{
    switch (value.type()) {
    case Json::value_t::null: return QStringLiteral("null");
    case Json::value_t::boolean: return QStringLiteral("boolean");
    case Json::value_t::number_integer:
    // Signed and unsigned integers both report "integer"; only floating values report "number".
    case Json::value_t::number_unsigned: return QStringLiteral("integer");
    case Json::value_t::number_float: return QStringLiteral("number");
    case Json::value_t::string: return QStringLiteral("string");
    case Json::value_t::array: return QStringLiteral("array");
    case Json::value_t::object: return QStringLiteral("object");
    case Json::value_t::binary: return QStringLiteral("data");
    case Json::value_t::discarded: break;
    }
    // A discarded value falls through the switch to "invalid".
    return QStringLiteral("invalid");
}

template <> bool as<bool>(const Json& value, std::string_view key)
{
    if (!value.is_boolean()) {
        typeMismatch(value, key, "boolean");
    }
    return value.get<bool>();
}

template <> std::int64_t as<std::int64_t>(const Json& value, std::string_view key)
{
    // Signed integers pass straight through. Unsigned ones pass only up to the int64 maximum, so
    // 2^63 stored as unsigned fails.
    if (value.is_number_integer() && !value.is_number_unsigned()) {
        return value.get<std::int64_t>();
    }
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u > std::uint64_t(std::numeric_limits<std::int64_t>::max())) {
            typeMismatch(value, key, "64-bit integer");
        }
        return std::int64_t(u);
    }
    // Whole floats are accepted, so 3.0 gives 3. Values such as 3.5, NaN or infinity fall through
    // to the integer mismatch.
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // 2^63 itself is out of range, hence the strict comparison on the upper bound.
        if (std::isfinite(d) && std::trunc(d) == d && d >= -9223372036854775808.0 && d < 9223372036854775808.0) {
            return std::int64_t(d);
        }
    }
    typeMismatch(value, key, "integer");
}

template <> int as<int>(const Json& value, std::string_view key)
{
    const std::int64_t wide = as<std::int64_t>(value, key);
    // The value first passes the 64-bit check, so 3000000000 fails here with "32-bit integer".
    if (wide < std::numeric_limits<int>::min() || wide > std::numeric_limits<int>::max()) {
        typeMismatch(value, key, "32-bit integer");
    }
    return int(wide);
}

template <> long long as<long long>(const Json& value, std::string_view key)
{
    return static_cast<long long>(as<std::int64_t>(value, key));
}

template <> double as<double>(const Json& value, std::string_view key)
{
    // Integers and floats are both accepted; an integer beyond 2^53 may not convert to double
    // exactly.
    if (!value.is_number()) {
        typeMismatch(value, key, "number");
    }
    return value.get<double>();
}

template <> float as<float>(const Json& value, std::string_view key)
{
    return float(as<double>(value, key));
}

template <> QString as<QString>(const Json& value, std::string_view key)
{
    if (!value.is_string()) {
        typeMismatch(value, key, "string");
    }
    const auto& text = value.get_ref<const std::string&>();
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

template <> QStringList as<QStringList>(const Json& value, std::string_view key)
{
    if (!value.is_array()) {
        typeMismatch(value, key, "array of strings");
    }
    QStringList result;
    result.reserve(qsizetype(value.size()));
    for (const auto& element : value) {
        if (!element.is_string()) {
            // One element that is not a string fails the whole list, and the error reports that
            // element's own type, for example "found integer".
            typeMismatch(element, key, "array of strings");
        }
        result.append(as<QString>(element, key));
    }
    return result;
}

template <> Json as<Json>(const Json& value, std::string_view)
{
    return value;
}

Json toJson(const QString& text)
{
    // The QString is converted to a UTF-8 std::string before the JSON string is built.
    return Json(text.toStdString());
}

Json toJson(const QStringList& list)
{
    Json array = Json::array();
    for (const auto& text : list) {
        array.push_back(text.toStdString());
    }
    return array;
}

} // namespace quenlith::json
