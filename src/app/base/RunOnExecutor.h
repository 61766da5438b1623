#pragma once

#include "core/PostedFuture.h"
#include "core/SerialExecutor.h"

#include <QCoroFuture>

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
    return postForFuture([&executor](std::function<void()> job) { executor.post(std::move(job)); }, std::move(work));
}

} // namespace quenlith
