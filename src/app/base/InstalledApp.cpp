/*
 * Finds the desktop applications the user can exclude by reading the [Desktop Entry] group of each
 * .desktop file in the XDG applications folders. The folders are walked from least to most
 * important, and each entry is written into a map keyed by desktop-file id, so a later folder
 * replaces or removes an earlier folder's entry. Names are localized, icons are drawn into
 * fixed-size images, and default exclusions and the program's own id are marked. The program
 * itself is added when no file lists it, and the result is sorted by collated name.
 */
#include "app/base/InstalledApp.h"

#include "app/base/AppEnvironmentContext.h"
#include "app/base/PrivacyPreferences.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QIcon>
#include <QLocale>
#include <QMap>
#include <QPainter>

#include <algorithm>
#include <optional>

namespace quenlith {

namespace {

// The side, in pixels, of every rendered icon image.
constexpr int kIconSize = 32;

// The XDG folders, least important first, so that a later folder's entry wins: the
// first folder of $XDG_DATA_DIRS outranks the ones after it, and $XDG_DATA_HOME outranks all.
QStringList applicationFolders()
{
    QString systemDirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (systemDirs.isEmpty()) {
        systemDirs = QStringLiteral("/usr/local/share:/usr/share");
    }
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (dataHome.isEmpty()) {
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    }
    QStringList bases = systemDirs.split(u':', Qt::SkipEmptyParts);
    // Example: with XDG_DATA_DIRS unset and home /home/a, the result is /usr/share/applications,
    // /usr/local/share/applications, /home/a/.local/share/applications, in that order.
    std::reverse(bases.begin(), bases.end());
    bases.append(dataHome);

    QStringList folders;
    for (const QString& base : bases) {
        // Relative entries are invalid in these variables.
        if (QDir::isAbsolutePath(base)) {
            // cleanPath removes doubled and trailing slashes, so "/usr/share/" yields
            // "/usr/share/applications".
            folders.append(QDir::cleanPath(base + QStringLiteral("/applications")));
        }
    }
    return folders;
}

// Decodes the desktop-entry escapes \s, \n, \t, \r and \\; any other backslash pair is kept as
// written. Example: "My\sApp\\x" becomes "My App\x".
QString unescape(const QString& value)
{
    QString result;
    result.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        // A lone backslash at the end has nothing to escape and is kept.
        if (c != u'\\' || i + 1 == value.size()) {
            result.append(c);
            continue;
        }
        const QChar next = value.at(++i);
        switch (next.unicode()) {
        case u's': result.append(u' '); break;
        case u'n': result.append(u'\n'); break;
        case u't': result.append(u'\t'); break;
        case u'r': result.append(u'\r'); break;
        case u'\\': result.append(u'\\'); break;
        default: result.append(c).append(next); break;
        }
    }
    return result;
}

// The keys of the [Desktop Entry] group, or nothing when the file is unreadable or has none.
std::optional<QHash<QString, QString>> readDesktopEntry(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    QHash<QString, QString> values;
    bool inMainGroup = false;
    bool sawMainGroup = false;
    for (const QString& rawLine : lines) {
        const QString line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith(u'#')) {
            continue;
        }
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            // Group headers switch the current group, and only keys inside a [Desktop Entry]
            // header are collected.
            inMainGroup = line == QStringLiteral("[Desktop Entry]");
            sawMainGroup = sawMainGroup || inMainGroup;
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        // equals <= 0 skips lines with no '=' and lines that begin with one, since those have no
        // key.
        if (!inMainGroup || equals <= 0) {
            continue;
        }
        const QString key = line.left(equals).trimmed();
        // The first occurrence of a key wins; later duplicates are ignored.
        if (!values.contains(key)) {
            values.insert(key, unescape(line.mid(equals + 1).trimmed()));
        }
    }
    // A file without the group is not treated as a desktop entry. A file whose group is present
    // but empty gives an empty map instead.
    if (!sawMainGroup) {
        return std::nullopt;
    }
    return values;
}

// Name[de_DE], then Name[de], then Name.
QString localizedValue(const QHash<QString, QString>& values, const QString& key)
{
    const QString localeName = QLocale().name();
    QStringList candidates {localeName};
    const qsizetype underscore = localeName.indexOf(u'_');
    // A name such as "C" has no underscore, so only the full name and then the plain key are
    // tried. An empty localized value counts as missing.
    if (underscore > 0) {
        candidates.append(localeName.left(underscore));
    }
    for (const QString& candidate : candidates) {
        const QString value = values.value(key + u'[' + candidate + u']');
        if (!value.isEmpty()) {
            return value;
        }
    }
    return values.value(key);
}

QImage renderIcon(const QIcon& icon)
{
    // Starts fully transparent, so a null icon still yields a correctly sized image.
    QImage image(kIconSize, kIconSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    if (!icon.isNull()) {
        QPainter painter(&image);
        icon.paint(&painter, image.rect());
    }
    return image;
}

QIcon iconNamed(const QString& name)
{
    if (name.isEmpty()) {
        return {};
    }
    if (QDir::isAbsolutePath(name)) {
        // An absolute icon path is used only when it names an existing file.
        return QFileInfo(name).isFile() ? QIcon(name) : QIcon();
    }
    // A name the theme lacks gives a null icon, which renders as a transparent image.
    return QIcon::fromTheme(name);
}

QIcon ownIcon()
{
    // windowIcon() needs a GUI application object.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
        return {};
    }
    return QGuiApplication::windowIcon();
}

} // namespace

QList<InstalledApp> loadInstalledApps()
{
    const QStringList& defaultIds = PrivacyPreferences::defaultExcludedAppBundleIds();
    const QString ownId = AppEnvironmentContext::current().bundleIdentifier;
    // Keyed by id, so equal names keep a fixed order through the stable sort below.
    QMap<QString, InstalledApp> byId;
    for (const QString& folder : applicationFolders()) {
        // Only the folder's own files are listed; subfolders are not entered.
        const QFileInfoList files = QDir(folder).entryInfoList({QStringLiteral("*.desktop")},
                                                              QDir::Files | QDir::CaseSensitive, QDir::Name);
        for (const QFileInfo& file : files) {
            const auto entry = readDesktopEntry(file.filePath());
            if (!entry) {
                continue;
            }
            // completeBaseName strips only the last suffix, so "org.example.App.desktop" gives the
            // id "org.example.App".
            const QString id = file.completeBaseName();
            // A hidden or non-application entry still masks the same id from a less important
            // folder: that is how a user removes a system entry.
            if (entry->value(QStringLiteral("Type")) != QStringLiteral("Application")
                || entry->value(QStringLiteral("NoDisplay")) == QStringLiteral("true")
                || entry->value(QStringLiteral("Hidden")) == QStringLiteral("true")) {
                byId.remove(id);
                continue;
            }
            InstalledApp app;
            app.id = id;
            app.name = localizedValue(*entry, QStringLiteral("Name"));
            if (app.name.isEmpty()) {
                app.name = id;
            }
            app.icon = renderIcon(iconNamed(entry->value(QStringLiteral("Icon"))));
            // The program's own entry is always marked as default, whichever folder it came from.
            app.isDefault = defaultIds.contains(id) || id == ownId;
            byId.insert(id, app);
        }
    }

    // Only when no desktop file supplies the program's id is a built-in entry added, using the
    // window icon. With no GUI application, that icon comes out transparent.
    if (!byId.contains(ownId)) {
        byId.insert(ownId, InstalledApp {ownId, QStringLiteral("Quenlith"), renderIcon(ownIcon()), true});
    }

    QList<InstalledApp> apps = byId.values();
    QCollator collator {QLocale()};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Names that compare equal keep the map's id order, because the sort is stable.
    std::stable_sort(apps.begin(), apps.end(), [&collator](const InstalledApp& a, const InstalledApp& b) {
        return collator.compare(a.name, b.name) < 0;
    });
    return apps;
}

} // namespace quenlith
