/*
 * Tests that SerialExecutor runs submitted work one job at a time, in submission order, on its own
 * thread. An awaiting coroutine resumes on the caller's thread. Exceptions and move-only results
 * travel back to the awaiter, and posted work is drained before destruction. test::await drives
 * each coroutine to completion from the test thread.
 */
#include "core/SerialExecutor.h"

#include "support/Wait.h"

#include <QThread>
#include <numeric>
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

using namespace quenlith;

namespace {

// A type that cannot be copied, so the job's result has to be moved back to the awaiter.
struct MoveOnly {
    std::unique_ptr<int> value;
};

// All 50 jobs are submitted before any is awaited, so the collected order reflects the executor's
// queue. threads is appended from the executor thread without a lock, which relies on jobs never
// overlapping.
QCoro::Task<std::vector<int>> runInOrder(SerialExecutor& executor, std::vector<QThread*>& threads)
{
    std::vector<int> order;
    std::vector<QCoro::Task<int>> tasks;
    for (int i = 0; i < 50; ++i) {
        tasks.push_back(executor.run([i, &threads] {
            threads.push_back(QThread::currentThread());
            return i;
        }));
    }
    for (auto& task : tasks) {
        order.push_back(co_await task);
    }
    co_return order;
}

} // namespace

TEST(SerialExecutor, RunsWorkInOrderOnItsOwnThreadAndResumesOnTheCaller)
{
    SerialExecutor executor(QStringLiteral("test.executor"));
    std::vector<QThread*> threads;
    const auto order = test::await(runInOrder(executor, threads));
    std::vector<int> expected(50);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(order, expected);
    for (QThread* thread : threads) {
        EXPECT_EQ(thread, executor.thread());
    }
    EXPECT_NE(executor.thread(), QThread::currentThread());

    // A second coroutine records where it continues after the job finishes. That must be the test
    // thread, not the executor's thread.
    QThread* resumedOn = nullptr;
    test::await([&]() -> QCoro::Task<> {
        co_await executor.run([] { });
        resumedOn = QThread::currentThread();
    }());
    EXPECT_EQ(resumedOn, QThread::currentThread());
}

TEST(SerialExecutor, PropagatesExceptionsAndMovesResults)
{
    SerialExecutor executor(QStringLiteral("test.executor"));
    EXPECT_THROW(test::await(executor.run([]() -> int { throw std::runtime_error("boom"); })), std::runtime_error);
    const MoveOnly result = test::await(executor.run([] { return MoveOnly {std::make_unique<int>(7)}; }));
    ASSERT_TRUE(result.value);
    EXPECT_EQ(*result.value, 7);
}

TEST(SerialExecutor, DestructionFinishesPostedWork)
{
    // The executor's scope ends right after posting, and the count is read only after its
    // destructor has run. All 20 jobs must therefore have finished by then.
    std::atomic<int> done {0};
    {
        SerialExecutor executor(QStringLiteral("test.executor"));
        for (int i = 0; i < 20; ++i) {
            executor.post([&done] {
                QThread::msleep(1);
                ++done;
            });
        }
    }
    EXPECT_EQ(done.load(), 20);
}
