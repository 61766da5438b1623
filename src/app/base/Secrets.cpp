/*
 * Resolves named secrets from two places in turn: the bundled runtime-secrets property list, then
 * the main bundle's Info.plist. Only string entries count, and they are trimmed. value() reloads
 * the resource list on every call and never caches it. Per-environment keys are built by
 * upper-casing the environment's raw value. diagnostics() reports which source is in effect and
 * the resource path, and never any secret value.
 */
#include "app/base/Secrets.h"

#include "core/Bundle.h"
#include "core/PropertyList.h"

namespace quenlith {

QString Secrets::toRaw(RuntimeSecretsSource source)
{
    // The raw text for runtimeSecretsPlist is "bundle_resource", not the enum name. sourceFromRaw
    // depends on these exact strings.
    switch (source) {
    case RuntimeSecretsSource::runtimeSecretsPlist: return QStringLiteral("bundle_resource");
    case RuntimeSecretsSource::infoPlistFallback: return QStringLiteral("info_plist_fallback");
    case RuntimeSecretsSource::missing: return QStringLiteral("missing");
    }
    // Reached only for a value outside the enum, which is reported as missing.
    return QStringLiteral("missing");
}

std::optional<Secrets::RuntimeSecretsSource> Secrets::sourceFromRaw(const QString& raw)
{
    // Inverts toRaw by trying each case, so the two stay in step. For example, "bundle_resource"
    // gives runtimeSecretsPlist, while "runtimeSecretsPlist" gives nothing.
    for (const auto source : {RuntimeSecretsSource::runtimeSecretsPlist, RuntimeSecretsSource::infoPlistFallback,
                              RuntimeSecretsSource::missing}) {
        if (toRaw(source) == raw) {
            return source;
        }
    }
    return std::nullopt;
}

QString Secrets::backendURLKey(AppEnvironment environment)
{
    // For a raw value "staging" the key would be "QUENLITH_BACKEND_URL_STAGING".
    return QStringLiteral("QUENLITH_BACKEND_URL_") + environment.rawValue().toUpper();
}

QString Secrets::sentryDSNKey(AppEnvironment environment)
{
    return QStringLiteral("QUENLITH_SENTRY_DSN_") + environment.rawValue().toUpper();
}

std::optional<QString> Secrets::runtimeSecretsResourceURL()
{
    return Bundle::main().pathForResource(QStringLiteral("QuenlithRuntimeSecrets"), QStringLiteral("plist"));
}

std::optional<QVariantMap> Secrets::loadRuntimeSecrets()
{
    const auto path = runtimeSecretsResourceURL();
    if (!path) {
        return std::nullopt;
    }
    const auto value = PropertyList::load(*path);
    // A list whose root is not a dictionary is treated like a missing file.
    if (!value || value->typeId() != QMetaType::QVariantMap) {
        return std::nullopt;
    }
    return value->toMap();
}

std::optional<QString> Secrets::infoPlistValue(const QString& key)
{
    const auto value = Bundle::main().infoValue(key);
    // Numbers, booleans and other non-string Info.plist entries count as absent.
    if (!value || value->typeId() != QMetaType::QString) {
        return std::nullopt;
    }
    return value->toString().trimmed();
}

QString Secrets::value(const QString& key)
{
    if (const auto secrets = loadRuntimeSecrets()) {
        const auto it = secrets->find(key);
        // A key in the resource list with a non-string value falls through to Info.plist rather
        // than giving an empty result.
        if (it != secrets->end() && it->typeId() == QMetaType::QString) {
            return it->toString().trimmed();
        }
    }
    return infoPlistValue(key).value_or(QString());
}

std::pair<QString, QString> Secrets::backendConfiguration(AppEnvironment environment)
{
    const QString backend = value(backendURLKey(environment));
    const QString dsn = value(sentryDSNKey(environment));
    return {backend, dsn};
}

Secrets::Diagnostics Secrets::diagnostics()
{
    const auto url = runtimeSecretsResourceURL();
    // The resource counts only when it exists and parses as a dictionary. A file that is present
    // but unreadable still has its path reported by the fallbacks below.
    if (url && loadRuntimeSecrets()) {
        return {RuntimeSecretsSource::runtimeSecretsPlist, url};
    }
    // The Info.plist fallback is reported only if one of these keys holds text that is non-blank
    // after trimming. Other secrets found there are not checked.
    const QString probes[] = {environmentKey, backendURLKey(AppEnvironment::production),
                              backendURLKey(AppEnvironment::staging), backendURLKey(AppEnvironment::experimental)};
    for (const QString& key : probes) {
        const auto found = infoPlistValue(key);
        if (found && !found->isEmpty()) {
            return {RuntimeSecretsSource::infoPlistFallback, url};
        }
    }
    return {RuntimeSecretsSource::missing, url};
}

QString Secrets::Diagnostics::summary() const
{
    // With no resource file and no fallback this gives "source=missing resource=<missing>".
    return QStringLiteral("source=") + toRaw(source) + QStringLiteral(" resource=")
        + runtimeSecretsResourceURL.value_or(QStringLiteral("<missing>"));
}

} // namespace quenlith
