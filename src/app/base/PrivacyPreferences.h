#pragma once

#include "app/base/BackendPreferenceSetting.h"
#include "app/base/PrivacyCategory.h"
#include "core/UserDefaults.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace quenlith {

// The user's exclusions: applications (by id), web domains and content categories, stored
// in the environment's defaults, with the tests capture runs before it records something.
// The effective domain list is mirrored to the backend. Main thread only.
class PrivacyPreferences : public QObject {
    Q_OBJECT

public:
    static inline const QString appsKey = QStringLiteral("privacy.excluded_app_bundle_ids");
    static inline const QString domainsKey = QStringLiteral("privacy.excluded_domains");
    static inline const QString categoriesKey = QStringLiteral("privacy.excluded_categories");
    static inline const QString legacyAppsKey = QStringLiteral("privacy.excludedAppBundleIds");
    static inline const QString legacyDomainsKey = QStringLiteral("privacy.excludedDomains");
    static inline const QString legacyCategoriesKey = QStringLiteral("privacy.excludedCategories");
    // The key of the backend preference, which happens to match `domainsKey`.
    static inline const QString backendPreferenceKey = QStringLiteral("privacy.excluded_domains");
    // The runtime secret naming the host of our own web application.
    static inline const QString webAppHostSecretKey = QStringLiteral("QUENLITH_WEB_APP_HOST");

    // Loads the lists (migrating the earlier keys once) and requests one backend sync,
    // which is sent as soon as a backend client is set.
    explicit PrivacyPreferences(std::shared_ptr<UserDefaults> defaults, QObject* parent = nullptr);

    // The process-wide instance, on the current environment's defaults.
    static PrivacyPreferences& shared();

    static const QStringList& defaultExcludedAppBundleIds();
    // The password managers' domains, plus our web application's host when the runtime
    // secrets name one.
    static QStringList defaultExcludedDomains();
    static const QStringList& defaultExcludedCategories();
    // A category word the summarizing model reports to a category id; exact lookups.
    static const QHash<QString, QString>& privacyCategoryAliases();
    // The built-in categories, in the order their checks run.
    static const QList<PrivacyCategory>& categories();

    static QString normalizeDomain(const QString& domain);

    const QSet<QString>& excludedAppBundleIds() const { return m_excludedAppBundleIds; }
    const QSet<QString>& excludedDomains() const { return m_excludedDomains; }
    const QSet<QString>& excludedCategories() const { return m_excludedCategories; }
    const QSet<QString>& enabledCategoryDomains() const { return m_enabledCategoryDomains; }

    // Direct edits of the lists, for the workspace window; they notify but store nothing
    // (the matching save does).
    void setExcludedAppBundleIds(const QSet<QString>& ids);
    void setExcludedDomains(const QSet<QString>& domains);
    void setExcludedCategories(const QSet<QString>& ids);

    void saveExcludedApps();
    void saveExcludedDomains();
    void addExcludedDomain(const QString& domain);
    void setCategory(const QString& id, bool excluded);

    // Sends the effective domain list without waiting for the answer. Before a backend client
    // is set the request is remembered and sent when one is.
    void syncExcludedDomainsToBackend();
    void setBackendClient(std::shared_ptr<BackendPreferenceSetting> client);

    // Why a web address (or bare host) is excluded, or nothing when it is not.
    std::optional<QString> exclusionReasonForURL(const QString& url) const;
    // Why a text falls into an excluded category, or nothing. The tests are case-sensitive
    // against lower-case tables: pass lower-case text.
    std::optional<QString> exclusionReasonForText(const QString& text, bool checkDomains) const;

Q_SIGNALS:
    void excludedAppBundleIdsChanged();
    void excludedDomainsChanged();
    void excludedCategoriesChanged();
    void enabledCategoryDomainsChanged();

private:
    void load();
    void migrate(const QString& key, const QString& legacyKey);
    void recomputeEnabledCategoryDomains();
    void storeSet(const QString& key, const QSet<QString>& values);

    std::shared_ptr<UserDefaults> m_defaults;
    std::shared_ptr<BackendPreferenceSetting> m_backendClient;
    bool m_syncPending = false;
    QSet<QString> m_excludedAppBundleIds;
    QSet<QString> m_excludedDomains;
    QSet<QString> m_excludedCategories;
    QSet<QString> m_enabledCategoryDomains;
};

} // namespace quenlith
