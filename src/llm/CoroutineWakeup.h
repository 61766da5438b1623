#pragma once

#include <QTimer>

#include <coroutine>
#include <memory>
#include <vector>

namespace quenlith {

// Lets coroutines wait until something changed. notify() may be called any number of times;
// waiters are resumed once, from the event loop, never from inside the notifier. (Awaiting a
// Qt signal directly breaks when it fires twice before the waiter has run.) Main thread.
class CoroutineWakeup {
public:
    CoroutineWakeup() = default;
    CoroutineWakeup(const CoroutineWakeup&) = delete;
    CoroutineWakeup& operator=(const CoroutineWakeup&) = delete;

    struct Awaiter {
        std::shared_ptr<std::vector<std::coroutine_handle<>>> waiters;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) { waiters->push_back(handle); }
        void await_resume() const noexcept { }
    };

    Awaiter wait() { return Awaiter {m_waiters}; }

    void notify()
    {
        if (m_waiters->empty() || *m_scheduled) {
            return;
        }
        *m_scheduled = true;
        QTimer::singleShot(0, [waiters = std::weak_ptr(m_waiters), scheduled = std::weak_ptr(m_scheduled)] {
            const auto list = waiters.lock();
            const auto flag = scheduled.lock();
            if (!list || !flag) {
                return;
            }
            *flag = false;
            const auto handles = std::exchange(*list, {});
            for (const auto handle : handles) {
                handle.resume();
            }
        });
    }

private:
    std::shared_ptr<std::vector<std::coroutine_handle<>>> m_waiters =
        std::make_shared<std::vector<std::coroutine_handle<>>>();
    std::shared_ptr<bool> m_scheduled = std::make_shared<bool>(false);
};

} // namespace quenlith
