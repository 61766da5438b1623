#include "app/base/UserPreferencesStore.h"

namespace quenlith {

UserPreferencesStore::UserPreferencesStore(std::shared_ptr<UserDefaults> defaults, QObject* parent)
    : QObject(parent), m_defaults(std::move(defaults))
{
    // Unreadable or incomplete data never stops the program: start from a new record.
    if (const auto data = m_defaults->data(storageKey)) {
        try {
            m_preferences = UserPreferences::fromJson(json::parse(*data));
        } catch (const JsonError&) {
            m_preferences = UserPreferences();
        }
    }
}

void UserPreferencesStore::setPreferences(const UserPreferences& preferences)
{
    m_preferences = preferences;
    Q_EMIT preferencesChanged();
}

void UserPreferencesStore::save()
{
    QByteArray bytes;
    try {
        bytes = json::dump(m_preferences.toJson());
    } catch (...) {
        return;
    }
    m_defaults->setData(storageKey, bytes);
}

} // namespace quenlith
