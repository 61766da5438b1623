#pragma once

#include <glib.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace quenlith {

// The one thread on which libatspi is used (it is not thread-safe). It iterates the process's
// default GMainContext, because libatspi attaches some of its connections there whatever main
// context it is given (the direct connections it opens to applications such as Chromium); so
// no other thread may iterate that context (see AtSpiAccessibilityReader). It runs posted jobs
// one at a time in order and between jobs dispatches D-Bus traffic and events.
//
// Jobs run from a source of that context, that is inside a GLib dispatch: libatspi dispatches
// a connection's whole queue after each of its calls when it is not inside one, running event
// handlers that make calls of their own in the middle of ours; re-entering libdbus's dispatch
// that way waits forever, past every time-out. A call that iterates the context while it waits
// never runs another job.
class AtSpiThread {
public:
    // `setUp` runs first on the new thread, `tearDown` last, both as jobs.
    // With `ownDefaultContext` false (another thread iterates the default context) the thread
    // uses a private context and skips both: jobs run, but libatspi is never initialised.
    static std::shared_ptr<AtSpiThread> start(bool ownDefaultContext, std::function<void()> setUp,
                                              std::function<void()> tearDown);
    ~AtSpiThread();
    AtSpiThread(const AtSpiThread&) = delete;
    AtSpiThread& operator=(const AtSpiThread&) = delete;

    void post(std::function<void()> job);
    bool isCurrentThread() const { return std::this_thread::get_id() == m_thread.get_id(); }
    GMainContext* context() const { return m_context; }

    // Runs the queued jobs, then `tearDown`, then ends the thread. Idempotent.
    void stop();

private:
    struct JobSource;
    AtSpiThread() = default;
    void loop(bool ownDefaultContext, std::function<void()> setUp, std::function<void()> tearDown);
    bool hasRunnableJobs();
    void runJobs();

    GMainContext* m_context = nullptr;
    std::mutex m_mutex;
    std::deque<std::function<void()>> m_jobs;
    bool m_stopping = false;
    bool m_running = false; // thread-only: a job is running
    std::thread m_thread;
};

} // namespace quenlith
