/*
 * Tests the privacy preferences and the list of installed applications. Each PrivacyPreferences is
 * built on a UserDefaults backed by a JSON file in the temporary home, and opening a fresh one
 * re-reads that file the way a restart would, so tests can check both what was stored and what a
 * later launch loads. FakeBackend records every preference sent, waits a few milliseconds and can
 * throw, which covers the domain sync that runs without the caller waiting. Built-in tables,
 * domain normalization and the ordered exclusion checks are tested case by case, and
 * loadInstalledApps is run over desktop entry files laid out under XDG_DATA_DIRS.
 */
#include "app/base/InstalledApp.h"
#include "app/base/PrivacyPreferences.h"

#include "app/base/AppEnvironmentContext.h"
#include "core/DebugLog.h"
#include "core/Error.h"
#include "core/Json.h"
#include "support/TestEnvironment.h"
#include "support/Wait.h"

#include <QCoroTimer>
#include <QDir>
#include <QLocale>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace quenlith;
using namespace std::chrono_literals;

namespace {

// Lets lists be compared without regard to order or duplicates.
QSet<QString> setOf(const QStringList& values) { return QSet<QString>(values.begin(), values.end()); }

// Sorted copy of a set, giving a list with a fixed order.
QStringList sortedList(const QSet<QString>& values)
{
    QStringList list(values.begin(), values.end());
    std::sort(list.begin(), list.end());
    return list;
}

// Records every call; answers after a short wait, as a real client would, optionally failing.
class FakeBackend : public BackendPreferenceSetting {
public:
    // One record per setPreference call, taken before the wait, so a call counts even if it later
    // fails.
    struct Call {
        QString key;
        QString value;
        std::optional<QString> context;
    };

    // Records the call, sleeps 5 ms, counts the completion and then throws if a failure text is
    // set. calls counts starts and finished counts completions, so a test can see that a request
    // went out before it ended.
    QCoro::Task<> setPreference(QString key, QString value, std::optional<QString> context) override
    {
        calls.push_back({key, value, context});
        co_await QCoro::sleepFor(5ms);
        ++finished;
        if (failure) {
            throw Error(*failure);
        }
    }

    std::vector<Call> calls;
    int finished = 0;
    std::optional<QString> failure;
};

class PrivacyPreferencesTest : public ::testing::Test {
protected:
    // The file name must match the suite name given in openDefaults, so storedFile reads the same
    // file the preferences write.
    QString settingsPath() const { return UserDefaults::directory() + QStringLiteral("/test.privacy.json"); }
    // A fresh object reads the file from disk, as the next launch would.
    std::shared_ptr<UserDefaults> openDefaults() const
    {
        return std::make_shared<UserDefaults>(QStringLiteral("test.privacy"), settingsPath());
    }
    // Parses the file as stored, bypassing the preferences, to check exactly what was written.
    Json storedFile() const { return json::parse(test::readFile(settingsPath())); }

    test::TemporaryHome m_home;
};

} // namespace

TEST_F(PrivacyPreferencesTest, BuiltInTablesHaveTheirEntries)
{
    // Category ids in table order; the counts below line up with them index by index.
    const QStringList ids {QStringLiteral("adult_content"), QStringLiteral("banking_finance"),
                           QStringLiteral("health_medical"), QStringLiteral("social_media"),
                           QStringLiteral("shopping"), QStringLiteral("entertainment")};
    const std::vector<qsizetype> counts {10, 15, 10, 15, 43, 11};
    const auto& categories = PrivacyPreferences::categories();
    ASSERT_EQ(categories.size(), ids.size());
    QSet<QString> allDomains;
    for (qsizetype i = 0; i < categories.size(); ++i) {
        SCOPED_TRACE(categories[i].id.toStdString());
        EXPECT_EQ(categories[i].id, ids[i]);
        EXPECT_EQ(categories[i].domains.size(), counts[size_t(i)]);
        // Equal set and list sizes mean no domain is listed twice within one category.
        EXPECT_EQ(setOf(categories[i].domains).size(), categories[i].domains.size()) << "one entry per domain";
        for (const QString& domain : categories[i].domains) {
            // Every built-in domain is already normalized, holds a dot and no slash, so matching
            // never has to normalize a table entry.
            EXPECT_EQ(PrivacyPreferences::normalizeDomain(domain), domain) << domain.toStdString();
            EXPECT_TRUE(domain.contains(u'.')) << domain.toStdString();
            EXPECT_FALSE(domain.contains(u'/')) << domain.toStdString();
        }
        allDomains += setOf(categories[i].domains);
    }
    EXPECT_EQ(categories[1].name, QStringLiteral("Banking & Finance"));
    EXPECT_EQ(categories[2].description, QStringLiteral("Medical records, health information, and healthcare providers"));
    // Spot checks against the union of all categories, not against one category.
    for (const char16_t* named : {u"pornhub.com", u"chase.com", u"bankofamerica.com", u"myhealth.va.gov",
                                  u"fashiondays.ro", u"hbomax.com", u"max.com", u"store.steampowered.com",
                                  u"mastodon.social", u"bsky.app"}) {
        EXPECT_TRUE(allDomains.contains(QString::fromUtf16(named))) << QString::fromUtf16(named).toStdString();
    }

    // These bundle ids must all be among the default excluded apps, including two that differ only
    // in letter case.
    const QStringList partApps {QStringLiteral("com.1password.1password"), QStringLiteral("com.agilebits.onepassword7"),
                                QStringLiteral("com.apple.keychainaccess"), QStringLiteral("com.apple.Passwords"),
                                QStringLiteral("com.apple.systempreferences"),
                                QStringLiteral("com.apple.SystemPreferences")};
    const QSet<QString> apps = setOf(PrivacyPreferences::defaultExcludedAppBundleIds());
    // QSet::contains with a set argument checks for a subset.
    EXPECT_TRUE(apps.contains(setOf(partApps)));
    for (const char16_t* linuxId : {u"org.keepassxc.KeePassXC", u"com.bitwarden.desktop", u"1password",
                                    u"org.gnome.seahorse.Application", u"org.kde.kwalletmanager5"}) {
        EXPECT_TRUE(apps.contains(QString::fromUtf16(linuxId)));
    }

    // No runtime secrets in the build tree: the web application's host is left out.
    const QStringList domains = PrivacyPreferences::defaultExcludedDomains();
    // Eight entries when no runtime secrets are present; the next test shows a ninth when they
    // are.
    EXPECT_EQ(domains.size(), 8);
    EXPECT_TRUE(domains.contains(QStringLiteral("pass.proton.me")));
    // Only the adult and banking categories are excluded by default.
    EXPECT_EQ(PrivacyPreferences::defaultExcludedCategories(),
              (QStringList {QStringLiteral("adult_content"), QStringLiteral("banking_finance")}));

    const auto& aliases = PrivacyPreferences::privacyCategoryAliases();
    // Eleven aliases, each mapping a short name to a category id.
    EXPECT_EQ(aliases.size(), 11);
    EXPECT_EQ(aliases.value(QStringLiteral("casino")), QStringLiteral("entertainment"));
    EXPECT_EQ(aliases.value(QStringLiteral("finance")), QStringLiteral("banking_finance"));
    EXPECT_FALSE(aliases.contains(QStringLiteral("Shopping"))) << "lookups are exact";
}

TEST_F(PrivacyPreferencesTest, WebApplicationHostComesFromTheRuntimeSecrets)
{
    QTemporaryDir resources;
    // The host value carries spaces, a scheme, upper case, a www prefix and a trailing slash;
    // normalization must strip all of them and leave the bare host.
    ASSERT_TRUE(test::writeFile(resources.path() + QStringLiteral("/QuenlithRuntimeSecrets.plist"),
                                QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                                  "<plist version=\"1.0\"><dict>"
                                                  "<key>QUENLITH_WEB_APP_HOST</key>"
                                                  "<string> https://WWW.App.Quenlith.example/ </string>"
                                                  "</dict></plist>")));
    // Points QUENLITH_RESOURCES_DIR at the temporary folder so the plist above is read.
    const test::ScopedEnv resourcesDir("QUENLITH_RESOURCES_DIR", resources.path().toUtf8());
    const QStringList domains = PrivacyPreferences::defaultExcludedDomains();
    // The host from the secrets file raises the count from 8 to 9.
    EXPECT_EQ(domains.size(), 9);
    EXPECT_TRUE(domains.contains(QStringLiteral("app.quenlith.example")));
    // Preferences built while the variable is set also match the secret host as a domain.
    PrivacyPreferences preferences(openDefaults());
    EXPECT_EQ(preferences.exclusionReasonForURL(QStringLiteral("https://app.quenlith.example/timeline")),
              QStringLiteral("domain match: app.quenlith.example"));
}

TEST_F(PrivacyPreferencesTest, FreshDefaultsLoadTheBuiltInsAndSendOneSyncOnceAClientIsSet)
{
    PrivacyPreferences preferences(openDefaults());
    EXPECT_EQ(preferences.excludedAppBundleIds(), setOf(PrivacyPreferences::defaultExcludedAppBundleIds()));
    EXPECT_EQ(preferences.excludedDomains(), setOf(PrivacyPreferences::defaultExcludedDomains()));
    EXPECT_EQ(preferences.excludedCategories(), setOf(PrivacyPreferences::defaultExcludedCategories()));
    // With fresh defaults, the enabled category domains are those of the first two categories, the
    // default ones.
    EXPECT_EQ(preferences.enabledCategoryDomains(),
              setOf(PrivacyPreferences::categories()[0].domains) + setOf(PrivacyPreferences::categories()[1].domains));
    EXPECT_FALSE(QFile::exists(settingsPath())) << "loading fresh defaults stores nothing";

    // The load-time sync waited for the client; a second request before it is not a second sync.
    preferences.syncExcludedDomainsToBackend();
    const auto backend = std::make_shared<FakeBackend>();
    // Setting a client sends the sync that was waiting since load, exactly once.
    preferences.setBackendClient(backend);
    ASSERT_EQ(backend->calls.size(), 1u);
    EXPECT_EQ(backend->calls[0].key, QStringLiteral("privacy.excluded_domains"));
    EXPECT_FALSE(backend->calls[0].context);
    const QStringList sent = backend->calls[0].value.split(u',');
    // 8 built-in domains plus 10 and 15 from the two default categories give 33 entries, sorted,
    // joined by commas with no spaces.
    EXPECT_EQ(sent.size(), 8 + 10 + 15);
    EXPECT_TRUE(std::is_sorted(sent.begin(), sent.end()));
    EXPECT_EQ(setOf(sent), preferences.excludedDomains() + preferences.enabledCategoryDomains());
    EXPECT_FALSE(backend->calls[0].value.contains(u' '));

    // Setting the same client again sends nothing, since no sync is waiting.
    preferences.setBackendClient(backend);
    EXPECT_EQ(backend->calls.size(), 1u) << "nothing pending any more";
    // Waits until the first call has finished its sleep.
    EXPECT_TRUE(test::waitUntil([&] { return backend->finished == 1; }));

    // With nothing excluded at all the value is the empty string.
    preferences.setExcludedDomains({});
    preferences.setCategory(QStringLiteral("adult_content"), false);
    preferences.setCategory(QStringLiteral("banking_finance"), false);
    // Each of these edits sent a sync; the last one carries an empty value.
    EXPECT_EQ(backend->calls.back().value, QString());
}

TEST_F(PrivacyPreferencesTest, LegacyKeysMigrateOnceThroughTheSettingsFile)
{
    QDir().mkpath(UserDefaults::directory());
    // Legacy camelCase keys sit beside the new snake_case keys; the new app key holds a number
    // rather than a list.
    ASSERT_TRUE(test::writeFile(settingsPath(), QByteArrayLiteral(R"({
        "privacy.excludedDomains": ["legacy.example"],
        "privacy.excluded_app_bundle_ids": 5,
        "privacy.excludedAppBundleIds": ["org.example.Old"],
        "privacy.excluded_categories": ["shopping"],
        "privacy.excludedCategories": ["health_medical"]
    })")));

    PrivacyPreferences preferences(openDefaults());
    const Json stored = storedFile();
    // The legacy domain list moves to the new key and the legacy key is removed.
    EXPECT_EQ(stored["privacy.excluded_domains"], Json::array({"legacy.example"}));
    EXPECT_FALSE(stored.contains("privacy.excludedDomains"));
    // A value that is not a string array counts as absent, so the legacy list takes its place.
    EXPECT_EQ(stored["privacy.excluded_app_bundle_ids"], Json::array({"org.example.Old"}));
    EXPECT_FALSE(stored.contains("privacy.excludedAppBundleIds"));
    // The new key already holds a list: the legacy one is neither used nor removed.
    EXPECT_EQ(stored["privacy.excluded_categories"], Json::array({"shopping"}));
    EXPECT_EQ(stored["privacy.excludedCategories"], Json::array({"health_medical"}));

    // Built-in domains are added on top of the migrated list when loading.
    EXPECT_EQ(preferences.excludedDomains(),
              setOf(PrivacyPreferences::defaultExcludedDomains()) + QSet<QString> {QStringLiteral("legacy.example")});
    EXPECT_TRUE(preferences.excludedAppBundleIds().contains(QStringLiteral("org.example.Old")));
    EXPECT_EQ(preferences.excludedCategories(), QSet<QString> {QStringLiteral("shopping")});
    // Categories come from the new key only, so just the shopping category (index 4) has its
    // domains enabled.
    EXPECT_EQ(preferences.enabledCategoryDomains(), setOf(PrivacyPreferences::categories()[4].domains));

    const QByteArray afterFirst = test::readFile(settingsPath());
    PrivacyPreferences second(openDefaults());
    // Migration rewrites the file once; a second load leaves its bytes unchanged.
    EXPECT_EQ(test::readFile(settingsPath()), afterFirst) << "a second load migrates nothing";
    EXPECT_EQ(second.excludedDomains(), preferences.excludedDomains());
}

TEST_F(PrivacyPreferencesTest, BuiltInsComeBackAfterEveryStartAndAnEmptyCategoryListStaysEmpty)
{
    {
        PrivacyPreferences preferences(openDefaults());
        QSignalSpy domainsChanged(&preferences, &PrivacyPreferences::excludedDomainsChanged);
        QSignalSpy appsChanged(&preferences, &PrivacyPreferences::excludedAppBundleIdsChanged);
        auto domains = preferences.excludedDomains();
        // Drops a built-in domain and adds one of the user's own.
        domains.remove(QStringLiteral("bitwarden.com"));
        domains.insert(QStringLiteral("mine.example"));
        preferences.setExcludedDomains(domains);
        preferences.saveExcludedDomains();
        preferences.setExcludedAppBundleIds({QStringLiteral("org.example.Mine")});
        preferences.saveExcludedApps();
        preferences.setCategory(QStringLiteral("adult_content"), false);
        preferences.setCategory(QStringLiteral("banking_finance"), false);
        // Each set-and-save pair produces one notification in total.
        EXPECT_EQ(domainsChanged.count(), 1);
        EXPECT_EQ(appsChanged.count(), 1);
        // The stored list keeps the removal; only loading merges the built-ins back in.
        EXPECT_EQ(storedFile()["privacy.excluded_domains"].dump().find("bitwarden.com"), std::string::npos);
        // Turning off both default categories stores an empty array rather than removing the key.
        EXPECT_EQ(storedFile()["privacy.excluded_categories"], Json::array());
    }

    PrivacyPreferences restarted(openDefaults());
    // After a restart the removed built-in is back and the user's own domain is kept.
    EXPECT_TRUE(restarted.excludedDomains().contains(QStringLiteral("bitwarden.com")));
    EXPECT_TRUE(restarted.excludedDomains().contains(QStringLiteral("mine.example")));
    EXPECT_EQ(restarted.excludedAppBundleIds(), setOf(PrivacyPreferences::defaultExcludedAppBundleIds())
                                                    + QSet<QString> {QStringLiteral("org.example.Mine")});
    // The stored empty array stays empty; the default categories are not reapplied.
    EXPECT_TRUE(restarted.excludedCategories().isEmpty());
    EXPECT_TRUE(restarted.enabledCategoryDomains().isEmpty());
    // With no categories enabled, a domain from the banking table is no longer excluded.
    EXPECT_FALSE(restarted.exclusionReasonForURL(QStringLiteral("https://chase.com/")));

    // Something other than a string array is treated as absent: the default categories apply.
    openDefaults()->setString(PrivacyPreferences::categoriesKey, QStringLiteral("shopping"));
    PrivacyPreferences malformed(openDefaults());
    // A plain string under the categories key counts as absent, so the defaults apply again.
    EXPECT_EQ(malformed.excludedCategories(), setOf(PrivacyPreferences::defaultExcludedCategories()));
}

TEST_F(PrivacyPreferencesTest, NormalizeDomain)
{
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("  HTTPS://WWW.Example.COM/ \n"), QStringLiteral("example.com")},
        {QStringLiteral("http://www.example.com/path/"), QStringLiteral("example.com/path")},
        {QStringLiteral("www."), QString()},
        {QStringLiteral("mail.example.com:8443"), QStringLiteral("mail.example.com:8443")},
        {QStringLiteral("http://https://example.com"), QStringLiteral("example.com")},
        {QStringLiteral("https://http://example.com"), QStringLiteral("http://example.com")},
        {QStringLiteral("example.com//"), QStringLiteral("example.com/")},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(PrivacyPreferences::normalizeDomain(input), expected) << input.toStdString();
    }
}

TEST_F(PrivacyPreferencesTest, ExclusionReasons)
{
    // url runs the address checks; text runs the phrase checks; textWithDomains runs the phrase
    // checks and also the address checks on the text.
    enum class Kind { url, text, textWithDomains };
    struct Case {
        QStringList categories;
        Kind kind;
        QString input;
        std::optional<QString> expected;
    };
    const QString adult = QStringLiteral("adult_content");
    const QString banking = QStringLiteral("banking_finance");
    const QString health = QStringLiteral("health_medical");
    const QString social = QStringLiteral("social_media");
    const QString shopping = QStringLiteral("shopping");
    const QString entertainment = QStringLiteral("entertainment");
    const auto reason = [](const char* text) { return std::optional<QString>(QString::fromUtf8(text)); };
    // Each case runs with exactly the listed categories enabled. The reason names the kind of
    // check and the matched text. When two categories could match, the category table order
    // decides: with entertainment and adult both on, the adult keyword wins. Phrases are
    // case-sensitive and apply only to texts, and keyword checks are substring tests, so plain
    // words given as an address can still match.
    const Case cases[] = {
        // Built-in and category domains, exact after dropping "www.".
        {{}, Kind::url, QStringLiteral("https://www.bitwarden.com/vault"), reason("domain match: bitwarden.com")},
        {{banking}, Kind::url, QStringLiteral("HTTPS://WWW.CHASE.COM/"), reason("domain match: chase.com")},
        {{shopping}, Kind::url, QStringLiteral("amazon.com"), reason("domain match: amazon.com")},
        {{}, Kind::url, QStringLiteral("amazon.com"), std::nullopt},
        {{entertainment}, Kind::url, QStringLiteral("https://www.max.com/"), reason("domain match: max.com")},
        {{entertainment}, Kind::url, QStringLiteral("https://store.steampowered.com/app/1"),
         reason("domain match: store.steampowered.com")},
        {{health}, Kind::url, QStringLiteral("https://myhealth.va.gov/mhv-portal-web/home"),
         reason("domain match: myhealth.va.gov")},
        // Another subdomain is no domain match, but the address checks run on the whole address.
        {{banking}, Kind::url, QStringLiteral("https://secure.chase.com/home"), std::nullopt},
        {{banking}, Kind::url, QStringLiteral("https://secure.chase.com/online-banking/home"),
         reason("banking path: online-banking")},
        {{banking}, Kind::url, QStringLiteral("https://my.credit.bank/login"), reason("banking TLD: .bank")},
        {{social}, Kind::url, QStringLiteral("https://m.facebook.com/profile"), reason("social media: facebook.com")},
        {{social}, Kind::url, QStringLiteral("https://fosstodon.mastodon.example/"), reason("social media: mastodon.")},
        {{}, Kind::url, QStringLiteral("https://example.com/porn"), std::nullopt},
        {{adult}, Kind::url, QStringLiteral("https://example.com/porn"), reason("adult keyword: porn")},
        {{adult}, Kind::url, QStringLiteral("https://xxx.site.xxx/"), reason("adult TLD: .xxx")},
        {{adult}, Kind::url, QStringLiteral("pornhub videos"), reason("adult keyword: porn")},
        {{entertainment, adult}, Kind::url, QStringLiteral("https://example.com/casino/porn"),
         reason("adult keyword: porn")},
        {{entertainment}, Kind::url, QStringLiteral("https://stake.com/"), reason("entertainment: stake.com")},
        {{shopping}, Kind::url, QStringLiteral("https://shop.example.com/cart?id=1"), reason("shopping path: /cart?")},
        // Addresses are not tested against phrases.
        {{banking}, Kind::url, QStringLiteral("https://example.com/?q=account balance"), std::nullopt},
        // Texts: case-sensitive phrases, category order, address checks only when asked.
        {{banking}, Kind::text, QStringLiteral("Account Balance"), std::nullopt},
        {{banking}, Kind::text, QStringLiteral("your account balance today"), reason("banking phrase: account balance")},
        {{adult}, Kind::textWithDomains, QStringLiteral("reading pornhub.com"), reason("adult keyword: porn")},
        {{adult}, Kind::text, QStringLiteral("reading pornhub.com"), std::nullopt},
        {{adult, banking}, Kind::text, QStringLiteral("a bank statement and adult content"),
         reason("adult phrase: adult content")},
        {{banking}, Kind::textWithDomains, QStringLiteral("wire transfer via /wire-transfer"),
         reason("banking path: /wire-transfer")},
        {{banking}, Kind::text, QStringLiteral("wire transfer via /wire-transfer"), reason("banking phrase: wire transfer")},
        {{health}, Kind::text, QStringLiteral("rezultate analize medicale"), reason("health phrase: analize medicale")},
        {{}, Kind::textWithDomains, QStringLiteral("adult content on pornhub.com"), std::nullopt},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.toStdString() + " with " + c.categories.join(u',').toStdString());
        // Each case starts from a missing file, so only the built-in defaults are loaded.
        QFile::remove(settingsPath());
        PrivacyPreferences preferences(openDefaults());
        for (const PrivacyCategory& category : PrivacyPreferences::categories()) {
            // Every table category is set explicitly, leaving on only the ones listed in the case.
            preferences.setCategory(category.id, c.categories.contains(category.id));
        }
        // The kind picks which method runs and whether address checks apply to a text.
        const std::optional<QString> actual = c.kind == Kind::url
            ? preferences.exclusionReasonForURL(c.input)
            : preferences.exclusionReasonForText(c.input, c.kind == Kind::textWithDomains);
        EXPECT_EQ(actual, c.expected);
    }
}

TEST_F(PrivacyPreferencesTest, EditsStoreNotifyAndSyncOnlyTheDomainLists)
{
    PrivacyPreferences preferences(openDefaults());
    const auto backend = std::make_shared<FakeBackend>();
    preferences.setBackendClient(backend);
    // Clears the sync sent on setting the client, so the counts below start at zero.
    backend->calls.clear();
    QSignalSpy domainsChanged(&preferences, &PrivacyPreferences::excludedDomainsChanged);
    QSignalSpy categoriesChanged(&preferences, &PrivacyPreferences::excludedCategoriesChanged);

    // Inputs that normalize to empty are dropped with no notification, no sync and no file
    // written.
    preferences.addExcludedDomain(QStringLiteral("www."));
    preferences.addExcludedDomain(QStringLiteral("  "));
    EXPECT_EQ(domainsChanged.count(), 0);
    EXPECT_TRUE(backend->calls.empty());
    EXPECT_FALSE(QFile::exists(settingsPath()));

    // The input is normalized, then stored, synced and notified once.
    preferences.addExcludedDomain(QStringLiteral(" HTTPS://www.Example.org/ "));
    EXPECT_EQ(domainsChanged.count(), 1);
    EXPECT_TRUE(preferences.excludedDomains().contains(QStringLiteral("example.org")));
    EXPECT_TRUE(storedFile()["privacy.excluded_domains"].dump().find("\"example.org\"") != std::string::npos);
    ASSERT_EQ(backend->calls.size(), 1u);
    EXPECT_TRUE(backend->calls[0].value.split(u',').contains(QStringLiteral("example.org")));
    EXPECT_EQ(preferences.exclusionReasonForURL(QStringLiteral("https://example.org/a")),
              QStringLiteral("domain match: example.org"));
    // The exact normalized domain matches; a subdomain of it does not.
    EXPECT_FALSE(preferences.exclusionReasonForURL(QStringLiteral("https://mail.example.org/")));

    preferences.setCategory(QStringLiteral("shopping"), true);
    EXPECT_EQ(categoriesChanged.count(), 1);
    // Enabling a category adds its domains to the enabled set and sends them in a new sync.
    EXPECT_TRUE(preferences.enabledCategoryDomains().contains(QStringLiteral("amazon.com")));
    ASSERT_EQ(backend->calls.size(), 2u);
    EXPECT_TRUE(backend->calls[1].value.split(u',').contains(QStringLiteral("amazon.com")));
    // Identifiers are not checked against the table.
    preferences.setCategory(QStringLiteral("not_a_category"), true);
    // The stored category list holds the unknown id as given.
    EXPECT_TRUE(sortedList(setOf(json::as<QStringList>(storedFile()["privacy.excluded_categories"], {})))
                    .contains(QStringLiteral("not_a_category")));
    preferences.setCategory(QStringLiteral("shopping"), false);
    EXPECT_FALSE(preferences.enabledCategoryDomains().contains(QStringLiteral("amazon.com")));
    EXPECT_FALSE(backend->calls.back().value.contains(QStringLiteral("amazon.com")));

    // A direct edit of the categories keeps the domain checks in step.
    preferences.setExcludedCategories({QStringLiteral("entertainment")});
    // Only entertainment is enabled now, so its domains match and the banking ones no longer do.
    EXPECT_EQ(preferences.exclusionReasonForURL(QStringLiteral("https://netflix.com/")),
              QStringLiteral("domain match: netflix.com"));
    EXPECT_FALSE(preferences.exclusionReasonForURL(QStringLiteral("https://chase.com/")));

    // The application list is never sent.
    const size_t before = backend->calls.size();
    // The app list changes and is saved, yet no call is sent.
    preferences.setExcludedAppBundleIds(preferences.excludedAppBundleIds() + QSet<QString> {QStringLiteral("org.x")});
    preferences.saveExcludedApps();
    EXPECT_EQ(backend->calls.size(), before);
    EXPECT_TRUE(storedFile()["privacy.excluded_app_bundle_ids"].dump().find("\"org.x\"") != std::string::npos);
}

TEST_F(PrivacyPreferencesTest, FailedSyncIsPrintedAndOutlivesThePreferences)
{
    QStringList lines;
    // setLogSink returns the previous sink, which is put back after the wait so later tests log as
    // before.
    const LogSink previous = setLogSink([&lines](const QString& line) { lines.append(line); });
    const auto backend = std::make_shared<FakeBackend>();
    backend->failure = QStringLiteral("The backend is unavailable.");
    QSet<QString> before;
    {
        PrivacyPreferences preferences(openDefaults());
        preferences.setBackendClient(backend);
        before = preferences.excludedDomains();
        EXPECT_TRUE(lines.isEmpty()) << "the caller does not wait";
    }
    // The failure is printed after the preferences are gone, because the sync goes on running
    // after the caller returns.
    const bool printed = test::waitUntil([&] { return !lines.isEmpty(); });
    setLogSink(previous);
    ASSERT_TRUE(printed);
    EXPECT_EQ(lines, QStringList {QStringLiteral(
                         "⚠️ PrivacyPreferences: Failed to sync excluded domains to backend: The backend is unavailable.")});
    EXPECT_EQ(backend->calls.size(), 1u) << "nothing is retried";
    // A failed sync leaves the stored domains as they were; a fresh load gives the same set.
    EXPECT_EQ(PrivacyPreferences(openDefaults()).excludedDomains(), before);
}

TEST_F(PrivacyPreferencesTest, InstalledAppsFromDesktopFiles)
{
    const QString root = m_home.path();
    const QString systemA = root + QStringLiteral("/system-a");
    const QString systemB = root + QStringLiteral("/system-b");
    const QString user = m_home.dataHome() + QStringLiteral("/applications");
    // The relative entry in XDG_DATA_DIRS is ignored; system-a is listed first, so it outranks
    // system-b, and the user's data home outranks both.
    const test::ScopedEnv dataDirs("XDG_DATA_DIRS", QString(systemA + u':' + systemB + QStringLiteral(":relative/ignored")).toUtf8());

    // A 16 by 16 source icon, used to show that icons come out scaled to 32 by 32.
    QImage red(16, 16, QImage::Format_ARGB32);
    red.fill(Qt::red);
    const QString iconPath = root + QStringLiteral("/red.png");
    ASSERT_TRUE(red.save(iconPath, "PNG"));

    // Builds a valid desktop entry: a comment line, the section header, Type=Application, then the
    // given body.
    const auto entry = [](const QString& body) -> QByteArray {
        return QByteArrayLiteral("# comment\n[Desktop Entry]\nType=Application\n") + body.toUtf8() + '\n';
    };
    const auto write = [&](const QString& path, const QByteArray& contents) { ASSERT_TRUE(test::writeFile(path, contents)); };
    // The same id in three folders: the user's copy wins, and since it has no Icon line its icon
    // is transparent.
    const QString editor = QStringLiteral("/applications/org.example.Editor.desktop");
    write(systemB + editor, entry(QStringLiteral("Name=Editor B\nIcon=") + iconPath));
    write(systemA + editor, entry(QStringLiteral("Name=Editor A")));
    write(user + QStringLiteral("/org.example.Editor.desktop"), entry(QStringLiteral("Name=Editor Mine")));
    // The first folder of XDG_DATA_DIRS outranks the later ones.
    write(systemB + QStringLiteral("/applications/org.example.Viewer.desktop"), entry(QStringLiteral("Name=Viewer B")));
    write(systemA + QStringLiteral("/applications/org.example.Viewer.desktop"), entry(QStringLiteral("Name=Viewer A")));
    write(systemB + QStringLiteral("/applications/org.keepassxc.KeePassXC.desktop"),
          entry(QStringLiteral("Name=KeePassXC\nIcon=") + iconPath));
    // A localized name, plus an action section whose Name must not replace the entry's own name.
    write(systemB + QStringLiteral("/applications/beta.desktop"),
          entry(QStringLiteral("Name=beta\nName[de]=Beta auf Deutsch\n\n[Desktop Action window]\nName=Wrong")));
    // With no Name line the id is used as the name.
    write(systemB + QStringLiteral("/applications/alpha-tool.desktop"), entry(QStringLiteral("Exec=alpha")));
    // Spaces around '=' are trimmed and the \s escape becomes a space.
    write(systemB + QStringLiteral("/applications/zed.desktop"), entry(QStringLiteral("Name = Zed\\sEditor")));
    // From here on each file is left out of the list: Hidden, NoDisplay, a Link type, a user copy
    // hiding a system entry, a nested folder, an upper-case extension, a non-desktop file, and a
    // file with no section header.
    write(systemB + QStringLiteral("/applications/hidden.desktop"), entry(QStringLiteral("Name=Hidden\nHidden=true")));
    write(systemB + QStringLiteral("/applications/quiet.desktop"), entry(QStringLiteral("Name=Quiet\nNoDisplay=true")));
    write(systemB + QStringLiteral("/applications/link.desktop"),
          QByteArrayLiteral("[Desktop Entry]\nType=Link\nName=Link\nURL=https://example.com\n"));
    write(systemB + QStringLiteral("/applications/masked.desktop"), entry(QStringLiteral("Name=Masked")));
    write(user + QStringLiteral("/masked.desktop"), entry(QStringLiteral("Name=Masked\nHidden=true")));
    write(systemB + QStringLiteral("/applications/nested/deep.desktop"), entry(QStringLiteral("Name=Deep")));
    write(systemB + QStringLiteral("/applications/shout.DESKTOP"), entry(QStringLiteral("Name=Shout")));
    write(systemB + QStringLiteral("/applications/notes.txt"), entry(QStringLiteral("Name=Notes")));
    write(systemB + QStringLiteral("/applications/broken.desktop"), QByteArrayLiteral("Name=Broken\n"));

    // The application's own id is listed even with no desktop file of its own, under the
    // application's name and flagged as default.
    const QString ownId = AppEnvironmentContext::current().bundleIdentifier;
    const auto apps = loadInstalledApps();
    QStringList names;
    for (const InstalledApp& app : apps) {
        names.append(app.name);
        // Every icon is 32 by 32, whether or not the entry named an icon file.
        EXPECT_EQ(app.icon.size(), QSize(32, 32)) << app.id.toStdString();
    }
    // Names are sorted ignoring letter case, and the application's own entry is among them.
    EXPECT_EQ(names, (QStringList {QStringLiteral("alpha-tool"), QStringLiteral("beta"), QStringLiteral("Editor Mine"),
                                   QStringLiteral("KeePassXC"), QStringLiteral("Quenlith"), QStringLiteral("Viewer A"),
                                   QStringLiteral("Zed Editor")}));

    const auto find = [&](const QString& id) {
        const auto it = std::find_if(apps.begin(), apps.end(), [&](const InstalledApp& app) { return app.id == id; });
        return it == apps.end() ? std::optional<InstalledApp>() : std::optional<InstalledApp>(*it);
    };
    const auto keepass = find(QStringLiteral("org.keepassxc.KeePassXC"));
    ASSERT_TRUE(keepass);
    // isDefault marks ids that are in the default excluded app list.
    EXPECT_TRUE(keepass->isDefault);
    EXPECT_EQ(keepass->icon.pixelColor(16, 16), QColor(Qt::red));
    const auto mine = find(QStringLiteral("org.example.Editor"));
    ASSERT_TRUE(mine);
    EXPECT_FALSE(mine->isDefault);
    EXPECT_EQ(mine->icon.pixelColor(16, 16).alpha(), 0) << "the user's entry has no icon";
    const auto self = find(ownId);
    ASSERT_TRUE(self);
    EXPECT_EQ(self->name, QStringLiteral("Quenlith"));
    EXPECT_TRUE(self->isDefault);

    // The localized name, and the application's own entry listed once when installed.
    write(user + u'/' + ownId + QStringLiteral(".desktop"), entry(QStringLiteral("Name=Quenlith Desktop")));
    // The current default locale is saved and restored right after the localized load.
    const QLocale previousLocale;
    QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
    const auto localized = loadInstalledApps();
    QLocale::setDefault(previousLocale);
    const auto own = std::count_if(localized.begin(), localized.end(), [&](const InstalledApp& app) { return app.id == ownId; });
    // With its own desktop file installed, the application still appears once, now named from that
    // file.
    EXPECT_EQ(own, 1);
    const QSet<InstalledApp> unique(localized.begin(), localized.end());
    // The probe differs in name, icon and flag and is still found, so equality and hashing go by
    // id alone.
    EXPECT_TRUE(unique.contains(InstalledApp {QStringLiteral("beta"), QStringLiteral("any name"), {}, false}));
    for (const InstalledApp& app : localized) {
        if (app.id == QStringLiteral("beta")) {
            EXPECT_EQ(app.name, QStringLiteral("Beta auf Deutsch"));
        }
        if (app.id == ownId) {
            EXPECT_EQ(app.name, QStringLiteral("Quenlith Desktop"));
            EXPECT_TRUE(app.isDefault);
        }
    }
}
