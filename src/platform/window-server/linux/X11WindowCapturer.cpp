/*
 * Captures the pixels of a single X window on a serial thread of its own. X11WindowCapturer posts
 * every call to its SerialExecutor, which runs it against a shared State. State owns its own
 * EwmhConnection and keeps each client-listed window redirected through Composite. At each capture
 * it names the window's off-screen pixmap and reads it back through a reusable MIT-SHM segment, or
 * else a plain GetImage reply. Pixels become an opaque RGB32 QImage. An unreachable display, a
 * lost connection, a missing Composite extension or an unsupported depth throws WindowServerError.
 * A window that is gone, unmapped or empty yields a null image.
 */
#include "platform/window-server/linux/X11WindowCapturer.h"

#include "core/SerialExecutor.h"
#include "platform/window-server/WindowServerError.h"
#include "platform/window-server/linux/EwmhConnection.h"
#include "platform/window-server/linux/XcbReply.h"

#include <xcb/composite.h>
#include <xcb/shm.h>

#include <QSet>
#include <QSocketNotifier>
#include <QtEndian>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstring>

namespace quenlith {

namespace {

// ORed into every 32-bit pixel so the alpha byte is always 0xFF.
constexpr quint32 opaque = 0xFF000000u;

// Looks the depth up in the pixmap formats of the connection setup. For example, a depth-24 format
// listed with 32 bits per pixel gives 32. An unlisted depth gives 0, which readPixmap rejects.
int bitsPerPixel(xcb_connection_t* connection, quint8 depth)
{
    const xcb_setup_t* setup = xcb_get_setup(connection);
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem > 0; xcb_format_next(&it)) {
        if (it.data->depth == depth) {
            return it.data->bits_per_pixel;
        }
    }
    return 0;
}

} // namespace

// Touched only on the capturer's thread.
class X11WindowCapturer::State {
public:
    ~State()
    {
        // Runs on the capturer's thread, because the destructor hands the last reference there.
        releaseSharedMemory();
    }

    QImage capture(quint32 windowId)
    {
        if (!ensureConnected()) {
            throw WindowServerError(QStringLiteral("The X display cannot be reached"));
        }
        if (!m_hasComposite) {
            throw WindowServerError(QStringLiteral("The X display has no Composite extension"));
        }
        // Queued events are drained first, so windows that just entered the client list are
        // redirected before this capture.
        handleEvents();
        xcb_connection_t* c = m_connection->get();
        XcbReply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, windowId), nullptr));
        // Gone or unmapped: an unmapped window has no pixmap and no content.
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) {
            // An empty result still goes through checkedResult, because a failed reply can also
            // mean the connection died.
            return checkedResult({});
        }
        // Redirecting is a no-op for a window already in m_redirected.
        redirect(windowId);
        XcbReply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, xcb_get_geometry(c, windowId), nullptr));
        if (!geometry || geometry->width == 0 || geometry->height == 0) {
            return checkedResult({});
        }
        std::optional<xcb_pixmap_t> pixmap = namePixmap(windowId);
        if (!pixmap) {
            // The id may belong to a newer window than the one redirected under it.
            m_redirected.remove(windowId);
            redirect(windowId);
            pixmap = namePixmap(windowId);
        }
        if (!pixmap) {
            return checkedResult({});
        }
        QImage image = readPixmap(*pixmap, geometry->width, geometry->height, geometry->depth);
        // The named pixmap is only a reference and is freed after each capture. Nothing else sends
        // the free request, so it is flushed here.
        xcb_free_pixmap(c, *pixmap);
        xcb_flush(c);
        return checkedResult(std::move(image));
    }

    bool usedSharedMemory() const { return m_usedSharedMemory; }

    // Connecting here redirects existing clients before the first capture request arrives.
    void start() { ensureConnected(); }

private:
    QImage checkedResult(QImage image)
    {
        // Failed replies look the same whether a window vanished or the connection broke; this
        // tells the two apart.
        if (!m_connection->isValid()) {
            throw WindowServerError(QStringLiteral("The connection to the X display was lost"));
        }
        return image;
    }

    bool ensureConnected()
    {
        if (m_connection && m_connection->isValid()) {
            return true;
        }
        // The notifier, shared memory and redirect set all belong to the old connection, so they
        // are dropped before a new one is made.
        m_notifier.reset();
        releaseSharedMemory();
        m_redirected.clear();
        m_connection = std::make_unique<EwmhConnection>();
        if (!m_connection->isValid()) {
            return false;
        }
        xcb_connection_t* c = m_connection->get();
        const xcb_query_extension_reply_t* composite = xcb_get_extension_data(c, &xcb_composite_id);
        m_hasComposite = false;
        if (composite != nullptr && composite->present) {
            // Asks for version 0.4; the server answers with the version it supports.
            XcbReply<xcb_composite_query_version_reply_t> version(
                xcb_composite_query_version_reply(c, xcb_composite_query_version(c, 0, 4), nullptr));
            // Naming window pixmaps came with version 0.2.
            m_hasComposite = version && (version->major_version > 0 || version->minor_version >= 2);
        }
        const xcb_query_extension_reply_t* shm = xcb_get_extension_data(c, &xcb_shm_id);
        // This only records whether the extension is present. Whether the display can reach our
        // memory is only learned at attach time.
        m_sharedMemoryPossible = shm != nullptr && shm->present;

        const quint32 mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        // PropertyNotify on the root reports changes to _NET_CLIENT_LIST.
        xcb_change_window_attributes(c, m_connection->root(), XCB_CW_EVENT_MASK, &mask);
        m_notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(c), QSocketNotifier::Read);
        // The notifier is its own context object, so destroying it at reconnect also drops this
        // connection.
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this] { handleEvents(); });
        redirectClients();
        return true;
    }

    // Every managed window is redirected as soon as the window manager lists it, so it has
    // painted into its own pixmap long before it is photographed, also where others cover it.
    void handleEvents()
    {
        if (!m_connection || !m_connection->isValid()) {
            return;
        }
        bool clientsChanged = false;
        // Polling never blocks; the loop empties xcb's queue. The 0x7f mask strips the sent-event
        // bit from the type.
        while (XcbReply<xcb_generic_event_t> event {xcb_poll_for_event(m_connection->get())}) {
            if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
                const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event.get());
                clientsChanged |= notify->atom == m_connection->ewmh()._NET_CLIENT_LIST;
            }
        }
        // Redirection runs once per batch, however many list changes arrived.
        if (clientsChanged) {
            redirectClients();
        }
    }

    void redirectClients()
    {
        if (!m_hasComposite) {
            return;
        }
        const auto clients = m_connection->clientList(false);
        if (!clients) {
            return;
        }
        // Windows that left the list are forgotten, so a later window with the same id is
        // redirected again.
        QSet<quint32> listed(clients->begin(), clients->end());
        // Keeps only ids still listed, e.g. {5, 7} ∩ list {7, 9} leaves {7}; then 9 is redirected.
        m_redirected.intersect(listed);
        for (const xcb_window_t window : *clients) {
            redirect(window);
        }
        xcb_flush(m_connection->get());
    }

    void redirect(quint32 windowId)
    {
        // An id in the set has already been redirected and is skipped.
        if (m_redirected.contains(windowId)) {
            return;
        }
        xcb_connection_t* c = m_connection->get();
        // Automatic: the server keeps drawing the window on screen itself.
        XcbReply<xcb_generic_error_t> error(xcb_request_check(
            c, xcb_composite_redirect_window_checked(c, windowId, XCB_COMPOSITE_REDIRECT_AUTOMATIC)));
        if (!error) {
            m_redirected.insert(windowId);
        }
    }

    std::optional<xcb_pixmap_t> namePixmap(quint32 windowId)
    {
        xcb_connection_t* c = m_connection->get();
        // The pixmap id is made on the client side; the server only binds it to the window's
        // current contents on success.
        const xcb_pixmap_t pixmap = xcb_generate_id(c);
        XcbReply<xcb_generic_error_t> error(
            xcb_request_check(c, xcb_composite_name_window_pixmap_checked(c, windowId, pixmap)));
        // Fails when the window is not redirected or not viewable.
        if (error) {
            return std::nullopt;
        }
        return pixmap;
    }

    bool ensureSharedMemory(size_t size)
    {
        if (!m_sharedMemoryPossible) {
            return false;
        }
        // A segment at least as large is reused. For example, one made for 1920×1080 at 32 bpp
        // (8,294,400 bytes) also serves a later 800×600 capture.
        if (m_shmAddress != nullptr && m_shmSize >= size) {
            return true;
        }
        releaseSharedMemory();
        xcb_connection_t* c = m_connection->get();
        // 0600 limits the segment to the owning user.
        const int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
        // Any failure here turns shared memory off until the next reconnect, which checks for it
        // again.
        if (id < 0) {
            m_sharedMemoryPossible = false;
            return false;
        }
        void* address = shmat(id, nullptr, 0);
        // shmat signals failure with (void*)-1, not null.
        if (address == reinterpret_cast<void*>(-1)) {
            shmctl(id, IPC_RMID, nullptr);
            m_sharedMemoryPossible = false;
            return false;
        }
        const xcb_shm_seg_t segment = xcb_generate_id(c);
        // The attach is checked, so a failure is known before any image is requested into the
        // segment.
        XcbReply<xcb_generic_error_t> error(xcb_request_check(c, xcb_shm_attach_checked(c, segment, quint32(id), 0)));
        // Marked for removal at once: it goes away when both sides have detached.
        shmctl(id, IPC_RMID, nullptr);
        if (error) {
            // A display on another machine cannot share our memory.
            shmdt(address);
            m_sharedMemoryPossible = false;
            return false;
        }
        m_shmAddress = address;
        m_shmSize = size;
        m_shmSegment = segment;
        return true;
    }

    void releaseSharedMemory()
    {
        if (m_shmAddress == nullptr) {
            return;
        }
        // The server is told to detach only while the connection lives. The local shmdt always
        // runs, and since the segment is already marked for removal this frees it.
        if (m_connection && m_connection->isValid()) {
            xcb_shm_detach(m_connection->get(), m_shmSegment);
            xcb_flush(m_connection->get());
        }
        shmdt(m_shmAddress);
        m_shmAddress = nullptr;
        m_shmSize = 0;
    }

    QImage readPixmap(xcb_pixmap_t pixmap, int width, int height, quint8 depth)
    {
        xcb_connection_t* c = m_connection->get();
        const int bpp = bitsPerPixel(c, depth);
        if (bpp != 32 && bpp != 16) {
            throw WindowServerError(QStringLiteral("Windows of depth %1 cannot be captured").arg(depth));
        }
        // Rows are taken as width × bytes per pixel apart; 1920 pixels at 32 bpp give a stride of
        // 7680 bytes.
        const size_t stride = size_t(width) * size_t(bpp / 8);
        const size_t size = stride * size_t(height);
        const uchar* data = nullptr;
        XcbReply<xcb_get_image_reply_t> plain;
        // Reset on each capture, so usedSharedMemory describes only the last one.
        m_usedSharedMemory = false;
        if (ensureSharedMemory(size)) {
            // The plane mask ~0u requests all planes, written at offset 0 of the segment.
            XcbReply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(
                c, xcb_shm_get_image(c, pixmap, 0, 0, quint16(width), quint16(height), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP,
                                     m_shmSegment, 0),
                nullptr));
            if (reply) {
                data = static_cast<const uchar*>(m_shmAddress);
                m_usedSharedMemory = true;
            }
        }
        // plain is declared outside this branch because data points into its reply and must
        // outlive the conversion below.
        if (data == nullptr) {
            plain.reset(xcb_get_image_reply(
                c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, 0, 0, quint16(width), quint16(height), ~0u),
                nullptr));
            // A reply shorter than the expected size yields a null image rather than reading past
            // its end.
            if (!plain || size_t(xcb_get_image_data_length(plain.get())) < size) {
                return {};
            }
            data = xcb_get_image_data(plain.get());
        }
        // Each pixel is byte-swapped according to the server's image byte order, not the host's.
        const bool bigEndianPixels = xcb_get_setup(c)->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
        if (bpp == 16) {
            QImage image(width, height, QImage::Format_RGB16);
            for (int y = 0; y < height; ++y) {
                const auto* row = reinterpret_cast<const quint16*>(data + size_t(y) * stride);
                auto* out = reinterpret_cast<quint16*>(image.scanLine(y));
                for (int x = 0; x < width; ++x) {
                    out[x] = bigEndianPixels ? qFromBigEndian(row[x]) : qFromLittleEndian(row[x]);
                }
            }
            // Converting to RGB32 gives both depths the same output format.
            return image.convertToFormat(QImage::Format_RGB32);
        }
        // 24-bit windows leave the top byte undefined; 32-bit (ARGB) ones hold premultiplied
        // colour there, so dropping alpha gives the window drawn over black: opaque either way.
        QImage image(width, height, QImage::Format_RGB32);
        for (int y = 0; y < height; ++y) {
            const auto* row = reinterpret_cast<const quint32*>(data + size_t(y) * stride);
            auto* out = reinterpret_cast<quint32*>(image.scanLine(y));
            for (int x = 0; x < width; ++x) {
                out[x] = (bigEndianPixels ? qFromBigEndian(row[x]) : qFromLittleEndian(row[x])) | opaque;
            }
        }
        return image;
    }

    // Replaced at each reconnect; State never shares it with the owning X11WindowCapturer.
    std::unique_ptr<EwmhConnection> m_connection;
    std::unique_ptr<QSocketNotifier> m_notifier;
    bool m_hasComposite = false;
    bool m_sharedMemoryPossible = false;
    bool m_usedSharedMemory = false;
    // Ids with a successful redirect on the current connection.
    QSet<quint32> m_redirected;
    void* m_shmAddress = nullptr;
    size_t m_shmSize = 0;
    xcb_shm_seg_t m_shmSegment = 0;
};

X11WindowCapturer::X11WindowCapturer()
    : m_state(std::make_shared<State>())
    , m_executor(std::make_unique<SerialExecutor>(QStringLiteral("X11WindowCapturer")))
{
    // Connect at once, so the window in front is redirected before anyone asks for it.
    m_executor->post([state = m_state] { state->start(); });
}

X11WindowCapturer::~X11WindowCapturer()
{
    // The state lives on the capturer's thread and is released there.
    m_executor->post([state = std::move(m_state)]() mutable { state.reset(); });
    m_executor.reset();
}

QCoro::Task<QImage> X11WindowCapturer::captureWindow(quint32 windowId)
{
    // Capturing the state pointer by value keeps State alive while the task runs.
    auto work = [state = m_state, windowId] { return state->capture(windowId); };
    auto task = m_executor->run(std::move(work));
    co_return co_await task;
}

QCoro::Task<bool> X11WindowCapturer::usesSharedMemory()
{
    // Read on the same serial thread, so it reflects the last capture posted before this call.
    auto work = [state = m_state] { return state->usedSharedMemory(); };
    auto task = m_executor->run(std::move(work));
    co_return co_await task;
}

} // namespace quenlith
