#pragma once

#include "core/Sleeper.h"

#include <QCoroSignal>
#include <QObject>

#include <chrono>
#include <deque>
#include <memory>
#include <vector>

namespace quenlith::test {

class SleepGate : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void opened();
};

// A Sleeper whose waits end only when the test releases them, so tests never sleep.
class ManualSleeper final : public Sleeper {
public:
    QCoro::Task<> sleep(std::chrono::milliseconds duration) override
    {
        auto gate = std::make_shared<SleepGate>();
        m_pending.push_back(gate);
        m_requested.push_back(duration);
        co_await qCoro(gate.get(), &SleepGate::opened);
    }

    // Ends the oldest pending wait; false when none is pending.
    bool releaseNext()
    {
        if (m_pending.empty()) {
            return false;
        }
        const auto gate = m_pending.front();
        m_pending.pop_front();
        Q_EMIT gate->opened();
        return true;
    }
    size_t pendingCount() const { return m_pending.size(); }
    const std::vector<std::chrono::milliseconds>& requested() const { return m_requested; }

private:
    std::deque<std::shared_ptr<SleepGate>> m_pending;
    std::vector<std::chrono::milliseconds> m_requested;
};

} // namespace quenlith::test
