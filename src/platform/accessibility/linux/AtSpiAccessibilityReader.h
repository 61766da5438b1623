#pragma once

#include "platform/accessibility/AccessibilityReader.h"

#include <atomic>
#include <memory>

namespace quenlith {

// Reads other applications through AT-SPI2. libatspi runs on one thread of its own (see
// AtSpiThread) with a process-wide method-call time-out of `methodCallTimeoutMs`; an
// application that lets one call time out is skipped for the rest of the job. The focused
// element comes from focus events (AT-SPI has no query for it), else from a bounded search of
// the focused window for the focused state.
//
// That thread owns GLib's default main context, so the application's main thread must not
// run Qt's GLib event dispatcher: set QT_NO_GLIB=1 before the application object is made.
// Otherwise the reader says so once and reads nothing (isAvailable() is false).
class AtSpiAccessibilityReader final : public AccessibilityReader {
public:
    static constexpr int methodCallTimeoutMs = 500;
    static constexpr int applicationStartupTimeoutMs = 2000;

    AtSpiAccessibilityReader();
    ~AtSpiAccessibilityReader() override;

    AccessibilityElement application(qint32 processIdentifier) override;
    AccessibilityValue attribute(const AccessibilityElement& element, AccessibilityAttribute attribute) override;
    AccessibilityElement findDocument(const AccessibilityElement& element) override;
    quint64 callCount() const override;
    void post(std::function<void()> work) override;

    // False when the accessibility bus could not be reached when the thread started.
    bool isAvailable() const;

    class Core;

private:
    std::shared_ptr<Core> m_core;
};

} // namespace quenlith
