#pragma once

#include "app/base/AppEnvironment.h"

#include <QString>
#include <QVariantMap>

#include <optional>
#include <utility>

namespace quenlith {

// Lookup of the runtime secrets: first the resource list "QuenlithRuntimeSecrets.plist"
// beside Info.plist, then Info.plist itself. Values are never printed or stored.
class Secrets {
public:
    enum class RuntimeSecretsSource { runtimeSecretsPlist, infoPlistFallback, missing };
    static QString toRaw(RuntimeSecretsSource source);
    static std::optional<RuntimeSecretsSource> sourceFromRaw(const QString& raw);

    struct Diagnostics {
        RuntimeSecretsSource source;
        std::optional<QString> runtimeSecretsResourceURL;
        QString summary() const;
        bool operator==(const Diagnostics&) const = default;
    };

    static inline const QString environmentKey = QStringLiteral("QUENLITH_ENV");
    static inline const QString geminiAPIKey = QStringLiteral("QUENLITH_GEMINI_API_KEY");
    static inline const QString tavilyAPIKey = QStringLiteral("QUENLITH_TAVILY_API_KEY");
    static inline const QString picovoiceAccessKey = QStringLiteral("QUENLITH_PICOVOICE_ACCESS_KEY");
    static QString backendURLKey(AppEnvironment environment);
    static QString sentryDSNKey(AppEnvironment environment);

    // The trimmed value, or the empty string when no source has it.
    static QString value(const QString& key);
    // (backend address, error-reporting key) of the environment.
    static std::pair<QString, QString> backendConfiguration(AppEnvironment environment);
    static Diagnostics diagnostics();

    static std::optional<QString> runtimeSecretsResourceURL();
    static std::optional<QVariantMap> loadRuntimeSecrets();
    static std::optional<QString> infoPlistValue(const QString& key);
};

} // namespace quenlith
