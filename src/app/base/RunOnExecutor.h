#pragma once

#include "core/SerialExecutor.h"

#include <QCoroFuture>
#include <QFuture>
#include <QPromise>

#include <exception>
#include <memory>
#include <type_traits>

namespace quenlith {

// Runs blocking work on an executor's thread and hands back a future to co_await: the caller
// resumes on its own thread, with the work's result or its exception.
//
// Used in place of SerialExecutor::run(): g++ 12 destroys some temporaries of a co_await
// expression twice (run()'s braced awaiter, a lambda passed by value into a coroutine, a
// lambda temporary anywhere inside the co_await). So make the future in a statement of its
// own and co_await the named future.
template <typename F>
QFuture<std::invoke_result_t<F&>> runOnExecutor(SerialExecutor& executor, F work)
{
    using R = std::invoke_result_t<F&>;
    auto promise = std::make_shared<QPromise<R>>();
    QFuture<R> future = promise->future();
    promise->start();
    executor.post([promise, work = std::move(work)]() mutable {
        try {
            if constexpr (std::is_void_v<R>) {
                work();
            } else {
                promise->addResult(work());
            }
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return future;
}

} // namespace quenlith
