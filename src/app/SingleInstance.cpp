/*
 * Keeps one process per user and name on a local socket. listen() first probes the path and starts
 * a server only when nobody answers. A later process sends its URLs with
 * forwardToRunningInstance(), one encoded URL per line and an empty line at the end. The listener
 * rejects peers of another user, buffers each connection's bytes until that terminator and emits
 * urlsReceived with the valid URLs.
 */
#include "app/SingleInstance.h"

#include "core/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QStandardPaths>

#include <sys/socket.h>
#include <unistd.h>

namespace quenlith {

namespace {
// Caps one connection's buffered message; a peer that sends more without the terminator is cut
// off.
constexpr qint64 kMaxMessageBytes = 64 * 1024;

// The socket lives in a private folder, but check the peer too: only our own user may talk.
bool peerIsSameUser(QLocalSocket* socket)
{
    ucred credentials {};
    socklen_t length = sizeof(credentials);
    // SO_PEERCRED gives the credentials of the connected process; any failure to read them rejects
    // the peer.
    if (::getsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
        return false;
    }
    return credentials.uid == ::getuid();
}
} // namespace

SingleInstance::SingleInstance(const QString& name, const QString& directory, QObject* parent)
    : QObject(parent)
{
    QString folder = directory;
    if (folder.isEmpty()) {
        folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    }
    m_path = folder + QStringLiteral("/quenlith-") + name + QStringLiteral(".socket");
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::forwardToRunningInstance(const QList<QUrl>& urls, int timeoutMs) const
{
    // Runs before the event loop, in a process that is about to exit: blocking is fine here.
    QLocalSocket socket;
    socket.connectToServer(m_path);
    if (!socket.waitForConnected(timeoutMs)) {
        return false;
    }
    QByteArray message;
    for (const QUrl& url : urls) {
        message += url.toEncoded() + '\n';
    }
    message += '\n'; // an empty line ends the message
    socket.write(message);
    if (!socket.waitForBytesWritten(timeoutMs)) {
        return false;
    }
    // Wait for the running instance to close, so the hand-over has been read.
    socket.waitForDisconnected(timeoutMs);
    return true;
}

bool SingleInstance::listen()
{
    // Probing with no URLs sends a bare newline, which a listener accepts and answers by
    // disconnecting; a connection within 500 ms means another instance owns the socket.
    if (forwardToRunningInstance({}, 500)) {
        return false;
    }
    PrivateFiles::makePrivateDirectory(QFileInfo(m_path).absolutePath());
    QLocalServer::removeServer(m_path); // a stale socket of a crashed instance
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_path)) {
        m_server.reset();
        return false;
    }
    connect(m_server.get(), &QLocalServer::newConnection, this, &SingleInstance::acceptConnection);
    return true;
}

void SingleInstance::acceptConnection()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        if (!peerIsSameUser(socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            if (buffer->size() > kMaxMessageBytes) {
                socket->abort();
                return;
            }
            // Waits for the terminating empty line; a lone "\n" is the empty probe from listen(),
            // which has no second newline.
            if (!buffer->endsWith("\n\n") && *buffer != "\n") {
                return;
            }
            QList<QUrl> urls;
            for (const QByteArray& line : buffer->split('\n')) {
                if (!line.isEmpty()) {
                    // Lines that fail strict decoding are dropped one by one, so one bad URL does
                    // not lose the others.
                    const QUrl url = QUrl::fromEncoded(line, QUrl::StrictMode);
                    if (url.isValid()) {
                        urls.append(url);
                    }
                }
            }
            buffer->clear();
            // Disconnecting lets the sender's waitForDisconnected return; an empty result, such as
            // the probe's, emits nothing.
            socket->disconnectFromServer();
            if (!urls.isEmpty()) {
                Q_EMIT urlsReceived(urls);
            }
        });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    }
}

} // namespace quenlith
