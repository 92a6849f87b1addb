// LSODA itself: its coefficients and interpolation, the error weights, a
// non-stiff and a stiff problem against known solutions, the checks of its
// input and the failure exits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numeric>

#include "integrators/vkr_lsoda.h"
#include "integrators/vkr_stoda.h"
#include "tests/integrators/ode_run.h"
#include "tests/runtime/file_bytes.h"
#include "tests/runtime/message_capture.h"

using vkrtest::MessageCapture;
using vkrtest::OdeRun;

namespace {

uint64_t sum(const uint64_t *counts, int n) { return std::accumulate(counts, counts + n, uint64_t(0)); }

TEST(LsodaCoefficients, AdamsAndBdfSets)
{
    double elco[12][13] = {};
    double tesco[12][3] = {};
    int adams = LSODA_ADAMS;
    cfode(&adams, &elco[0][0], &tesco[0][0]);
    // Adams-Moulton of order 2 in Nordsieck form: l = (1/2, 1, 1/2).
    EXPECT_DOUBLE_EQ(elco[1][0], 0.5);
    EXPECT_DOUBLE_EQ(elco[1][1], 1.0);
    EXPECT_DOUBLE_EQ(elco[1][2], 0.5);
    EXPECT_DOUBLE_EQ(tesco[0][1], 2.0);   // order 1: error constant 1/2
    EXPECT_DOUBLE_EQ(tesco[1][1], 12.0);  // order 2: 1/12
    for (int q = 1; q <= 12; ++q) EXPECT_DOUBLE_EQ(elco[q - 1][1], 1.0) << q;

    int bdf = LSODA_BDF;
    cfode(&bdf, &elco[0][0], &tesco[0][0]);
    // BDF2: l = (2/3, 1, 1/3); BDF1 is implicit Euler.
    EXPECT_DOUBLE_EQ(elco[0][0], 1.0);
    EXPECT_DOUBLE_EQ(elco[1][0], 2.0 / 3.0);
    EXPECT_DOUBLE_EQ(elco[1][2], 1.0 / 3.0);
    EXPECT_DOUBLE_EQ(tesco[1][1], 3.0 / (2.0 / 3.0));
    EXPECT_DOUBLE_EQ(tesco[4][2], 7.0 / elco[4][0]);
}

TEST(LsodaInterpolation, DerivativesOfTheNordsieckPolynomial)
{
    // y(t) = 1 + 2 s + 3 s^2 + 4 s^3 with s = (t - tn) / h, stored as rows.
    LsodaState s{};
    s.order = 3;
    s.tn = 2.0;
    s.h = 0.5;
    int n = 1;
    double yh[4] = {1, 2, 3, 4};
    const double t = 1.75;  // s = -0.5
    struct Case {
        int k;
        double want;
    };
    const Case cases[] = {{0, 1 - 1 + 0.75 - 0.5}, {1, (2 - 3 + 3) / 0.5}, {2, (6 - 12) / 0.25},
                          {3, 24 / 0.125}};
    for (const Case &c : cases) {
        double tt = t, dky = 0;
        int k = c.k, iflag = 5;
        intdy(&n, &tt, &k, yh, &dky, &iflag, &s);
        EXPECT_EQ(iflag, 0);
        EXPECT_DOUBLE_EQ(dky, c.want) << c.k;
    }
    MessageCapture capture;
    double tt = t, dky = 7;
    int k = 4, iflag = 0;
    intdy(&n, &tt, &k, yh, &dky, &iflag, &s);
    EXPECT_EQ(iflag, -1);
    EXPECT_EQ(dky, 7);
    EXPECT_EQ(capture.err(), "\n\nIllegal value of k (4) in function intdy\n\n");
}

TEST(LsodaErrorWeights, TolerancesPerStateOnlyWhereItolSaysSo)
{
    double rtol[2] = {1e-3, 1e-2};
    double atol[2] = {1e-6, 1e-4};
    double y[2] = {2.0, -3.0};
    struct Case {
        int itol;
        double w0, w1;
    };
    const Case cases[] = {
        {1, 1e-6 + 2e-3, 1e-6 + 3e-3},
        {2, 1e-6 + 2e-3, 1e-4 + 3e-3},
        {3, 1e-6 + 2e-3, 1e-6 + 3e-2},
        {4, 1e-6 + 2e-3, 1e-4 + 3e-2},
    };
    int n = 2;
    for (const Case &c : cases) {
        double ewt[2];
        int itol = c.itol;
        ewset(&n, &itol, rtol, atol, y, ewt, 0, 0.0);
        EXPECT_DOUBLE_EQ(ewt[0], 1.0 / c.w0) << c.itol;
        EXPECT_DOUBLE_EQ(ewt[1], 1.0 / c.w1) << c.itol;
    }
    // Early after a start both tolerances are at most 1e-10.
    double ewt[2];
    int itol = 4;
    ewset(&n, &itol, rtol, atol, y, ewt, 1, 0.0);
    EXPECT_DOUBLE_EQ(ewt[0], 1.0 / (1e-10 + 2e-10));
    EXPECT_DOUBLE_EQ(ewt[1], 1.0 / (1e-10 + 3e-10));
}

TEST(LsodaErrorWeights, NonPositiveWeightStopsTheRun)
{
    vkrtest::CurrentSystem sys;
    MessageCapture capture;
    double rtol = 0.0, atol = 0.0, y = 0.0, ewt = 0.0;
    int n = 1, itol = 1;
    EXPECT_EQ(vkrtest::stopStatus([&] { ewset(&n, &itol, &rtol, &atol, &y, &ewt, 0, 1.5); }), 1);
    EXPECT_EQ(capture.err(), "\n\nError detected in ewset at time 1.5.\n"
                             "Illegal value of ewt(0)=     0.00000000000000e+00\n\n");
}

TEST(Lsoda, NonStiffProblemFollowsItsExactSolution)
{
    // x'' = -x: x = cos t, v = -sin t; stays with the Adams methods. One
    // communication step: the output records come from inside LSODA.
    OdeRun run(2, [](double, const double *y, double *f) {
        f[0] = y[1];
        f[1] = -y[0];
    });
    run.start({1.0, 0.0}, 0.0, 0.5, 10.0, 1e-9, 1e-12);
    ASSERT_TRUE(run.step(10.0));
    ASSERT_EQ(run.records.size(), 21u);
    for (const auto &r : run.records) {
        EXPECT_NEAR(r.y[0], std::cos(r.t), 2e-7) << r.t;
        EXPECT_NEAR(r.y[1], -std::sin(r.t), 2e-7) << r.t;
    }
    EXPECT_GT(sum(run->stats->adamsSteps, 12), 0u);
    EXPECT_EQ(sum(run->stats->bdfSteps, 5), 0u);
    EXPECT_EQ(GetNumJacs(run.system()), 0u);
}

TEST(Lsoda, StiffProblemSwitchesToBdf)
{
    OdeRun run(3, [](double, const double *y, double *f) {
        f[0] = -0.04 * y[0] + 1e4 * y[1] * y[2];
        f[1] = 0.04 * y[0] - 1e4 * y[1] * y[2] - 3e7 * y[1] * y[1];
        f[2] = 3e7 * y[1] * y[1];
    });
    run.start({1.0, 0.0, 0.0}, 0.0, 40.0, 40.0, 1e-8, 1e-12);
    ASSERT_TRUE(run.step(40.0));
    ASSERT_EQ(run.records.back().t, 40.0);
    const double ref[3] = {0.7158270687193, 9.185534764529e-6, 0.2841637457462};
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(run.records.back().y[size_t(i)] / ref[i], 1.0, 1e-6) << i;
    // It starts with Adams and changes to BDF once the problem is stiff.
    EXPECT_GT(sum(run->stats->adamsSteps, 12), 0u);
    EXPECT_GT(sum(run->stats->bdfSteps, 5), sum(run->stats->adamsSteps, 12));
    EXPECT_GT(GetNumJacs(run.system()), 0u);
    EXPECT_EQ(run.state()->method, LSODA_BDF);
}

// A direct call of lsoda on a run's workspace.
struct DirectCall {
    OdeRun &run;
    int n;
    double t = 0.0, tout = 1.0, tcrit = 2.0, tEnd = 1.0, tinc = 1.0;
    int itol = 2, istate = 1, flag = 1, discPrintout = 0, resume = 0;
    double maxStep = 1e30, resumeTime = 0.0;

    int call()
    {
        ExplicitSolverMember *w = run.workspace();
        return lsoda(run.system(), w->matrix, &n, run->y, &t, &tout, &tcrit, &tEnd, &itol,
                     w->rtol, w->atol, &istate, run->explicitWork, w->derivCopy, w->correction,
                     w->errorWeights, w->derivWork, w->adamsSteps, w->bdfSteps, &w->stepCalls,
                     w->smallestStep, w->largestStep, &flag, &tinc, &discPrintout,
                     &maxStep, w->frozen, 0, &resume, &resumeTime, w->state);
    }
};

TEST(Lsoda, IllegalInputEndsTheCallWithMinusThree)
{
    struct Case {
        const char *what;
        int istate, n, itol;
        double rtol, atol;
        const char *message;
    };
    const Case cases[] = {
        {"istate", 4, 1, 2, 1e-6, 1e-9, "\n\nIllegal value of istate 4\n\n"},
        {"n", 1, 0, 2, 1e-6, 1e-9, "\n\nIllegal number of equations 0\n\n\n"},
        {"itol", 1, 1, 5, 1e-6, 1e-9, "\n\nIllegal itol=5\n\n"},
        {"rtol", 1, 1, 2, -1e-6, 1e-9, "\n\nIllegal rtol(0)=-1e-06\n\n"},
        {"atol", 3, 1, 2, 1e-6, -1.0, "\n\nIllegal atol(0)=-1\n\n"},
    };
    for (const Case &c : cases) {
        OdeRun run(1, [](double, const double *, double *f) { f[0] = 1.0; });
        run.start({0.0}, 0.0, 1.0, 1.0);
        run.workspace()->rtol[0] = c.rtol;
        run.workspace()->atol[0] = c.atol;
        MessageCapture capture;
        DirectCall d{run, c.n};
        d.istate = c.istate;
        d.itol = c.itol;
        d.call();
        EXPECT_EQ(d.istate, -3) << c.what;
        EXPECT_EQ(capture.err(), c.message) << c.what;
        EXPECT_EQ(d.t, 0.0) << c.what;
    }
}

TEST(Lsoda, LoopsOnIllegalInputOrOnRepeatedStartsAreAborted)
{
    OdeRun run(1, [](double, const double *, double *f) { f[0] = 1.0; });
    run.start({0.0}, 0.0, 1.0, 1.0);
    MessageCapture capture;
    DirectCall d{run, 1};
    for (int k = 1; k <= 6; ++k) {
        d.istate = 0;
        d.call();
        EXPECT_EQ(d.istate, -3) << k;
    }
    EXPECT_NE(capture.err().find("\n\nRepeated occurrences of illegal input\n\n"
                                 "\n\nApparent infinite loop. Aborting run.\n\n"),
              std::string::npos);

    // Starts with tout at t do nothing four times; the fifth is refused.
    capture.clear();
    d.tout = d.t;
    for (int k = 1; k <= 5; ++k) {
        d.istate = 1;
        d.flag = 1;
        d.call();
        EXPECT_EQ(d.istate, k < 5 ? 1 : -3) << k;
        EXPECT_EQ(d.flag, 1);
    }
    EXPECT_EQ(capture.err(), "\n\nRepeated calls with istate=1 and t=0\n\n"
                             "\n\nApparent infinite loop. Aborting run.\n\n");
}

TEST(Lsoda, StepLimitCountsStepsWithoutProgress)
{
    // The count starts at the progress mark the caller sets, or at the last
    // advance of more than a millionth of the run. Three steps short of
    // the limit, a run of 10 s goes on to its output time; in a run of
    // 1e12 s those steps are no progress and the call gives up after them.
    struct Case {
        double tFinal;
        int istate;
    };
    for (const Case c : {Case{10.0, 2}, Case{1e12, -1}}) {
        OdeRun run(2, [](double, const double *y, double *f) {
            f[0] = y[1];
            f[1] = -y[0];
        });
        run.start({1.0, 0.0}, 0.0, 10.0, c.tFinal);
        MessageCapture capture;
        DirectCall d{run, 2};
        d.tout = d.tEnd = 10.0;
        d.tcrit = 10.0;
        const int before = run.workspace()->stepCalls;
        const int base = before - LSODA_STEPS_WITHOUT_PROGRESS + 3;
        run.state()->progressSteps = base;  // as the driver marks an interval's start
        d.call();
        EXPECT_EQ(d.istate, c.istate) << c.tFinal;
        if (c.istate == 2) {
            EXPECT_EQ(d.t, 10.0);
            EXPECT_EQ(capture.err(), "");
            continue;
        }
        EXPECT_EQ(run.workspace()->stepCalls - before, 3);
        EXPECT_GT(d.t, 0.0);
        char text[80];
        std::snprintf(text, sizeof text, "At t=%g, %d steps taken before reaching tout\n\n", d.t,
                      int(LSODA_STEPS_WITHOUT_PROGRESS));
        EXPECT_EQ(capture.err(), text);
    }
}

TEST(Lsoda, FailedStepsLeaveTheStepStatisticsAlone)
{
    // Derivatives turn invalid after the start: every step is rejected until
    // the corrector gives up.
    OdeRun run(1, [](double t, const double *, double *f) { f[0] = t > 0.0 ? NAN : 1.0; });
    run.start({0.0}, 0.0, 1.0, 1.0);
    MessageCapture capture;
    DirectCall d{run, 1};
    d.call();
    EXPECT_EQ(d.istate, -5);
    EXPECT_NE(capture.err().find("the corrector repeatedly failed to converge"), std::string::npos);
    EXPECT_EQ(d.t, 0.0);
    EXPECT_EQ(run->y[0], 0.0);
    EXPECT_EQ(GetNumSteps(run.system()), 0u);
    EXPECT_EQ(run->stats->minStepUsed, 1e30);
    EXPECT_EQ(run->stats->maxStepUsed, -1e30);
    EXPECT_EQ(run.workspace()->stepCalls, 1);
}

TEST(Lsoda, TooMuchAccuracy)
{
    // Relative round-off of the solution above 1 %: refused at the start.
    OdeRun run(1, [](double, const double *, double *f) { f[0] = 1.0; });
    run.start({1e20}, 0.0, 1.0, 1.0, 0.0, 1e-10);
    MessageCapture capture;
    DirectCall d{run, 1};
    d.call();
    EXPECT_EQ(d.istate, -3);
    EXPECT_EQ(capture.err(), "\n\nAt start of problem too much accuracy is requested.\n\n");
}

}  // namespace
