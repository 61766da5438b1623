#pragma once

#include "app/LoginItemControlling.h"
#include "platform/AutostartEntry.h"

#include <memory>

namespace quenlith {

class SerialExecutor;

// Registers and unregisters the application as a login item (an XDG autostart entry) and
// reports whether it is registered. Keeps no state of its own: copies share the entry and
// the thread its calls run on.
class LoginItemController final : public LoginItemControlling {
public:
    // The autostart entry of this program: "<bundle identifier>.desktop" starting the running
    // executable.
    static std::shared_ptr<AutostartEntry> applicationEntry();

    explicit LoginItemController(std::shared_ptr<AutostartEntry> entry = applicationEntry());

    QCoro::Task<LoginItemStatus> refreshStatus() override;
    QCoro::Task<> setEnabled(bool enabled) override;
    QCoro::Task<> registerIfNeeded() override;

private:
    std::shared_ptr<AutostartEntry> m_entry;
    std::shared_ptr<SerialExecutor> m_executor;
};

// The name other parts of the program know it by.
using MainAppLoginItemController = LoginItemController;

} // namespace quenlith
