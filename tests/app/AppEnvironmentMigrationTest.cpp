/*
 * Tests AppEnvironmentMigration::runIfNeeded, which copies legacy settings, keychain credentials
 * and files into the production environment. The fixture has a temporary home, a bundle, the
 * legacy standard UserDefaults and a fake credential store that counts writes. writeLegacyData
 * plants one item of each kind, along with items the migration must skip: a hidden file, a staging
 * folder and a staging timeline. Tests check that only production migrates, values already there
 * win, a completion flag makes later runs do nothing, an unreachable keychain blocks nothing else,
 * and bytes that are not UTF-8 read as no string.
 */
#include "app/AppEnvironmentMigration.h"

#include "support/BundleFixture.h"
#include "support/FakePlatform.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace quenlith;

namespace {

// Credentials move from the legacy service to the production-suffixed one; account names carry the
// legacy service name as their prefix.
const QString kLegacyService = QStringLiteral("com.quenlith.api");
const QString kTargetService = QStringLiteral("com.quenlith.api.production");
const QString kAccess = QStringLiteral("com.quenlith.api.access_token");
const QString kRefresh = QStringLiteral("com.quenlith.api.refresh_token");
const QString kEmail = QStringLiteral("com.quenlith.api.email");

class AppEnvironmentMigrationTest : public ::testing::Test {
protected:
    // The context gives the target userDefaults and applicationSupportRoot that the assertions
    // inspect.
    AppEnvironmentContext context(AppEnvironment environment = AppEnvironment::production) const
    {
        return AppEnvironmentContext(environment);
    }
    QString legacyRoot() const { return m_home.dataHome() + QStringLiteral("/Quenlith"); }
    // Environment folders sit inside the legacy root, which is why the staging folder found there
    // must not be copied.
    QString productionRoot() const { return legacyRoot() + QStringLiteral("/production"); }
    void run(AppEnvironment environment = AppEnvironment::production)
    {
        AppEnvironmentMigration::runIfNeeded(context(environment), *m_legacy, m_keychain);
    }
    QByteArray keychainItem(const QString& service, const QString& account)
    {
        return m_keychain.read(service, account).value_or(QByteArray("<none>"));
    }
    // Legacy data of every kind: settings, credentials and files.
    void writeLegacyData()
    {
        m_legacy->setInteger(QStringLiteral("count"), 3);
        m_legacy->setString(QStringLiteral("shared"), QStringLiteral("legacy"));
        m_legacy->setData(QStringLiteral("blob"), QByteArray("\x00\x01", 2));
        m_legacy->set(QStringLiteral("nested"), Json {{"a", Json::array({1, 2.5, "x"})}});
        for (const QString& account : AppEnvironmentMigration::keychainAccounts()) {
            // Each value names its own account, so an assertion can tell which item landed where.
            m_keychain.write(kLegacyService, account, (QStringLiteral("legacy ") + account).toUtf8());
        }
        const QString root = legacyRoot();
        test::writeFile(root + QStringLiteral("/notes.txt"), "notes");
        test::writeFile(root + QStringLiteral("/attachments/sub/.inner"), "inner");
        test::writeFile(root + QStringLiteral("/Logs/legacy.log"), "legacy log");
        test::writeFile(root + QStringLiteral("/.hidden"), "hidden");
        test::writeFile(root + QStringLiteral("/staging/settings.json"), "staging");
        test::writeFile(root + QStringLiteral("/QuenlithTimeline-staging.sqlite"), "staging timeline");
        test::writeFile(root + QStringLiteral("/QuenlithTimeline-production.sqlite"), "production timeline");
    }

    test::TemporaryHome m_home;
    test::BundleFixture m_bundle;
    std::shared_ptr<UserDefaults> m_legacy = UserDefaults::standard();
    test::FakeCredentialStore m_keychain;
};

TEST_F(AppEnvironmentMigrationTest, OtherEnvironmentsNeverMigrate)
{
    writeLegacyData();
    for (const AppEnvironment environment : {AppEnvironment::staging, AppEnvironment::experimental}) {
        run(environment);
        const AppEnvironmentContext other = context(environment);
        EXPECT_TRUE(other.userDefaults->keys().isEmpty());
        EXPECT_FALSE(QFileInfo::exists(other.applicationSupportRoot + QStringLiteral("/notes.txt")));
    }
    // The three writes are writeLegacyData's own, so neither run wrote to the keychain.
    EXPECT_EQ(m_keychain.writes, 3);
    EXPECT_EQ(keychainItem(QStringLiteral("com.quenlith.api.staging"), kAccess), QByteArray("<none>"));
}

// Production already has its own "shared" setting, email item and Logs folder before the run.
TEST_F(AppEnvironmentMigrationTest, CopiesWhatIsMissingAndKeepsWhatTheEnvironmentHas)
{
    writeLegacyData();
    const AppEnvironmentContext production = context();
    production.userDefaults->setString(QStringLiteral("shared"), QStringLiteral("production"));
    m_keychain.write(kTargetService, kEmail, "production email");
    test::writeFile(productionRoot() + QStringLiteral("/Logs/current.log"), "current");
    run();

    UserDefaults& target = *production.userDefaults;
    EXPECT_EQ(target.integer(QStringLiteral("count")), 3);
    EXPECT_EQ(target.string(QStringLiteral("shared")), QStringLiteral("production"));
    EXPECT_EQ(target.data(QStringLiteral("blob")), QByteArray("\x00\x01", 2));
    EXPECT_EQ(target.object(QStringLiteral("nested")), (Json {{"a", Json::array({1, 2.5, "x"})}}));
    EXPECT_EQ(target.boolean(QStringLiteral("appEnvironmentMigration.completed.v1")), true);

    EXPECT_EQ(keychainItem(kTargetService, kAccess), QByteArray("legacy com.quenlith.api.access_token"));
    EXPECT_EQ(keychainItem(kTargetService, kRefresh), QByteArray("legacy com.quenlith.api.refresh_token"));
    EXPECT_EQ(keychainItem(kTargetService, kEmail), QByteArray("production email"));
    EXPECT_EQ(keychainItem(kLegacyService, kAccess), QByteArray("legacy com.quenlith.api.access_token"));

    const QString root = productionRoot();
    EXPECT_EQ(test::readFile(root + QStringLiteral("/notes.txt")), QByteArray("notes"));
    // Copied files end up with mode 0600 and copied folders with 0700.
    EXPECT_EQ(test::posixMode(root + QStringLiteral("/notes.txt")), 0600);
    // Folders are copied whole, hidden files inside included.
    EXPECT_EQ(test::readFile(root + QStringLiteral("/attachments/sub/.inner")), QByteArray("inner"));
    EXPECT_EQ(test::posixMode(root + QStringLiteral("/attachments")), 0700);
    // An existing folder is neither merged nor replaced.
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/Logs/legacy.log")));
    EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("/Logs/current.log")));
    // Skipped: top-level hidden files, the staging folder and the staging timeline; the production
    // timeline is copied.
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/.hidden")));
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/staging")));
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/QuenlithTimeline-staging.sqlite")));
    EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("/QuenlithTimeline-production.sqlite")));
    // The legacy data stays where it was.
    EXPECT_TRUE(QFileInfo::exists(legacyRoot() + QStringLiteral("/notes.txt")));
    EXPECT_TRUE(QFileInfo::exists(legacyRoot() + QStringLiteral("/staging/settings.json")));
    EXPECT_EQ(m_legacy->string(QStringLiteral("shared")), QStringLiteral("legacy"));
}

// Between runs the legacy side gains a setting and a file and the target loses its access token.
// The second run copies none of this and writes nothing to the keychain.
TEST_F(AppEnvironmentMigrationTest, TheSecondRunDoesNothing)
{
    writeLegacyData();
    run();
    m_legacy->setString(QStringLiteral("later"), QStringLiteral("value"));
    test::writeFile(legacyRoot() + QStringLiteral("/later.txt"), "later");
    m_keychain.remove(kTargetService, kAccess);
    const int writes = m_keychain.writes;
    run();

    const AppEnvironmentContext production = context();
    EXPECT_FALSE(production.userDefaults->contains(QStringLiteral("later")));
    EXPECT_FALSE(QFileInfo::exists(productionRoot() + QStringLiteral("/later.txt")));
    EXPECT_EQ(m_keychain.writes, writes);
}

// With nothing to copy, the completion flag is the only key, the keychain stays empty and the
// production folder is never created.
TEST_F(AppEnvironmentMigrationTest, WithoutLegacyDataOnlyTheFlagIsSet)
{
    run();
    const AppEnvironmentContext production = context();
    EXPECT_EQ(production.userDefaults->keys(), QStringList {QStringLiteral("appEnvironmentMigration.completed.v1")});
    EXPECT_TRUE(m_keychain.items.empty());
    EXPECT_FALSE(QFileInfo::exists(productionRoot()));
}

// With the credential store unavailable, settings and files are still copied and the completion
// flag is still set.
TEST_F(AppEnvironmentMigrationTest, AKeyringThatCannotBeAskedDoesNotStopTheRest)
{
    writeLegacyData();
    m_keychain.unavailable = true;
    run();
    const AppEnvironmentContext production = context();
    EXPECT_EQ(production.userDefaults->integer(QStringLiteral("count")), 3);
    EXPECT_TRUE(QFileInfo::exists(productionRoot() + QStringLiteral("/notes.txt")));
    EXPECT_EQ(production.userDefaults->boolean(AppEnvironmentMigration::completionFlagKey()), true);
}

// readKeychainString gives nullopt for invalid UTF-8 bytes and decodes valid UTF-8, accents
// included.
TEST_F(AppEnvironmentMigrationTest, TextThatIsNotUtf8IsNotAString)
{
    m_keychain.write(kLegacyService, kAccess, QByteArray("\xff\xfe", 2));
    EXPECT_EQ(AppEnvironmentMigration::readKeychainString(m_keychain, kLegacyService, kAccess), std::nullopt);
    m_keychain.write(kLegacyService, kAccess, QStringLiteral("tökén").toUtf8());
    EXPECT_EQ(AppEnvironmentMigration::readKeychainString(m_keychain, kLegacyService, kAccess), QStringLiteral("tökén"));
}

} // namespace
