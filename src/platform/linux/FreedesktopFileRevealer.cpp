/*
 * Reveals a file by asking the desktop's file manager over D-Bus to show it. When the bus is
 * disconnected or the call fails, it opens the root folder with the configured command instead.
 * selectFile sends ShowItems without waiting, and the answer is handled later on this object's
 * thread.
 */
#include "platform/linux/FreedesktopFileRevealer.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QProcess>
#include <QUrl>

namespace quenlith {

FreedesktopFileRevealer::FreedesktopFileRevealer(QDBusConnection bus, QString openCommand, QObject* parent)
    : QObject(parent), m_bus(std::move(bus)), m_openCommand(std::move(openCommand))
{
}

void FreedesktopFileRevealer::selectFile(const QString& filePath, const QString& rootFolder)
{
    if (!m_bus.isConnected()) {
        openFolder(rootFolder);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList {QUrl::fromLocalFile(filePath).toString(QUrl::FullyEncoded)} << QString();
    // A 5000 ms time-out arrives as an error and so also falls back. The watcher is parented to
    // this object, so it goes away with the revealer.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, 5000), this);
    // rootFolder is captured by value because the referenced argument may be gone when the answer
    // arrives.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, rootFolder] {
        watcher->deleteLater();
        if (watcher->isError()) {
            openFolder(rootFolder);
        }
    });
}

void FreedesktopFileRevealer::openFolder(const QString& folderPath)
{
    // An argument list, never a shell line: the path is passed as it is.
    QProcess::startDetached(m_openCommand, {folderPath});
}

} // namespace quenlith
