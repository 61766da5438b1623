#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

namespace quenlith {

// What the privacy preferences need of the backend client: store one preference.
// The backend client implements it; the coordinator hands it over.
class BackendPreferenceSetting {
public:
    virtual ~BackendPreferenceSetting() = default;
    // Throws an Error on failure.
    virtual QCoro::Task<> setPreference(QString key, QString value, std::optional<QString> context) = 0;
};

} // namespace quenlith
