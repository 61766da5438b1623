#pragma once

#include <QString>

namespace quenlith {

// One system notification. The identifier names it for the program: a new delivery under the
// same identifier replaces the one on screen, and withdrawing it removes it.
struct DesktopNotification {
    QString identifier;
    QString title;
    QString body;
    // Plays the desktop's default notification sound.
    bool playsDefaultSound = true;
};

// The desktop's notification service. Main thread only. Both calls return at once; failures
// (no notification service, a refused request) are ignored, as nothing waits on them.
class DesktopNotifier {
public:
    virtual ~DesktopNotifier() = default;
    virtual void deliver(const DesktopNotification& notification) = 0;
    // Removes the notification delivered under the identifier, also one left by an earlier
    // run when the service still shows it; nothing when there is none.
    virtual void withdraw(const QString& identifier) = 0;
};

} // namespace quenlith
