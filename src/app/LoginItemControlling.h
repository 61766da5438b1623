#pragma once

#include <QCoroTask>

namespace quenlith {

// Whether the application starts when the user logs in.
struct LoginItemStatus {
    bool isEnabled = false;

    bool operator==(const LoginItemStatus&) const = default;
};

// What the menu bar, the workspace and onboarding need of the login item. Called and resumed
// on the main thread; the work happens elsewhere.
class LoginItemControlling {
public:
    virtual ~LoginItemControlling() = default;
    // Never fails: anything but a working entry reads as not enabled.
    virtual QCoro::Task<LoginItemStatus> refreshStatus() = 0;
    // Registers (true) or unregisters (false); the system's refusal is thrown unchanged.
    virtual QCoro::Task<> setEnabled(bool enabled) = 0;
    // Registers when not registered; a failure is printed, never thrown.
    virtual QCoro::Task<> registerIfNeeded() = 0;
};

} // namespace quenlith
