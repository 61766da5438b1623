/*
 * Runs posted jobs one at a time on a dedicated thread that iterates a GLib main context, so D-Bus
 * traffic and events are dispatched between jobs. start() launches the thread into loop(). post()
 * queues a job under the mutex and wakes the context. A custom GSource becomes ready while jobs
 * are queued and runs the whole queue in one dispatch. stop() sets the stopping flag, after which
 * the loop drains the queue, runs tearDown once and exits. The destructor joins the thread before
 * unreferencing the context.
 */
#include "platform/accessibility/linux/AtSpiThread.h"

namespace quenlith {

std::shared_ptr<AtSpiThread> AtSpiThread::start(bool ownDefaultContext, std::function<void()> setUp,
                                                std::function<void()> tearDown)
{
    // make_shared cannot reach the private constructor, so the object is made with new.
    std::shared_ptr<AtSpiThread> thread(new AtSpiThread());
    thread->m_context = ownDefaultContext ? g_main_context_ref(g_main_context_default()) : g_main_context_new();
    thread->m_thread = std::thread([raw = thread.get(), ownDefaultContext, setUp = std::move(setUp),
                                       tearDown = std::move(tearDown)]() mutable {
        raw->loop(ownDefaultContext, std::move(setUp), std::move(tearDown));
    });
    return thread;
}

AtSpiThread::~AtSpiThread()
{
    stop();
    g_main_context_unref(m_context);
}

void AtSpiThread::post(std::function<void()> job)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping) {
            return;
        }
        m_jobs.push_back(std::move(job));
    }
    g_main_context_wakeup(m_context);
}

void AtSpiThread::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    g_main_context_wakeup(m_context);
    if (m_thread.joinable()) {
        // Never called from the thread itself: its owner lives on another thread.
        m_thread.join();
    }
}

// Ready while a job is queued and none is running.
struct AtSpiThread::JobSource {
    GSource source;
    AtSpiThread* thread;

    static gboolean prepare(GSource* source, gint* timeout)
    {
        *timeout = -1;
        // A timeout of -1 adds no deadline of its own, so the context blocks until it is woken or
        // traffic arrives.
        return reinterpret_cast<JobSource*>(source)->thread->hasRunnableJobs();
    }
    static gboolean check(GSource* source) { return reinterpret_cast<JobSource*>(source)->thread->hasRunnableJobs(); }
    static gboolean dispatch(GSource* source, GSourceFunc, gpointer)
    {
        reinterpret_cast<JobSource*>(source)->thread->runJobs();
        return G_SOURCE_CONTINUE;
    }
    static GSourceFuncs functions;
};

GSourceFuncs AtSpiThread::JobSource::functions = {&JobSource::prepare, &JobSource::check, &JobSource::dispatch, nullptr, nullptr, nullptr};

bool AtSpiThread::hasRunnableJobs()
{
    std::lock_guard lock(m_mutex);
    // The source reports not ready while a job runs, so a job that iterates the context never
    // starts another job in the middle of itself.
    return !m_running && !m_jobs.empty();
}

void AtSpiThread::runJobs()
{
    std::deque<std::function<void()>> jobs;
    {
        std::lock_guard lock(m_mutex);
        // The whole queue is taken at once and run outside the lock, so jobs can post further
        // jobs; those wait for the next dispatch.
        jobs.swap(m_jobs);
    }
    m_running = true;
    for (auto& job : jobs) {
        job();
    }
    m_running = false;
}

void AtSpiThread::loop(bool ownDefaultContext, std::function<void()> setUp, std::function<void()> tearDown)
{
    // Held for the thread's life: no other thread can dispatch libatspi's connections.
    const bool owned = g_main_context_acquire(m_context);
    // Set-up and tear-down run only when this thread owns the default context. If acquiring the
    // context fails because another thread holds it, both are skipped and tornDown starts true.
    const bool initialises = ownDefaultContext && owned;
    g_main_context_push_thread_default(m_context);
    auto* source = reinterpret_cast<JobSource*>(g_source_new(&JobSource::functions, sizeof(JobSource)));
    source->thread = this;
    g_source_attach(&source->source, m_context);
    // Set-up and tear-down make calls too, so they run as jobs: first and last.
    if (initialises) {
        std::lock_guard lock(m_mutex);
        m_jobs.push_front(std::move(setUp));
    }
    bool tornDown = !initialises;
    for (;;) {
        {
            std::lock_guard lock(m_mutex);
            // Example: stop() is called with two jobs queued. The next iteration runs both, this
            // check then queues tearDown, one more iteration runs it, and the following check
            // breaks.
            if (m_stopping && m_jobs.empty()) {
                if (tornDown) {
                    break;
                }
                m_jobs.push_back(std::move(tearDown));
                tornDown = true;
            }
        }
        // Blocks until a job, D-Bus traffic or a wake-up from post() or stop().
        g_main_context_iteration(m_context, TRUE);
    }
    g_source_destroy(&source->source);
    g_source_unref(&source->source);
    g_main_context_pop_thread_default(m_context);
    if (owned) {
        g_main_context_release(m_context);
    }
}

} // namespace quenlith
