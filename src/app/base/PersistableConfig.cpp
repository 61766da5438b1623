#include "app/base/PersistableConfig.h"

namespace quenlith {

namespace {

OrderedJson encode(bool value) { return value; }
OrderedJson encode(qint64 value) { return value; }
OrderedJson encode(double value) { return value; }
OrderedJson encode(float value) { return value; }
OrderedJson encode(const QString& value) { return value.toStdString(); }
OrderedJson encode(const QStringList& values)
{
    OrderedJson array = OrderedJson::array();
    for (const QString& value : values) {
        array.push_back(value.toStdString());
    }
    return array;
}

} // namespace

PersistableConfig PersistableConfig::fromJson(const Json& object)
{
    if (!object.is_object()) {
        throw JsonError(QStringLiteral("The configuration record is not a JSON object"));
    }
    PersistableConfig record;
#define QUENLITH_DECODE_REQUIRED(Type, name) record.name = json::required<Type>(object, #name);
#define QUENLITH_DECODE_OPTIONAL(Type, name) record.name = json::optional<Type>(object, #name);
#define QUENLITH_DECODE(kind, req, Type, name, Name, def) QUENLITH_IF_RECORD_##kind(QUENLITH_DECODE_##req(Type, name))
    QUENLITH_CONFIG_SETTINGS(QUENLITH_DECODE)
#undef QUENLITH_DECODE
#undef QUENLITH_DECODE_REQUIRED
#undef QUENLITH_DECODE_OPTIONAL
    return record;
}

OrderedJson PersistableConfig::toJson() const
{
    OrderedJson object = OrderedJson::object();
#define QUENLITH_ENCODE_REQUIRED(name) object[#name] = encode(name);
#define QUENLITH_ENCODE_OPTIONAL(name) \
    if (name) { \
        object[#name] = encode(*name); \
    }
#define QUENLITH_ENCODE(kind, req, Type, name, Name, def) QUENLITH_IF_RECORD_##kind(QUENLITH_ENCODE_##req(name))
    QUENLITH_CONFIG_SETTINGS(QUENLITH_ENCODE)
#undef QUENLITH_ENCODE
#undef QUENLITH_ENCODE_REQUIRED
#undef QUENLITH_ENCODE_OPTIONAL
    return object;
}

} // namespace quenlith
