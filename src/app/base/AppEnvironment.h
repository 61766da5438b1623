#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace quenlith {

// The build environment of this run. Each keeps its own settings suite, data folder,
// backend address and error-reporting key.
class AppEnvironment {
public:
    enum Value { production, staging, experimental };

    constexpr AppEnvironment(Value value) : m_value(value) { }

    // Every environment, in this order.
    static QList<AppEnvironment> allCases();
    // Exact, case-sensitive match of the raw value.
    static std::optional<AppEnvironment> fromRaw(const QString& raw);
    // Resolved afresh on every read; falls back to production.
    static AppEnvironment current();

    QString rawValue() const;
    QString displayName() const;
    Value value() const { return m_value; }

    // The validated backend base address; throws AppConfigurationIssue.
    QUrl backendURL() const;
    // The validated error-reporting key; nothing when empty and not required. Throws
    // AppConfigurationIssue.
    std::optional<QString> sentryDSN(bool required) const;

    constexpr bool operator==(const AppEnvironment& other) const = default;

private:
    Value m_value;
};

inline size_t qHash(const AppEnvironment& environment, size_t seed = 0)
{
    return ::qHash(int(environment.value()), seed);
}

} // namespace quenlith
