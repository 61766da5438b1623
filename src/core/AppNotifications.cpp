/*
 * Holds the one shared notifier, created on its first call and returned to every later caller.
 */
#include "core/AppNotifications.h"

namespace quenlith {

AppNotifications& AppNotifications::shared()
{
    static AppNotifications instance;
    return instance;
}

} // namespace quenlith
