/*
 * Runs an HTTP server on a background thread at a free loopback port. It records each POST to the
 * two integration paths with its Authorization header and JSON body, and answers with the status
 * held in m_status.
 */
#include "support/backend/FakeBackendServer.h"

#include <httplib.h>

namespace quenlith::test {

FakeBackendServer::FakeBackendServer() : m_server(std::make_unique<httplib::Server>())
{
    const auto handle = [this](const httplib::Request& request, httplib::Response& response) {
        Request recorded;
        recorded.path = QString::fromStdString(request.path);
        recorded.authorization = QString::fromStdString(request.get_header_value("Authorization"));
        try {
            // A body that is not valid JSON is recorded as a default Json value instead of failing
            // the request.
            recorded.body = json::parse(QByteArray::fromStdString(request.body));
        } catch (const JsonError&) {
            recorded.body = Json();
        }
        {
            std::lock_guard lock(m_mutex);
            m_requests.append(std::move(recorded));
        }
        const int status = m_status.load();
        response.status = status;
        // Any 2xx status gets a success body; every other status gets an error detail body.
        if (status >= 200 && status < 300) {
            response.set_content("{\"status\":\"ok\"}", "application/json");
        } else {
            response.set_content("{\"detail\":\"Fake backend failure\"}", "application/json");
        }
    };
    // One request per connection: a kept-alive connection would hold the stop for seconds.
    m_server->set_keep_alive_max_count(1);
    m_server->Post("/integrations/trigger", handle);
    m_server->Post("/integrations/event", handle);
    m_port = m_server->bind_to_any_port("127.0.0.1");
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    // The socket already listens: connections wait in its backlog until the loop accepts them.
}

FakeBackendServer::~FakeBackendServer()
{
    // stop() ends the listen loop so the join below can return.
    m_server->stop();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

QString FakeBackendServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1/").arg(m_port);
}

QList<FakeBackendServer::Request> FakeBackendServer::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

QList<FakeBackendServer::Request> FakeBackendServer::requests(const QString& path) const
{
    QList<Request> result;
    // Filters a locked snapshot by exact path.
    for (const Request& request : requests()) {
        if (request.path == path) {
            result.append(request);
        }
    }
    return result;
}

} // namespace quenlith::test
