// A plain X11 client for the window tests: one window with known pixels, a title, a class and
// a process id, driven by lines on standard input. Prints "ready <id>" once the window is
// mapped and painted, and "ok" after every command once the server has it.
//
//   test_window --title T --class instance,Class [--gtk-app-id ID] [--geometry WxH+X+Y]
//               [--depth 24|32] [--pattern P]
//   commands: title <text> | pattern <P> | quit
//   patterns: quadrants (red, green / blue, white) | solid:AARRGGBB | checker:<cell>
#include <xcb/xcb.h>

#include <poll.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Settings from the command line. Width and height later follow ConfigureNotify, and depth is
// replaced by the root depth unless 32 was asked for.
struct Options {
    std::string title = "Test Window";
    std::string instance = "test-window";
    std::string className = "TestWindow";
    std::string gtkApplicationId;
    int width = 400, height = 300, x = 50, y = 50;
    int depth = 24;
    std::string pattern = "quadrants";
};

// State shared by every function below: one connection, one window and one graphics context per
// process, created in main before any paint or property call.
xcb_connection_t* connection = nullptr;
xcb_window_t window = 0;
xcb_gcontext_t gc = 0;
Options options;

// Interns the atom, creating it if absent since only_if_exists is 0. Each call is a round trip,
// and XCB_ATOM_NONE comes back if the request fails.
xcb_atom_t atom(const char* name)
{
    xcb_intern_atom_reply_t* reply
        = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr);
    const xcb_atom_t value = reply != nullptr ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return value;
}

// Replaces the property with the bytes of text in 8-bit format, with no terminating NUL.
void setText(const char* property, xcb_atom_t type, const std::string& text)
{
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, atom(property), type, 8, text.size(), text.data());
}

// Writes both the UTF-8 _NET_WM_NAME and the older WM_NAME, so readers of either property see the
// title.
void setTitle(const std::string& title)
{
    setText("_NET_WM_NAME", atom("UTF8_STRING"), title);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, title.size(),
                        title.data());
}

// At depth 32 the full value, alpha included, is the pixel; for depth 24, 0xFF123456 becomes
// 0x123456.
std::uint32_t pixel(std::uint32_t argb)
{
    // 24-bit windows ignore the top byte.
    return options.depth == 32 ? argb : (argb & 0xFFFFFF);
}

// Sets the GC foreground and fills one rectangle; nothing is flushed here, because paint flushes
// once at the end.
void fill(std::uint32_t argb, int x, int y, int w, int h)
{
    const std::uint32_t value = pixel(argb);
    xcb_change_gc(connection, gc, XCB_GC_FOREGROUND, &value);
    const xcb_rectangle_t rectangle {std::int16_t(x), std::int16_t(y), std::uint16_t(w), std::uint16_t(h)};
    xcb_poly_fill_rectangle(connection, window, gc, 1, &rectangle);
}

// Repaints the whole window from options, so width and height must hold the current size; an
// unknown pattern draws nothing.
void paint()
{
    const int w = options.width;
    const int h = options.height;
    const std::string& p = options.pattern;
    if (p == "quadrants") {
        fill(0xFFFF0000, 0, 0, w / 2, h / 2);
        // The right and bottom halves take the odd pixel: with w = 301 the left half is 150 wide
        // and the right 151.
        fill(0xFF00FF00, w / 2, 0, w - w / 2, h / 2);
        fill(0xFF0000FF, 0, h / 2, w / 2, h - h / 2);
        fill(0xFFFFFFFF, w / 2, h / 2, w - w / 2, h - h / 2);
    } else if (p.rfind("solid:", 0) == 0) {
        // The text after "solid:" is read as hex; text that does not parse gives 0.
        fill(std::uint32_t(std::strtoul(p.c_str() + 6, nullptr, 16)), 0, 0, w, h);
    } else if (p.rfind("checker:", 0) == 0) {
        // A cell size of 0, or text that does not parse, becomes 1; cells in the last row or
        // column may reach past the window edge and are clipped.
        const int cell = std::max(1, std::atoi(p.c_str() + 8));
        for (int cy = 0; cy * cell < h; ++cy) {
            for (int cx = 0; cx * cell < w; ++cx) {
                fill((cx + cy) % 2 == 0 ? 0xFF000000 : 0xFFFFFFFF, cx * cell, cy * cell, cell, cell);
            }
        }
    }
    xcb_flush(connection);
}

// A round trip: everything sent before has been handled by the server.
void roundTrip()
{
    // GetInputFocus is sent only to get a reply; its content is dropped.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

// Returns the first TrueColor visual of the given depth among the screen's allowed depths, or 0
// when there is none, which main treats as failure.
xcb_visualid_t findVisual(xcb_screen_t* screen, int depth)
{
    for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem > 0; xcb_depth_next(&d)) {
        if (d.data->depth != depth) {
            continue;
        }
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem > 0; xcb_visualtype_next(&v)) {
            if (v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR) {
                return v.data->visual_id;
            }
        }
    }
    return 0;
}

// Reads flags in key/value pairs; unknown keys are skipped, and a last flag with no value is
// ignored.
void parse(int argc, char** argv)
{
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        const std::string value = argv[i + 1];
        if (key == "--title") {
            options.title = value;
        } else if (key == "--class") {
            const auto comma = value.find(',');
            options.instance = value.substr(0, comma);
            // Without a comma, instance and class are both the whole value.
            options.className = comma == std::string::npos ? value : value.substr(comma + 1);
        } else if (key == "--gtk-app-id") {
            options.gtkApplicationId = value;
        } else if (key == "--geometry") {
            // Fields sscanf cannot match keep their defaults, so "300x200" sets only the size.
            std::sscanf(value.c_str(), "%dx%d+%d+%d", &options.width, &options.height, &options.x, &options.y);
        } else if (key == "--depth") {
            options.depth = std::atoi(value.c_str());
        } else if (key == "--pattern") {
            options.pattern = value;
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    parse(argc, argv);
    int screenNumber = 0;
    connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection) != 0) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    xcb_visualid_t visual = screen->root_visual;
    xcb_colormap_t colormap = screen->default_colormap;
    // A 32-bit window needs a visual and a colormap of that depth, since X rejects a window whose
    // colormap does not match its visual.
    if (options.depth == 32) {
        visual = findVisual(screen, 32);
        if (visual == 0) {
            std::fprintf(stderr, "no 32-bit visual\n");
            return 1;
        }
        colormap = xcb_generate_id(connection);
        xcb_create_colormap(connection, XCB_COLORMAP_ALLOC_NONE, colormap, screen->root, visual);
    } else {
        // Other depths use the root depth, so the window matches the root visual and pixel drops
        // the top byte.
        options.depth = screen->root_depth;
    }
    window = xcb_generate_id(connection);
    // Values go in the order of the mask bits: background pixel, border pixel, event mask,
    // colormap. The border pixel is set so the window does not take its border from the parent,
    // which X refuses when the depths differ. Exposure drives repaints, and structure notify
    // delivers MapNotify and ConfigureNotify.
    const std::uint32_t values[] = {0, 0, XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY, colormap};
    xcb_create_window(connection, std::uint8_t(options.depth), window, screen->root, std::int16_t(options.x),
                      std::int16_t(options.y), std::uint16_t(options.width), std::uint16_t(options.height), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_EVENT_MASK | XCB_CW_COLORMAP, values);
    gc = xcb_generate_id(connection);
    xcb_create_gc(connection, gc, window, 0, nullptr);

    setTitle(options.title);
    // WM_CLASS holds instance and class, each ended by a NUL.
    std::string wmClass = options.instance;
    wmClass.push_back('\0');
    wmClass += options.className;
    wmClass.push_back('\0');
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, wmClass.size(),
                        wmClass.data());
    const std::uint32_t pid = std::uint32_t(getpid());
    // One 32-bit CARDINAL holding this process id, the value the tests compare with processId().
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
    if (!options.gtkApplicationId.empty()) {
        setText("_GTK_APPLICATION_ID", atom("UTF8_STRING"), options.gtkApplicationId);
    }
    // WM_NORMAL_HINTS with user-given position and size, so the window manager keeps them.
    std::uint32_t hints[18] = {};
    // The flags mark position and size as given by both user and program. Fields 1 to 4 hold x, y,
    // width and height, and the other 13 stay zero.
    hints[0] = 1 | 2 | 4 | 8;
    hints[1] = std::uint32_t(options.x);
    hints[2] = std::uint32_t(options.y);
    hints[3] = std::uint32_t(options.width);
    hints[4] = std::uint32_t(options.height);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32,
                        18, hints);
    xcb_map_window(connection, window);
    xcb_flush(connection);

    bool ready = false;
    std::string input;
    // Both the X connection and standard input are watched, so events and commands are handled in
    // one thread.
    pollfd fds[2] = {{xcb_get_file_descriptor(connection), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    while (true) {
        // Events already queued are drained first, since poll only reports data still unread on
        // the socket.
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            // The high bit marks events sent by other clients and is masked off.
            const int type = event->response_type & 0x7f;
            if (type == XCB_EXPOSE || type == XCB_MAP_NOTIFY) {
                paint();
                // On the first MapNotify the paint is pushed through a round trip before "ready",
                // so the pixels are in the server when the test reads them.
                if (!ready && type == XCB_MAP_NOTIFY) {
                    roundTrip();
                    ready = true;
                    std::printf("ready %u\n", window);
                    std::fflush(stdout);
                }
            } else if (type == XCB_CONFIGURE_NOTIFY) {
                const auto* configure = reinterpret_cast<xcb_configure_notify_event_t*>(event);
                // The size is only recorded here; the next Expose or pattern command repaints at
                // it.
                options.width = configure->width;
                options.height = configure->height;
            }
            std::free(event);
        }
        if (xcb_connection_has_error(connection) != 0) {
            return 1;
        }
        // A failed poll, such as one interrupted by a signal, is retried.
        if (poll(fds, 2, -1) < 0) {
            continue;
        }
        // With only X activity pending, the loop goes back to drain events.
        if ((fds[1].revents & (POLLIN | POLLHUP)) == 0) {
            continue;
        }
        char buffer[4096];
        const ssize_t count = read(STDIN_FILENO, buffer, sizeof buffer);
        // End of input or a read error ends the program with 0.
        if (count <= 0) {
            return 0;
        }
        // Bytes are gathered until a newline, so a command split across reads is still handled
        // whole, and a partial line waits for more.
        input.append(buffer, size_t(count));
        for (auto newline = input.find('\n'); newline != std::string::npos; newline = input.find('\n')) {
            const std::string line = input.substr(0, newline);
            input.erase(0, newline + 1);
            if (line == "quit") {
                return 0;
            }
            if (line.rfind("title ", 0) == 0) {
                setTitle(line.substr(6));
            } else if (line.rfind("pattern ", 0) == 0) {
                options.pattern = line.substr(8);
                paint();
            }
            // Every line, unknown ones included, gets "ok" only after a round trip, so the title
            // or paint is in the server when the caller continues.
            roundTrip();
            std::printf("ok\n");
            std::fflush(stdout);
        }
    }
}
