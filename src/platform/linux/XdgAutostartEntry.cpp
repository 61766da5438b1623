#include "platform/linux/XdgAutostartEntry.h"

#include "core/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStandardPaths>

namespace quenlith {

namespace {

const QString kGroup = QStringLiteral("[Desktop Entry]");

// The escapes of every string value in a desktop entry.
QString escapeValue(const QString& value)
{
    QString out;
    for (const QChar c : value) {
        switch (c.unicode()) {
        case u'\\': out += QStringLiteral("\\\\"); break;
        case u'\n': out += QStringLiteral("\\n"); break;
        case u'\t': out += QStringLiteral("\\t"); break;
        case u'\r': out += QStringLiteral("\\r"); break;
        default: out += c;
        }
    }
    return out;
}

// The keys of the main group, values as written (unescaping is not needed to compare them
// with what this program writes).
QHash<QString, QString> readMainGroup(const QString& path)
{
    QHash<QString, QString> keys;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return keys;
    }
    bool inGroup = false;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray& raw : lines) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(u'[')) {
            inGroup = line == kGroup;
            continue;
        }
        if (!inGroup || line.isEmpty() || line.startsWith(u'#')) {
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (equals > 0) {
            keys.insert(line.left(equals).trimmed(), line.mid(equals + 1).trimmed());
        }
    }
    return keys;
}

} // namespace

XdgAutostartEntry::XdgAutostartEntry(QString fileName, QString executablePath, QString applicationName)
    : m_fileName(std::move(fileName)), m_executablePath(std::move(executablePath)),
      m_applicationName(std::move(applicationName))
{
}

QString XdgAutostartEntry::autostartDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart");
}

QString XdgAutostartEntry::execValue(const QString& program)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    QString argument = program;
    argument.replace(u'%', QStringLiteral("%%"));
    bool needsQuotes = false;
    for (const QChar c : argument) {
        needsQuotes = needsQuotes || reserved.contains(c);
    }
    if (needsQuotes) {
        QString quoted = QStringLiteral("\"");
        for (const QChar c : argument) {
            if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') {
                quoted += u'\\';
            }
            quoted += c;
        }
        quoted += u'"';
        argument = quoted;
    }
    return escapeValue(argument);
}

QString XdgAutostartEntry::filePath() const
{
    return autostartDirectory() + u'/' + m_fileName;
}

bool XdgAutostartEntry::isEnabled()
{
    if (!QFileInfo(filePath()).isFile()) {
        return false;
    }
    const QHash<QString, QString> keys = readMainGroup(filePath());
    return keys.value(QStringLiteral("Exec")) == execValue(m_executablePath)
        && keys.value(QStringLiteral("Hidden")) != u"true"
        && keys.value(QStringLiteral("X-GNOME-Autostart-enabled")) != u"false";
}

void XdgAutostartEntry::setEnabled(bool enabled)
{
    const QString path = filePath();
    if (!enabled) {
        if (QFileInfo::exists(path) && !QFile::remove(path)) {
            throw Error(QStringLiteral("The autostart entry %1 could not be removed.").arg(path));
        }
        return;
    }
    if (m_executablePath.isEmpty()) {
        throw Error(QStringLiteral("The program's own location is unknown, so it cannot start at login."));
    }
    const QString contents = kGroup + u'\n'
        + QStringLiteral("Type=Application\n")
        + QStringLiteral("Version=1.0\n")
        + QStringLiteral("Name=") + escapeValue(m_applicationName) + u'\n'
        + QStringLiteral("Exec=") + execValue(m_executablePath) + u'\n'
        + QStringLiteral("Terminal=false\n")
        + QStringLiteral("X-GNOME-Autostart-enabled=true\n");
    if (!QDir().mkpath(autostartDirectory()) || !PrivateFiles::writeAtomically(path, contents.toUtf8())) {
        throw Error(QStringLiteral("The autostart entry %1 could not be written.").arg(path));
    }
}

} // namespace quenlith
