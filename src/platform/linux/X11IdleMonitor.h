#pragma once

#include "platform/IdleMonitor.h"

#include <memory>
#include <mutex>

namespace quenlith {

class XcbConnection;

// Idle time from the X server's screen-saver extension. The connection is opened on first
// use and again after it has failed; any thread may call.
class X11IdleMonitor final : public IdleMonitor {
public:
    X11IdleMonitor();
    ~X11IdleMonitor() override;

    double idleSeconds() override;

private:
    std::mutex m_mutex;
    std::unique_ptr<XcbConnection> m_connection;
};

} // namespace quenlith
