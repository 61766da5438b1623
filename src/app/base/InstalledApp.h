#pragma once

#include <QHashFunctions>
#include <QImage>
#include <QList>
#include <QString>

#include <functional>

namespace quenlith {

// An application the user can exclude from capture, as the workspace window's picker shows it.
// Values are equal, and hash alike, when their ids are equal.
struct InstalledApp {
    // The desktop-file id (the file name without ".desktop"), which is what the window's
    // application id reports.
    QString id;
    QString name;
    // Always 32 by 32; transparent when the application has no icon.
    QImage icon;
    // A built-in exclusion, or the application itself.
    bool isDefault = false;

    bool operator==(const InstalledApp& other) const { return id == other.id; }
};

inline size_t qHash(const InstalledApp& app, size_t seed = 0) noexcept { return qHash(app.id, seed); }

// The installed applications from the XDG applications folders: the folders of
// $XDG_DATA_DIRS, then $XDG_DATA_HOME, each listed one level deep, a more important folder's
// entry replacing a less important one with the same id; then this application itself when
// it is not listed. Sorted by name, localized and case-insensitive. Never fails: unreadable
// folders and files are skipped.
QList<InstalledApp> loadInstalledApps();

} // namespace quenlith

template <>
struct std::hash<quenlith::InstalledApp> {
    size_t operator()(const quenlith::InstalledApp& app) const noexcept { return qHash(app.id); }
};
