#include "app/base/PrivacyPreferences.h"

#include "app/base/AppEnvironmentContext.h"
#include "app/base/Secrets.h"
#include "core/DebugLog.h"
#include "core/Error.h"

#include <QUrl>

#include <algorithm>
#include <exception>
#include <vector>

namespace quenlith {

namespace {

// A list of entries tried in order; the first one that occurs gives prefix + entry.
struct EntryCheck {
    QString prefix;
    QStringList entries;

    std::optional<QString> firstHit(const QString& text) const
    {
        for (const QString& entry : entries) {
            if (text.contains(entry)) {
                return prefix + entry;
            }
        }
        return std::nullopt;
    }
};

struct CategoryRules {
    QString id;
    std::vector<EntryCheck> addressChecks;
    EntryCheck phrases;

    std::optional<QString> addressReason(const QString& text) const
    {
        for (const EntryCheck& check : addressChecks) {
            if (auto hit = check.firstHit(text)) {
                return hit;
            }
        }
        return std::nullopt;
    }
};

QStringList list(std::initializer_list<const char16_t*> entries)
{
    QStringList result;
    result.reserve(qsizetype(entries.size()));
    for (const char16_t* entry : entries) {
        result.append(QString::fromUtf16(entry));
    }
    return result;
}

// In the order of categories(): the checks run in this order and the first hit decides.
const std::vector<CategoryRules>& categoryRules()
{
    static const std::vector<CategoryRules> rules {
        {QStringLiteral("adult_content"),
         {{QStringLiteral("adult TLD: "), list({u".xxx", u".adult", u".sex", u".porn"})},
          {QStringLiteral("adult keyword: "),
           list({u"porn", u"xxx", u"nsfw", u"hentai", u"fetish", u"bdsm", u"milf", u"camgirl", u"camboy",
                 u"onlyfan", u"cumshot", u"blowjob", u"handjob", u"anal-", u"fuck", u"erotic", u"escort",
                 u"xhamster", u"redtube", u"youporn", u"xvideos", u"xnxx", u"xgroovy", u"spankbang", u"tnaflix",
                 u"motherless", u"brazzers", u"pornhub", u"chaturbate", u"stripchat", u"fapdu", u"youjizz",
                 u"efukt", u"keezmovies", u"sexshop", u"sex-shop", u"sex-toy", u"sextoy", u"dildo", u"vibrator",
                 u"lingerie", u"adult-shop", u"adultshop", u"adult-store", u"lovehoney", u"adameve",
                 u"fleshlight"})}},
         {QStringLiteral("adult phrase: "),
          list({u"adult content", u"adult website", u"adult video", u"adult site", u"nsfw content",
                u"18+ content", u"sexually explicit", u"porn site", u"sex toy", u"adult toy", u"adult shop",
                u"adult store", u"lingerie store", u"intimate apparel", u"erotic store", u"erotic retailer",
                u"adult novelty", u"pleasure product"})}},
        {QStringLiteral("banking_finance"),
         {{QStringLiteral("banking TLD: "), list({u".bank"})},
          {QStringLiteral("banking path: "),
           list({u"online-banking", u"onlinebanking", u"/banking/", u"/internet-banking/", u"/netbanking/",
                 u"/creditcard", u"/mortgage", u"/wire-transfer", u"/bill-pay"})}},
         {QStringLiteral("banking phrase: "),
          list({u"account balance", u"transaction history", u"bank statement", u"wire transfer",
                u"credit card statement", u"routing number", u"account number", u"checking account",
                u"savings account", u"bank account"})}},
        {QStringLiteral("health_medical"),
         {{QStringLiteral("health path: "),
           list({u"/patient-portal", u"/myhealth", u"/mychart", u"/medical-records", u"/health-records",
                 u"/prescriptions", u"/lab-results", u"/telehealth", u"/telemedicine", u"healthportal",
                 u"patientportal", u"laborat", u"medical", u"clinic", u"hospital", u"pharma", u"diagnos",
                 u"analize", u"rezultate", u"patient", u"teleconsult"})}},
         {QStringLiteral("health phrase: "),
          list({u"medical record", u"patient portal", u"lab results", u"health record", u"medical history",
                u"medical diagnosis", u"blood test", u"doctor appointment", u"health insurance",
                u"medical bill", u"pharmacy order", u"medical laboratory", u"health analysis", u"medical lab",
                u"laboratory website", u"analysis results", u"analysis packages", u"analize medicale",
                u"rezultate analize", u"laborator de analize"})}},
        {QStringLiteral("social_media"),
         {{QStringLiteral("social media: "),
           list({u"facebook.com", u"instagram.com", u"twitter.com", u"tiktok.com", u"reddit.com",
                 u"snapchat.com", u"pinterest.com", u"tumblr.com", u"mastodon.", u"threads.com", u"bsky.app",
                 u"bluesky"})}},
         {QStringLiteral("social media phrase: "),
          list({u"social media feed", u"social media post", u"instagram story", u"facebook post",
                u"tiktok video"})}},
        {QStringLiteral("shopping"),
         {{QStringLiteral("shopping path: "),
           list({u"/cart/", u"/cart?", u"/checkout", u"/add-to-cart", u"/shopping-cart", u"/my-orders",
                 u"/order-history", u"/wishlist", u"/product/", u"/products/", u"/shop/", u"/collections/",
                 u"/buy/"})}},
         {QStringLiteral("shopping phrase: "),
          list({u"add to cart", u"add to bag", u"shopping cart", u"order total", u"proceed to checkout",
                u"order confirmation", u"payment method", u"shipping address", u"delivery address", u"buy now",
                u"e-commerce", u"product listing", u"online shop", u"online store", u"free shipping",
                u"free delivery", u"in stock", u"out of stock", u"price comparison", u"shop online",
                u"browsing products", u"viewing products"})}},
        {QStringLiteral("entertainment"),
         {{QStringLiteral("entertainment: "),
           list({u"netflix.com", u"youtube.com", u"twitch.tv", u"spotify.com", u"hulu.com", u"disneyplus.com",
                 u"crunchyroll.com", u"primevideo.com", u"/watch/", u"/stream/", u"casino", u"poker",
                 u"blackjack", u"roulette", u"jackpot", u"slot-machine", u"sloturi", u"betting", u"sportsbet",
                 u"sportsbook", u"bookmaker", u"gambl", u"wager", u"lottery", u"lotto", u"bet365", u"unibet",
                 u"betano", u"betway", u"betfair", u"888casino", u"888sport", u"draftkings", u"fanduel",
                 u"williamhill", u"ladbrokes", u"paddypower", u"pokerstars", u"partypoker", u"bwin",
                 u"pinnacle", u"bovada", u"stake.com", u"superbet", u"netbet"})}},
         {QStringLiteral("entertainment phrase: "),
          list({u"now playing", u"continue watching", u"watch next", u"streaming now", u"casino game",
                u"jackpot game", u"slot machine", u"online casino", u"casino website", u"betting site",
                u"gambling site", u"online betting", u"sports betting", u"live casino", u"poker room",
                u"roulette wheel", u"slot game", u"free spins", u"welcome bonus"})}},
    };
    return rules;
}

QSet<QString> toSet(const QStringList& values)
{
    return QSet<QString>(values.begin(), values.end());
}

QStringList sorted(const QSet<QString>& values)
{
    QStringList result(values.begin(), values.end());
    std::sort(result.begin(), result.end());
    return result;
}

std::optional<QString> hostForMatching(const QString& input)
{
    const QUrl url(input);
    if (url.isValid() && !url.host().isEmpty()) {
        QString host = url.host().toLower();
        if (host.startsWith(u"www.")) {
            host.remove(0, 4);
        }
        return host;
    }
    if (input.contains(u'.') && !input.contains(u' ')) {
        return input.toLower();
    }
    return std::nullopt;
}

// Holds no reference to the preferences: the result is only printed.
QCoro::Task<> sendExcludedDomains(std::shared_ptr<BackendPreferenceSetting> client, QString value)
{
    QString failure;
    try {
        co_await client->setPreference(PrivacyPreferences::backendPreferenceKey, value, std::nullopt);
        co_return;
    } catch (const Error& error) {
        failure = error.description();
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    alwaysLog(QStringLiteral("⚠️ PrivacyPreferences: Failed to sync excluded domains to backend: ") + failure);
}

} // namespace

PrivacyPreferences::PrivacyPreferences(std::shared_ptr<UserDefaults> defaults, QObject* parent)
    : QObject(parent), m_defaults(std::move(defaults))
{
    load();
}

PrivacyPreferences& PrivacyPreferences::shared()
{
    // Kept for the life of the process.
    static PrivacyPreferences* instance = new PrivacyPreferences(AppEnvironmentContext::current().userDefaults);
    return *instance;
}

const QStringList& PrivacyPreferences::defaultExcludedAppBundleIds()
{
    static const QStringList ids = list({
        u"com.1password.1password", u"com.agilebits.onepassword7", u"com.apple.keychainaccess",
        u"com.apple.Passwords", u"com.apple.systempreferences", u"com.apple.SystemPreferences",
        // Their Linux counterparts: password managers, keyrings and the system settings.
        u"1password", u"com.bitwarden.desktop", u"bitwarden", u"org.keepassxc.KeePassXC", u"keepassxc",
        u"keepass2", u"org.gnome.World.Secrets", u"org.gnome.seahorse.Application", u"seahorse",
        u"org.kde.kwalletmanager5", u"org.kde.kwalletmanager", u"org.gnome.Settings", u"gnome-control-center",
        u"systemsettings",
    });
    return ids;
}

QStringList PrivacyPreferences::defaultExcludedDomains()
{
    QStringList domains = list({u"1password.com", u"bitwarden.com", u"lastpass.com", u"dashlane.com",
                                u"keepersecurity.com", u"nordpass.com", u"pass.proton.me", u"multipassword.com"});
    // A deployment value: left out when the secrets do not name it.
    const QString webAppHost = normalizeDomain(Secrets::value(webAppHostSecretKey));
    if (!webAppHost.isEmpty()) {
        domains.append(webAppHost);
    }
    return domains;
}

const QStringList& PrivacyPreferences::defaultExcludedCategories()
{
    static const QStringList ids = list({u"adult_content", u"banking_finance"});
    return ids;
}

const QHash<QString, QString>& PrivacyPreferences::privacyCategoryAliases()
{
    static const QHash<QString, QString> aliases {
        {QStringLiteral("shopping"), QStringLiteral("shopping")},
        {QStringLiteral("banking"), QStringLiteral("banking_finance")},
        {QStringLiteral("finance"), QStringLiteral("banking_finance")},
        {QStringLiteral("health"), QStringLiteral("health_medical")},
        {QStringLiteral("medical"), QStringLiteral("health_medical")},
        {QStringLiteral("social_media"), QStringLiteral("social_media")},
        {QStringLiteral("social"), QStringLiteral("social_media")},
        {QStringLiteral("entertainment"), QStringLiteral("entertainment")},
        {QStringLiteral("gambling"), QStringLiteral("entertainment")},
        {QStringLiteral("casino"), QStringLiteral("entertainment")},
        {QStringLiteral("adult"), QStringLiteral("adult_content")},
    };
    return aliases;
}

const QList<PrivacyCategory>& PrivacyPreferences::categories()
{
    static const QList<PrivacyCategory> table {
        {QStringLiteral("adult_content"), QStringLiteral("Adult Content"),
         QStringLiteral("Adult websites and mature content"),
         list({u"pornhub.com", u"xvideos.com", u"xhamster.com", u"xnxx.com", u"redtube.com", u"youporn.com",
               u"brazzers.com", u"onlyfans.com", u"chaturbate.com", u"stripchat.com"})},
        {QStringLiteral("banking_finance"), QStringLiteral("Banking & Finance"),
         QStringLiteral("Bank accounts, financial transactions, and investment platforms"),
         list({u"chase.com", u"bankofamerica.com", u"wellsfargo.com", u"citi.com", u"capitalone.com", u"usbank.com",
               u"schwab.com", u"fidelity.com", u"vanguard.com", u"robinhood.com", u"coinbase.com", u"paypal.com",
               u"venmo.com", u"wise.com", u"revolut.com"})},
        {QStringLiteral("health_medical"), QStringLiteral("Health & Medical"),
         QStringLiteral("Medical records, health information, and healthcare providers"),
         list({u"mychart.com", u"myhealth.va.gov", u"webmd.com", u"mayoclinic.org", u"healthline.com",
               u"zocdoc.com", u"teladoc.com", u"cvs.com", u"walgreens.com", u"goodrx.com"})},
        {QStringLiteral("social_media"), QStringLiteral("Social Media"),
         QStringLiteral("Social media platforms and messaging platforms"),
         list({u"facebook.com", u"instagram.com", u"twitter.com", u"x.com", u"tiktok.com", u"reddit.com",
               u"linkedin.com", u"snapchat.com", u"pinterest.com", u"tumblr.com", u"threads.com",
               u"mastodon.social", u"bsky.app", u"discord.com", u"whatsapp.com"})},
        {QStringLiteral("shopping"), QStringLiteral("Shopping"),
         QStringLiteral("E-commerce sites and online shopping platforms"),
         list({u"amazon.com", u"ebay.com", u"walmart.com", u"target.com", u"bestbuy.com", u"etsy.com",
               u"aliexpress.com", u"shein.com", u"wayfair.com", u"costco.com", u"homedepot.com", u"lowes.com",
               u"temu.com", u"wish.com", u"zappos.com", u"nordstrom.com", u"macys.com", u"asos.com", u"zara.com",
               u"hm.com", u"nike.com", u"adidas.com", u"puma.com", u"reebok.com", u"underarmour.com",
               u"newbalance.com", u"uniqlo.com", u"gap.com", u"oldnavy.com", u"bananarepublic.com", u"ikea.com",
               u"overstock.com", u"newegg.com", u"chewy.com", u"petco.com", u"petsmart.com", u"sephora.com",
               u"ulta.com", u"bathandbodyworks.com", u"emag.ro", u"altex.ro", u"pcgarage.ro",
               u"fashiondays.ro"})},
        {QStringLiteral("entertainment"), QStringLiteral("Entertainment"),
         QStringLiteral("Streaming services, games, and entertainment platforms"),
         list({u"netflix.com", u"youtube.com", u"twitch.tv", u"spotify.com", u"hulu.com", u"disneyplus.com",
               u"hbomax.com", u"max.com", u"primevideo.com", u"crunchyroll.com", u"store.steampowered.com"})},
    };
    return table;
}

QString PrivacyPreferences::normalizeDomain(const QString& domain)
{
    QString result = domain.toLower().trimmed();
    if (result.startsWith(u"http://")) {
        result.remove(0, 7);
    }
    if (result.startsWith(u"https://")) {
        result.remove(0, 8);
    }
    if (result.startsWith(u"www.")) {
        result.remove(0, 4);
    }
    if (result.endsWith(u'/')) {
        result.chop(1);
    }
    return result;
}

void PrivacyPreferences::load()
{
    migrate(appsKey, legacyAppsKey);
    migrate(domainsKey, legacyDomainsKey);
    migrate(categoriesKey, legacyCategoriesKey);

    // The built-in applications and domains come back on every start, even when removed.
    m_excludedAppBundleIds = toSet(m_defaults->stringArray(appsKey).value_or(QStringList()))
        + toSet(defaultExcludedAppBundleIds());
    m_excludedDomains = toSet(m_defaults->stringArray(domainsKey).value_or(QStringList()))
        + toSet(defaultExcludedDomains());
    // A stored empty category list stays empty.
    m_excludedCategories = toSet(m_defaults->stringArray(categoriesKey).value_or(defaultExcludedCategories()));

    recomputeEnabledCategoryDomains();
    syncExcludedDomainsToBackend();
}

void PrivacyPreferences::migrate(const QString& key, const QString& legacyKey)
{
    if (m_defaults->stringArray(key)) {
        return;
    }
    if (const auto legacy = m_defaults->stringArray(legacyKey)) {
        m_defaults->setStringArray(key, *legacy);
        m_defaults->remove(legacyKey);
    }
}

void PrivacyPreferences::recomputeEnabledCategoryDomains()
{
    QSet<QString> domains;
    for (const PrivacyCategory& category : categories()) {
        if (m_excludedCategories.contains(category.id)) {
            domains += toSet(category.domains);
        }
    }
    if (domains != m_enabledCategoryDomains) {
        m_enabledCategoryDomains = std::move(domains);
        emit enabledCategoryDomainsChanged();
    }
}

void PrivacyPreferences::storeSet(const QString& key, const QSet<QString>& values)
{
    // Sorted only so the file does not churn; the order means nothing.
    m_defaults->setStringArray(key, sorted(values));
}

void PrivacyPreferences::setExcludedAppBundleIds(const QSet<QString>& ids)
{
    if (ids != m_excludedAppBundleIds) {
        m_excludedAppBundleIds = ids;
        emit excludedAppBundleIdsChanged();
    }
}

void PrivacyPreferences::setExcludedDomains(const QSet<QString>& domains)
{
    if (domains != m_excludedDomains) {
        m_excludedDomains = domains;
        emit excludedDomainsChanged();
    }
}

void PrivacyPreferences::setExcludedCategories(const QSet<QString>& ids)
{
    if (ids != m_excludedCategories) {
        m_excludedCategories = ids;
        emit excludedCategoriesChanged();
    }
    // Kept in step here too, so a direct edit cannot leave the domain checks stale.
    recomputeEnabledCategoryDomains();
}

void PrivacyPreferences::saveExcludedApps()
{
    storeSet(appsKey, m_excludedAppBundleIds);
}

void PrivacyPreferences::saveExcludedDomains()
{
    storeSet(domainsKey, m_excludedDomains);
}

void PrivacyPreferences::addExcludedDomain(const QString& domain)
{
    const QString normalized = normalizeDomain(domain);
    if (normalized.isEmpty()) {
        return;
    }
    if (!m_excludedDomains.contains(normalized)) {
        m_excludedDomains.insert(normalized);
        emit excludedDomainsChanged();
    }
    saveExcludedDomains();
    syncExcludedDomainsToBackend();
}

void PrivacyPreferences::setCategory(const QString& id, bool excluded)
{
    const bool changed = excluded ? !m_excludedCategories.contains(id) : m_excludedCategories.contains(id);
    if (changed) {
        if (excluded) {
            m_excludedCategories.insert(id);
        } else {
            m_excludedCategories.remove(id);
        }
        emit excludedCategoriesChanged();
    }
    storeSet(categoriesKey, m_excludedCategories);
    recomputeEnabledCategoryDomains();
    syncExcludedDomainsToBackend();
}

void PrivacyPreferences::setBackendClient(std::shared_ptr<BackendPreferenceSetting> client)
{
    m_backendClient = std::move(client);
    if (m_backendClient && m_syncPending) {
        syncExcludedDomainsToBackend();
    }
}

void PrivacyPreferences::syncExcludedDomainsToBackend()
{
    if (!m_backendClient) {
        // The load-time sync happens before the coordinator hands over the client.
        m_syncPending = true;
        return;
    }
    m_syncPending = false;
    const QString value = sorted(m_excludedDomains + m_enabledCategoryDomains).join(u',');
    sendExcludedDomains(m_backendClient, value);
}

std::optional<QString> PrivacyPreferences::exclusionReasonForURL(const QString& url) const
{
    if (const auto host = hostForMatching(url)) {
        const QString normalized = normalizeDomain(*host);
        if (m_excludedDomains.contains(normalized) || m_enabledCategoryDomains.contains(normalized)) {
            return QStringLiteral("domain match: ") + *host;
        }
    }
    const QString lowered = url.toLower();
    for (const CategoryRules& rules : categoryRules()) {
        if (m_excludedCategories.contains(rules.id)) {
            if (auto reason = rules.addressReason(lowered)) {
                return reason;
            }
        }
    }
    return std::nullopt;
}

std::optional<QString> PrivacyPreferences::exclusionReasonForText(const QString& text, bool checkDomains) const
{
    for (const CategoryRules& rules : categoryRules()) {
        if (!m_excludedCategories.contains(rules.id)) {
            continue;
        }
        if (checkDomains) {
            if (auto reason = rules.addressReason(text)) {
                return reason;
            }
        }
        if (auto reason = rules.phrases.firstHit(text)) {
            return reason;
        }
    }
    return std::nullopt;
}

} // namespace quenlith
