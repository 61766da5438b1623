#pragma once

#include <QFuture>
#include <QPromise>

#include <exception>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace quenlith {

// Hands `work` to `post` (anything that runs a job on another thread) and returns a future of
// its result or exception. Co_await the future (QCoro) from a statement of its own: g++ 12
// destroys some temporaries of a co_await expression twice.
template <typename Post, typename F>
QFuture<std::invoke_result_t<F&>> postForFuture(Post&& post, F work)
{
    using R = std::invoke_result_t<F&>;
    auto promise = std::make_shared<QPromise<R>>();
    QFuture<R> future = promise->future();
    promise->start();
    std::forward<Post>(post)(std::function<void()>([promise, work = std::move(work)]() mutable {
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
    }));
    return future;
}

} // namespace quenlith
