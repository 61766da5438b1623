/*
 * Finds the configuration problem of the current build by asking the environment for its backend
 * address and turning the thrown issue into a value, and words each issue kind for the user.
 */
#include "app/base/AppConfigurationIssue.h"

#include "app/base/Secrets.h"

namespace quenlith {

std::optional<AppConfigurationIssue> AppConfigurationIssue::currentIssue()
{
    const AppEnvironment environment = AppEnvironment::current();
    // backendURL() throws an AppConfigurationIssue for a missing or invalid address; any other
    // exception is reported as an invalid address carrying the configured value.
    try {
        environment.backendURL();
        return std::nullopt;
    } catch (const AppConfigurationIssue& issue) {
        return issue;
    } catch (...) {
        return invalidBackendURL(environment, Secrets::backendConfiguration(environment).first);
    }
}

QString AppConfigurationIssue::description() const
{
    const QString name = m_environment.displayName();
    switch (m_kind) {
    case Kind::missingBackendURL:
        return QStringLiteral("This build is missing the backend URL for the ") + name + QStringLiteral(" environment.");
    case Kind::invalidBackendURL:
        return QStringLiteral("This build has an invalid backend URL for the ") + name + QStringLiteral(" environment.");
    case Kind::missingSentryDSN:
        return QStringLiteral("This build is missing the Sentry DSN for the ") + name + QStringLiteral(" environment.");
    case Kind::invalidSentryDSN:
        return QStringLiteral("This build has an invalid Sentry DSN for the ") + name + QStringLiteral(" environment.");
    }
    // Reached only for a kind outside the enumeration; gives an empty text.
    return {};
}

} // namespace quenlith
