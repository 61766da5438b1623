/*
 * Resolves where one environment keeps its settings and data, falling back when the bundle
 * identifier or the named settings suite is unavailable.
 */
#include "app/base/AppEnvironmentContext.h"

#include "core/Bundle.h"

#include <QStandardPaths>

namespace quenlith {

AppEnvironmentContext::AppEnvironmentContext(AppEnvironment env)
    : environment(env)
{
    bundleIdentifier = Bundle::main().bundleIdentifier();
    if (bundleIdentifier.isEmpty()) {
        bundleIdentifier = Bundle::fallbackIdentifier();
    }
    // The suite name is the identifier, a dot, then the raw environment value, so each
    // environment's settings stay separate.
    userDefaults = UserDefaults::suite(bundleIdentifier + u'.' + env.rawValue());
    if (!userDefaults) {
        userDefaults = UserDefaults::standard();
    }
    applicationSupportRoot = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/Quenlith/") + env.rawValue();
}

} // namespace quenlith
