#pragma once

#include "app/base/AppEnvironment.h"
#include "core/Error.h"

#include <optional>

namespace quenlith {

// A missing or invalid backend address or error-reporting key of this build.
class AppConfigurationIssue : public Error {
public:
    enum class Kind { missingBackendURL, invalidBackendURL, missingSentryDSN, invalidSentryDSN };

    static AppConfigurationIssue missingBackendURL(AppEnvironment environment) { return {Kind::missingBackendURL, environment, {}}; }
    static AppConfigurationIssue invalidBackendURL(AppEnvironment environment, const QString& value) { return {Kind::invalidBackendURL, environment, value}; }
    static AppConfigurationIssue missingSentryDSN(AppEnvironment environment) { return {Kind::missingSentryDSN, environment, {}}; }
    static AppConfigurationIssue invalidSentryDSN(AppEnvironment environment, const QString& value) { return {Kind::invalidSentryDSN, environment, value}; }

    // The issue of the current environment's backend address, or nothing when it is valid.
    static std::optional<AppConfigurationIssue> currentIssue();

    Kind kind() const { return m_kind; }
    AppEnvironment environment() const { return m_environment; }
    // The offending value (trimmed) of the two "invalid" cases; never part of the description.
    QString value() const { return m_value; }
    QString description() const override;

    bool operator==(const AppConfigurationIssue& other) const
    {
        return m_kind == other.m_kind && m_environment == other.m_environment && m_value == other.m_value;
    }

private:
    AppConfigurationIssue(Kind kind, AppEnvironment environment, QString value)
        : m_kind(kind), m_environment(environment), m_value(std::move(value)) { }

    Kind m_kind;
    AppEnvironment m_environment;
    QString m_value;
};

} // namespace quenlith
