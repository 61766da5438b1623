#pragma once

#include <QCoroTask>
#include <QSignalSpy>
#include <QTest>

#include <chrono>
#include <functional>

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

// Runs an awaitable to completion on the test's event loop and returns its result
// (exceptions propagate to the test).
template <typename Awaitable>
auto await(Awaitable&& awaitable)
{
    return QCoro::waitFor(std::forward<Awaitable>(awaitable));
}

} // namespace quenlith::test
