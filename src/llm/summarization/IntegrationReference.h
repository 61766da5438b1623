#pragma once

#include "core/Json.h"

#include <QString>

namespace quenlith {

// An outside item that captured content names (an issue, a document, a channel...), as the
// summarizer reported it. Passed on unchanged to the backend's integration trigger.
struct IntegrationReference {
    QString type;
    QString reference;
    double confidence = 0.0;

    // All three keys are required; throws JsonError otherwise.
    static IntegrationReference fromJson(const Json& object);
    // Keys in the order type, reference, confidence.
    OrderedJson toJson() const;

    bool operator==(const IntegrationReference&) const = default;
};

} // namespace quenlith
