#include "platform/accessibility/linux/AtSpiThread.h"

namespace quenlith {

std::shared_ptr<AtSpiThread> AtSpiThread::start(bool ownDefaultContext, std::function<void()> setUp,
                                                std::function<void()> tearDown)
{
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

void AtSpiThread::loop(bool ownDefaultContext, std::function<void()> setUp, std::function<void()> tearDown)
{
    // Held for the thread's life: no other thread can dispatch libatspi's connections.
    const bool owned = g_main_context_acquire(m_context);
    if (!ownDefaultContext || !owned) {
        setUp = [] {};
        tearDown = [] {};
    }
    g_main_context_push_thread_default(m_context);
    setUp();
    for (;;) {
        std::deque<std::function<void()>> jobs;
        bool stopping = false;
        {
            std::lock_guard lock(m_mutex);
            jobs.swap(m_jobs);
            stopping = m_stopping;
        }
        for (auto& job : jobs) {
            job();
        }
        if (stopping && jobs.empty()) {
            break;
        }
        if (jobs.empty()) {
            // Blocks until D-Bus traffic or a wake-up from post() or stop().
            g_main_context_iteration(m_context, TRUE);
        }
        while (g_main_context_iteration(m_context, FALSE)) {
        }
    }
    tearDown();
    g_main_context_pop_thread_default(m_context);
    if (owned) {
        g_main_context_release(m_context);
    }
}

} // namespace quenlith
