#pragma once

#include "app/base/UserPreferences.h"
#include "core/UserDefaults.h"

#include <QObject>

#include <memory>

namespace quenlith {

// Keeps one UserPreferences record as JSON under "userPreferences.v1". Reads it once at
// creation; assignments publish but store nothing until save().
class UserPreferencesStore : public QObject {
    Q_OBJECT
public:
    static inline const QString storageKey = QStringLiteral("userPreferences.v1");

    explicit UserPreferencesStore(std::shared_ptr<UserDefaults> defaults, QObject* parent = nullptr);

    const UserPreferences& preferences() const { return m_preferences; }
    void setPreferences(const UserPreferences& preferences);
    std::shared_ptr<UserDefaults> defaults() const { return m_defaults; }
    QString key() const { return storageKey; }

    void save();

Q_SIGNALS:
    void preferencesChanged();

private:
    UserPreferences m_preferences;
    std::shared_ptr<UserDefaults> m_defaults;
};

} // namespace quenlith
