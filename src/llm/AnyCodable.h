#pragma once

#include "core/Json.h"

namespace quenlith {

// A free-form JSON value: function-call arguments, function responses, tool results. Its
// JSON form is the bare value. JSON null is kept (a model may send it inside arguments and
// expects it echoed back), so decoding fails for nothing that is valid JSON.
class AnyCodable {
public:
    AnyCodable() = default;
    explicit AnyCodable(Json value) : m_value(std::move(value)) { }

    const Json& value() const { return m_value; }

    // Integers within 64-bit signed range stay integers; larger whole numbers become floating
    // point. Throws JsonError("AnyCodable value cannot be decoded") for discarded values.
    static AnyCodable fromJson(const Json& json);
    // Throws JsonError("AnyCodable value cannot be encoded") for a value JSON cannot hold
    // (a number that is not finite, a binary blob, a discarded value), at any depth.
    Json toJson() const;

private:
    Json m_value;
};

} // namespace quenlith
