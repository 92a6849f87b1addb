/*
 * Checks the run-statistics record: counts of function and Jacobian evaluations, per-order Adams
 * and BDF step counts, step sizes, and the block WriteRunStats prints from them. The Stats fixture
 * clears the record with ClearStatsVars before each test, and SetStatsVars hands out pointers into
 * that record so tests write counts straight into it. An all-ones value in the first Adams slot
 * marks a run with no Adams steps, which changes both the totals and the printed block. Timing is
 * covered through printTime's formatting and ProcessTime's start, sample and print modes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "runtime/vkr_fixedstep.h"
#include "runtime/vkr_messages.h"
#include "runtime/vkr_options.h"
#include "runtime/vkr_runflags.h"
#include "runtime/vkr_stats.h"
#include "runtime/vkr_system.h"
#include "tests/runtime/message_capture.h"

namespace {

class Stats : public ::testing::Test {
protected:
    vkrtest::MessageCapture cap;
    vkrtest::CurrentSystem current{2, 2, 2, 0};
    VKRSystem *sys = current.get();
    // The cleared record of the current system, set in SetUp; tests read its fields directly.
    RunStats *s = nullptr;

    void SetUp() override
    {
        ASSERT_NE(sys, nullptr);
        s = ClearStatsVars(sys);
        cap.clear();
    }
};

// Header and footer that frame every printed statistics block.
const char *const kHead = "\n\n----------------------- Run statistics -----------------------\n";
const char *const kTail = "\n\n--------------------------------------------------------------\n";

TEST(PrintTime, HoursMinutesOrSecondsOnly)
{
    vkrtest::MessageCapture cap;
    // Hours appear only above 3600 seconds and minutes only above 60: 3600 prints as 60 min 0
    // seconds, 60 prints seconds alone, and 3725.5 splits into 1 hour, 2 min and 5.5 seconds.
    const struct {
        double s;
        const char *text;
    } cases[] = {
        {3725.5, "\nTotal CPU time: 3725.5 seconds (1 hours 2 min 5.5 seconds).\n"},
        {75, "\nTotal CPU time: 75 seconds (1 min 15 seconds).\n"},
        {3600, "\nTotal CPU time: 3600 seconds (60 min 0 seconds).\n"},
        {60, "\nTotal CPU time: 60 seconds.\n"},
        {0, "\nTotal CPU time: 0 seconds.\n"},
    };
    for (const auto &c : cases) {
        cap.clear();
        printTime(c.s);
        EXPECT_EQ(cap.out(), c.text);
    }
}

TEST_F(Stats, ClearedRecordAndCounters)
{
    // Minimum and maximum start at opposite sentinels, so the first step taken replaces both.
    EXPECT_EQ(s->minStepUsed, 1e30);
    EXPECT_EQ(s->maxStepUsed, -1e30);
    UpFECount(sys);
    UpFECount(sys);
    UpJacCount(sys);
    EXPECT_EQ(GetNumFE(sys), 2u);
    EXPECT_EQ(GetNumJacs(sys), 1u);

    uint64_t *disc, *adams, *bdf;
    double *maxUsed, *minUsed;
    SetStatsVars(sys, &disc, &adams, &bdf, &maxUsed, &minUsed);
    *disc = 4;
    adams[0] = 3;
    adams[11] = 2;
    bdf[4] = 2;
    EXPECT_EQ(GetNumDisc(sys), 4u);
    // The total sums every Adams and BDF slot: 3 + 2 + 2 = 7.
    EXPECT_EQ(GetNumSteps(sys), 7u);
    double a[12], b[5];
    GetAdams(sys, a);
    GetBDF(sys, b);
    EXPECT_EQ(a[0], 3);
    EXPECT_EQ(a[11], 2);
    EXPECT_EQ(b[4], 2);

    // With the first Adams slot all ones, GetNumSteps counts BDF steps only (2 from bdf[4]) and
    // GetAdams returns zeros in every slot.
    adams[0] = ~uint64_t(0);  // no Adams steps in this run
    EXPECT_EQ(GetNumSteps(sys), 2u);
    GetAdams(sys, a);
    for (double x : a)
        EXPECT_EQ(x, 0);
}

TEST_F(Stats, StepSizes)
{
    // Before any SetStep the log10 getters return 0 rather than a logarithm of an unset step.
    EXPECT_EQ(GetLog10Step(sys), 0);
    EXPECT_EQ(GetLog10MinStep(sys), 0);
    EXPECT_EQ(GetLog10MaxStep(sys), 0);
    // SetStep keeps the latest step as current and tracks the largest and smallest seen; the
    // smallest, 0.1, gives a log10 of -1.
    SetStep(sys, 0.1);
    SetStep(sys, 0.5);
    SetStep(sys, 0.2);
    EXPECT_EQ(s->currentStep, 0.2);
    EXPECT_EQ(s->largestStep, 0.5);
    EXPECT_EQ(s->smallestStep, 0.1);
    EXPECT_DOUBLE_EQ(GetLog10Step(sys), std::log10(0.2));
    EXPECT_DOUBLE_EQ(GetLog10MinStep(sys), -1.0);
    EXPECT_DOUBLE_EQ(GetLog10MaxStep(sys), std::log10(0.5));
}

TEST_F(Stats, BlockBeforeAnyStep)
{
    // A cleared record prints zero counts, no per-order lines, and no maximum or minimum step
    // lines while those hold their sentinels.
    WriteRunStats(sys);
    EXPECT_EQ(cap.out(), std::string(kHead) +
                        "\nNumber of function evaluations  0\n"
                        "Number of Jacobian evaluations  0\n\n"
                        "Total number of Adams steps is 0\n\n"
                        "Total number of BDF steps is  0\n\n"
                        "Total number of successful steps   0\n"
                        "Discontinuities processed          0\n" +
                        kTail);
}

TEST_F(Stats, BlockOfAnImplicitRun)
{
    uint64_t *disc, *adams, *bdf;
    double *maxUsed, *minUsed;
    SetStatsVars(sys, &disc, &adams, &bdf, &maxUsed, &minUsed);
    // Marking the run as having no Adams steps drops the Adams section and adds a step-control
    // line for each state.
    adams[0] = ~uint64_t(0);
    bdf[0] = 7;
    bdf[2] = 30;
    *disc = 2;
    *maxUsed = 0.25;
    *minUsed = 1e-6;
    // Twelve evaluations and one Jacobian give the first two counts; BDF orders 1 and 3 sum to 37,
    // which is also the successful-step total.
    for (int i = 0; i < 12; ++i)
        UpFECount(sys);
    UpJacCount(sys);
    WriteRunStats(sys);
    std::string want = std::string(kHead) +
                       "\nNumber of function evaluations  12\n"
                       "Number of Jacobian evaluations  1\n\n"
                       "Number of BDF steps order 1   7\n"
                       "Number of BDF steps order 3   30\n"
                       "Total number of BDF steps is  37\n\n"
                       "Total number of successful steps   37\n"
                       "Maximum integration step used      0.25\n"
                       "Minimum integration step used      1e-06\n"
                       "Discontinuities processed          2\n";
    // Each of the two states gets its own step-control line, with zero counts since nothing
    // recorded step control.
    EXPECT_EQ(cap.out(), want +
                             "\n"
                             "State  1 controlled step     0 times\n\n"
                             "State  2 controlled step     0 times\n\n" +
                             kTail);
}

TEST_F(Stats, AdamsLinesOfAnExplicitRun)
{
    uint64_t *disc, *adams, *bdf;
    double *maxUsed, *minUsed;
    SetStatsVars(sys, &disc, &adams, &bdf, &maxUsed, &minUsed);
    // Only orders with a nonzero count get a line, numbered one-based (slot 11 is order 12); the
    // successful-step total adds Adams 11 and BDF 1 to 12.
    adams[0] = 5;
    adams[11] = 6;
    bdf[1] = 1;
    WriteRunStats(sys);
    std::string want = std::string(kHead) +
                       "\nNumber of function evaluations  0\n"
                       "Number of Jacobian evaluations  0\n\n"
                       "Number of Adams steps order 1  5\n"
                       "Number of Adams steps order 12  6\n"
                       "Total number of Adams steps is 11\n\n"
                       "Number of BDF steps order 2   1\n"
                       "Total number of BDF steps is  1\n\n"
                       "Total number of successful steps   12\n"
                       "Discontinuities processed          0\n" +
                       kTail;
    EXPECT_EQ(cap.out(), want);
}

// A fixed-step run has no step control and no Adams or BDF steps of the
// variable-step integrators: its own steps are its successful ones, and the
// restarts after a moved state its discontinuities.
TEST_F(Stats, BlockOfAFixedStepRun)
{
    // The model body sets both derivatives to 1 and counts each call as a function evaluation; its
    // one ChangeState is the single discontinuity the block reports.
    sys->eval = [](VKRSystem *system, double t, double *y, double *yp, int, int *) {
        // A body stopped at t = 0.5: the state moves once.
        if (t == 0.5) ChangeState(system, &y[0], 0.0);
        yp[0] = yp[1] = 1.0;
        UpFECount(system);
    };
    // Output and writer callbacks do nothing, so only the integration itself feeds the statistics.
    sys->resOutput = [](VKRSystem *, double, double *, double *, int *) {};
    sys->resWriter = [](VKRSystem *, double) {};
    SetIsUsingFixedSolver(102);
    InitFixedStepIntegrate(sys);
    double tinc = 0.5;
    recordtinc_(&tinc);
    FixedStepIntegrate(sys, 2, 0.0, 1.0, tinc, sys->y, sys->explicitWork, 1, 2, 0.1);
    // Clearing the capture after integrating leaves only the statistics block in the output.
    cap.clear();
    WriteRunStats(sys);
    // One evaluation at the end of each step, and the first step's own and
    // the restarted one's.
    EXPECT_EQ(cap.out(), std::string(kHead) +
                             "\nNumber of function evaluations  12\n"
                             "Number of Jacobian evaluations  0\n\n"
                             "Total number of Adams steps is 0\n\n"
                             "Total number of BDF steps is  0\n\n"
                             "Total number of successful steps   10\n"
                             "Discontinuities processed          1\n" +
                             kTail);
}

TEST(ProcessTime, StartSampleAndPrint)
{
    vkrtest::MessageCapture cap;
    // Mode 0 starts the clock and returns 0, after which both getters read 0 until a sample is
    // taken.
    EXPECT_EQ(ProcessTime(0), 0.0);
    EXPECT_EQ(GetCPUTime(), 0.0);
    EXPECT_EQ(GetWallTime(), 0.0);
    // The volatile accumulator keeps the loop from being optimized away, so some CPU time passes
    // before sampling.
    volatile double x = 0;
    for (int i = 0; i < 200000; ++i)
        x = x + 1e-3 * i;
    // Mode 1 samples without printing and stores the value GetCPUTime then returns; mode 2 samples
    // again and prints the total CPU time line.
    double cpu = ProcessTime(1);
    EXPECT_GE(cpu, 0.0);
    EXPECT_EQ(GetCPUTime(), cpu);
    EXPECT_GE(GetWallTime(), 0.0);
    cap.clear();
    double again = ProcessTime(2);
    EXPECT_GE(again, cpu);
    EXPECT_EQ(cap.out().rfind("\nTotal CPU time: ", 0), 0u);
    // VKRGetTime is only checked not to decrease between two close calls.
    double t1 = VKRGetTime(), t2 = VKRGetTime();
    EXPECT_GE(t2, t1);
}

}  // namespace
