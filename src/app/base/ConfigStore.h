#pragma once

#include "app/base/BuiltInPrompts.h"
#include "app/base/ConfigSettings.h"
#include "app/base/MenuBarConfigControlling.h"
#include "app/base/MemoryPreferenceSaving.h"
#include "core/UserDefaults.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

namespace quenlith {

struct PersistableConfig;

// The application's tunable settings, stored as one JSON record under "appConfiguration.v1"
// in the environment's settings suite. Assigning a setting changes the running system at
// once; only save() writes it.
class ConfigStore : public QObject, public MenuBarConfigControlling {
    Q_OBJECT
public:
    enum class Setting {
#define QUENLITH_SETTING_ENUM(kind, req, Type, name, Name, def) QUENLITH_IF_SETTING_##kind(name, )
        QUENLITH_CONFIG_SETTINGS(QUENLITH_SETTING_ENUM)
#undef QUENLITH_SETTING_ENUM
    };

    static inline const QString recordKey = QStringLiteral("appConfiguration.v1");
    static constexpr qint64 currentPromptSchemaVersion = BuiltInPrompts::promptSchemaVersion;

    // The one instance of the process, on the current environment's suite (main thread).
    static ConfigStore& shared();
    // Gives every setting its default, then loads the stored record.
    explicit ConfigStore(std::shared_ptr<UserDefaults> defaults, QObject* parent = nullptr);
    ~ConfigStore() override;

    std::shared_ptr<UserDefaults> defaults() const { return m_defaults; }
    QString key() const { return recordKey; }

#define QUENLITH_SETTING_GETTER(kind, req, Type, name, Name, def) \
    QUENLITH_IF_SETTING_##kind(Type name() const { return m_##name; })
    QUENLITH_CONFIG_SETTINGS(QUENLITH_SETTING_GETTER)
#undef QUENLITH_SETTING_GETTER

#define QUENLITH_SETTING_SETTER(kind, req, Type, name, Name, def) \
    QUENLITH_IF_SETTER_##kind(void set##Name(const Type& value);)
    QUENLITH_CONFIG_SETTINGS(QUENLITH_SETTING_SETTER)
#undef QUENLITH_SETTING_SETTER

    // Clamps to 0...5; a change is saved and, with the backend memory on, sent to the backend.
    void setNotificationFrequency(qint64 level) override;
    // Stores the whole configuration.
    void save() override;
    // Applies the stored record, migrating older ones (saved once when migrated).
    void load();
    // Removes the stored record and returns every setting to its default, without saving.
    void resetToDefaults();

    // The prompt section about how often the user wants to be notified.
    QString notificationFrequencyGuidance() const;

    // Where frequency changes go to the backend; set by the coordinator.
    void setMemoryClient(std::shared_ptr<MemoryPreferenceSaving> client) { m_memoryClient = std::move(client); }

    // The two flags the program-wide gates read, mirrored for any thread.
    static bool debugLoggingFlag();
    static bool activityLogJSONEnabledFlag();

Q_SIGNALS:
    // Before a setting takes its new value.
    void objectWillChange();
    // After it has.
    void settingChanged(quenlith::ConfigStore::Setting setting);

private:
    void applyRecord(const PersistableConfig& record, bool& modelsMigrated);
    void assignDefaults();
    void keepUndecodableRecord();
    void sendFrequencyToBackend(qint64 level);
    void mirrorFlags();

#define QUENLITH_SETTING_ASSIGN(kind, req, Type, name, Name, def) \
    QUENLITH_IF_SETTING_##kind(void assign##Name(const Type& value);)
    QUENLITH_CONFIG_SETTINGS(QUENLITH_SETTING_ASSIGN)
#undef QUENLITH_SETTING_ASSIGN

    std::shared_ptr<UserDefaults> m_defaults;
    std::shared_ptr<MemoryPreferenceSaving> m_memoryClient;
    bool m_isShared = false;

#define QUENLITH_SETTING_MEMBER(kind, req, Type, name, Name, def) QUENLITH_IF_SETTING_##kind(Type m_##name {};)
    QUENLITH_CONFIG_SETTINGS(QUENLITH_SETTING_MEMBER)
#undef QUENLITH_SETTING_MEMBER
};

// Both gates read the configuration outside production only (false in production).
bool isConfigFlagEnabledOutsideProduction(bool (*flag)());
// Installs the two program-wide diagnostic gates (debugLog, the activity files).
void installDiagnosticGates();

} // namespace quenlith
