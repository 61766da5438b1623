#pragma once

#include "capture/sensing/AccessibilitySnapshot.h"
#include "platform/window-server/linux/X11WindowServer.h"
#include "support/Wait.h"

#include "VirtualDesktop.h"

#include <gtest/gtest.h>

#include <memory>

namespace quenlith::test {

// Stands in for the AT-SPI service: the title of the front window, which on X11 comes from
// EWMH, for the process asked about.
class EwmhTitleSnapshotService final : public AccessibilitySnapshotServing {
public:
    explicit EwmhTitleSnapshotService(std::shared_ptr<WindowServer> windows) : m_windows(std::move(windows)) { }

    QCoro::Task<AccessibilitySnapshot> snapshot(qint32 processIdentifier, QString, SafariURLExtractor) override
    {
        AccessibilitySnapshot snapshot;
        const std::optional<WindowInfo> active = m_windows->activeWindow();
        if (active && active->processIdentifier == processIdentifier) {
            snapshot.windowTitle = active->title;
        }
        co_return snapshot;
    }

private:
    std::shared_ptr<WindowServer> m_windows;
};

// A private display with a window manager and the window layer on it.
class SensingDesktopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString reason;
        m_desktop = VirtualDesktop::start({1280, 800}, &reason);
        ASSERT_TRUE(m_desktop) << reason.toStdString();
        m_windows = std::make_shared<X11WindowServer>();
        ASSERT_TRUE(m_windows->isConnected());
    }

    std::unique_ptr<TestWindow> open(const QString& title, const QString& className, QRect geometry = {60, 60, 400, 300},
                                     const QString& pattern = QStringLiteral("quadrants"))
    {
        TestWindow::Options options;
        options.title = title;
        options.instance = className.toLower();
        options.className = className;
        options.geometry = geometry;
        options.pattern = pattern;
        auto window = TestWindow::open(options);
        EXPECT_TRUE(window) << "window " << title.toStdString() << " did not open";
        return window;
    }

    // Brings the window to the front and waits until the display says so.
    bool activate(const TestWindow& window)
    {
        if (m_desktop->run(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-a"), QString::number(window.windowId())}) != 0) {
            return false;
        }
        return waitUntil([&] {
            const auto active = m_windows->activeWindow();
            const auto stack = m_windows->windowsFrontToBack();
            return active && active->windowId == window.windowId() && stack && !stack->empty()
                && stack->front().windowId == window.windowId();
        });
    }

    std::unique_ptr<VirtualDesktop> m_desktop;
    std::shared_ptr<X11WindowServer> m_windows;
};

} // namespace quenlith::test
