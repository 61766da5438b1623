#pragma once

#include <QList>
#include <QLocalServer>
#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>

namespace quenlith {

// One running instance per user and environment. The first process listens on a socket in
// $XDG_RUNTIME_DIR that only the same user can reach; a later one hands its URLs over and exits.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // `name` identifies the instance (the environment); `directory` defaults to $XDG_RUNTIME_DIR.
    explicit SingleInstance(const QString& name, const QString& directory = QString(), QObject* parent = nullptr);
    ~SingleInstance() override;

    QString socketPath() const { return m_path; }
    // Sends the URLs to a running instance; true when one took them.
    bool forwardToRunningInstance(const QList<QUrl>& urls, int timeoutMs = 2000) const;
    // Starts listening; false when another instance already listens.
    bool listen();

Q_SIGNALS:
    void urlsReceived(const QList<QUrl>& urls);

private:
    void acceptConnection();

    QString m_path;
    std::unique_ptr<QLocalServer> m_server;
};

} // namespace quenlith
