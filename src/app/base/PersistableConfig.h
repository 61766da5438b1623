#pragma once

#include "app/base/BuiltInPrompts.h"
#include "app/base/ConfigSettings.h"
#include "core/Json.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace quenlith {

// The stored configuration record: one JSON object whose member names are the field names.
// Required fields must be present with the right type; optional ones may be absent or null.
struct PersistableConfig {
#define QUENLITH_RECORD_FIELD_REQUIRED(Type, name) Type name {};
#define QUENLITH_RECORD_FIELD_OPTIONAL(Type, name) std::optional<Type> name;
#define QUENLITH_RECORD_FIELD(kind, req, Type, name, Name, def) \
    QUENLITH_IF_RECORD_##kind(QUENLITH_RECORD_FIELD_##req(Type, name))
    QUENLITH_CONFIG_SETTINGS(QUENLITH_RECORD_FIELD)
#undef QUENLITH_RECORD_FIELD
#undef QUENLITH_RECORD_FIELD_REQUIRED
#undef QUENLITH_RECORD_FIELD_OPTIONAL

    // Throws JsonError when a required member is missing or null, or a member has the wrong type.
    static PersistableConfig fromJson(const Json& object);
    // Members in field order; absent optional fields produce no member.
    OrderedJson toJson() const;
};

} // namespace quenlith
