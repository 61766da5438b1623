#pragma once

#include "platform/FileRevealer.h"

#include <QDBusConnection>
#include <QObject>

namespace quenlith {

// Selects files through the file manager's org.freedesktop.FileManager1 service; when no
// file manager answers, opens the folder with `openCommand` (xdg-open). Main thread; nothing
// here waits for the file manager.
class FreedesktopFileRevealer final : public QObject, public FileRevealer {
    Q_OBJECT
public:
    explicit FreedesktopFileRevealer(QDBusConnection bus = QDBusConnection::sessionBus(),
                                     QString openCommand = QStringLiteral("xdg-open"), QObject* parent = nullptr);

    void selectFile(const QString& filePath, const QString& rootFolder) override;
    void openFolder(const QString& folderPath) override;

private:
    QDBusConnection m_bus;
    QString m_openCommand;
};

} // namespace quenlith
