/*
 * The configuration store keeps each setting in its own member. It starts from the table's
 * defaults and then overlays the JSON record kept under recordKey in UserDefaults. Every change
 * goes through an assign function: it emits objectWillChange, writes the member, copies the two
 * gate flags into atomics when the store is the shared one, and then emits settingChanged. Nothing
 * is written back until save() is called. Loading refreshes built-in prompts the user never edited
 * when the record's schema is older, swaps retired screenshot model names, and saves again if
 * either happened. The shared store also installs diagnostic gates that read the copied flags from
 * any thread.
 */
#include "app/base/ConfigStore.h"

#include "app/base/AppEnvironmentContext.h"
#include "app/base/PersistableConfig.h"
#include "core/DebugLog.h"
#include "core/PrivateFiles.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QThread>

#include <atomic>

namespace quenlith {

namespace {

// The shared store's two gate flags, readable from any thread. They hold the defaults until
// the shared store exists.
std::atomic<bool> g_debugLogging {true};
std::atomic<bool> g_activityLogJSONEnabled {true};
// This is set only by shared() and cleared only by that instance's destructor.
// isConfigFlagEnabledOutsideProduction tests it to decide whether the store still has to be
// created.
ConfigStore* g_shared = nullptr;

// These are the old and new names used by migrateModels. The fallback's retired name equals the
// primary's replacement, but the two checks read different members, so a freshly migrated primary
// is not touched again.
const QString kScreenshotModelRetired = QStringLiteral("gemini-3.1-flash-lite-preview");
const QString kScreenshotModelReplacement = QStringLiteral("gemini-2.5-flash");
const QString kScreenshotFallbackRetired = QStringLiteral("gemini-2.5-flash");
const QString kScreenshotFallbackReplacement = QStringLiteral("gemini-3-flash-preview");

// This is false while no QCoreApplication exists, so before the application object is made no
// caller counts as the main thread.
bool isMainThread()
{
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

// Converting through T(fallback) lets a default of another type, such as a QStringLiteral, a
// BuiltInPrompts reference or 0.5f, fill the optional's type.
template <typename T, typename D>
T valueOrDefault(const std::optional<T>& value, const D& fallback)
{
    return value ? *value : T(fallback);
}

// Parameters by value: they live in the coroutine frame, not in a caller's lambda.
QCoro::Task<> sendFrequency(std::shared_ptr<MemoryPreferenceSaving> client, qint64 level)
{
    // Any failure from the backend is swallowed, so a failed send leaves the store's value and the
    // saved record as they are.
    try {
        co_await client->savePreference(QStringLiteral("notification_frequency"), Json(std::int64_t(level)),
                                        QStringLiteral("user_settings"));
    } catch (...) {
    }
}

} // namespace

ConfigStore& ConfigStore::shared()
{
    // The static is initialized once, on the first call. The store is heap-allocated and never
    // destroyed here, so its destructor does not clear g_shared at exit.
    static ConfigStore* instance = [] {
        auto* store = new ConfigStore(AppEnvironmentContext::current().userDefaults);
        // The constructor already ran load() while m_isShared was still false, so nothing was
        // copied to the atomics then. mirrorFlags below publishes the loaded values.
        store->m_isShared = true;
        // g_shared is set before the gates are installed. A gate call that happens while this
        // static is still being initialized therefore finds the store and does not call shared()
        // again.
        g_shared = store;
        store->mirrorFlags();
        installDiagnosticGates();
        return store;
    }();
    return *instance;
}

ConfigStore::ConfigStore(std::shared_ptr<UserDefaults> defaults, QObject* parent)
    : QObject(parent), m_defaults(std::move(defaults))
{
    // Defaults go first so every member has a value when there is no record, when it fails to
    // parse, or when it lacks optional fields; load only overlays what is stored. Signals sent
    // here reach no one, because nothing can connect before construction ends.
    assignDefaults();
    load();
}

ConfigStore::~ConfigStore()
{
    // Only the shared instance clears the pointer; other stores never touch it.
    if (g_shared == this) {
        g_shared = nullptr;
    }
}

// The assign function sends both signals even when the value is unchanged. Calling mirrorFlags on
// every assignment keeps the atomics in step, whichever member changed.
#define QUENLITH_SETTING_ASSIGN_DEF(kind, req, Type, name, Name, def) \
    QUENLITH_IF_SETTING_##kind(void ConfigStore::assign##Name(const Type& value) { \
        Q_EMIT objectWillChange(); \
        m_##name = value; \
        mirrorFlags(); \
        Q_EMIT settingChanged(Setting::name); \
    })
QUENLITH_CONFIG_SETTINGS(QUENLITH_SETTING_ASSIGN_DEF)
#undef QUENLITH_SETTING_ASSIGN_DEF

#define QUENLITH_SETTING_SETTER_DEF(kind, req, Type, name, Name, def) \
    QUENLITH_IF_SETTER_##kind(void ConfigStore::set##Name(const Type& value) { assign##Name(value); })
QUENLITH_CONFIG_SETTINGS(QUENLITH_SETTING_SETTER_DEF)
#undef QUENLITH_SETTING_SETTER_DEF

void ConfigStore::mirrorFlags()
{
    // Only the shared instance feeds the process-wide flags, so an extra store over other
    // UserDefaults leaves the gates alone. Relaxed order is enough because each flag is read on
    // its own and publishes no other data.
    if (m_isShared) {
        g_debugLogging.store(m_debugLogging, std::memory_order_relaxed);
        g_activityLogJSONEnabled.store(m_activityLogJSONEnabled, std::memory_order_relaxed);
    }
}

bool ConfigStore::debugLoggingFlag()
{
    return g_debugLogging.load(std::memory_order_relaxed);
}

bool ConfigStore::activityLogJSONEnabledFlag()
{
    return g_activityLogJSONEnabled.load(std::memory_order_relaxed);
}

void ConfigStore::assignDefaults()
{
// STORE_ONLY rows are included, and the RECORD_ONLY rows are skipped because they have no member.
#define QUENLITH_ASSIGN_DEFAULT(kind, req, Type, name, Name, def) QUENLITH_IF_SETTING_##kind(assign##Name(def);)
    QUENLITH_CONFIG_SETTINGS(QUENLITH_ASSIGN_DEFAULT)
#undef QUENLITH_ASSIGN_DEFAULT
}

void ConfigStore::save()
{
    PersistableConfig record;
// Required and optional fields fill the same way, so every optional field is present in a saved
// record.
#define QUENLITH_FILL_REQUIRED(name, def) record.name = m_##name;
#define QUENLITH_FILL_OPTIONAL(name, def) record.name = m_##name;
#define QUENLITH_FILL(kind, req, Type, name, Name, def) QUENLITH_IF_SAVED_##kind(QUENLITH_FILL_##req(name, def))
    QUENLITH_CONFIG_SETTINGS(QUENLITH_FILL)
#undef QUENLITH_FILL
#undef QUENLITH_FILL_REQUIRED
#undef QUENLITH_FILL_OPTIONAL
    record.promptSchemaVersion = currentPromptSchemaVersion;
    // The id is never written by the store, even if a loaded record carried one.
    record.quenlithMemoryMCPId.reset();

    QByteArray bytes;
    // If serializing fails, the function returns before the old record is copied or overwritten,
    // so UserDefaults keeps what it had.
    try {
        bytes = json::dump(record.toJson());
    } catch (...) {
        return; // nothing stored, nothing reported
    }
    // The old record is copied aside before setData replaces it.
    keepUndecodableRecord();
    m_defaults->setData(recordKey, bytes);
    if (m_debugLogging) {
        alwaysLog(QStringLiteral("💾 Configuration saved to UserDefaults"));
    }
}

// A record this version cannot read is the user's only copy of their settings: keep it
// beside the suite file before the first save replaces it.
void ConfigStore::keepUndecodableRecord()
{
    const auto stored = m_defaults->object(recordKey);
    if (!stored) {
        return;
    }
    QByteArray bytes;
    // Binary data is kept only if it no longer parses as a record. Any other kind of stored value
    // is always kept, serialized as JSON text.
    if (stored->is_binary()) {
        const auto& raw = stored->get_binary();
        bytes = QByteArray(reinterpret_cast<const char*>(raw.data()), qsizetype(raw.size()));
        try {
            PersistableConfig::fromJson(json::parse(bytes));
            return; // readable: nothing to keep
        } catch (const JsonError&) {
        }
    } else {
        bytes = json::dump(*stored);
    }
    // The name is the suite file's path, then the key, then a UTC timestamp to the millisecond.
    // The first save replaces the record with a readable one, so later saves find nothing to keep.
    const QString path = m_defaults->filePath() + u'.' + recordKey + QStringLiteral(".undecodable-")
        + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddTHHmmsszzz")) + QStringLiteral(".json");
    // A failed write is not reported, and the save goes ahead regardless.
    if (PrivateFiles::writeAtomically(path, bytes)) {
        alwaysLog(QStringLiteral("⚠️ ConfigStore: Kept a copy of the unreadable configuration at ") + path);
    }
}

void ConfigStore::load()
{
    const auto bytes = m_defaults->data(recordKey);
    if (!bytes) {
        return;
    }
    PersistableConfig record;
    try {
        record = PersistableConfig::fromJson(json::parse(*bytes));
    } catch (const JsonError&) {
        // The members keep the defaults from the constructor. The unreadable bytes are copied away
        // by keepUndecodableRecord on the next save.
        return; // the stored record stays as it is until the next save
    }

    bool modelsMigrated = false;
    applyRecord(record, modelsMigrated);

    // A missing version counts as older. For example, a record at version 6 whose default prompt
    // matches one of the legacy texts gets the current built-in text, while an edited prompt stays
    // as the user wrote it.
    const bool refreshPrompts = !record.promptSchemaVersion || *record.promptSchemaVersion < currentPromptSchemaVersion;
    if (refreshPrompts) {
        // The match is on the whole text, so a prompt changed by even one character counts as the
        // user's own.
        const auto refresh = [](const QString& value, const QStringList& legacy, const QString& builtIn) {
            return legacy.contains(value) ? builtIn : value;
        };
        assignDefaultSystemPrompt(refresh(m_defaultSystemPrompt, BuiltInPrompts::legacyDefaultSystemPrompts(),
                                          BuiltInPrompts::defaultSystemPrompt()));
        assignNotificationAnswerSystemPrompt(refresh(m_notificationAnswerSystemPrompt,
                                                     {BuiltInPrompts::legacyNotificationAnswerSystemPrompt()},
                                                     BuiltInPrompts::notificationAnswerSystemPrompt()));
        assignVoiceQuerySystemPrompt(refresh(m_voiceQuerySystemPrompt, {BuiltInPrompts::legacyVoiceQuerySystemPrompt()},
                                             BuiltInPrompts::voiceQuerySystemPrompt()));
        assignManualChatSystemPrompt(refresh(m_manualChatSystemPrompt, {BuiltInPrompts::legacyManualChatSystemPrompt()},
                                             BuiltInPrompts::manualChatSystemPrompt()));
    }

    // Saving writes the current schema version, so the refresh runs only once per record, and a
    // model migration alone also gets saved.
    if (refreshPrompts || modelsMigrated) {
        save();
        if (refreshPrompts && m_debugLogging) {
            alwaysLog(QStringLiteral("🔧 Configuration migrated: updated prompts to schema v")
                      + QString::number(currentPromptSchemaVersion) + QStringLiteral(" while preserving overrides"));
        }
    }
    if (m_debugLogging) {
        alwaysLog(QStringLiteral("📥 Configuration loaded from UserDefaults"));
    }
}

void ConfigStore::applyRecord(const PersistableConfig& record, bool& modelsMigrated)
{
    // Field order; debugLogging comes first so every later message follows the stored value.
#define QUENLITH_APPLY_REQUIRED(Name, name, def) assign##Name(record.name);
// Optional fields missing from the record take the table's default instead of keeping the current
// value.
#define QUENLITH_APPLY_OPTIONAL(Name, name, def) assign##Name(valueOrDefault(record.name, def));
#define QUENLITH_APPLY_STORED(req, Name, name, def) QUENLITH_APPLY_##req(Name, name, def)
// The model replacements run right after the four summarization models are applied.
#define QUENLITH_APPLY(kind, req, Type, name, Name, def) \
    QUENLITH_IF_SAVED_##kind(QUENLITH_APPLY_STORED(req, Name, name, def) \
        if (Setting::name == Setting::screenshotSummarizationFallbackModel) { migrateModels(); })

    const auto migrateModels = [&] {
        if (m_screenshotSummarizationModel == kScreenshotModelRetired) {
            assignScreenshotSummarizationModel(kScreenshotModelReplacement);
            if (m_debugLogging) {
                alwaysLog(QStringLiteral("🔧 Configuration migrated: screenshotSummarizationModel gemini-3.1-flash-lite-preview → gemini-2.5-flash"));
            }
            modelsMigrated = true;
        }
        if (m_screenshotSummarizationFallbackModel == kScreenshotFallbackRetired) {
            assignScreenshotSummarizationFallbackModel(kScreenshotFallbackReplacement);
            if (m_debugLogging) {
                alwaysLog(QStringLiteral("🔧 Configuration migrated: screenshotSummarizationFallbackModel gemini-2.5-flash → gemini-3-flash-preview"));
            }
            modelsMigrated = true;
        }
    };
    QUENLITH_CONFIG_SETTINGS(QUENLITH_APPLY)
#undef QUENLITH_APPLY
#undef QUENLITH_APPLY_STORED
#undef QUENLITH_APPLY_REQUIRED
#undef QUENLITH_APPLY_OPTIONAL
}

void ConfigStore::resetToDefaults()
{
    // The stored record is removed but nothing is saved, so UserDefaults holds no record until the
    // next save. m_memoryClient is not touched.
    m_defaults->remove(recordKey);
    assignDefaults();
    if (m_debugLogging) {
        alwaysLog(QStringLiteral("🔄 Configuration reset to defaults"));
    }
}

void ConfigStore::setNotificationFrequency(qint64 level)
{
    // Out-of-range levels are clamped: 9 becomes 5 and -2 becomes 0. An unchanged level returns
    // before saving or sending anything.
    const qint64 clamped = std::clamp<qint64>(level, 0, 5);
    if (clamped == m_notificationFrequency) {
        return;
    }
    assignNotificationFrequency(clamped);
    // The level is saved locally before the backend is told, so a failed send cannot lose it.
    save();
    if (m_quenlithMemoryEnabled) {
        sendFrequencyToBackend(clamped);
    }
}

void ConfigStore::sendFrequencyToBackend(qint64 level)
{
    // The pointer is copied so the client stays alive for the queued send even if m_memoryClient
    // is replaced meanwhile.
    const std::shared_ptr<MemoryPreferenceSaving> client = m_memoryClient;
    if (!client) {
        debugLog(QStringLiteral("⚙️ ConfigStore: No memory client yet; notification frequency not sent"));
        return;
    }
    // Best effort: the caller does not wait, and a failure changes nothing here.
    QTimer::singleShot(0, this, [client, level] { sendFrequency(client, level); });
}

QString ConfigStore::notificationFrequencyGuidance() const
{
    // For example, level 0 gives an empty string, because guidance starts at level 1.
    return BuiltInPrompts::notificationFrequencyGuidance(m_notificationFrequency);
}

bool isConfigFlagEnabledOutsideProduction(bool (*flag)())
{
    // In production the answer is always false, and the store is never created for it.
    if (AppEnvironment::current() == AppEnvironment::production) {
        return false;
    }
    // On the main thread the store is made on first use; elsewhere the mirror answers.
    if (!g_shared && isMainThread()) {
        // Off the main thread no store is created. Until one exists, the atomics answer with their
        // initial value, true.
        ConfigStore::shared();
    }
    return flag();
}

void installDiagnosticGates()
{
    // Each gate call checks the environment again and reads the flag's current value, so later
    // changes take effect without reinstalling the gates.
    setDiagnosticGates([] { return isConfigFlagEnabledOutsideProduction(&ConfigStore::debugLoggingFlag); },
                       [] { return isConfigFlagEnabledOutsideProduction(&ConfigStore::activityLogJSONEnabledFlag); });
}

} // namespace quenlith
