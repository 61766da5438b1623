/*
 * Redirects environment variables for a scope and restores them exactly, and reads, writes and
 * inspects files for tests.
 */
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace quenlith::test {

namespace {
// Tells an unset variable (nullopt) from one set to empty, so restoring can bring back either
// state.
std::optional<QByteArray> currentValue(const char* name)
{
    if (!qEnvironmentVariableIsSet(name)) {
        return std::nullopt;
    }
    return qgetenv(name);
}

// Sets the variable when a value is given and unsets it otherwise; used both to apply and to undo
// a change.
void restore(const QByteArray& name, const std::optional<QByteArray>& value)
{
    if (value) {
        qputenv(name.constData(), *value);
    } else {
        qunsetenv(name.constData());
    }
}
} // namespace

TemporaryHome::TemporaryHome()
{
    const QString root = m_dir.path();
    const std::pair<const char*, QString> vars[] = {
        {"HOME", root},
        {"XDG_CONFIG_HOME", root + QStringLiteral("/.config")},
        {"XDG_DATA_HOME", root + QStringLiteral("/.local/share")},
        {"XDG_CACHE_HOME", root + QStringLiteral("/.cache")},
        {"XDG_STATE_HOME", root + QStringLiteral("/.local/state")},
    };
    for (const auto& [name, value] : vars) {
        // The old value is saved before overwriting; XDG_STATE_HOME is redirected and restored
        // too, though it has no accessor.
        m_saved[QByteArray(name)] = currentValue(name);
        QDir().mkpath(value);
        qputenv(name, value.toUtf8());
    }
}

TemporaryHome::~TemporaryHome()
{
    for (const auto& [name, value] : m_saved) {
        restore(name, value);
    }
}

QString TemporaryHome::path() const { return m_dir.path(); }
QString TemporaryHome::configHome() const { return m_dir.path() + QStringLiteral("/.config"); }
QString TemporaryHome::dataHome() const { return m_dir.path() + QStringLiteral("/.local/share"); }
QString TemporaryHome::cacheHome() const { return m_dir.path() + QStringLiteral("/.cache"); }

ScopedEnv::ScopedEnv(const char* name, const std::optional<QByteArray>& value)
    : m_name(name), m_previous(currentValue(name))
{
    // The previous value was read in the initializer first, so the destructor can restore it.
    restore(m_name, value);
}

ScopedEnv::~ScopedEnv() { restore(m_name, m_previous); }

bool writeFile(const QString& path, const QByteArray& contents)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    // Fails on a short write as well as a failed open; Truncate drops any older, longer content.
    return file.write(contents) == contents.size();
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // A missing or unreadable file and an empty one both give empty bytes.
        return {};
    }
    return file.readAll();
}

} // namespace quenlith::test

namespace quenlith::test {
int posixMode(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        return -1;
    }
    // Keeps the permission, setuid, setgid and sticky bits: a regular file with mode 0100600 gives
    // 0600.
    return int(info.st_mode & 07777);
}
} // namespace quenlith::test
