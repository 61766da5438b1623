// Linked into every test program that reads over AT-SPI: the reader's thread owns GLib's
// default main context, so Qt must not iterate it on the main thread. Runs before main().
#include <QtGlobal>

namespace {
const bool kNoGlib = qputenv("QT_NO_GLIB", "1");
} // namespace
