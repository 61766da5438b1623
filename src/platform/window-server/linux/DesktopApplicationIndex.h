#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace quenlith {

// One installed application's desktop entry.
struct DesktopApplication {
    // The desktop file id without ".desktop" ("org.gnome.TextEditor", "kde4-kate").
    QString id;
    // Name in the user's language where the entry has one.
    QString name;
    QString startupWMClass;
};

// The desktop entries of the XDG data folders ($XDG_DATA_HOME, then $XDG_DATA_DIRS), the first
// folder winning for a given id. Read on first use and again when a folder changed.
class DesktopApplicationIndex {
public:
    // Empty: the XDG folders of the environment at each refresh.
    explicit DesktopApplicationIndex(QStringList dataDirectories = {});

    std::optional<DesktopApplication> byId(const QString& id);
    // The first entry whose StartupWMClass equals the class, compared without case.
    std::optional<DesktopApplication> byStartupWMClass(const QString& wmClass);
    // The entry of a desktop file path, found in the index or read from the file itself.
    std::optional<DesktopApplication> byPath(const QString& path);

    static QStringList defaultDataDirectories();
    // Reads one desktop file; nothing when it is no application entry or is hidden.
    static std::optional<DesktopApplication> read(const QString& path, const QString& id);

private:
    void refreshIfChanged();
    QStringList applicationFolders() const;

    QStringList m_dataDirectories;
    QHash<QString, QDateTime> m_folderStamps;
    // In lookup order.
    QList<DesktopApplication> m_entries;
    QHash<QString, qsizetype> m_byId;
    QHash<QString, QString> m_idByPath;
};

} // namespace quenlith
