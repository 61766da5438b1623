#pragma once

#include <QDateTime>

#include <memory>

namespace quenlith {

// The current time, injected wherever a service compares or waits on wall-clock time, so
// tests can move time by hand.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;

    // The real clock; lives for the process.
    static std::shared_ptr<Clock> system();
};

class SystemClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
};

} // namespace quenlith
