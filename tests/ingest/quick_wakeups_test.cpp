#include "base/quick_wakeups.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>
#include <thread>

// The hint must leave a thread's policy and nice value as they were: the
// link's storing thread, for one, runs niced and must stay so.
TEST(QuickWakeups, KeepTheThreadsPolicyAndNiceValue)
{
    int niceAfter = 0, policyAfter = -1;
    std::thread worker([&] {
        ASSERT_EQ(::setpriority(PRIO_PROCESS, 0, 7), 0);
        quick_wakeups::preferForThisThread();
        niceAfter = ::getpriority(PRIO_PROCESS, 0);
        policyAfter = ::sched_getscheduler(0);
    });
    worker.join();
    EXPECT_EQ(niceAfter, 7);
    EXPECT_EQ(policyAfter, SCHED_OTHER);
}
