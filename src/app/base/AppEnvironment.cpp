/*
 * Resolves which of the three environments the build runs in and validates that environment's
 * backend address and error-reporting key from the secrets configuration. Validation failures are
 * thrown as AppConfigurationIssue values, which currentIssue() catches.
 */
#include "app/base/AppEnvironment.h"

#include "app/base/AppConfigurationIssue.h"
#include "app/base/Secrets.h"
#include "core/Bundle.h"

#include <QRegularExpression>

namespace quenlith {

QList<AppEnvironment> AppEnvironment::allCases()
{
    return {production, staging, experimental};
}

std::optional<AppEnvironment> AppEnvironment::fromRaw(const QString& raw)
{
    for (const AppEnvironment environment : allCases()) {
        if (environment.rawValue() == raw) {
            return environment;
        }
    }
    return std::nullopt;
}

AppEnvironment AppEnvironment::current()
{
    // A secrets value wins over the bundle's info entry; it is matched case-insensitively against
    // the raw names, and an unknown value falls through to the bundle.
    const QString fromSecrets = Secrets::value(Secrets::environmentKey);
    if (!fromSecrets.isEmpty()) {
        if (const auto environment = fromRaw(fromSecrets.toLower())) {
            return *environment;
        }
    }
    const auto entry = Bundle::main().infoValue(Secrets::environmentKey);
    // A missing or non-string info entry, like any unrecognized name, means production.
    if (!entry || entry->typeId() != QMetaType::QString) {
        return production;
    }
    const QString lowered = entry->toString().toLower();
    if (lowered == u"staging") {
        return staging;
    }
    if (lowered == u"experimental") {
        return experimental;
    }
    return production;
}

QString AppEnvironment::rawValue() const
{
    switch (m_value) {
    case production: return QStringLiteral("production");
    case staging: return QStringLiteral("staging");
    case experimental: return QStringLiteral("experimental");
    }
    return QStringLiteral("production");
}

QString AppEnvironment::displayName() const
{
    switch (m_value) {
    case production: return QStringLiteral("Production");
    case staging: return QStringLiteral("Staging");
    case experimental: return QStringLiteral("Experimental");
    }
    return QStringLiteral("Production");
}

QUrl AppEnvironment::backendURL() const
{
    const QString value = Secrets::backendConfiguration(*this).first.trimmed();
    if (value.isEmpty()) {
        throw AppConfigurationIssue::missingBackendURL(*this);
    }
    // Strict parsing plus an http or https scheme and a non-empty host: a value with scheme ftp,
    // or "https:" with no host, is thrown as invalid with the trimmed value.
    const QUrl url(value, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty()) {
        return url;
    }
    throw AppConfigurationIssue::invalidBackendURL(*this, value);
}

std::optional<QString> AppEnvironment::sentryDSN(bool required) const
{
    const QString value = Secrets::backendConfiguration(*this).second.trimmed();
    if (value.isEmpty()) {
        if (required) {
            throw AppConfigurationIssue::missingSentryDSN(*this);
        }
        // Unlike the backend address, an empty key is an error only when the caller requires one.
        return std::nullopt;
    }
    static const QRegularExpression whiteSpace(QStringLiteral("\\s"));
    bool valid = !value.contains(whiteSpace);
    QUrl url;
    if (valid) {
        url = QUrl(value, QUrl::StrictMode);
        valid = url.isValid();
    }
    if (valid) {
        const QString scheme = url.scheme().toLower();
        // The key must also carry a user name and at least one non-empty path segment; a path of
        // only "/" splits into nothing and fails.
        valid = (scheme == u"http" || scheme == u"https") && !url.host().isEmpty() && !url.userName().isEmpty()
            && !url.path().split(u'/', Qt::SkipEmptyParts).isEmpty();
    }
    if (!valid) {
        throw AppConfigurationIssue::invalidSentryDSN(*this, value);
    }
    return value;
}

} // namespace quenlith
