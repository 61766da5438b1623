/*
 * Copies legacy settings, keyring items and data files into the production environment's storage,
 * once per migrationVersion. runIfNeeded runs only in production and stops if the completion flag
 * is set. It snapshots the legacy defaults into JSON and adds only the keys the target lacks. It
 * then copies each keyring account into a service suffixed with the environment name, and copies
 * the top-level entries of the data root's parent folder into the root. The flag is written last,
 * so an interrupted run is repeated. Existing targets are always kept, so repeating overwrites
 * nothing.
 */
#include "app/AppEnvironmentMigration.h"

#include "core/Error.h"
#include "core/PrivateFiles.h"
#include "platform/linux/SecretServiceCredentialStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <sys/stat.h>
#include <unistd.h>

namespace quenlith {

namespace {

const QString kTimelinePrefix = QStringLiteral("QuenlithTimeline-");

// lstat does not follow links, so a dangling symlink still counts as existing and is never
// replaced.
bool existsAt(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

// Copies one entry with everything in it: links as links (never followed out of the folder),
// files and folders private to the user. Failures below are skipped, the rest goes on.
void copyEntry(const QString& source, const QString& target)
{
    const QFileInfo info(source);
    if (info.isSymLink()) {
        const QByteArray from = QFile::encodeName(source);
        // readlink writes no terminator. A length equal to the buffer may be cut short, so such a
        // link is skipped; a failed symlink call is ignored.
        QByteArray linkTarget(4096, Qt::Uninitialized);
        const ssize_t length = ::readlink(from.constData(), linkTarget.data(), size_t(linkTarget.size()));
        if (length > 0 && length < linkTarget.size()) {
            linkTarget.truncate(length);
            (void)::symlink(linkTarget.constData(), QFile::encodeName(target).constData());
        }
        return;
    }
    if (info.isDir()) {
        // If the folder cannot be created, its whole subtree is skipped. Inside folders, hidden
        // entries are copied, unlike at the top level.
        if (!PrivateFiles::makePrivateDirectory(target)) {
            return;
        }
        const QDir dir(source);
        const QStringList names = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QString& name : names) {
            copyEntry(source + u'/' + name, target + u'/' + name);
        }
        return;
    }
    // QFile::copy will not overwrite an existing file, and a failed copy leaves no permissions
    // change.
    if (info.isFile() && QFile::copy(source, target)) {
        PrivateFiles::makePrivateFile(target);
    }
}

bool isOtherEnvironmentsTimeline(const QString& name, AppEnvironment target)
{
    if (!name.startsWith(kTimelinePrefix)) {
        return false;
    }
    const QString rest = name.mid(kTimelinePrefix.size());
    for (const AppEnvironment environment : AppEnvironment::allCases()) {
        // The match is on prefix: a name is skipped when, after "QuenlithTimeline-", it begins
        // with any environment's raw value other than the target's.
        if (environment != target && rest.startsWith(environment.rawValue())) {
            return true;
        }
    }
    return false;
}

} // namespace

const QString& AppEnvironmentMigration::completionFlagKey()
{
    // Built once. Raising migrationVersion yields a new key, so the migration runs again for users
    // who finished an older one.
    static const QString key = QStringLiteral("appEnvironmentMigration.completed.v") + QString::number(migrationVersion);
    return key;
}

const QStringList& AppEnvironmentMigration::keychainAccounts()
{
    static const QStringList accounts = {QStringLiteral("com.quenlith.api.access_token"),
                                         QStringLiteral("com.quenlith.api.refresh_token"),
                                         QStringLiteral("com.quenlith.api.email")};
    return accounts;
}

const QStringList& AppEnvironmentMigration::environmentFolderNames()
{
    static const QStringList names = [] {
        QStringList all;
        for (const AppEnvironment environment : AppEnvironment::allCases()) {
            all.append(environment.rawValue());
        }
        return all;
    }();
    return names;
}

void AppEnvironmentMigration::runIfNeeded(const AppEnvironmentContext& context, UserDefaults& legacyDefaults)
{
    // Checked here too, so the keyring store is not even constructed outside production.
    if (context.environment != AppEnvironment::production) {
        return;
    }
    SecretServiceCredentialStore keychain;
    runIfNeeded(context, legacyDefaults, keychain);
}

void AppEnvironmentMigration::runIfNeeded(const AppEnvironmentContext& context, UserDefaults& legacyDefaults,
                                          CredentialStore& keychain)
{
    if (context.environment != AppEnvironment::production) {
        return;
    }
    UserDefaults& target = *context.userDefaults;
    if (target.boolean(completionFlagKey()).value_or(false)) {
        return;
    }
    Json legacy = Json::object();
    // Keys whose object lookup gives nothing are left out of the snapshot.
    for (const QString& key : legacyDefaults.keys()) {
        if (const auto value = legacyDefaults.object(key)) {
            legacy[key.toStdString()] = *value;
        }
    }
    copyMissingDefaults(legacy, target);
    migrateKeychainItems(context, keychain);
    // cleanPath drops a trailing slash, so the parent is right. For example,
    // "<data>/Quenlith/production/" becomes "<data>/Quenlith/production", whose path() is
    // "<data>/Quenlith".
    const QString root = QDir::cleanPath(context.applicationSupportRoot);
    copyApplicationSupportContents(QFileInfo(root).path(), root, context.environment);
    // The flag is set even when the keyring could not be reached, since those errors are caught
    // below.
    target.setBool(completionFlagKey(), true);
}

void AppEnvironmentMigration::copyMissingDefaults(const Json& legacy, UserDefaults& target)
{
    if (!legacy.is_object()) {
        return;
    }
    for (auto it = legacy.begin(); it != legacy.end(); ++it) {
        const QString key = QString::fromStdString(it.key());
        if (!target.contains(key)) {
            target.set(key, it.value());
        }
    }
}

void AppEnvironmentMigration::migrateKeychainItems(const AppEnvironmentContext& context, CredentialStore& keychain)
{
    // For example, the legacy service "com.quenlith.api" maps to "com.quenlith.api.<raw value>".
    const QString targetService = legacyKeychainService + u'.' + context.environment.rawValue();
    // The first thrown Error ends the loop, so later accounts are not tried in this run.
    try {
        for (const QString& account : keychainAccounts()) {
            const auto legacy = readKeychainString(keychain, legacyKeychainService, account);
            if (!legacy) {
                continue;
            }
            // An item already stored under the new service wins and is not replaced.
            if (readKeychainString(keychain, targetService, account)) {
                continue;
            }
            writeKeychainString(keychain, *legacy, targetService, account);
        }
    } catch (const Error&) {
        // No keyring to ask (none running, refused, or no answer in time): the launch goes on.
    }
}

std::optional<QString> AppEnvironmentMigration::readKeychainString(CredentialStore& keychain, const QString& service,
                                                                   const QString& account)
{
    const std::optional<QByteArray> data = keychain.read(service, account);
    if (!data) {
        return std::nullopt;
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(*data);
    // Bytes that are not valid UTF-8 are treated as a missing item, so they are never copied.
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

void AppEnvironmentMigration::writeKeychainString(CredentialStore& keychain, const QString& value,
                                                  const QString& service, const QString& account)
{
    // Lone surrogates cannot be stored without loss.
    if (!QStringView(value).isValidUtf16()) {
        return;
    }
    // Any old item is removed first, so the write leaves only the new value under that account.
    keychain.remove(service, account);
    keychain.write(service, account, value.toUtf8());
}

void AppEnvironmentMigration::copyApplicationSupportContents(const QString& from, const QString& to,
                                                             AppEnvironment target)
{
    // The same folder, or a missing source, does nothing, not even create the target.
    if (QDir::cleanPath(from) == QDir::cleanPath(to) || !existsAt(from)) {
        return;
    }
    // The target is created before the readability check, so an unreadable source still leaves an
    // empty private folder.
    PrivateFiles::makePrivateDirectory(to);
    const QFileInfo source(from);
    if (!source.isDir() || !source.isReadable()) {
        return;
    }
    // Top level only, hidden entries left out; the environments' own folders stay where they are.
    const QStringList names = QDir(from).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        if (environmentFolderNames().contains(name) || isOtherEnvironmentsTimeline(name, target)) {
            continue;
        }
        const QString destination = to + u'/' + name;
        // An existing destination is kept whole; folders are not merged.
        if (existsAt(destination)) {
            continue;
        }
        copyEntry(from + u'/' + name, destination);
    }
}

} // namespace quenlith
