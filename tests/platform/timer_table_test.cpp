// The message model's window-less timers: the earliest due first (ties by
// id), each started again from the moment it is taken, and the deadline the
// queue waits for or jumps to.
#include <gtest/gtest.h>

#include "platform/dos/timer_table.hpp"

namespace zrk::platform {
namespace {

TEST(TimerTable, TheEarliestDueComesFirstAndStartsAgainWhenTaken) {
    TimerTable timers;
    EXPECT_EQ(timers.next_deadline(), std::nullopt);
    timers.set(7, 100, 1000);
    timers.set(3, 250, 1000);
    timers.set(5, 100, 1000);
    EXPECT_EQ(timers.next_deadline(), 1100u);
    EXPECT_EQ(timers.take_due(1099), std::nullopt) << "none due yet";
    // Two due at 1100: the lower id; it starts again from the time taken.
    EXPECT_EQ(timers.take_due(1150), 5u);
    EXPECT_EQ(timers.take_due(1150), 7u);
    EXPECT_EQ(timers.take_due(1150), std::nullopt);
    EXPECT_EQ(timers.next_deadline(), 1250u);
    EXPECT_EQ(timers.take_due(1300), 3u) << "3, 5 and 7 all due at 1250: the lowest id";
}

TEST(TimerTable, SettingAgainRestartsAndKillingForgets) {
    TimerTable timers;
    timers.set(1, 500, 0);
    timers.set(1, 50, 400);  // the same id: a new interval from now
    EXPECT_EQ(timers.next_deadline(), 450u);
    timers.kill(1);
    timers.kill(2);  // not there: nothing happens
    EXPECT_TRUE(timers.empty());
    EXPECT_EQ(timers.take_due(10000), std::nullopt);
}

}  // namespace
}  // namespace zrk::platform
