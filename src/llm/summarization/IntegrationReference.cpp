/*
 * Converts an integration reference to and from JSON. Reading rejects non-objects and requires
 * type, reference and confidence; writing emits those three keys, in that order, as an ordered
 * object.
 */
#include "llm/summarization/IntegrationReference.h"

namespace quenlith {

IntegrationReference IntegrationReference::fromJson(const Json& object)
{
    if (!object.is_object()) {
        throw JsonError(QStringLiteral("An integration reference must be an object, not %1").arg(json::typeName(object)));
    }
    return {json::required<QString>(object, "type"), json::required<QString>(object, "reference"),
            json::required<double>(object, "confidence")};
}

OrderedJson IntegrationReference::toJson() const
{
    OrderedJson object = OrderedJson::object();
    object["type"] = type.toStdString();
    object["reference"] = reference.toStdString();
    object["confidence"] = confidence;
    return object;
}

} // namespace quenlith
