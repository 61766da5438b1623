#pragma once

#include "core/Error.h"

namespace quenlith {

// The display could not be asked: no connection, a lost connection or a refused request.
class WindowServerError : public Error {
public:
    using Error::Error;
};

} // namespace quenlith
