#pragma once

#include <QCoroTask>
#include <QEventLoop>
#include <QSignalSpy>
#include <QTest>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>

namespace quenlith::test {

// Spins the event loop until the predicate holds or the time is up; returns the predicate.
inline bool waitUntil(const std::function<bool()>& predicate,
                      std::chrono::milliseconds timeout = std::chrono::seconds(5))
{
    return QTest::qWaitFor(predicate, static_cast<int>(timeout.count()));
}

// Waits for `count` emissions of a signal that the spy records.
inline bool waitForSignals(QSignalSpy& spy, int count = 1,
                           std::chrono::milliseconds timeout = std::chrono::seconds(5))
{
    return waitUntil([&] { return spy.count() >= count; }, timeout);
}

namespace detail {
template <typename T>
struct AwaitState {
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    std::exception_ptr error;
    bool done = false;
};

template <typename T, typename Awaitable>
QCoro::Task<> drive(AwaitState<T>& state, QEventLoop& loop, Awaitable awaitable)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(awaitable);
            state.value.emplace(true);
        } else {
            state.value.emplace(co_await std::move(awaitable));
        }
    } catch (...) {
        state.error = std::current_exception();
    }
    state.done = true;
    loop.quit();
}
} // namespace detail

// Runs an awaitable to completion on a nested event loop (tests only) and returns its
// result; an exception it ends with is rethrown here.
template <typename Awaitable>
auto await(Awaitable&& awaitable)
{
    using T = typename QCoro::detail::awaitable_return_type<std::decay_t<Awaitable>>::type;
    detail::AwaitState<T> state;
    QEventLoop loop;
    detail::drive<T>(state, loop, std::forward<Awaitable>(awaitable));
    if (!state.done) {
        loop.exec();
    }
    if (state.error) {
        std::rethrow_exception(state.error);
    }
    if constexpr (!std::is_void_v<T>) {
        return std::move(*state.value);
    }
}

} // namespace quenlith::test
