/*
 * Tests X11WindowServer on a fresh virtual desktop: which window is active and when
 * activeWindowChanged fires, the order of windows() and windowsFrontToBack(), and how application
 * ids and names are found. Windows come from TestWindow helper processes, whose class, environment
 * and GTK application id the open helper sets. Activation goes through wmctrl. A
 * DesktopApplicationIndex over a TemporaryHome supplies desktop entries where a test needs them;
 * without one, the expected id is the lower-cased class.
 */
#include "platform/window-server/linux/DesktopApplicationIndex.h"
#include "platform/window-server/linux/X11WindowServer.h"
#include "support/TestEnvironment.h"
#include "support/Wait.h"

#include "VirtualDesktop.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace quenlith;
using namespace quenlith::test;

namespace {

class X11WindowServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString reason;
        m_desktop = VirtualDesktop::start({1280, 800}, &reason);
        ASSERT_TRUE(m_desktop) << reason.toStdString();
    }

    // The instance is the lower-cased class, since the helper writes both into WM_CLASS. EXPECT is
    // used because the function returns a value; callers ASSERT on the pointer.
    std::unique_ptr<TestWindow> open(const QString& title, const QString& className, QRect geometry = {60, 60, 300, 200},
                                     QStringList environment = {}, QString gtkId = {})
    {
        TestWindow::Options options;
        options.title = title;
        options.instance = className.toLower();
        options.className = className;
        options.geometry = geometry;
        options.environment = std::move(environment);
        options.gtkApplicationId = std::move(gtkId);
        auto window = TestWindow::open(options);
        EXPECT_TRUE(window) << "window " << title.toStdString() << " did not open";
        return window;
    }

    // wmctrl -i takes a numeric id and -a activates that window; true means wmctrl exited with 0,
    // not that the window is already active.
    bool activate(const TestWindow& window)
    {
        return m_desktop->run(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-a"),
                                                         QString::number(window.windowId())})
            == 0;
    }

    // Returns a copy of the first entry with the id, or nullopt, so callers can test presence and
    // then read fields.
    std::optional<WindowInfo> find(const std::vector<WindowInfo>& windows, quint32 id)
    {
        for (const WindowInfo& window : windows) {
            if (window.windowId == id) {
                return window;
            }
        }
        return std::nullopt;
    }

    std::unique_ptr<VirtualDesktop> m_desktop;
};

} // namespace

TEST_F(X11WindowServerTest, FollowsTheActiveWindowItsProcessAndTitle)
{
    // The server is made after SetUp pointed DISPLAY at the virtual display.
    X11WindowServer server;
    ASSERT_TRUE(server.isConnected());
    auto alpha = open(QStringLiteral("Alpha Notes"), QStringLiteral("AlphaApp"));
    // The title holds non-ASCII characters, which the helper writes as UTF-8 in _NET_WM_NAME.
    auto beta = open(QStringLiteral("Beta — Überblick"), QStringLiteral("BetaApp"));
    ASSERT_TRUE(alpha && beta);
    // The test relies on the last opened window becoming active, and waits for that before the spy
    // exists so this activation is not counted.
    ASSERT_TRUE(waitUntil([&] { return server.activeWindow() && server.activeWindow()->windowId == beta->windowId(); }));

    // The spy is attached before activate, so an emission that comes quickly is not missed.
    QSignalSpy changes(&server, &WindowServer::activeWindowChanged);
    ASSERT_TRUE(activate(*alpha));
    ASSERT_TRUE(waitForSignals(changes));
    ASSERT_TRUE(waitUntil([&] { return server.activeWindow() && server.activeWindow()->windowId == alpha->windowId(); }));
    const std::optional<RunningApplication> front = server.frontmostApplication();
    ASSERT_TRUE(front);
    EXPECT_EQ(front->processIdentifier, alpha->processId());
    // No desktop index is given, so the id is the lower-cased class and the name is the class
    // itself.
    EXPECT_EQ(front->applicationId, QStringLiteral("alphaapp"));
    EXPECT_EQ(front->localizedName, QStringLiteral("AlphaApp"));
    EXPECT_EQ(server.activeWindow()->title, QStringLiteral("Alpha Notes"));

    // A new title of the window in front is an activation signal too.
    changes.clear();
    ASSERT_TRUE(alpha->command(QStringLiteral("title Alpha Notes — edited")));
    ASSERT_TRUE(waitForSignals(changes));
    EXPECT_EQ(server.activeWindow()->title, QStringLiteral("Alpha Notes — edited"));

    // A title change of a window in the back is not.
    changes.clear();
    ASSERT_TRUE(beta->command(QStringLiteral("title Beta renamed")));
    // The absence of a signal cannot be waited for, so a fixed 300 ms pause gives the server time
    // to emit one if it would.
    QTest::qWait(300);
    EXPECT_EQ(changes.count(), 0);

    ASSERT_TRUE(activate(*beta));
    ASSERT_TRUE(waitUntil([&] { return server.frontmostApplication() && server.frontmostApplication()->processIdentifier == beta->processId(); }));
    // The renamed title shows once beta is in front, so the rename was picked up even though it
    // raised no signal.
    EXPECT_EQ(server.activeWindow()->title, QStringLiteral("Beta renamed"));
}

TEST_F(X11WindowServerTest, ListsWindowsInMappingOrderAndStacksTheActiveOneFirst)
{
    X11WindowServer server;
    auto first = open(QStringLiteral("First"), QStringLiteral("OrderApp"), {40, 40, 320, 240});
    auto second = open(QStringLiteral("Second"), QStringLiteral("OrderApp"), {200, 200, 250, 150});
    auto third = open(QStringLiteral("Third"), QStringLiteral("OtherApp"));
    ASSERT_TRUE(first && second && third);
    // open already waited for each window to be managed; this wait covers the server seeing all
    // three.
    ASSERT_TRUE(waitUntil([&] { return server.windows().size() == 3; }));

    const std::vector<WindowInfo> windows = server.windows();
    // The order is the order of opening, whatever the stacking.
    EXPECT_EQ(windows[0].windowId, first->windowId());
    EXPECT_EQ(windows[1].windowId, second->windowId());
    EXPECT_EQ(windows[2].windowId, third->windowId());
    EXPECT_EQ(windows[0].frame.size(), QSize(320, 240));
    EXPECT_EQ(windows[1].frame.size(), QSize(250, 150));
    // The process id is the one the helper writes to _NET_WM_PID.
    EXPECT_EQ(windows[1].processIdentifier, second->processId());
    EXPECT_EQ(windows[1].applicationId, QStringLiteral("orderapp"));
    EXPECT_TRUE(windows[0].isOnScreen);

    ASSERT_TRUE(activate(*first));
    ASSERT_TRUE(waitUntil([&] {
        const auto stack = server.windowsFrontToBack();
        return stack && !stack->empty() && stack->front().windowId == first->windowId();
    }));
    // Each activation is awaited before the next, so the final stack is second, then first.
    ASSERT_TRUE(activate(*second));
    ASSERT_TRUE(waitUntil([&] {
        const auto stack = server.windowsFrontToBack();
        return stack && stack->size() == 3 && stack->at(0).windowId == second->windowId()
            && stack->at(1).windowId == first->windowId();
    }));

    // A minimised window is listed but not on screen, and leaves the stacking order.
    ASSERT_EQ(m_desktop->run(QStringLiteral("xdotool"), {QStringLiteral("windowminimize"), QString::number(third->windowId())}), 0);
    // isOnScreen goes false a moment after xdotool returns, hence the wait; the stack is read only
    // afterwards.
    ASSERT_TRUE(waitUntil([&] {
        const auto info = find(server.windows(), third->windowId());
        return info && !info->isOnScreen;
    }));
    const auto stack = server.windowsFrontToBack();
    ASSERT_TRUE(stack);
    EXPECT_FALSE(find(*stack, third->windowId()));
}

TEST_F(X11WindowServerTest, ApplicationIdsComeFromDesktopEntriesElseTheLowerCasedClass)
{
    // The index below is built from this home's data directory alone, so its applications folder
    // holds the only entries the cases expect.
    TemporaryHome home;
    const QString applications = home.dataHome() + QStringLiteral("/applications");
    ASSERT_TRUE(writeFile(applications + QStringLiteral("/com.example.Gamma.desktop"),
                          "[Desktop Entry]\nType=Application\nName=Gamma Editor\nStartupWMClass=GammaWM\nExec=gamma\n"));
    ASSERT_TRUE(writeFile(applications + QStringLiteral("/delta.desktop"),
                          "[Desktop Entry]\nType=Application\nName=Delta Viewer\nExec=delta\n"));
    // An entry in a subdirectory: its id joins the path parts with '-', so vendor/epsilon.desktop
    // becomes vendor-epsilon, as the cases expect.
    ASSERT_TRUE(writeFile(applications + QStringLiteral("/vendor/epsilon.desktop"),
                          "[Desktop Entry]\nType=Application\nName=Epsilon\nExec=epsilon\n"));
    ASSERT_TRUE(writeFile(applications + QStringLiteral("/org.example.Zeta.desktop"),
                          "[Desktop Entry]\nType=Application\nName=Zeta Tool\nExec=zeta\n"));
    const QString launchedFile = applications + QStringLiteral("/vendor/epsilon.desktop");

    X11WindowServer server(std::make_shared<DesktopApplicationIndex>(QStringList {home.dataHome()}));
    // One case: the class, extra environment and GTK id fed to the helper, and the id and
    // localized name the server must report.
    struct Case {
        const char* what;
        QString className;
        QStringList environment;
        QString gtkId;
        QString expectedId;
        QString expectedName;
    };
    // GammaWM matches StartupWMClass in com.example.Gamma.desktop. Delta lower-cased is delta, the
    // id of delta.desktop. Whatever matches nothing, but GIO_LAUNCHED_DESKTOP_FILE names the
    // epsilon entry. The GTK id org.example.Zeta names its file. PlainTool falls back to
    // plaintool, with its class as name.
    const std::vector<Case> cases {
        {"StartupWMClass", QStringLiteral("GammaWM"), {}, {}, QStringLiteral("com.example.Gamma"), QStringLiteral("Gamma Editor")},
        {"desktop id equal to the class", QStringLiteral("Delta"), {}, {}, QStringLiteral("delta"), QStringLiteral("Delta Viewer")},
        {"launched from a desktop file", QStringLiteral("Whatever"), {QStringLiteral("GIO_LAUNCHED_DESKTOP_FILE=") + launchedFile}, {},
         QStringLiteral("vendor-epsilon"), QStringLiteral("Epsilon")},
        {"GTK application id", QStringLiteral("Zeta"), {}, QStringLiteral("org.example.Zeta"), QStringLiteral("org.example.Zeta"),
         QStringLiteral("Zeta Tool")},
        {"no entry", QStringLiteral("PlainTool"), {}, {}, QStringLiteral("plaintool"), QStringLiteral("PlainTool")},
    };
    std::vector<std::unique_ptr<TestWindow>> windows;
    for (const Case& c : cases) {
        // The case label doubles as the window title.
        windows.push_back(open(QString::fromUtf8(c.what), c.className, {60, 60, 300, 200}, c.environment, c.gtkId));
        ASSERT_TRUE(windows.back());
    }
    // The list is read once without waiting, because each open returned only after the window
    // manager listed its window.
    const std::vector<WindowInfo> listed = server.windows();
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        const auto info = find(listed, windows[i]->windowId());
        ASSERT_TRUE(info);
        EXPECT_EQ(info->applicationId, cases[i].expectedId);
        // The localized name is checked through frontmostApplication, so each window is brought to
        // the front and its process awaited first.
        ASSERT_TRUE(activate(*windows[i]));
        ASSERT_TRUE(waitUntil([&] { return server.frontmostApplication() && server.frontmostApplication()->processIdentifier == windows[i]->processId(); }));
        EXPECT_EQ(server.frontmostApplication()->localizedName, cases[i].expectedName);
    }
}

TEST_F(X11WindowServerTest, LaunchedDesktopFileOfAParentProcessDoesNotCount)
{
    TemporaryHome home;
    const QString file = home.dataHome() + QStringLiteral("/applications/launcher.desktop");
    ASSERT_TRUE(writeFile(file, "[Desktop Entry]\nType=Application\nName=Launcher\nExec=launcher\n"));
    X11WindowServer server(std::make_shared<DesktopApplicationIndex>(QStringList {home.dataHome()}));
    // The variable names another process: this one inherited it.
    auto window = open(QStringLiteral("Child"), QStringLiteral("ChildApp"), {60, 60, 300, 200},
                       {QStringLiteral("GIO_LAUNCHED_DESKTOP_FILE=") + file, QStringLiteral("GIO_LAUNCHED_DESKTOP_FILE_PID=1")});
    ASSERT_TRUE(window);
    const auto info = find(server.windows(), window->windowId());
    ASSERT_TRUE(info);
    // The id falls back to the lower-cased class even though the named desktop file exists and has
    // an entry.
    EXPECT_EQ(info->applicationId, QStringLiteral("childapp"));
}
