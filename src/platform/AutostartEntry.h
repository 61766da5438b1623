#pragma once

#include "core/Error.h"

namespace quenlith {

// Whether the desktop starts the application when the user logs in. Both calls touch the
// file system or the session: call them off the main thread.
class AutostartEntry {
public:
    virtual ~AutostartEntry() = default;
    // True only when the entry exists and the desktop will honour it.
    virtual bool isEnabled() = 0;
    // Registers (true) or unregisters (false) the application; throws Error when refused.
    virtual void setEnabled(bool enabled) = 0;
};

} // namespace quenlith
