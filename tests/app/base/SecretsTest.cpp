/*
 * Tests Secrets, which looks a key up first in a runtime secrets resource and then in the bundle's
 * information list. BundleFixture builds a bundle from an information dictionary and lets each
 * test write the secrets file as a map, an array or raw text. The tests cover which source wins
 * and how values are trimmed and typed, that each lookup rereads the file, and what
 * Secrets::diagnostics reports as the source and resource path.
 */
#include "app/base/Secrets.h"

#include "support/BundleFixture.h"

#include <gtest/gtest.h>

using namespace quenlith;

TEST(Secrets, ResourceListFirstInformationListAsFallback)
{
    const QString key = QStringLiteral("QUENLITH_GEMINI_API_KEY");
    struct Case {
        const char* name;
        std::optional<QVariant> resourceValue;
        std::optional<QVariant> infoValue;
        QString expected;
    };
    // A string in the resource ends the lookup, even an empty one; a non-string there falls
    // through to the information list; a non-string in the information list yields an empty
    // result.
    const Case cases[] = {
        {"both: resource wins", QStringLiteral("res"), QStringLiteral("info"), QStringLiteral("res")},
        {"trimmed", QStringLiteral("  res\n"), std::nullopt, QStringLiteral("res")},
        {"empty resource value beats the info list", QString(), QStringLiteral("info"), QString()},
        {"number in resource: info list", qint64(5), QStringLiteral(" info "), QStringLiteral("info")},
        {"Boolean in resource, nothing in info", true, std::nullopt, QString()},
        {"info list only", std::nullopt, QStringLiteral("info"), QStringLiteral("info")},
        {"non-string in info list", std::nullopt, qint64(9), QString()},
        {"nowhere", std::nullopt, std::nullopt, QString()},
    };
    for (const auto& c : cases) {
        // Each case starts from the default information dictionary, so no earlier case's entry is
        // left behind.
        QVariantMap info = test::BundleFixture::defaultInfo();
        if (c.infoValue) {
            info.insert(key, *c.infoValue);
        }
        test::BundleFixture bundle(info);
        // The unrelated OTHER entry keeps the secrets file a real dictionary in every case, so
        // "nowhere" tests a missing key, not a missing file.
        QVariantMap secrets {{QStringLiteral("OTHER"), QStringLiteral("x")}};
        if (c.resourceValue) {
            secrets.insert(key, *c.resourceValue);
        }
        bundle.setSecrets(secrets);
        // Streaming the case name labels which table row failed.
        EXPECT_EQ(Secrets::value(key), c.expected) << c.name;
    }
}

TEST(Secrets, EveryLookupReadsTheFileAgain)
{
    test::BundleFixture bundle;
    // Both _STAGING keys are set, so backendConfiguration for staging returns the URL paired with
    // the second value.
    bundle.setSecrets(QVariantMap {{QStringLiteral("QUENLITH_BACKEND_URL_STAGING"), QStringLiteral("https://a.example")},
                                   {QStringLiteral("QUENLITH_SENTRY_DSN_STAGING"), QStringLiteral("https://k@a.example/1")}});
    EXPECT_EQ(Secrets::backendConfiguration(AppEnvironment::staging),
              std::make_pair(QStringLiteral("https://a.example"), QStringLiteral("https://k@a.example/1")));
    // Rewriting the file with the second key removed makes the next call return an empty second
    // value, so nothing from the first read is cached.
    bundle.setSecrets(QVariantMap {{QStringLiteral("QUENLITH_BACKEND_URL_STAGING"), QStringLiteral("https://b.example")}});
    EXPECT_EQ(Secrets::backendConfiguration(AppEnvironment::staging), std::make_pair(QStringLiteral("https://b.example"), QString()));
}

TEST(Secrets, DiagnosticsTellTheSource)
{
    {
        test::BundleFixture bundle;
        // An empty dictionary still counts as a present resource; the summary names
        // bundle_resource and the file's path.
        bundle.setSecrets(QVariantMap {});
        const auto diagnostics = Secrets::diagnostics();
        EXPECT_EQ(diagnostics.source, Secrets::RuntimeSecretsSource::runtimeSecretsPlist);
        EXPECT_EQ(diagnostics.summary(), QStringLiteral("source=bundle_resource resource=") + bundle.secretsPath());
    }
    {
        QVariantMap info = test::BundleFixture::defaultInfo();
        info.insert(QStringLiteral("QUENLITH_BACKEND_URL_STAGING"), QStringLiteral("https://s.example"));
        // No secrets file is written here; a probe key in the information list makes the source
        // infoPlistFallback and the resource shows as <missing>.
        test::BundleFixture bundle(info);
        const auto diagnostics = Secrets::diagnostics();
        EXPECT_EQ(diagnostics.source, Secrets::RuntimeSecretsSource::infoPlistFallback);
        EXPECT_EQ(diagnostics.summary(), QStringLiteral("source=info_plist_fallback resource=<missing>"));
    }
    {
        // An array instead of a dictionary: lookups fall back, the path is still reported.
        QVariantMap info = test::BundleFixture::defaultInfo();
        info.insert(QStringLiteral("QUENLITH_TAVILY_API_KEY"), QStringLiteral("from-info"));
        test::BundleFixture bundle(info);
        bundle.setSecrets(QVariantList {QStringLiteral("QUENLITH_TAVILY_API_KEY"), QStringLiteral("x")});
        EXPECT_EQ(Secrets::value(QStringLiteral("QUENLITH_TAVILY_API_KEY")), QStringLiteral("from-info"));
        const auto diagnostics = Secrets::diagnostics();
        EXPECT_EQ(diagnostics.source, Secrets::RuntimeSecretsSource::missing);
        EXPECT_EQ(diagnostics.runtimeSecretsResourceURL, bundle.secretsPath());
    }
    {
        // Only white space under a probe key does not count; a malformed file behaves as absent.
        QVariantMap info = test::BundleFixture::defaultInfo();
        info.insert(QStringLiteral("QUENLITH_ENV"), QStringLiteral("  "));
        test::BundleFixture bundle(info);
        bundle.setSecretsRaw("<plist><dict><key>A</key>");
        EXPECT_EQ(Secrets::diagnostics().source, Secrets::RuntimeSecretsSource::missing);
    }
    // sourceFromRaw maps the token used in summaries back to the enum; "Missing" with a capital
    // letter maps to nothing.
    EXPECT_EQ(Secrets::sourceFromRaw(QStringLiteral("info_plist_fallback")), Secrets::RuntimeSecretsSource::infoPlistFallback);
    EXPECT_FALSE(Secrets::sourceFromRaw(QStringLiteral("Missing")));
}
