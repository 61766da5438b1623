#pragma once

#include <QCoroTask>

namespace quenlith {

// Deletes the user's data: the backend's first, the local data only when that succeeded.
// Main thread only.
class QuenlithUserDataWipeServicing {
public:
    virtual ~QuenlithUserDataWipeServicing() = default;
    // Throws quenlith::Error (its description is shown to the user) when the wipe failed.
    virtual QCoro::Task<> wipeAllData() = 0;
};

} // namespace quenlith
