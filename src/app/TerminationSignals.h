#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <memory>

namespace quenlith {

// Turns SIGTERM, SIGINT and SIGHUP into a Qt signal on the main thread (through a
// self-pipe; nothing but write() runs in the handler).
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

Q_SIGNALS:
    void terminationRequested(int signalNumber);

private:
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace quenlith
