// The limits of a test case run in a child process: CPU time counts the
// child's work and not the time it waits, so a loaded machine does not end a
// child that does little; the wall clock still ends a child that blocks.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include "tests/model/child_process.h"

namespace {

using vkrtest::ChildLimit;
using vkrtest::ChildOutcome;
using vkrtest::runInChild;

TEST(ChildProcess, CpuLimitCountsWorkNotWaiting)
{
    // Waiting past the limit, as on a machine busy with other work.
    ChildOutcome waited = runInChild(ChildLimit::cpu(1), [] {
        ::usleep(1500000);
        return 0;
    });
    EXPECT_TRUE(waited.exitedWith(0)) << waited.describe();

    ChildOutcome spun = runInChild(ChildLimit::cpu(1), [] {
        volatile unsigned long n = 0;
        for (;;) n = n + 1;
        return 0;
    });
    EXPECT_TRUE(spun.timedOut && spun.overCpu) << spun.describe();
    EXPECT_EQ(spun.describe().rfind("over its CPU-time limit;", 0), 0u) << spun.describe();

    ChildOutcome blocked = runInChild(ChildLimit{1, 1}, [] {
        ::pause();
        return 0;
    });
    EXPECT_TRUE(blocked.timedOut && !blocked.overCpu) << blocked.describe();
    EXPECT_EQ(blocked.describe().rfind("timed out;", 0), 0u) << blocked.describe();

    // A plain number is a wall-clock limit, as it always was.
    ChildOutcome wall = runInChild(1, [] {
        ::sleep(3);
        return 0;
    });
    EXPECT_TRUE(wall.timedOut && !wall.overCpu) << wall.describe();
}

}  // namespace
