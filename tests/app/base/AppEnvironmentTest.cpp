/*
 * Checks how the build environment is chosen and what is derived from it: raw and display names,
 * the defaults suite and data folder, the backend address, the error-reporting key and the
 * diagnostic gates. Each case builds a BundleFixture with a given Info list and secrets list, and
 * the code under test reads whichever fixture is alive. For that reason fixtures are scoped to
 * blocks or loop iterations. Rejected configuration is thrown as an AppConfigurationIssue, whose
 * kind, environment, value and description the tests compare.
 */
#include "app/base/AppConfigurationIssue.h"
#include "app/base/AppEnvironment.h"
#include "app/base/AppEnvironmentContext.h"
#include "app/base/ConfigStore.h"
#include "app/base/ErrorReporting.h"
#include "app/base/Secrets.h"
#include "core/DebugLog.h"

#include "support/BundleFixture.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

using namespace quenlith;

namespace {

// Starts from the fixture's default Info list and inserts each extra entry, replacing a key that
// already exists. A test can thus change one key and keep the rest.
QVariantMap infoWith(const QVariantMap& extra)
{
    QVariantMap info = test::BundleFixture::defaultInfo();
    for (auto it = extra.begin(); it != extra.end(); ++it) {
        info.insert(it.key(), it.value());
    }
    return info;
}

} // namespace

// Three cases in a fixed order. fromRaw is case-sensitive, so "Staging" gives an empty result.
TEST(AppEnvironment, RawValuesAndDisplayNames)
{
    const auto all = AppEnvironment::allCases();
    ASSERT_EQ(all.size(), 3);
    EXPECT_EQ(all[0].rawValue(), QStringLiteral("production"));
    EXPECT_EQ(all[1].displayName(), QStringLiteral("Staging"));
    EXPECT_EQ(all[2].displayName(), QStringLiteral("Experimental"));
    EXPECT_EQ(AppEnvironment::fromRaw(QStringLiteral("staging")), AppEnvironment(AppEnvironment::staging));
    EXPECT_FALSE(AppEnvironment::fromRaw(QStringLiteral("Staging")));
}

// A secret wins when its value, trimmed and lower-cased, names an environment; for example "
// Staging \n" gives staging even though the Info list says production. An unknown secret falls
// back to the Info list, which is also matched without regard to case. An unknown word, a missing
// key or a non-string entry ends at production.
TEST(AppEnvironment, CurrentFollowsSecretsThenInfoList)
{
    struct Case {
        const char* name;
        std::optional<QVariant> secretsValue; // QUENLITH_ENV in the secrets list
        std::optional<QVariant> infoValue;    // QUENLITH_ENV in Info.plist
        AppEnvironment expected;
    };
    const Case cases[] = {
        {"trimmed and lower-cased from secrets", QStringLiteral(" Staging \n"), QStringLiteral("production"), AppEnvironment::staging},
        {"info list in capitals", std::nullopt, QStringLiteral("EXPERIMENTAL"), AppEnvironment::experimental},
        {"unknown secret falls to info list", QStringLiteral("qa"), QStringLiteral("staging"), AppEnvironment::staging},
        {"unknown word everywhere", std::nullopt, QStringLiteral("beta"), AppEnvironment::production},
        {"missing everywhere", std::nullopt, std::nullopt, AppEnvironment::production},
        {"info entry not a string", std::nullopt, qint64(3), AppEnvironment::production},
        {"info list is not trimmed", std::nullopt, QStringLiteral(" staging"), AppEnvironment::staging},
    };
    for (const auto& c : cases) {
        // A fresh Info list per case. The key is added only when the case has a value, so
        // "missing" means absent rather than empty.
        QVariantMap info = test::BundleFixture::defaultInfo();
        if (c.infoValue) {
            info.insert(Secrets::environmentKey, *c.infoValue);
        }
        test::BundleFixture bundle(info);
        if (c.secretsValue) {
            bundle.setSecrets(QVariantMap {{Secrets::environmentKey, *c.secretsValue}});
        }
        EXPECT_EQ(AppEnvironment::current(), c.expected) << c.name;
    }
}

// The suite name is the bundle identifier, a dot, then the raw environment name. The support root
// is the data home plus the app folder and the environment name. Constructing the context does not
// create that folder.
TEST(AppEnvironment, ContextNamesItsSuiteAndFolder)
{
    test::TemporaryHome home;
    {
        test::BundleFixture bundle(infoWith({{QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.example.q")}}));
        const AppEnvironmentContext context(AppEnvironment::staging);
        EXPECT_EQ(context.bundleIdentifier, QStringLiteral("com.example.q"));
        EXPECT_EQ(context.userDefaults->suiteName(), QStringLiteral("com.example.q.staging"));
        EXPECT_EQ(context.applicationSupportRoot, home.dataHome() + QStringLiteral("/Quenlith/staging"));
        EXPECT_FALSE(QFileInfo::exists(context.applicationSupportRoot));
    }
    {
        // With an empty Info list, the identifier falls back to a built-in default, which gets
        // ".production" appended in the same way.
        test::BundleFixture bundle(QVariantMap {});
        const AppEnvironmentContext context(AppEnvironment::production);
        EXPECT_EQ(context.userDefaults->suiteName(), QStringLiteral("com.drimsvale.quenlith.production"));
    }
}

// Accepted addresses equal the trimmed text parsed as a URL. http and https pass with any letter
// case, but a scheme-only or scheme-less value is invalid, as is another scheme. Whitespace-only
// text is reported as missing.
TEST(AppEnvironment, BackendAddressValidation)
{
    struct Case {
        QString value;
        std::optional<AppConfigurationIssue::Kind> issue;
    };
    const Case cases[] = {
        {QStringLiteral("https://api.example.com/v1?x=1"), std::nullopt},
        {QStringLiteral("  HTTPS://api.example.com  "), std::nullopt},
        {QStringLiteral("http://127.0.0.1:8080"), std::nullopt},
        {QStringLiteral(" \n\t "), AppConfigurationIssue::Kind::missingBackendURL},
        {QStringLiteral("ftp://api.example.com"), AppConfigurationIssue::Kind::invalidBackendURL},
        {QStringLiteral("https://"), AppConfigurationIssue::Kind::invalidBackendURL},
        {QStringLiteral("api.example.com"), AppConfigurationIssue::Kind::invalidBackendURL},
    };
    for (const auto& c : cases) {
        test::BundleFixture bundle;
        bundle.setSecrets(QVariantMap {{QStringLiteral("QUENLITH_BACKEND_URL_STAGING"), c.value}});
        const AppEnvironment staging = AppEnvironment::staging;
        if (!c.issue) {
            EXPECT_EQ(staging.backendURL(), QUrl(c.value.trimmed())) << c.value.toStdString();
            continue;
        }
        // backendURL must throw in this branch; reaching ADD_FAILURE means a bad value was
        // accepted.
        try {
            staging.backendURL();
            ADD_FAILURE() << "accepted " << c.value.toStdString();
        } catch (const AppConfigurationIssue& issue) {
            EXPECT_EQ(issue.kind(), *c.issue) << c.value.toStdString();
            EXPECT_EQ(issue.environment(), staging);
            if (issue.kind() == AppConfigurationIssue::Kind::invalidBackendURL) {
                EXPECT_EQ(issue.value(), c.value.trimmed());
                // The description names only the environment and never the rejected value,
                // although the trimmed value is kept on the issue.
                EXPECT_FALSE(issue.description().contains(issue.value()));
                EXPECT_EQ(issue.description(), QStringLiteral("This build has an invalid backend URL for the Staging environment."));
            } else {
                EXPECT_EQ(issue.description(), QStringLiteral("This build is missing the backend URL for the Staging environment."));
            }
        }
    }
}

// With no backend secret for experimental, currentIssue reports it as missing. The second call
// sees secrets set after the fixture was built, and with a valid address it returns empty.
TEST(AppEnvironment, CurrentIssueComesFromTheCurrentEnvironment)
{
    test::BundleFixture bundle(infoWith({{Secrets::environmentKey, QStringLiteral("experimental")}}));
    EXPECT_EQ(AppConfigurationIssue::currentIssue(), AppConfigurationIssue::missingBackendURL(AppEnvironment::experimental));
    bundle.setSecrets(QVariantMap {{QStringLiteral("QUENLITH_BACKEND_URL_EXPERIMENTAL"), QStringLiteral("https://x.example")}});
    EXPECT_FALSE(AppConfigurationIssue::currentIssue());
}

// sentryDSN(required) returns the trimmed key, or nothing when the key is empty and not required;
// an empty required key throws a missing issue. A key without a user part before "@", with a bare
// "/" path, with an inner space or with an ftp scheme is invalid.
TEST(AppEnvironment, ErrorReportingKeyValidation)
{
    struct Case {
        QString value;
        bool required;
        std::optional<AppConfigurationIssue::Kind> issue;
        bool present;
    };
    using K = AppConfigurationIssue::Kind;
    const Case cases[] = {
        {QStringLiteral(" https://public@o1.ingest.example.io/12345 "), true, std::nullopt, true},
        {QString(), false, std::nullopt, false},
        {QString(), true, K::missingSentryDSN, false},
        {QStringLiteral("https://o1.ingest.example.io/12345"), true, K::invalidSentryDSN, false},      // no user part
        {QStringLiteral("https://public@o1.ingest.example.io/"), true, K::invalidSentryDSN, false},    // path only "/"
        {QStringLiteral("https://pub lic@o1.ingest.example.io/1"), true, K::invalidSentryDSN, false},  // space inside
        {QStringLiteral("ftp://public@o1.ingest.example.io/1"), true, K::invalidSentryDSN, false},
    };
    for (const auto& c : cases) {
        test::BundleFixture bundle;
        bundle.setSecrets(QVariantMap {{QStringLiteral("QUENLITH_SENTRY_DSN_PRODUCTION"), c.value}});
        const AppEnvironment production = AppEnvironment::production;
        try {
            const auto dsn = production.sentryDSN(c.required);
            EXPECT_FALSE(c.issue) << c.value.toStdString();
            EXPECT_EQ(dsn.has_value(), c.present);
            if (dsn) {
                EXPECT_EQ(*dsn, c.value.trimmed());
            }
        } catch (const AppConfigurationIssue& issue) {
            // If no throw was expected, the ASSERT fails the case. The EXPECT_FALSE inside the try
            // covers the other direction.
            ASSERT_TRUE(c.issue) << c.value.toStdString();
            EXPECT_EQ(issue.kind(), *c.issue) << c.value.toStdString();
        }
    }
}

// Without a key for staging, the reporter is not started and one issue line is logged. With a key,
// it is started once with that key, a name@version+build release name from the bundle, the raw
// environment name, debug off and a trace rate of 1.0, and nothing is logged. With an empty Info
// list, both version parts of the release name read unknown.
TEST(AppEnvironment, StartErrorReportingPrintsIssuesOrStartsTheClient)
{
    {
        test::BundleFixture bundle(infoWith({{Secrets::environmentKey, QStringLiteral("staging")}}));
        test::LogCapture log;
        RecordingErrorReporter reporter;
        startErrorReporting(reporter);
        EXPECT_FALSE(reporter.isStarted());
        EXPECT_EQ(log.lines(), QStringList {QStringLiteral(
                                   "⚠️ App configuration issue: This build is missing the Sentry DSN for the Staging environment.")});
    }
    {
        test::BundleFixture bundle(infoWith({{Secrets::environmentKey, QStringLiteral("staging")}}));
        bundle.setSecrets(QVariantMap {{QStringLiteral("QUENLITH_SENTRY_DSN_STAGING"), QStringLiteral("https://k@e.example/7")}});
        test::LogCapture log;
        RecordingErrorReporter reporter;
        startErrorReporting(reporter);
        ASSERT_EQ(reporter.startedWith().size(), 1u);
        const auto& options = reporter.startedWith().front();
        EXPECT_EQ(options.dsn, QStringLiteral("https://k@e.example/7"));
        EXPECT_EQ(options.releaseName, QStringLiteral("quenlith@1.2.3+45"));
        EXPECT_EQ(options.environment, QStringLiteral("staging"));
        EXPECT_FALSE(options.debug);
        EXPECT_DOUBLE_EQ(options.tracesSampleRate, 1.0);
        EXPECT_TRUE(log.lines().isEmpty());
    }
    {
        test::BundleFixture bundle(QVariantMap {});
        EXPECT_EQ(errorReportingReleaseName(), QStringLiteral("quenlith@unknown+unknown"));
    }
}

// installDiagnosticGates ties both gates to the shared store and the current environment.
// Production keeps both closed even though the store enables them. Other environments follow each
// stored flag separately, so turning debug logging off leaves the JSON log on.
TEST(AppEnvironment, GatesAreClosedInProductionAndFollowTheConfigurationElsewhere)
{
    test::TemporaryHome home;
    installDiagnosticGates();
    ConfigStore& store = ConfigStore::shared();
    store.setDebugLogging(true);
    store.setActivityLogJSONEnabled(true);
    {
        test::BundleFixture bundle(infoWith({{Secrets::environmentKey, QStringLiteral("production")}}));
        EXPECT_FALSE(isDebugLoggingEnabled());
        EXPECT_FALSE(isActivityLogJSONEnabled());
    }
    {
        test::BundleFixture bundle(infoWith({{Secrets::environmentKey, QStringLiteral("staging")}}));
        EXPECT_TRUE(isDebugLoggingEnabled());
        EXPECT_TRUE(isActivityLogJSONEnabled());
        store.setDebugLogging(false);
        EXPECT_FALSE(isDebugLoggingEnabled());
        EXPECT_TRUE(isActivityLogJSONEnabled());
        // Any thread reads the mirrored flags.
        bool fromThread = true;
        std::thread([&] { fromThread = isDebugLoggingEnabled(); }).join();
        EXPECT_FALSE(fromThread);
        // Sets debug logging back to the value the test gave it at the start.
        store.setDebugLogging(true);
    }
}
