#include "base/quick_wakeups.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>
#include <thread>

namespace {

struct ThreadState {
    int nice = 0;
    int policy = -1;
};

// Puts a new thread in the given state, asks for the hint there, and
// returns the state the thread is in afterwards.
ThreadState afterTheHint(int policy, int nice)
{
    ThreadState after;
    std::thread worker([&] {
        const sched_param none {};
        ASSERT_EQ(::sched_setscheduler(0, policy, &none), 0);
        ASSERT_EQ(::setpriority(PRIO_PROCESS, 0, nice), 0);
        quick_wakeups::preferForThisThread();
        after.nice = ::getpriority(PRIO_PROCESS, 0);
        after.policy = ::sched_getscheduler(0);
    });
    worker.join();
    return after;
}

} // namespace

// The hint must leave a thread's policy and nice value as they were: the
// link's storing thread, for one, runs niced and must stay so, and a thread
// started as batch work stays batch work.
TEST(QuickWakeups, KeepTheThreadsPolicyAndNiceValue)
{
    for (const int policy : { SCHED_OTHER, SCHED_BATCH }) {
        const ThreadState after = afterTheHint(policy, 7);
        EXPECT_EQ(after.policy, policy);
        EXPECT_EQ(after.nice, 7) << "policy " << policy;
    }
}
