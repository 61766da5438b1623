/*
 * Checks that X11WindowCapturer returns a window's own pixels rather than what the screen shows,
 * follows resizing and remapping, reads 24-bit and ARGB windows, and gives a null image for a
 * missing id. Each test starts a fresh VirtualDesktop in SetUp. It opens helper windows painted
 * with known patterns through TestWindow, captures them and samples pixels. Window frames come
 * from X11WindowServer, and screenPixel reads the root window directly as a reference for what is
 * really visible.
 */
#include "platform/window-server/WindowServerError.h"
#include "platform/window-server/linux/X11WindowCapturer.h"
#include "platform/window-server/linux/X11WindowServer.h"
#include "support/Wait.h"

#include "VirtualDesktop.h"

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace quenlith;
using namespace quenlith::test;

namespace {

// One pixel of the screen as everyone sees it (the root window, overlaps included).
QRgb screenPixel(QPoint point)
{
    // xcb_connect(nullptr) uses DISPLAY, which VirtualDesktop::start has pointed at the virtual
    // server; a fresh connection per call keeps this check apart from the capturer's own
    // connection.
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    xcb_get_image_reply_t* reply = xcb_get_image_reply(
        connection,
        xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, qint16(point.x()), qint16(point.y()), 1, 1, ~0u),
        nullptr);
    // 0 is returned when the request fails; it has no alpha, so it never equals an opaque colour
    // and a waitUntil on it keeps waiting.
    QRgb value = 0;
    if (reply != nullptr) {
        // The 24-bit root pixel arrives as a 32-bit word with no alpha byte, so alpha is forced to
        // 0xFF to compare with QRgb constants such as 0xFF202020.
        value = *reinterpret_cast<const quint32*>(xcb_get_image_data(reply)) | 0xFF000000u;
    }
    // xcb replies are malloc'd and released with free, which does nothing on null.
    std::free(reply);
    xcb_disconnect(connection);
    return value;
}

class X11WindowCapturerTest : public ::testing::Test {
protected:
    // The server and capturer are made only after the desktop has set DISPLAY; a fatal assertion
    // here stops the test before its body runs.
    void SetUp() override
    {
        QString reason;
        m_desktop = VirtualDesktop::start({1280, 800}, &reason);
        ASSERT_TRUE(m_desktop) << reason.toStdString();
        m_server = std::make_unique<X11WindowServer>();
        m_capturer = std::make_unique<X11WindowCapturer>();
    }

    // EXPECT rather than ASSERT because gtest's fatal assertions only work in void functions;
    // callers ASSERT on the returned pointer themselves.
    std::unique_ptr<TestWindow> open(TestWindow::Options options)
    {
        auto window = TestWindow::open(options);
        EXPECT_TRUE(window);
        return window;
    }

    QImage capture(const TestWindow& window) { return await(m_capturer->captureWindow(window.windowId())); }

    // Linear search of the server's window list; an unlisted window gives an empty QRect, which
    // callers reject through isValid.
    QRect frameOf(const TestWindow& window)
    {
        for (const WindowInfo& info : m_server->windows()) {
            if (info.windowId == window.windowId()) {
                return info.frame;
            }
        }
        return {};
    }

    int run(const QStringList& arguments) { return m_desktop->run(QStringLiteral("wmctrl"), arguments); }

    std::unique_ptr<VirtualDesktop> m_desktop;
    std::unique_ptr<X11WindowServer> m_server;
    std::unique_ptr<X11WindowCapturer> m_capturer;
};

constexpr QRgb red = 0xFFFF0000;
constexpr QRgb green = 0xFF00FF00;
constexpr QRgb blue = 0xFF0000FF;
constexpr QRgb white = 0xFFFFFFFF;

// Takes two points per quadrant, each 2 or 3 pixels inside its edges and the centre lines, so the
// split at w/2 and h/2 may be off by one without failing. For 400x300, red is checked at (2,2) and
// (198,148) and white at (202,152) and (397,297). The size ASSERT returns first, so no sample
// falls outside a wrongly sized image.
void expectQuadrants(const QImage& image, QSize size)
{
    ASSERT_EQ(image.size(), size);
    const int w = size.width();
    const int h = size.height();
    const struct {
        QPoint point;
        QRgb colour;
    } samples[] = {
        {{2, 2}, red}, {{w / 2 - 2, h / 2 - 2}, red}, {{w / 2 + 2, 2}, green}, {{w - 3, h / 2 - 2}, green},
        {{2, h / 2 + 2}, blue}, {{w / 2 - 2, h - 3}, blue}, {{w / 2 + 2, h / 2 + 2}, white}, {{w - 3, h - 3}, white},
    };
    for (const auto& sample : samples) {
        EXPECT_EQ(image.pixel(sample.point), sample.colour) << "at " << sample.point.x() << "," << sample.point.y();
    }
}

} // namespace

TEST_F(X11WindowCapturerTest, CapturesAWindowsOwnPixelsUnderAnOverlappingWindow)
{
    TestWindow::Options under;
    under.title = QStringLiteral("Under");
    under.geometry = {100, 100, 400, 300};
    auto below = open(under);
    ASSERT_TRUE(below);
    expectQuadrants(capture(*below), {400, 300});

    TestWindow::Options over;
    over.title = QStringLiteral("Over");
    over.geometry = {250, 180, 500, 400};
    over.pattern = QStringLiteral("solid:FF202020");
    auto above = open(over);
    ASSERT_TRUE(above);
    const QRect frame = frameOf(*below);
    ASSERT_TRUE(frame.isValid());
    // The screen really shows the other window over the lower right quadrant.
    const QPoint covered = frame.topLeft() + QPoint(3 * 400 / 4, 3 * 300 / 4);
    // If the frame sits at (100,100), the point is (400,325): inside this window's white quadrant
    // and inside the other window's 250..750 by 180..580. Waiting until the screen shows
    // 0xFF202020 there proves the overlap is real before the second capture.
    ASSERT_TRUE(waitUntil([&] { return screenPixel(covered) == 0xFF202020; }));

    // The same quadrants as before the overlap: the capture must not contain the other window.
    expectQuadrants(capture(*below), {400, 300});
}

TEST_F(X11WindowCapturerTest, FollowsResizeAndRemapAndGivesNothingForAnUnmappedWindow)
{
    TestWindow::Options options;
    options.geometry = {80, 80, 300, 200};
    auto window = open(options);
    ASSERT_TRUE(window);
    expectQuadrants(capture(*window), {300, 200});

    const QString id = QString::number(window->windowId());
    // wmctrl -e takes gravity,x,y,width,height; the wait on the frame size makes sure the resize
    // is done before repainting.
    ASSERT_EQ(run({QStringLiteral("-i"), QStringLiteral("-r"), id, QStringLiteral("-e"), QStringLiteral("0,80,80,520,360")}), 0);
    ASSERT_TRUE(waitUntil([&] { return frameOf(*window).size() == QSize(520, 360); }));
    // The program repaints after the resize; the capture follows the new pixmap.
    ASSERT_TRUE(window->command(QStringLiteral("pattern quadrants")));
    expectQuadrants(capture(*window), {520, 360});

    ASSERT_EQ(m_desktop->run(QStringLiteral("xdotool"), {QStringLiteral("windowminimize"), id}), 0);
    // The minimised window must give a null image; the result is polled because the window manager
    // acts after xdotool has returned.
    ASSERT_TRUE(waitUntil([&] { return capture(*window).isNull(); }));

    // wmctrl -a activates the window, which also brings it back from minimised.
    ASSERT_EQ(run({QStringLiteral("-i"), QStringLiteral("-a"), id}), 0);
    ASSERT_TRUE(waitUntil([&] { return !capture(*window).isNull(); }));
    ASSERT_TRUE(window->command(QStringLiteral("pattern quadrants")));
    expectQuadrants(capture(*window), {520, 360});
}

TEST_F(X11WindowCapturerTest, ReadsTrueColourAndArgbWindows)
{
    struct Case {
        int depth;
        const char* pattern;
        QRgb expected;
    };
    // An ARGB window holds premultiplied colour: dropping alpha shows it over black.
    const Case cases[] = {
        {24, "solid:00123456", 0xFF123456},
        {32, "solid:80800000", 0xFF800000},
        {32, "solid:FF00C0FF", 0xFF00C0FF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        TestWindow::Options options;
        options.depth = c.depth;
        options.pattern = QString::fromLatin1(c.pattern);
        options.geometry = {120, 120, 200, 150};
        auto window = open(options);
        ASSERT_TRUE(window);
        // For depth 24 the helper drops the top byte, so solid:00123456 still reads back as opaque
        // 0xFF123456.
        const QImage image = capture(*window);
        ASSERT_EQ(image.size(), QSize(200, 150));
        // Points near opposite corners check that the fill covers the whole 200x150 window.
        EXPECT_EQ(image.pixel(10, 10), c.expected);
        EXPECT_EQ(image.pixel(190, 140), c.expected);
    }
}

TEST_F(X11WindowCapturerTest, AWindowThatDoesNotExistHasNoContent)
{
    // An id with no window must give a null image rather than fail or hang the wait.
    EXPECT_TRUE(await(m_capturer->captureWindow(0x3FFFFFu)).isNull());
}
