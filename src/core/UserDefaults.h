#pragma once

#include "core/Json.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <optional>

namespace quenlith {

// A typed key-value settings suite kept as one JSON file under $XDG_CONFIG_HOME/Quenlith/.
// Values keep their types: data, strings, integers, floating-point numbers, Booleans, arrays
// and dictionaries. Every change is written at once, atomically, to a file private to the user.
//
// Instances are shared per file: every caller that opens the same suite gets the same object,
// so a write by one service is seen by all. A file changed by another process is re-read.
class UserDefaults {
public:
    // The application's standard suite, named after the bundle identifier.
    static std::shared_ptr<UserDefaults> standard();
    // A named suite; nothing when the name cannot name a suite (empty, a path, or the
    // standard suite's own name).
    static std::shared_ptr<UserDefaults> suite(const QString& name);

    // The folder that holds every suite file.
    static QString directory();

    QString suiteName() const { return m_name; }
    QString filePath() const { return m_path; }

    std::optional<Json> object(const QString& key) const;
    // Only values stored as data; a string or anything else gives nothing.
    std::optional<QByteArray> data(const QString& key) const;
    std::optional<QString> string(const QString& key) const;
    // Only arrays whose every element is a string.
    std::optional<QStringList> stringArray(const QString& key) const;
    std::optional<bool> boolean(const QString& key) const;
    // Integers, and numbers with an integral value.
    std::optional<qint64> integer(const QString& key) const;
    std::optional<double> number(const QString& key) const;
    bool contains(const QString& key) const;
    QStringList keys() const;

    void set(const QString& key, const Json& value);
    void setData(const QString& key, const QByteArray& value);
    void setString(const QString& key, const QString& value);
    void setStringArray(const QString& key, const QStringList& value);
    void setBool(const QString& key, bool value);
    void setInteger(const QString& key, qint64 value);
    void setNumber(const QString& key, double value);
    void remove(const QString& key);
    // Removes every key (the file stays, empty).
    void clear();

    UserDefaults(QString name, QString path);

private:
    void reloadIfChangedLocked() const;
    void writeLocked();

    QString m_name;
    QString m_path;
    mutable std::mutex m_mutex;
    mutable Json m_values = Json::object();
    mutable std::optional<QByteArray> m_loadedBytes;
};

} // namespace quenlith
