/*
 * Provides one process-wide TimerSleeper and waits on a single-shot QTimer, so the calling
 * thread's event loop keeps running.
 */
#include "core/Sleeper.h"

#include <QCoroTimer>
#include <QTimer>

namespace quenlith {

std::shared_ptr<Sleeper> Sleeper::system()
{
    // Created once on first use and shared by every caller.
    static const std::shared_ptr<Sleeper> sleeper = std::make_shared<TimerSleeper>();
    return sleeper;
}

QCoro::Task<> TimerSleeper::sleep(std::chrono::milliseconds duration)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(duration);
    co_await timer;
}

} // namespace quenlith
