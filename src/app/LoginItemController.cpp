/*
 * Manages the XDG autostart entry that starts the application at login. The file work runs on a
 * serial executor, and each coroutine awaits the future it returns. registerIfNeeded reads the
 * status, enables the entry only when it is off, and logs a failure without throwing.
 */
#include "app/LoginItemController.h"

#include "core/Bundle.h"
#include "core/DebugLog.h"
#include "core/Error.h"
#include "app/base/RunOnExecutor.h"
#include "core/SerialExecutor.h"
#include "platform/linux/XdgAutostartEntry.h"

#include <QCoreApplication>

namespace quenlith {

std::shared_ptr<AutostartEntry> LoginItemController::applicationEntry()
{
    QString identifier = Bundle::main().bundleIdentifier();
    // An empty bundle identifier falls back, so the .desktop file name always has a stem.
    if (identifier.isEmpty()) {
        identifier = Bundle::fallbackIdentifier();
    }
    return std::make_shared<XdgAutostartEntry>(identifier + QStringLiteral(".desktop"),
                                               QCoreApplication::applicationFilePath(), QStringLiteral("Quenlith"));
}

LoginItemController::LoginItemController(std::shared_ptr<AutostartEntry> entry)
    : m_entry(std::move(entry)), m_executor(std::make_shared<SerialExecutor>(QStringLiteral("LoginItem")))
{
}

QCoro::Task<LoginItemStatus> LoginItemController::refreshStatus()
{
    // Local copies of the shared pointers keep the entry and executor alive while the coroutine is
    // suspended.
    const auto entry = m_entry;
    const auto executor = m_executor;
    // The future is made in a statement of its own: g++ 12 destroys a lambda temporary
    // inside a co_await expression twice.
    QFuture<bool> answer = runOnExecutor(*executor, [entry] {
        try {
            return entry->isEnabled();
        } catch (...) {
            // A failed check reads as disabled, so registerIfNeeded then tries to enable the
            // entry.
            return false;
        }
    });
    const bool enabled = co_await answer;
    co_return LoginItemStatus {enabled};
}

QCoro::Task<> LoginItemController::setEnabled(bool enabled)
{
    const auto entry = m_entry;
    const auto executor = m_executor;
    QFuture<void> done = runOnExecutor(*executor, [entry, enabled] { entry->setEnabled(enabled); });
    co_await done;
}

QCoro::Task<> LoginItemController::registerIfNeeded()
{
    // Copies, so the work finishes even when the caller lets go of the controller.
    LoginItemController controller = *this;
    const LoginItemStatus status = co_await controller.refreshStatus();
    if (status.isEnabled) {
        co_return;
    }
    try {
        // A failure to enable is logged and swallowed, so the launch never sees it.
        co_await controller.setEnabled(true);
    } catch (const Error& error) {
        alwaysLog(QStringLiteral("⚠️ Failed to register Quenlith as login item: ") + error.description());
    } catch (const std::exception& error) {
        alwaysLog(QStringLiteral("⚠️ Failed to register Quenlith as login item: ") + QString::fromUtf8(error.what()));
    }
}

} // namespace quenlith
