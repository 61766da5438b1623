/*
 * Probes for a microphone by connecting to a PulseAudio-compatible server with a private main
 * loop. It waits for the context to become ready, then lists the sources. All steps share one
 * deadline, and any failure or time-out answers false. The deleters tie the loop, context and
 * operation to unique_ptr, so every return frees them, in the order operation, context, loop.
 */
#include "platform/linux/PulseMicrophoneAccess.h"

#include <pulse/context.h>
#include <pulse/def.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/operation.h>

#include <memory>

namespace quenlith {

namespace {

struct MainloopDeleter {
    void operator()(pa_mainloop* loop) const { pa_mainloop_free(loop); }
};
struct ContextDeleter {
    void operator()(pa_context* context) const
    {
        pa_context_disconnect(context);
        pa_context_unref(context);
    }
};
struct OperationDeleter {
    void operator()(pa_operation* operation) const { pa_operation_unref(operation); }
};

struct SourceScan {
    bool done = false;
    bool foundInput = false;
};

void onSourceInfo(pa_context*, const pa_source_info* info, int eol, void* userdata)
{
    auto* scan = static_cast<SourceScan*>(userdata);
    // A call with eol set or no info ends the listing, on error as well as at the end.
    if (eol != 0 || info == nullptr) {
        scan->done = true;
        return;
    }
    // A monitor source names the sink it mirrors; real inputs report PA_INVALID_INDEX.
    if (info->monitor_of_sink == PA_INVALID_INDEX) {
        scan->foundInput = true;
    }
}

} // namespace

PulseMicrophoneAccess::PulseMicrophoneAccess(QByteArray server, std::chrono::milliseconds timeout)
    : m_server(std::move(server)), m_timeout(timeout)
{
}

bool PulseMicrophoneAccess::isAuthorized()
{
    using Clock = std::chrono::steady_clock;
    // One deadline bounds connecting and listing together, so the whole call takes at most about
    // `timeout`.
    const auto deadline = Clock::now() + m_timeout;
    std::unique_ptr<pa_mainloop, MainloopDeleter> loop(pa_mainloop_new());
    if (!loop) {
        return false;
    }
    std::unique_ptr<pa_context, ContextDeleter> context(
        pa_context_new(pa_mainloop_get_api(loop.get()), "Quenlith permission check"));
    if (!context) {
        return false;
    }
    const char* server = m_server.isEmpty() ? nullptr : m_server.constData();
    // Never start a sound server just to look at it.
    if (pa_context_connect(context.get(), server, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        return false;
    }

    // One bounded turn of the private loop; false once the time is up or the loop failed.
    const auto turn = [&] {
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            return false;
        }
        // The remaining time becomes the poll limit in microseconds, so a turn cannot wait past
        // the deadline; for example, 1.2 s left gives 1,200,000.
        return pa_mainloop_prepare(loop.get(), int(left.count())) >= 0 && pa_mainloop_poll(loop.get()) >= 0
            && pa_mainloop_dispatch(loop.get()) >= 0;
    };

    for (;;) {
        const pa_context_state_t state = pa_context_get_state(context.get());
        if (state == PA_CONTEXT_READY) {
            break;
        }
        // Failed or terminated context states end the probe at once.
        if (!PA_CONTEXT_IS_GOOD(state) || !turn()) {
            return false;
        }
    }

    SourceScan scan;
    std::unique_ptr<pa_operation, OperationDeleter> operation(
        pa_context_get_source_info_list(context.get(), onSourceInfo, &scan));
    if (!operation) {
        return false;
    }
    while (!scan.done) {
        if (pa_operation_get_state(operation.get()) != PA_OPERATION_RUNNING || !turn()) {
            // Cancel so that a late answer cannot reach `scan` after it is gone.
            pa_operation_cancel(operation.get());
            return false;
        }
    }
    // This is true only if at least one non-monitor source was listed.
    return scan.foundInput;
}

} // namespace quenlith
