#pragma once

#include "app/base/AppEnvironmentContext.h"
#include "core/Json.h"
#include "core/UserDefaults.h"
#include "platform/CredentialStore.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace quenlith {

// Copies, once, the data of the time before environments existed into the production
// environment's storage: the settings of the un-suffixed suite, the credentials of the
// un-suffixed keyring service and the files directly in $XDG_DATA_HOME/Quenlith. Never runs
// outside production, never overwrites what the environment already has, never copies
// another environment's folder or timeline. Reports and throws nothing.
class AppEnvironmentMigration {
public:
    static constexpr int migrationVersion = 1;
    // "appEnvironmentMigration.completed.v1", in the environment's suite.
    static const QString& completionFlagKey();
    static inline const QString legacyKeychainService = QStringLiteral("com.quenlith.api");
    // The accounts copied, in this order.
    static const QStringList& keychainAccounts();
    // Top-level names of the legacy folder that are never copied.
    static const QStringList& environmentFolderNames();

    // The whole migration. The launch passes the standard suite as the legacy defaults and
    // the user's keyring; it waits for the keyring and the copies.
    static void runIfNeeded(const AppEnvironmentContext& context, UserDefaults& legacyDefaults, CredentialStore& keychain);
    // Same, with the Secret Service keyring.
    static void runIfNeeded(const AppEnvironmentContext& context, UserDefaults& legacyDefaults);

    // Stores each legacy value whose key the target does not have yet, value as it is.
    static void copyMissingDefaults(const Json& legacy, UserDefaults& target);
    static void migrateKeychainItems(const AppEnvironmentContext& context, CredentialStore& keychain);
    // The item's text; nothing when absent or not UTF-8. A keyring that cannot be asked
    // throws (so the migration stops asking it).
    static std::optional<QString> readKeychainString(CredentialStore& keychain, const QString& service,
                                                     const QString& account);
    static void writeKeychainString(CredentialStore& keychain, const QString& value, const QString& service,
                                    const QString& account);
    // The top level of `from`, hidden entries, environment folders and other environments'
    // timeline files left out, into `to` (the folder of `target`); an entry that exists at
    // the target is kept as it is (a folder is not merged).
    static void copyApplicationSupportContents(const QString& from, const QString& to, AppEnvironment target);
};

} // namespace quenlith
