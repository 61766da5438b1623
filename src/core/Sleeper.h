#pragma once

#include <QCoroTask>

#include <chrono>
#include <memory>

namespace quenlith {

// Waits without blocking the thread. Services that wait seconds or minutes take one, so
// tests can finish the wait at once.
class Sleeper {
public:
    virtual ~Sleeper() = default;
    virtual QCoro::Task<> sleep(std::chrono::milliseconds duration) = 0;

    static std::shared_ptr<Sleeper> system();
};

class TimerSleeper final : public Sleeper {
public:
    QCoro::Task<> sleep(std::chrono::milliseconds duration) override;
};

} // namespace quenlith
