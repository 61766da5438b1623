#pragma once

#include "AtSpiTestSession.h"

#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <thread>

namespace httplib {
class Server;
}

namespace quenlith::test {

// A page served on 127.0.0.1 and shown by Debian's Chromium in a real window (under Xvfb) with
// its page tree exposed to AT-SPI. Make an AtSpiTestSession first.
class ChromiumPage {
public:
    // `html` is served at "/page.html"; "/next" answers a short page.
    explicit ChromiumPage(const QByteArray& html);
    ~ChromiumPage();
    ChromiumPage(const ChromiumPage&) = delete;
    ChromiumPage& operator=(const ChromiumPage&) = delete;

    bool isRunning() const { return m_browser && m_browser->isRunning(); }
    qint32 processId() const { return m_browser ? m_browser->processId() : 0; }
    QString url() const;
    int port() const { return m_port; }

private:
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_serverThread;
    int m_port = 0;
    QTemporaryDir m_profile;
    std::unique_ptr<ChildProcess> m_browser;
};

} // namespace quenlith::test
