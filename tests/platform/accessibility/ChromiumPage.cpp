/*
 * Serves a fixed HTML page and a short second page from an in-process HTTP server on loopback,
 * then launches Chromium on the first page with renderer accessibility forced on and a throwaway
 * profile directory. Teardown runs in reverse order: the browser first, then the server, then its
 * listening thread.
 */
#include "ChromiumPage.h"

#include <httplib.h>

#include <unistd.h>

namespace quenlith::test {

ChromiumPage::ChromiumPage(const QByteArray& html)
    : m_server(std::make_unique<httplib::Server>())
{
    const std::string page = html.toStdString();
    // The page is captured by value as a std::string, so the handler does not depend on the
    // QByteArray after the constructor returns.
    m_server->Get("/page.html", [page](const httplib::Request&, httplib::Response& response) {
        response.set_content(page, "text/html; charset=utf-8");
    });
    m_server->Get("/next", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("<html><head><title>Next</title></head><body><p>The next page.</p></body></html>", "text/html");
    });
    // Binding here, before the thread starts, fixes the port, so url() below is already correct
    // while the listening loop is still starting up.
    m_port = m_server->bind_to_any_port("127.0.0.1");
    m_serverThread = std::thread([this] { m_server->listen_after_bind(); });

    QStringList arguments {
        QStringLiteral("--force-renderer-accessibility"),
        QStringLiteral("--password-store=basic"),
        QStringLiteral("--no-first-run"),
        QStringLiteral("--no-default-browser-check"),
        QStringLiteral("--disable-gpu"),
        QStringLiteral("--disable-features=Translate,MediaRouter"),
        QStringLiteral("--window-size=1100,900"),
        QStringLiteral("--user-data-dir=") + m_profile.path(),
    };
    // Chromium refuses to run as root with its sandbox on; test containers run as root.
    if (::geteuid() == 0) {
        arguments.append(QStringLiteral("--no-sandbox"));
    }
    arguments.append(url());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ACCESSIBILITY_ENABLED"), QStringLiteral("1"));
    m_browser = std::make_unique<ChildProcess>(QStringLiteral("/usr/bin/chromium"), arguments, environment);
}

ChromiumPage::~ChromiumPage()
{
    // The browser goes before the server, so it stops sending requests first; stop() makes
    // listen_after_bind return, so the join below does not hang.
    m_browser.reset();
    m_server->stop();
    if (m_serverThread.joinable()) {
        m_serverThread.join();
    }
}

QString ChromiumPage::url() const
{
    return QStringLiteral("http://127.0.0.1:%1/page.html").arg(m_port);
}

} // namespace quenlith::test
