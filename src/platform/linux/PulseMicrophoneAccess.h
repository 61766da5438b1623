#pragma once

#include "platform/MicrophoneAccess.h"

#include <QByteArray>

#include <chrono>

namespace quenlith {

// A microphone is usable when the PulseAudio (or PipeWire) server answers and offers an input
// source that is not the monitor of an output. The server never asks the user, so a request
// is the same probe. Each call opens its own short-lived connection on the calling thread
// and gives up after `timeout`.
class PulseMicrophoneAccess final : public MicrophoneAccess {
public:
    // An empty server means the user's default one ($PULSE_SERVER, then the runtime socket).
    explicit PulseMicrophoneAccess(QByteArray server = {},
                                   std::chrono::milliseconds timeout = std::chrono::seconds(3));

    bool isAuthorized() override;
    bool requestAccess() override { return isAuthorized(); }

private:
    QByteArray m_server;
    std::chrono::milliseconds m_timeout;
};

} // namespace quenlith
