#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <map>
#include <memory>
#include <optional>

namespace quenlith::test {

// Points HOME and the XDG folders at a fresh private folder for the lifetime of the object
// and restores the previous values afterwards, so tests never touch the real user's data.
class TemporaryHome {
public:
    TemporaryHome();
    ~TemporaryHome();
    TemporaryHome(const TemporaryHome&) = delete;
    TemporaryHome& operator=(const TemporaryHome&) = delete;

    QString path() const;
    QString configHome() const; // $XDG_CONFIG_HOME
    QString dataHome() const;   // $XDG_DATA_HOME
    QString cacheHome() const;  // $XDG_CACHE_HOME

private:
    QTemporaryDir m_dir;
    std::map<QByteArray, std::optional<QByteArray>> m_saved;
};

// Sets one environment variable for the lifetime of the object (unset when value is empty optional).
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<QByteArray>& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    QByteArray m_name;
    std::optional<QByteArray> m_previous;
};

// Writes a file (creating its folder); returns false on failure.
bool writeFile(const QString& path, const QByteArray& contents);
QByteArray readFile(const QString& path);
// The permission bits of a file or folder (0600, 0700, ...), or -1 when it is missing.
int posixMode(const QString& path);

} // namespace quenlith::test
