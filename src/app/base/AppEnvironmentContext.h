#pragma once

#include "app/base/AppEnvironment.h"
#include "core/UserDefaults.h"

#include <QString>

#include <memory>

namespace quenlith {

// Where an environment keeps its things: its own settings suite and its own data folder.
// A plain value, rebuilt wherever a service needs it; the suite it names is shared.
struct AppEnvironmentContext {
    AppEnvironment environment;
    std::shared_ptr<UserDefaults> userDefaults;
    QString bundleIdentifier;
    // $XDG_DATA_HOME/Quenlith/<environment>; nothing is created here.
    QString applicationSupportRoot;

    explicit AppEnvironmentContext(AppEnvironment environment);
    static AppEnvironmentContext current() { return AppEnvironmentContext(AppEnvironment::current()); }
};

} // namespace quenlith
