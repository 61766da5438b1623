/*
 * Builds and queries an in-memory index of installed application desktop entries. Every lookup
 * first calls refreshIfChanged. It compares each applications folder's modification time with the
 * stamps saved at the last scan, and rescans all folders only when one differs. A scan walks the
 * folders in data-directory order and derives each file's id from its path relative to its folder.
 * It keeps the first parsed file per id, using read to parse it. m_entries holds the parsed
 * entries in scan order. m_byId maps an id to its index in m_entries, and m_idByPath maps a
 * canonical file path to its id.
 */
#include "platform/window-server/linux/DesktopApplicationIndex.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

namespace quenlith {

namespace {

// Chopped off file names to form ids; its size is 8.
const QString desktopSuffix = QStringLiteral(".desktop");

// "Name[de_DE]", "Name[de]", then "Name", in the user's language.
QStringList localizedNameKeys()
{
    // For example, "de_DE" yields Name[de_DE], Name[de], Name. A locale without an underscore
    // yields only the full key and the plain Name.
    const QString locale = QLocale::system().name();
    QStringList keys;
    if (!locale.isEmpty()) {
        keys << QStringLiteral("Name[") + locale + u']';
        const QString language = locale.section(u'_', 0, 0);
        if (language != locale) {
            keys << QStringLiteral("Name[") + language + u']';
        }
    }
    // Plain Name always comes last, as the fallback for any language.
    keys << QStringLiteral("Name");
    return keys;
}

} // namespace

DesktopApplicationIndex::DesktopApplicationIndex(QStringList dataDirectories)
    : m_dataDirectories(std::move(dataDirectories))
{
}

// The user's data home comes first, so its entries win over system ones with the same id. An unset
// or empty variable falls back to the default paths.
QStringList DesktopApplicationIndex::defaultDataDirectories()
{
    QStringList folders;
    QString home = qEnvironmentVariable("XDG_DATA_HOME");
    if (home.isEmpty()) {
        home = QDir::homePath() + QStringLiteral("/.local/share");
    }
    folders << home;
    QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dirs.isEmpty()) {
        dirs = QStringLiteral("/usr/local/share:/usr/share");
    }
    // SkipEmptyParts drops empty segments, so "/opt/share::/usr/share" gives two folders, not
    // three.
    folders << dirs.split(u':', Qt::SkipEmptyParts);
    return folders;
}

QStringList DesktopApplicationIndex::applicationFolders() const
{
    QStringList folders;
    // The defaults are recomputed on every call, so changes to the environment take effect at the
    // next refresh.
    for (const QString& data : m_dataDirectories.isEmpty() ? defaultDataDirectories() : m_dataDirectories) {
        // cleanPath makes "/usr/share/" and "/usr/share" give the same folder. removeDuplicates
        // then keeps only its first, higher-priority position.
        folders << QDir::cleanPath(data + QStringLiteral("/applications"));
    }
    folders.removeDuplicates();
    return folders;
}

std::optional<DesktopApplication> DesktopApplicationIndex::read(const QString& path, const QString& id)
{
    // An unreadable file counts as no entry, the same as a non-application one.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return std::nullopt;
    }
    QHash<QString, QString> values;
    bool inEntry = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(u'#')) {
            continue;
        }
        // Before the entry group, any header only decides whether the entry group has begun. After
        // it, the next header ends parsing, so keys of later groups such as actions are never
        // read.
        if (line.startsWith(u'[')) {
            if (inEntry) {
                break;
            }
            inEntry = line == u"[Desktop Entry]";
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        // equals > 0 skips lines with no '=' and lines with an empty key.
        if (inEntry && equals > 0) {
            const QString key = line.left(equals).trimmed();
            // If a key repeats, its first value is kept.
            if (!values.contains(key)) {
                values.insert(key, line.mid(equals + 1).trimmed());
            }
        }
    }
    // A missing Type reads as empty and is rejected, the same as any type other than Application.
    if (values.value(QStringLiteral("Type")) != u"Application" || values.value(QStringLiteral("Hidden")) == u"true") {
        return std::nullopt;
    }
    // The name starts empty and stays empty when none of the localized keys has a non-empty value.
    DesktopApplication application {id, {}, values.value(QStringLiteral("StartupWMClass"))};
    for (const QString& key : localizedNameKeys()) {
        if (!values.value(key).isEmpty()) {
            application.name = values.value(key);
            break;
        }
    }
    return application;
}

void DesktopApplicationIndex::refreshIfChanged()
{
    // Only the applications folders' own modification times are compared, not those of their files
    // or subfolders.
    const QStringList folders = applicationFolders();
    QHash<QString, QDateTime> stamps;
    for (const QString& folder : folders) {
        stamps.insert(folder, QFileInfo(folder).lastModified());
    }
    // m_folderStamps is empty before the first scan, so the first call always scans.
    if (stamps == m_folderStamps && !m_folderStamps.isEmpty()) {
        return;
    }
    m_folderStamps = stamps;
    // The three maps are rebuilt together, because m_byId stores positions in m_entries.
    m_entries.clear();
    m_byId.clear();
    m_idByPath.clear();
    for (const QString& folder : folders) {
        QDirIterator it(folder, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // Subfolders are part of the id: applications/kde4/kate.desktop is "kde4-kate".
            QString id = QDir(folder).relativeFilePath(path);
            id.chop(desktopSuffix.size());
            id.replace(u'/', u'-');
            // The folder scanned first keeps an id; a later folder's file with an id already
            // indexed is not read.
            if (m_byId.contains(id)) {
                continue;
            }
            if (auto entry = read(path, id)) {
                m_byId.insert(id, m_entries.size());
                // The canonical path lets byPath match a file reached through a symlink or a path
                // with "..".
                m_idByPath.insert(QFileInfo(path).canonicalFilePath(), id);
                m_entries.append(*entry);
            }
        }
    }
}

std::optional<DesktopApplication> DesktopApplicationIndex::byId(const QString& id)
{
    refreshIfChanged();
    const auto it = m_byId.constFind(id);
    // The entry is returned by value, looked up through its stored position.
    return it == m_byId.constEnd() ? std::nullopt : std::optional(m_entries.at(*it));
}

std::optional<DesktopApplication> DesktopApplicationIndex::byStartupWMClass(const QString& wmClass)
{
    // Without this check, an empty class would match the first entry that has no StartupWMClass.
    if (wmClass.isEmpty()) {
        return std::nullopt;
    }
    refreshIfChanged();
    // This is a linear scan in scan order, so a higher-priority folder wins when several entries
    // share a class.
    for (const DesktopApplication& entry : std::as_const(m_entries)) {
        if (entry.startupWMClass.compare(wmClass, Qt::CaseInsensitive) == 0) {
            return entry;
        }
    }
    return std::nullopt;
}

std::optional<DesktopApplication> DesktopApplicationIndex::byPath(const QString& path)
{
    refreshIfChanged();
    const QString canonical = QFileInfo(path).canonicalFilePath();
    // canonicalFilePath is empty for a file that does not exist, so such a path gives nothing.
    if (canonical.isEmpty()) {
        return std::nullopt;
    }
    if (const auto it = m_idByPath.constFind(canonical); it != m_idByPath.constEnd()) {
        // The file is indexed under an id; byId refreshes again, which is cheap because the stamps
        // are unchanged.
        return byId(*it);
    }
    // For a file outside the index, the id is only the file name without ".desktop", with no
    // subfolder prefix; "/tmp/x/tool.desktop" gives "tool".
    QString id = QFileInfo(canonical).fileName();
    if (!id.endsWith(desktopSuffix)) {
        return std::nullopt;
    }
    id.chop(desktopSuffix.size());
    return read(canonical, id);
}

} // namespace quenlith
