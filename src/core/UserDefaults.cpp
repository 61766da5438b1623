/*
 * Stores named settings suites as JSON files in the user's configuration folder, with one shared
 * instance per file path. Each instance keeps the decoded values and the bytes it last read or
 * wrote. Every accessor except clear() takes the instance mutex and first reloads the file when
 * its bytes differ, so changes made by other processes are picked up. Each change re-encodes the
 * whole tree and replaces the file atomically with owner-only permissions. Binary values, which
 * JSON cannot hold, are wrapped in tagged objects by encodeForFile and unwrapped by
 * decodeFromFile.
 */
#include "core/UserDefaults.h"

#include "core/Bundle.h"
#include "core/DebugLog.h"
#include "core/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QDateTime>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <map>

namespace quenlith {

namespace {

constexpr const char* kDataTag = "$data";
constexpr const char* kObjectTag = "$object";

// Data has no JSON form: it is written as {"$data": base64}. A real dictionary that could be
// mistaken for such a tag is wrapped as {"$object": {...}}.
Json encodeForFile(const Json& value)
{
    if (value.is_binary()) {
        const auto& bytes = value.get_binary();
        const QByteArray raw(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
        return Json {{kDataTag, raw.toBase64().toStdString()}};
    }
    if (value.is_array()) {
        Json out = Json::array();
        for (const auto& element : value) {
            out.push_back(encodeForFile(element));
        }
        return out;
    }
    if (value.is_object()) {
        Json out = Json::object();
        for (auto it = value.begin(); it != value.end(); ++it) {
            out[it.key()] = encodeForFile(it.value());
        }
        // Any single-member object whose key starts with '$' is wrapped, so a stored dictionary
        // such as {"$data": "x"} does not decode as bytes. For example, {"$x": 1} is written as
        // {"$object": {"$x": 1}}. Objects with several members are never mistaken, because the
        // decoder only recognises single-member tags.
        if (value.size() == 1 && !value.begin().key().empty() && value.begin().key()[0] == '$') {
            return Json {{kObjectTag, out}};
        }
        return out;
    }
    return value;
}

Json decodeFromFile(const Json& value)
{
    if (value.is_array()) {
        Json out = Json::array();
        for (const auto& element : value) {
            out.push_back(decodeFromFile(element));
        }
        return out;
    }
    if (value.is_object()) {
        // A "$data" member that is not a string is left as an ordinary object.
        if (value.size() == 1 && value.contains(kDataTag) && value[kDataTag].is_string()) {
            const QByteArray raw = QByteArray::fromBase64(QByteArray::fromStdString(value[kDataTag].get<std::string>()));
            return Json::binary(std::vector<std::uint8_t>(raw.begin(), raw.end()));
        }
        // Only one "$object" level is removed; its members are then decoded recursively as usual.
        const Json& inner = (value.size() == 1 && value.contains(kObjectTag) && value[kObjectTag].is_object())
            ? value[kObjectTag]
            : value;
        Json out = Json::object();
        for (auto it = inner.begin(); it != inner.end(); ++it) {
            out[it.key()] = decodeFromFile(it.value());
        }
        return out;
    }
    return value;
}

std::string keyOf(const QString& key)
{
    return key.toStdString();
}

std::mutex& registryMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<UserDefaults> openSuite(const QString& name)
{
    // A suite named "app" lives at <directory>/app.json.
    const QString path = UserDefaults::directory() + u'/' + name + QStringLiteral(".json");
    std::lock_guard lock(registryMutex());
    // Instances live for the whole process. The same path always returns the same object, so every
    // caller shares one mutex and one value cache. A new instance loads its file while the
    // registry lock is held.
    static std::map<QString, std::shared_ptr<UserDefaults>> registry;
    auto& slot = registry[path];
    if (!slot) {
        slot = std::make_shared<UserDefaults>(name, path);
    }
    return slot;
}

QString standardName()
{
    const QString identifier = Bundle::main().bundleIdentifier();
    return identifier.isEmpty() ? Bundle::fallbackIdentifier() : identifier;
}

} // namespace

QString UserDefaults::directory()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/Quenlith");
}

std::shared_ptr<UserDefaults> UserDefaults::standard()
{
    return openSuite(standardName());
}

std::shared_ptr<UserDefaults> UserDefaults::suite(const QString& name)
{
    // Rejects empty names, names with '/' or NUL, names starting with '.' (such as "..") and the
    // standard suite's own name, so a suite can never alias the standard file or leave the folder.
    if (name.isEmpty() || name.contains(u'/') || name.contains(QChar(0)) || name.startsWith(u'.')
        || name == standardName()) {
        return nullptr;
    }
    return openSuite(name);
}

UserDefaults::UserDefaults(QString name, QString path)
    : m_name(std::move(name)), m_path(std::move(path))
{
    std::lock_guard lock(m_mutex);
    reloadIfChangedLocked();
}

void UserDefaults::reloadIfChangedLocked() const
{
    // Another process (or a test) may have changed the file: compare its bytes with what we
    // last read or wrote. Timestamps are too coarse for writes in quick succession.
    QFile file(m_path);
    // A file that was loaded before and is now gone resets the values to empty. When nothing was
    // ever loaded, the in-memory values stay as they are.
    if (!file.open(QIODevice::ReadOnly)) {
        if (m_loadedBytes) {
            m_values = Json::object();
            m_loadedBytes.reset();
        }
        return;
    }
    const QByteArray bytes = file.readAll();
    // The bytes of this instance's own writes are recorded too, so a read right after a write does
    // not parse again.
    if (m_loadedBytes && *m_loadedBytes == bytes) {
        return;
    }
    // The bytes are recorded before parsing, so an unreadable file is copied aside only once until
    // it changes again.
    m_loadedBytes = bytes;
    try {
        const Json parsed = json::parse(bytes);
        // Valid JSON that is not an object yields empty settings and is not copied aside.
        m_values = parsed.is_object() ? decodeFromFile(parsed) : Json::object();
    } catch (const JsonError&) {
        // Keep the unreadable file aside so the next write does not destroy what it held.
        const QString copy = m_path + QStringLiteral(".unreadable-")
            + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddTHHmmsszzz"));
        QFile::copy(m_path, copy);
        PrivateFiles::makePrivateFile(copy);
        alwaysLog(QStringLiteral("⚠️ UserDefaults: Settings file was unreadable; kept a copy at ") + copy);
        m_values = Json::object();
    }
}

void UserDefaults::writeLocked()
{
    const QString folder = QFileInfo(m_path).absolutePath();
    if (!PrivateFiles::makePrivateDirectory(folder)) {
        alwaysLog(QStringLiteral("⚠️ UserDefaults: Cannot create folder ") + folder);
        return;
    }
    // The whole encoded tree is rewritten on every change.
    const QByteArray bytes = json::dump(encodeForFile(m_values));
    if (!PrivateFiles::writeAtomically(m_path, bytes)) {
        alwaysLog(QStringLiteral("⚠️ UserDefaults: Cannot write settings file ") + m_path);
        return;
    }
    // After a failed write the recorded bytes still match the old file, so the unsaved change
    // stays in memory and is not replaced by a reload.
    m_loadedBytes = bytes;
}

std::optional<Json> UserDefaults::object(const QString& key) const
{
    std::lock_guard lock(m_mutex);
    reloadIfChangedLocked();
    // Returns a copy of the stored value, whatever its JSON type.
    const auto it = m_values.find(keyOf(key));
    if (it == m_values.end()) {
        return std::nullopt;
    }
    return *it;
}

std::optional<QByteArray> UserDefaults::data(const QString& key) const
{
    const auto value = object(key);
    if (!value || !value->is_binary()) {
        return std::nullopt;
    }
    const auto& bytes = value->get_binary();
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

std::optional<QString> UserDefaults::string(const QString& key) const
{
    const auto value = object(key);
    if (!value || !value->is_string()) {
        return std::nullopt;
    }
    // The type is already checked, so no key name is needed for an error.
    return json::as<QString>(*value, {});
}

std::optional<QStringList> UserDefaults::stringArray(const QString& key) const
{
    const auto value = object(key);
    if (!value) {
        return std::nullopt;
    }
    try {
        // Anything that is not an array of strings, such as [1, 2], gives nothing instead of an
        // error.
        return json::as<QStringList>(*value, {});
    } catch (const JsonError&) {
        return std::nullopt;
    }
}

std::optional<bool> UserDefaults::boolean(const QString& key) const
{
    const auto value = object(key);
    if (!value || !value->is_boolean()) {
        return std::nullopt;
    }
    return value->get<bool>();
}

std::optional<qint64> UserDefaults::integer(const QString& key) const
{
    const auto value = object(key);
    if (!value) {
        return std::nullopt;
    }
    try {
        // Follows json::as: a stored 3.0 gives 3, while 3.5 or "3" gives nothing.
        return json::as<std::int64_t>(*value, {});
    } catch (const JsonError&) {
        return std::nullopt;
    }
}

std::optional<double> UserDefaults::number(const QString& key) const
{
    const auto value = object(key);
    if (!value || !value->is_number()) {
        return std::nullopt;
    }
    // Integers are accepted too and converted to double.
    return value->get<double>();
}

bool UserDefaults::contains(const QString& key) const
{
    return object(key).has_value();
}

QStringList UserDefaults::keys() const
{
    std::lock_guard lock(m_mutex);
    reloadIfChangedLocked();
    QStringList result;
    for (auto it = m_values.begin(); it != m_values.end(); ++it) {
        result.append(QString::fromStdString(it.key()));
    }
    return result;
}

void UserDefaults::set(const QString& key, const Json& value)
{
    std::lock_guard lock(m_mutex);
    reloadIfChangedLocked();
    // Reloading first keeps keys that another process changed from being overwritten with stale
    // values.
    m_values[keyOf(key)] = value;
    writeLocked();
}

void UserDefaults::setData(const QString& key, const QByteArray& value)
{
    set(key, Json::binary(std::vector<std::uint8_t>(value.begin(), value.end())));
}

void UserDefaults::setString(const QString& key, const QString& value) { set(key, json::toJson(value)); }
void UserDefaults::setStringArray(const QString& key, const QStringList& value) { set(key, json::toJson(value)); }
void UserDefaults::setBool(const QString& key, bool value) { set(key, Json(value)); }
void UserDefaults::setInteger(const QString& key, qint64 value) { set(key, Json(std::int64_t(value))); }
void UserDefaults::setNumber(const QString& key, double value) { set(key, Json(value)); }

void UserDefaults::remove(const QString& key)
{
    std::lock_guard lock(m_mutex);
    reloadIfChangedLocked();
    // Removing a key that is absent writes nothing.
    if (m_values.erase(keyOf(key)) > 0) {
        writeLocked();
    }
}

void UserDefaults::clear()
{
    std::lock_guard lock(m_mutex);
    // No reload happens here; the file is replaced with an empty object whatever it held.
    m_values = Json::object();
    writeLocked();
}

} // namespace quenlith
