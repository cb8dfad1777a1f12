#include "shell/settings_auto_read.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace {

std::vector<int> dueTicks(int interval, int ticks)
{
    AutoReadSchedule schedule;
    schedule.restart();
    std::vector<int> due;
    for (int t = 1; t <= ticks; ++t) {
        if (schedule.tick(interval))
            due.push_back(t);
    }
    return due;
}

TEST(AutoReadSchedule, ImportFallsDueAfterTwiceTheIntervalInTicks)
{
    // 1 minute: third tick (90 s), then every 90 s.
    EXPECT_EQ(dueTicks(1, 10), (std::vector<int> { 3, 6, 9 }));
    // 10 minutes: every 21 ticks, 10 minutes 30 seconds.
    EXPECT_EQ(dueTicks(10, 63), (std::vector<int> { 21, 42, 63 }));
    // Off: never, however long it ticks.
    EXPECT_TRUE(dueTicks(0, 100).empty());
    EXPECT_TRUE(dueTicks(INT_MAX, 100).empty());
}

TEST(AutoReadSchedule, RestartCountsFromZeroAgain)
{
    AutoReadSchedule schedule;
    schedule.tick(1);
    schedule.tick(1);
    schedule.restart();
    EXPECT_FALSE(schedule.tick(1));
    EXPECT_FALSE(schedule.tick(1));
    EXPECT_TRUE(schedule.tick(1));
}

} // namespace
