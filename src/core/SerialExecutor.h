#pragma once

#include <QAbstractEventDispatcher>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace quenlith {

// One dedicated thread that runs posted work one item at a time, in the order posted.
// This is how an actor is built: the state it owns is touched only on its thread, and
// callers await results with co_await run(...). The awaiting coroutine resumes on the thread
// it awaited from (through that thread's event loop).
class SerialExecutor {
public:
    explicit SerialExecutor(const QString& name);
    // Finishes the work already posted, then stops the thread.
    ~SerialExecutor();
    SerialExecutor(const SerialExecutor&) = delete;
    SerialExecutor& operator=(const SerialExecutor&) = delete;

    // Runs `work` on the executor thread; the task yields its result or rethrows its exception.
    template <typename F>
    auto run(F work) -> QCoro::Task<std::invoke_result_t<F&>>;

    // Fire and forget, still in FIFO order with everything else.
    template <typename F>
    void post(F work)
    {
        QMetaObject::invokeMethod(m_context.get(), std::move(work), Qt::QueuedConnection);
    }

    bool isCurrentThread() const { return QThread::currentThread() == m_thread.get(); }
    QThread* thread() const { return m_thread.get(); }
    QString name() const { return m_name; }

private:
    template <typename R>
    struct Shared {
        std::optional<std::conditional_t<std::is_void_v<R>, bool, R>> value;
        std::exception_ptr error;
    };

    template <typename F, typename R = std::invoke_result_t<F&>>
    struct Awaiter {
        SerialExecutor* executor;
        F work;
        std::shared_ptr<Shared<R>> shared = std::make_shared<Shared<R>>();

        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle)
        {
            QPointer<QAbstractEventDispatcher> home = QAbstractEventDispatcher::instance();
            executor->post([work = std::move(work), shared = shared, handle, home]() mutable {
                try {
                    if constexpr (std::is_void_v<R>) {
                        work();
                        shared->value.emplace(true);
                    } else {
                        shared->value.emplace(work());
                    }
                } catch (...) {
                    shared->error = std::current_exception();
                }
                if (home) {
                    QMetaObject::invokeMethod(home, [handle] { handle.resume(); }, Qt::QueuedConnection);
                }
            });
        }
        R await_resume()
        {
            if (shared->error) {
                std::rethrow_exception(shared->error);
            }
            if constexpr (!std::is_void_v<R>) {
                return std::move(*shared->value);
            }
        }
    };

    QString m_name;
    std::unique_ptr<QThread> m_thread;
    std::unique_ptr<QObject> m_context;
};

template <typename F>
auto SerialExecutor::run(F work) -> QCoro::Task<std::invoke_result_t<F&>>
{
    using R = std::invoke_result_t<F&>;
    // Named, not a temporary: g++ 12 destroys temporaries of a co_await expression twice.
    Awaiter<F> awaiter {this, std::move(work)};
    if constexpr (std::is_void_v<R>) {
        co_await awaiter;
    } else {
        co_return co_await awaiter;
    }
}

} // namespace quenlith
