#pragma once

#include "platform/window-server/WindowCapturer.h"

#include <memory>

namespace quenlith {

class SerialExecutor;

// Window contents through the Composite extension: every managed window is redirected
// (automatically, so the screen looks the same) when the window manager lists it, and stays
// redirected for its life, so its off-screen pixmap holds all of it whatever overlaps it. The
// pixmap is named at every capture, because the server replaces it on every resize and remap.
// Pixels come through MIT-SHM where the display shares memory with us, else GetImage. Work
// runs on a thread of its own with its own connection.
class X11WindowCapturer final : public WindowCapturer {
public:
    X11WindowCapturer();
    ~X11WindowCapturer() override;

    QCoro::Task<QImage> captureWindow(quint32 windowId) override;

    // Whether the pixels came through shared memory in the last capture (for the benchmark).
    QCoro::Task<bool> usesSharedMemory();

    class State;

private:
    std::shared_ptr<State> m_state;
    std::unique_ptr<SerialExecutor> m_executor;
};

} // namespace quenlith
