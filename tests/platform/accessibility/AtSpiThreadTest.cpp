#include "platform/accessibility/linux/AtSpiThread.h"

#include <gtest/gtest.h>

#include <future>
#include <vector>

using namespace quenlith;

namespace {

// libatspi dispatches D-Bus traffic in the middle of a call only outside a GLib dispatch, and
// that nested dispatch can wait forever: jobs must run inside one. A job that iterates the
// context itself must still not start the next job.
TEST(AtSpiThreadTest, JobsRunInsideADispatchOneAtATimeInOrder)
{
    auto thread = AtSpiThread::start(false, [] {}, [] {});
    std::vector<int> order;
    std::vector<guint> depths;
    std::promise<void> done;
    thread->post([&] {
        depths.push_back(g_main_depth());
        order.push_back(1);
        // Whatever is ready now is dispatched, but not the job queued below.
        while (g_main_context_iteration(thread->context(), FALSE)) {
        }
        order.push_back(2);
    });
    thread->post([&] {
        depths.push_back(g_main_depth());
        order.push_back(3);
        done.set_value();
    });
    ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
    thread->stop();
    EXPECT_EQ(order, (std::vector<int> {1, 2, 3}));
    ASSERT_EQ(depths.size(), 2u);
    for (const guint depth : depths) {
        EXPECT_GE(depth, 1u);
    }
}

} // namespace
