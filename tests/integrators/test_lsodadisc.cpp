// Discontinuities in LSODA: time events restart at the next double after
// their time, state events are bracketed to one double, a report at the end
// of a step keeps the outputs inside it, and the guards against restarts on
// every first step and against panic step reductions stop the run.
#include <gtest/gtest.h>

#include <cmath>

#include "integrators/vkr_lsoda.h"
#include "tests/integrators/ode_run.h"
#include "tests/runtime/file_bytes.h"
#include "tests/runtime/message_capture.h"

using vkrtest::MessageCapture;
using vkrtest::OdeRun;

namespace {

// A step of the input at te, latched like a component's branch: free
// evaluations take the side of t, locked ones report a change and announce
// te while it lies ahead.
struct TimeStep {
    double te;
    int latched = 0;
    void operator()(VKRSystem *, double t, const double *, int *flag)
    {
        const int want = t >= te ? 1 : 0;
        if (*flag == 0) latched = want;
        if (*flag != 2) return;
        if (want != latched) {
            int changed = 1;
            disloc_(&changed);
        }
        if (!latched) distim_(&te);
    }
};

// A relay on the sign of y[0]; noLocate 1 reports the change where it is seen.
struct Relay {
    int noLocate = 0;
    int latched = 1;
    int switches = 0;
    void operator()(VKRSystem *, double, const double *y, int *flag)
    {
        const int want = y[0] >= 0.0 ? 1 : -1;
        if (*flag == 0 && want != latched) {
            latched = want;
            ++switches;
        }
        if (*flag == 2 && want != latched) {
            int changed = 1;
            dishan_(&changed, &noLocate);
        }
    }
};

TEST(LsodaDiscontinuity, TimeEventRestartsAtTheNextDoubleAfterItsTime)
{
    struct Case {
        double t0, te, tFinal, maxStep;
    };
    const Case cases[] = {
        {0.0, 0.25, 1.0, 1e30},
        {0.0, 0.7, 1.0, 0.1},
        {-1.0, -0.6, -0.1, 1e30},
        {-10.0, -5.0, 2.0, 11.0},  // the step that meets it ends at 1.02
    };
    for (const Case &c : cases) {
        TimeStep input{c.te};
        OdeRun run(1, [&input](double, const double *, double *f) { f[0] = input.latched; });
        run.addComponent(std::ref(input));
        run->options->maxStep = c.maxStep;
        run.start({0.0}, c.t0, c.tFinal - c.t0, c.tFinal);
        ASSERT_TRUE(run.step(c.tFinal)) << c.te;
        const std::vector<double> restarts = run.restartTimes();
        ASSERT_GE(restarts.size(), 2u) << c.te;
        EXPECT_EQ(restarts[1], std::nextafter(c.te, HUGE_VAL)) << c.te;
        EXPECT_EQ(input.latched, 1);
        // y = max(0, t - te) up to round-off.
        EXPECT_NEAR(run.records.back().y[0], c.tFinal - c.te, 1e-8) << c.te;
    }
}

TEST(LsodaDiscontinuity, StateEventIsBracketedToOneDouble)
{
    Relay relay;
    OdeRun run(1, [](double, const double *, double *f) { f[0] = -1.0; });
    run.addComponent(std::ref(relay));
    run.start({0.5}, 0.0, 1.0, 1.0);
    ASSERT_TRUE(run.step(1.0));
    EXPECT_EQ(relay.switches, 1);
    const std::vector<double> restarts = run.restartTimes();
    ASSERT_EQ(restarts.size(), 2u);
    const double hi = restarts[1];
    EXPECT_NEAR(hi, 0.5, 1e-15);
    // The last locked evaluation without a report lies one double below.
    double lo = -1.0;
    for (const auto &e : run.evaluations)
        if (e.flag == 2 && e.t < hi) lo = std::max(lo, e.t);
    EXPECT_EQ(std::nextafter(lo, HUGE_VAL), hi);
    EXPECT_NEAR(run.records.back().y[0], -0.5, 1e-12);
}

TEST(LsodaDiscontinuity, ReportAtTheEndOfAStepKeepsTheOutputsInsideIt)
{
    // The relay reports "here" (4): no bisection, the restart is at the end
    // of the step, and every print time before it is written.
    Relay relay;
    relay.noLocate = 1;
    OdeRun run(1, [](double, const double *, double *f) { f[0] = -1.0; });
    run.addComponent(std::ref(relay));
    run->options->maxStep = 0.3;
    run.start({0.5}, 0.0, 0.01, 1.0);
    ASSERT_TRUE(run.step(1.0));
    EXPECT_EQ(relay.switches, 1);
    const std::vector<double> restarts = run.restartTimes();
    ASSERT_EQ(restarts.size(), 2u);
    EXPECT_GT(restarts[1], 0.52);
    ASSERT_EQ(run.records.size(), 101u);
    for (size_t k = 1; k < run.records.size(); ++k)
        EXPECT_GT(run.records[k].t, run.records[k - 1].t) << k;
    EXPECT_EQ(run.records.back().t, 1.0);
}

TEST(LsodaDiscontinuity, TwentyRestartsOnTheirFirstStepStopTheRun)
{
    // A component that sees a change in every locked evaluation.
    int restarts = 0;
    OdeRun run(1, [](double, const double *, double *f) { f[0] = 1.0; });
    run.addComponent([&](VKRSystem *system, double, const double *, int *flag) {
        if (*flag == 0) ++restarts;
        if (*flag == 2) {
            int changed = 1;
            disloc_(&changed);
        }
        // More than five consecutive restarts force the state refreshes.
        if (*flag == 0 && restarts == 8) {
            EXPECT_EQ(system->force, 1);
        }
        if (*flag == 0 && restarts <= 6) {
            EXPECT_EQ(system->force, 0);
        }
    });
    run.start({0.0}, 0.0, 1.0, 1.0);
    MessageCapture capture;
    EXPECT_EQ(vkrtest::stopStatus([&] { run.step(1.0); }), 1);
    EXPECT_EQ(run.state()->consecutiveRestarts, 20);
    const std::string err = capture.err();
    EXPECT_EQ(err.find("\n\nThere have been 20 consecutive restarts.\n"), 0u) << err;
    EXPECT_NE(err.find("EVT0 instance 1 discontinuity at "), std::string::npos) << err;
}

TEST(LsodaDiscontinuity, PanicStepReductionsEndTheIntegration)
{
    // Every second locked evaluation asks for a smaller step: each accepted
    // step is followed by a request one step call later.
    int locked = 0;
    OdeRun run(1, [](double, const double *, double *f) { f[0] = 1.0; });
    run.addComponent([&](VKRSystem *, double, const double *, int *flag) {
        if (*flag == 2 && ++locked % 2 == 0) stepdn_();
    });
    run.start({0.0}, 0.0, 1.0, 1.0);
    MessageCapture capture;
    EXPECT_EQ(run.step(1.0), 0);
    EXPECT_EQ(run.state()->panicCount, 20);
    EXPECT_NE(capture.err().find("The integrator indicates that there is a problem with panic "
                                 "step reductions."),
              std::string::npos)
        << capture.err();
    // The solution is that of the last accepted step.
    EXPECT_DOUBLE_EQ(run->y[0], run.state()->tn);
}

TEST(LsodaDiscontinuity, OnlyRequestsCloseTogetherCountAsPanic)
{
    struct Case {
        int period;  // a request every period-th locked evaluation
        int result;
    };
    // Every 12th: reductions the step recovers from. Every 6th: the step
    // shrinks faster than it grows until it vanishes, a failure.
    const Case cases[] = {{12, 1}, {6, 0}};
    for (const Case &c : cases) {
        int locked = 0;
        OdeRun run(1, [](double, const double *, double *f) { f[0] = 1.0; });
        run.addComponent([&](VKRSystem *, double, const double *, int *flag) {
            if (*flag == 2 && ++locked % c.period == 0) stepdn_();
        });
        run.start({0.0}, 0.0, 1.0, 1.0);
        MessageCapture capture;
        ASSERT_EQ(run.step(1.0), c.result) << c.period;
        EXPECT_EQ(run.state()->panicCount, 0) << c.period;
        if (c.result == 1) {
            EXPECT_GE(locked, c.period);
            EXPECT_NEAR(run.records.back().y[0], 1.0, 1e-9);
        } else {
            EXPECT_NE(capture.err().find("the corrector repeatedly failed to converge or with "
                                         "h=hmin"),
                      std::string::npos);
            EXPECT_FALSE(std::isnan(run->y[0]));
        }
    }
}

}  // namespace
