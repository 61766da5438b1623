#pragma once

#include "core/SerialExecutor.h"

#include <QAbstractEventDispatcher>
#include <QCoroTask>
#include <QPointer>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace quenlith {

// Runs `work` on the executor's thread and resumes the awaiting coroutine on its own thread,
// like SerialExecutor::run(). g++ 12 destroys a closure, or an aggregate holding one, twice
// when it is a temporary of a co_await expression; run() awaits such a temporary (a double
// free of its shared state), so here the awaiter is a named local of the coroutine. Callers
// name their closure too.
template <typename F>
auto serialCall(SerialExecutor& executor, F work) -> QCoro::Task<std::invoke_result_t<F&>>
{
    using R = std::invoke_result_t<F&>;
    struct State {
        std::optional<std::conditional_t<std::is_void_v<R>, bool, R>> value;
        std::exception_ptr error;
    };
    struct Awaiter {
        SerialExecutor* executor;
        F* work;
        std::shared_ptr<State> state;

        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle)
        {
            QPointer<QAbstractEventDispatcher> home = QAbstractEventDispatcher::instance();
            executor->post([work = std::move(*work), state = state, handle, home]() mutable {
                try {
                    if constexpr (std::is_void_v<R>) {
                        work();
                        state->value.emplace(true);
                    } else {
                        state->value.emplace(work());
                    }
                } catch (...) {
                    state->error = std::current_exception();
                }
                if (home) {
                    QMetaObject::invokeMethod(home, [handle] { handle.resume(); }, Qt::QueuedConnection);
                }
            });
        }
        void await_resume() const noexcept { }
    };

    Awaiter awaiter {&executor, &work, std::make_shared<State>()};
    co_await awaiter;
    if (awaiter.state->error) {
        std::rethrow_exception(awaiter.state->error);
    }
    if constexpr (!std::is_void_v<R>) {
        co_return std::move(*awaiter.state->value);
    }
}

} // namespace quenlith
