#pragma once

#include "core/Json.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace quenlith {

// What the configuration store needs of the memory client: save one preference with a
// free-form value. The memory client implements it; the coordinator hands it over.
class MemoryPreferenceSaving {
public:
    virtual ~MemoryPreferenceSaving() = default;
    // Throws an Error on failure.
    virtual QCoro::Task<> savePreference(QString key, Json value, std::optional<QString> context) = 0;
};

} // namespace quenlith
