// Wall-clock pacing: nothing before a request, the sleep that keeps the
// simulated time behind the elapsed time, and the reset at the end of a run.
#include <gtest/gtest.h>

#include "integrators/vkr_integrators.h"
#include "integrators/vkr_wallclock.h"
#include "runtime/vkr_fixedstep.h"
#include "runtime/vkr_options.h"
#include "runtime/vkr_registry.h"
#include "runtime/vkr_runflags.h"
#include "tests/runtime/message_capture.h"

namespace {

// Moves the start of the run back by the given seconds.
void startedAgo(WallClockSyncHandling *w, double seconds)
{
    InitializeWallClock();
    uint64_t start = (uint64_t(w->start.high) << 32) | w->start.low;
    start -= uint64_t(seconds * 1e7);
    w->start = VkrFileTime{uint32_t(start & 0xffffffffu), uint32_t(start >> 32)};
}

TEST(WallClock, CreatedWithTheSystemAndIdleUntilRequested)
{
    vkrtest::CurrentSystem sys;
    WallClockSyncHandling *w = sys->wallClock;
    ASSERT_NE(w, nullptr);
    sys->options->finalTime = 10.0;
    SyncVarStepSolverWithWallClock(5.0);
    EXPECT_EQ(w->now.low | w->now.high, 0u);  // the clock was not read
    EXPECT_EQ(w->sleepTime, 0.0);
    double elapsed = -1, sleep = -1;
    SyncFixedStepSolverWithWallClock(&elapsed, &sleep);
    EXPECT_EQ(elapsed, -1);
    EXPECT_EQ(sleep, -1);
    EXPECT_EQ(InitWallClockSyncHandling(sys.get()), w);
}

TEST(WallClock, VariableStepPacingSleepsWhileAhead)
{
    vkrtest::CurrentSystem sys;
    WallClockSyncHandling *w = sys->wallClock;
    // Leads of a few hundred ms, so that a loaded machine's delay between
    // setting the start and reading the clock does not eat them.
    sys->options->finalTime = 0.3;
    SignalSimulationNeedSync(1, 3.0);
    struct Case {
        double ago, t, low, high;  // expected sleep in [low, high]
    };
    const Case cases[] = {
        {0.0, 0.2, 0.0, 0.2},      // 200 ms ahead
        {0.0, 5.0, 0.0, 0.3},      // paced to the final time only
        {0.5, 0.2, -1.0, -0.3},    // behind: no sleep
    };
    for (const Case &c : cases) {
        startedAgo(w, c.ago);
        SyncVarStepSolverWithWallClock(c.t);
        EXPECT_GT(w->sleepTime, c.low) << c.t;
        EXPECT_LE(w->sleepTime, c.high) << c.t;
        EXPECT_GE(w->elapsed, c.ago) << c.t;
        double elapsed = 0, sleep = 0;
        UpdateVarStepValues(&elapsed, &sleep);
        EXPECT_GE(sleep, 0.0);
    }
    // A mode other than 1 only reads the clock.
    SignalSimulationNeedSync(2, 1.0);
    w->sleepTime = 0.0;
    startedAgo(w, 0.001);
    SyncVarStepSolverWithWallClock(0.02);
    EXPECT_EQ(w->sleepTime, 0.0);
    EXPECT_GT(w->elapsed, 0.0);
}

TEST(WallClock, FixedStepPacingScalesTheSimulatedTime)
{
    vkrtest::CurrentSystem sys;
    WallClockSyncHandling *w = sys->wallClock;
    ValidateRuntype(8);
    SetIsUsingFixedSolver(102);
    SetFixedTimeStep(0.01);
    SignalSimulationNeedSync(1, 2.0);
    startedAgo(w, 0.015);
    double elapsed = 0, sleep = 0;
    SyncFixedStepSolverWithWallClock(&elapsed, &sleep);
    // (0 + 0.01) x 2 - 0.015 = 5 ms, less the time the call took.
    EXPECT_GT(sleep, 0.0);
    EXPECT_LE(sleep, 0.0051);
    EXPECT_EQ(w->fixedStepTime, 0.01);
    // Behind the clock the sleep is reported as 0.
    startedAgo(w, 1.0);
    SyncFixedStepSolverWithWallClock(&elapsed, &sleep);
    EXPECT_EQ(sleep, 0.0);
    EXPECT_EQ(w->fixedStepTime, 0.02);
}

TEST(WallClock, EveryRunEndsWithPacingOff)
{
    vkrtest::CurrentSystem sys;
    WallClockSyncHandling *w = sys->wallClock;
    SignalSimulationNeedSync(1, 2.0);
    EXPECT_EQ(w->requested, 1);
    VkrCallAtEnd(0);
    EXPECT_EQ(w->requested, 0);
    EXPECT_EQ(w->mode, 0);
    EXPECT_EQ(w->factor, 0.0);
}

}  // namespace
