// The step-wise driver of explicit models: output records at the print
// times and none after the final time, resumption across communication
// steps against the cold start of every step, interrupts, empty steps,
// steps past the final time, the step limit of an interval and the
// workspace services.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "integrators/vkr_lsoda.h"
#include "tests/integrators/ode_run.h"
#include "tests/runtime/file_bytes.h"
#include "tests/runtime/message_capture.h"

using vkrtest::MessageCapture;
using vkrtest::OdeRun;

namespace {

void oscillator(double, const double *y, double *f)
{
    f[0] = y[1];
    f[1] = -y[0];
}

TEST(ExplicitDriver, RecordsAtThePrintTimesAndNoneAfterTheFinalTime)
{
    struct Case {
        double t0, tinc, tFinal, interval, te;  // te: a time event, or 0 for none
    };
    const Case cases[] = {
        {0.0, 0.1, 0.95, 0.25, 0.0},  // final time between two print times
        {0.5, 0.1, 1.0, 0.1, 0.0},    // one record at the start, not two
        {-0.3, 0.25, 1.0, 0.5, 0.0},
        {0.0, 0.1, 1.0, 1.0, 0.25},   // print times after a restart stay
        {0.0, 0.001, 0.2, 0.2, 0.0},  // many print times in one step
    };
    for (const Case &c : cases) {
        int latched = 0;
        OdeRun run(2, [&latched](double t, const double *y, double *f) {
            oscillator(t, y, f);
            f[1] += latched;
        });
        if (c.te != 0.0)
            run.addComponent([&latched, te = c.te](VKRSystem *, double t, const double *, int *flag) {
                if (*flag == 0) latched = t >= te;
                if (*flag == 2 && !latched) {
                    double at = te;
                    distim_(&at);
                }
            });
        run.start({1.0, 0.0}, c.t0, c.tinc, c.tFinal);
        ASSERT_TRUE(run.stepTo(c.tFinal, c.interval)) << c.t0;

        const double tinc = run->tinc;
        std::vector<double> expected{c.t0};
        for (double x = c.t0 + tinc;; x += tinc) {
            if (x > c.tFinal) {
                if (expected.back() < vkr::lessMargin(c.tFinal)) expected.push_back(c.tFinal);
                break;
            }
            expected.push_back(x);
        }
        ASSERT_EQ(run.records.size(), expected.size()) << c.t0 << " " << c.tinc;
        for (size_t k = 0; k < expected.size(); ++k) {
            EXPECT_EQ(run.records[k].t, expected[k]) << c.t0 << " record " << k;
            EXPECT_LE(run.records[k].t, c.tFinal);
        }
        if (c.te == 0.0) {
            const auto &last = run.records.back();
            EXPECT_NEAR(last.y[0], std::cos(last.t - c.t0), 1e-5) << c.t0;
        }
    }
}

uint64_t steps(const OdeRun &run) { return GetNumSteps(run.system()); }

TEST(ExplicitDriver, ResumesAcrossCommunicationStepsUnlessStartedCold)
{
    // The same run in 40 communication steps: once with the cold start the
    // host's step leaves set, once with it cleared after the first step as
    // the input-checking step does. Both follow the solution; resuming
    // keeps the Nordsieck history; it restarts only after an interval that
    // one earlier step had already covered.
    struct Result {
        uint64_t steps, evaluations, discontinuities;
        double error;
    };
    auto runIt = [](bool cold) {
        OdeRun run(2, oscillator);
        run.start({1.0, 0.0}, 0.0, 0.12, 2.0);
        Result r{};
        for (int k = 1; k <= 40; ++k) {
            if (!cold && k > 1) run->coldStart = 0;
            EXPECT_TRUE(run.step(0.05 * k));
            // The states belong to the end of the step, also when one
            // earlier internal step already reached past it.
            EXPECT_NEAR(run->y[0], std::cos(0.05 * k), 1e-5) << k << (cold ? " cold" : " warm");
        }
        for (const auto &rec : run.records)
            r.error = std::max(r.error, std::fabs(rec.y[0] - std::cos(rec.t)));
        r.steps = steps(run);
        r.evaluations = GetNumFE(run.system());
        r.discontinuities = GetNumDisc(run.system());
        EXPECT_EQ(run.records.size(), 18u);
        return r;
    };
    const Result cold = runIt(true);
    const Result warm = runIt(false);
    EXPECT_LT(cold.error, 1e-5);
    EXPECT_LT(warm.error, 1e-5);
    EXPECT_EQ(cold.discontinuities, 40u);
    EXPECT_LT(4 * warm.discontinuities, cold.discontinuities);
    EXPECT_LT(2 * warm.steps, cold.steps);
    EXPECT_LT(2 * warm.evaluations, cold.evaluations);
}

TEST(ExplicitDriver, InterruptEndsTheStepQuietly)
{
    OdeRun run(2, oscillator);
    run.addComponent([](VKRSystem *system, double t, const double *, int *flag) {
        if (*flag == 2 && t > 0.3) system->interruptRequest = 1;
    });
    run.start({1.0, 0.0}, 0.0, 0.1, 1.0);
    MessageCapture capture;
    EXPECT_EQ(run.step(1.0), 1);
    EXPECT_EQ(capture.err(), "");
    EXPECT_LT(run.records.back().t, 0.5);
}

TEST(ExplicitDriver, StepThatDoesNotAdvanceIntegratesNothing)
{
    OdeRun run(2, oscillator);
    run.start({1.0, 0.0}, 0.0, 0.1, 1.0);
    ASSERT_TRUE(run.step(0.3));
    const size_t before = run.evaluations.size();
    const uint64_t stepsBefore = steps(run);
    EXPECT_EQ(IntegrateStep(run.system(), 0.3, 0.3), 1);
    EXPECT_EQ(steps(run), stepsBefore);
    // Only the restart's evaluation.
    ASSERT_EQ(run.evaluations.size(), before + 1);
    EXPECT_EQ(run.evaluations.back().flag, 0);
}

// A record hook that ends a run which writes more records than any case
// here needs, instead of letting it fill the memory.
VkrResOutputHook keptRecord = nullptr;
int recordCalls = 0;

void cappedRecord(VKRSystem *system, double t, double *y, double *ydot, int *flag)
{
    if (++recordCalls > 1000) VkrExit(1);
    keptRecord(system, t, y, ydot, flag);
}

TEST(ExplicitDriver, StepsPastTheFinalTimeIntegrateNothingAfterIt)
{
    struct Case {
        double t0, tFinal;
        std::vector<double> steps;  // host steps, all past the final time
        size_t records;             // the start record included
    };
    const Case cases[] = {
        {0.0, 0.45, {1.0, 2.0}, 6},  // records 0, 0.1, ..., 0.4 and 0.45
        {0.45, 0.45, {0.5}, 1},
        {2.0, 1.0, {2.01, 3.0}, 1},  // a start after the end: nothing more
    };
    for (const Case &c : cases) {
        OdeRun run(2, oscillator);
        run.start({1.0, 0.0}, c.t0, 0.1, c.tFinal);
        keptRecord = run->resOutput;
        recordCalls = 0;
        run->resOutput = cappedRecord;
        for (double tEnd : c.steps) {
            int ok = 0;
            EXPECT_EQ(vkrtest::stopStatus([&] { ok = run.step(tEnd); }), -1) << c.t0 << " to " << tEnd;
            EXPECT_EQ(ok, 1) << c.t0 << " to " << tEnd;
        }
        ASSERT_EQ(run.records.size(), c.records) << c.t0;
        EXPECT_EQ(run.records.back().t, std::max(c.t0, c.tFinal));
        EXPECT_EQ(run->time, c.steps.back());
        if (c.t0 < c.tFinal) {
            EXPECT_NEAR(run->y[0], std::cos(c.tFinal - c.t0), 1e-5);
        }
    }
}

TEST(ExplicitDriver, TheStepLimitCountsFromTheStartOfTheInterval)
{
    // Hard time events every 0.1 restart the integrator nine times in one
    // interval; the step limit still counts from the interval's start.
    OdeRun run(2, oscillator);
    run.addComponent([](VKRSystem *, double t, const double *, int *flag) {
        if (*flag != 2) return;
        double at = std::floor(t * 10.0) / 10.0;
        if (at > 0.0 && at < 0.95) distim_(&at);
    });
    run.start({1.0, 0.0}, 0.0, 1.0, 1.0);
    const int before = run.workspace()->stepCalls;
    const uint64_t restarts = GetNumDisc(run.system());
    ASSERT_TRUE(run.step(1.0));
    EXPECT_GE(GetNumDisc(run.system()) - restarts, 9u);
    EXPECT_GT(run.workspace()->stepCalls, before + 20);
}

TEST(ExplicitDriver, OutputTimeServicesWithAndWithoutWorkspace)
{
    vkrtest::CurrentSystem bare;
    EXPECT_EQ(GetTout(bare.get()), 1e-30);
    SetTout(bare.get(), 5.0);
    SetFinalTimeInExplSolver(bare.get(), 5.0);
    SetAbsFinalTime_(bare.get(), 5.0);
    FreeExplicitSolverMember(bare.get());
    FreeExplicitSolverMember(nullptr);
    EXPECT_EQ(GetTout(bare.get()), 1e-30);
    EXPECT_EQ(IntegrateEnd(bare.get()), 1);

    OdeRun run(2, oscillator);
    run.start({1.0, 0.0}, 0.0, 0.1, 1.0);
    EXPECT_DOUBLE_EQ(GetTout(run.system()), run->tinc);
    SetTout(run.system(), 0.35);
    EXPECT_EQ(GetTout(run.system()), 0.35);
    ASSERT_TRUE(run.step(0.4));
    EXPECT_EQ(run.records.back().t, 0.35);
    SetFinalTimeInExplSolver(run.system(), 0.7);
    EXPECT_EQ(run.workspace()->finalTime, 0.7);
    SetAbsFinalTime_(run.system(), 9.0);
    EXPECT_EQ(run.workspace()->absFinalTime, 9.0);
    // The residual hooks are installed with the workspace.
    EXPECT_EQ(run->residual, res);
    EXPECT_EQ(run->residualColumn, Jres);
}

TEST(ExplicitDriver, SecondRunOnTheSameWorkspace)
{
    OdeRun run(2, oscillator);
    run.start({1.0, 0.0}, 0.0, 0.1, 1.0);
    ASSERT_TRUE(run.stepTo(1.0, 0.5));
    ExplicitSolverMember *w = run.workspace();
    run.records.clear();
    run->firstCall = 1;
    run->coldStart = 1;
    run.start({0.0, 1.0}, 0.0, 0.25, 1.0);
    EXPECT_EQ(run.workspace(), w);
    EXPECT_EQ(w->stepCalls, 0);
    EXPECT_EQ(GetNumSteps(run.system()), 0u);
    ASSERT_TRUE(run.stepTo(1.0, 0.5));
    ASSERT_EQ(run.records.size(), 5u);
    EXPECT_NEAR(run.records.back().y[0], std::sin(1.0), 1e-5);
}

}  // namespace
