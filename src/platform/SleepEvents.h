#pragma once

#include <QCoroTask>
#include <QObject>

#include <functional>

namespace quenlith {

// The computer going to sleep and waking up. The sleep handler may take a moment (it flushes
// buffered work); the source holds the sleep back until the handler's task ends, within the
// system's own limit.
class SleepEvents : public QObject {
    Q_OBJECT
public:
    using SleepHandler = std::function<QCoro::Task<>()>;
    void setSleepHandler(SleepHandler handler) { m_sleepHandler = std::move(handler); }

Q_SIGNALS:
    void didWake();

protected:
    SleepHandler m_sleepHandler;
};

} // namespace quenlith
