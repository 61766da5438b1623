#pragma once

#include "core/Json.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

namespace httplib {
class Server;
}

namespace quenlith::test {

// The backend's integrations endpoints on 127.0.0.1 and a random port, on a thread of their
// own: POST "/integrations/trigger" and POST "/integrations/event" are recorded and answered
// with the configured status ({"detail": ...} for errors). Everything else is 404.
class FakeBackendServer {
public:
    struct Request {
        QString path;
        QString authorization;
        Json body;
    };

    FakeBackendServer();
    ~FakeBackendServer();
    FakeBackendServer(const FakeBackendServer&) = delete;
    FakeBackendServer& operator=(const FakeBackendServer&) = delete;

    // "http://127.0.0.1:<port>/".
    QString baseUrl() const;
    int port() const { return m_port; }

    // The status of the next answers (200 unless set).
    void setStatus(int status) { m_status = status; }
    QList<Request> requests() const;
    QList<Request> requests(const QString& path) const;

private:
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
    std::atomic<int> m_status {200};
    mutable std::mutex m_mutex;
    QList<Request> m_requests;
};

} // namespace quenlith::test
