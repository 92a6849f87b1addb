// The stabilizing search on small models with known equilibria: results,
// the run flags afterwards, restarts, interrupts, the workspace growth and
// the pseudo-step rules.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "integrators/vkr_stabilize.h"
#include "integrators/vkr_stabilize_internal.h"
#include "runtime/vkr_options.h"
#include "runtime/vkr_runflags.h"
#include "tests/integrators/support_stab.h"

using stabtest::Harness;
using stabtest::Model;

namespace {

// A model, a start point and the state the search must reach from it, where every right-hand side
// vanishes.
struct Equilibrium {
    const char *name;
    Model model;
    std::vector<double> start;
    std::vector<double> expected;
};

// Builds fresh models on each call, so a test that takes one by index can change it without
// affecting others.
std::vector<Equilibrium> equilibria()
{
    std::vector<Equilibrium> all;
    {
        Model m;
        m.n = m.nexp = 2;
        m.rhs = [](const double *y, double *f) {
            // Linear with its fixed point at (1, 2): both components vanish there.
            f[0] = -2.0 * (y[0] - 1.0) + (y[1] - 2.0);
            f[1] = (y[0] - 1.0) - 3.0 * (y[1] - 2.0);
        };
        all.push_back({"linear", m, {0.0, 0.0}, {1.0, 2.0}});
    }
    {
        Model m;
        m.n = m.nexp = 2;
        m.rhs = [](const double *y, double *f) {
            // From y0 = 0.5 the root y0 = 1 is expected rather than -1; y1 then settles at y0.
            f[0] = 1.0 - y[0] * y[0];
            f[1] = y[0] - y[1];
        };
        all.push_back({"quadratic", m, {0.5, 0.0}, {1.0, 1.0}});
    }
    {
        Model m;
        m.n = m.nexp = 2;
        m.rhs = [](const double *y, double *f) {
            // Rates 1e4 and 1e-2 apart make it stiff; f1 = 0 gives y0 = y1 = e, and then -1e4 e +
            // e + 1 = 0 gives e = 1 / 9999.
            f[0] = -1e4 * y[0] + y[1] + 1.0;
            f[1] = 1e-2 * (y[0] - y[1]);
        };
        const double e = 1.0 / 9999.0;
        all.push_back({"stiff", m, {1.0, 0.0}, {e, e}});
    }
    {
        // Four states, so that the matrix comes from column evaluations.
        Model m;
        m.n = m.nexp = 4;
        m.rhs = [](const double *y, double *f) {
            f[0] = y[1];
            f[1] = 3.0 - 2.0 * y[0] - 0.5 * y[1] + 0.1 * y[2];
            f[2] = y[0] - y[2];
            f[3] = 4.0 * (y[2] - y[3]) * (1.0 + y[3] * y[3]);
        };
        // For each state j, the rows its column touches: y0 enters f1 and f2, y1 enters f0 and f1,
        // y2 enters f1, f2 and f3, y3 only f3.
        m.columnRows = {{1, 2}, {0, 1}, {1, 2, 3}, {3}};
        // At rest y1 = 0, y2 = y0 and y3 = y2, so 3 - 2x + 0.1x = 0 gives x = 3 / 1.9.
        const double x = 3.0 / 1.9;
        all.push_back({"columns", m, {0.0, 0.0, 0.0, 0.0}, {x, 0.0, x, x}});
    }
    return all;
}

TEST(Stabilize, SmallSystemsReachTheirEquilibrium)
{
    for (Equilibrium &c : equilibria()) {
        for (int sparse : {0, 1}) {
            SCOPED_TRACE(std::string(c.name) + (sparse ? " sparse" : " dense"));
            vkrtest::MessageCapture capture;
            Harness h(c.model, VKR_RUN_STABILIZING, sparse);
            // yp starts at 7 so the zero expectations show the search rewrites every derivative.
            std::vector<double> y = c.start, yp(c.model.n, 7.0);
            EXPECT_EQ(h.search(y, yp, 0), 0) << capture.err();
            for (int i = 0; i < c.model.n; ++i) {
                EXPECT_NEAR(y[i], c.expected[i], 1e-6 * (1.0 + std::fabs(c.expected[i]))) << i;
                EXPECT_EQ(yp[i], 0.0) << i;
            }
            EXPECT_EQ(isstabrun_(), 0);
            EXPECT_EQ(isconstartrun_(), 0);
            EXPECT_GT(h.bdf[0], 0u);
            EXPECT_EQ(h.restarts, 0u);
            EXPECT_EQ(capture.err(), "");
        }
    }
}

}  // namespace

namespace {

// y0' = -y0 + y1, y1 = 2 (an algebraic row), flagged or not.
Model algebraicPair()
{
    Model m;
    m.n = 2;
    m.nexp = 1;
    // r0 = -y0 + y1 - yp0 is the explicit row; r1 has no derivative term, and nexp = 1 leaves y1
    // without one.
    m.residual = [](const double *y, const double *yp, double *r) {
        r[0] = -y[0] + y[1] - yp[0];
        r[1] = y[1] - 2.0;
    };
    return m;
}

TEST(Stabilize, ConsistentStartSolvesDerivativesAndFlaggedValues)
{
    Model m = algebraicPair();
    vkrtest::MessageCapture capture;
    Harness h(m, VKR_RUN_DYNAMIC);
    std::vector<double> y = {1.0, 0.0}, yp = {0.0, 0.0};
    // Flag 1 holds y0 at its start value, so the search solves y1 = 2 and then yp0 = -1 + 2 = 1.
    int flags[1] = {1};
    EXPECT_EQ(h.search(y, yp, 0, 1, 0, flags), 0) << capture.err();
    EXPECT_EQ(y[0], 1.0);  // held
    EXPECT_NEAR(y[1], 2.0, 1e-9);
    EXPECT_NEAR(yp[0], 1.0, 1e-7);
    EXPECT_EQ(isconstartrun_(), 0);
    EXPECT_EQ(isstabrun_(), 0);
    EXPECT_EQ(capture.err(), "");
}

TEST(Stabilize, DerivativeStartGivesUnflaggedStatesTheBackwardEulerDerivative)
{
    // y1 unflagged: in the search its derivative is the unknown; the
    // derivative start then takes the one of a backward-Euler step of
    // 0.001 * span.
    Model m;
    m.n = 2;
    m.nexp = 1;
    m.residual = [](const double *y, const double *yp, double *r) {
        r[0] = -y[0] + y[1] - yp[0];
        r[1] = yp[1] - 0.5 * y[0];
    };
    // Two spans check that the derivative start's step scales with span.
    for (double span : {1.0, 20.0}) {
        vkrtest::MessageCapture capture;
        Harness h(m, VKR_RUN_DYNAMIC);
        h.span = span;
        std::vector<double> y = {4.0, 3.0}, yp = {0.0, 0.0};
        int flags[1] = {0};
        EXPECT_EQ(h.search(y, yp, 0, 1, 0, flags), 0);
        EXPECT_EQ(y, (std::vector<double>{4.0, 3.0}));
        // The explicit derivative stays the search's.
        EXPECT_NEAR(yp[0], -1.0, 1e-7);
        const double step = 0.001 * span;
        // For span 1, step = 0.001 and yp0 = -0.998 / 1.0009995 ≈ -0.99700, so yp1 ≈ 2 -
        // 0.0004985.
        const double yp0 = -(1.0 - 2.0 * step) / (1.0 + step - 0.5 * step * step);
        EXPECT_NEAR(yp[1], 2.0 + 0.5 * step * yp0, 1e-9) << span;
        EXPECT_EQ(capture.err(), "");
    }
}

TEST(Stabilize, ModelAtRestEndsAfterTwoPseudoSteps)
{
    for (int sparse : {0, 1}) {
        Model m = equilibria()[0].model;
        Harness h(m, VKR_RUN_STABILIZING, sparse);
        // Starting exactly at the fixed point (1, 2), the expected count is two pseudo steps and
        // no change to y.
        std::vector<double> y = {1.0, 2.0}, yp(2, 0.0);
        EXPECT_EQ(h.search(y, yp, 0), 0);
        EXPECT_EQ(h.bdf[0], 2u);
        EXPECT_EQ(y, (std::vector<double>{1.0, 2.0}));
        EXPECT_EQ(m.flags.back(), 0);  // the final free evaluation
    }
}

TEST(Stabilize, CallAfterASwitchWithUnchangedVariablesOnlyRefreshesDerivatives)
{
    Model m = equilibria()[1].model;
    Harness h(m, VKR_RUN_STABILIZING);
    std::vector<double> y = {0.5, 0.0}, yp(2, 9.0);
    // With the fourth argument 0 only evaluations run, recorded as flags 1, 0, 1, 0, and yp
    // becomes the right-hand side at the start: 1 - 0.25 = 0.75 and 0.5 - 0 = 0.5.
    EXPECT_EQ(h.search(y, yp, 0, 0), 0);
    EXPECT_EQ(m.flags, (std::vector<int>{1, 0, 1, 0}));
    EXPECT_EQ(y, (std::vector<double>{0.5, 0.0}));
    EXPECT_EQ(yp, (std::vector<double>{0.75, 0.5}));
    EXPECT_EQ(h.bdf[0], 0u);
    EXPECT_EQ(isstabrun_(), 0);
}

TEST(Stabilize, InterruptGivesNoSolutionWithoutMessageOrFinalEvaluation)
{
    Model m = equilibria()[1].model;
    vkrtest::MessageCapture capture;
    Harness h(m, VKR_RUN_STABILIZING);
    // A pseudo step that would converge, then the interrupt.
    m.rhs = [&h](const double *y, double *f) {
        f[0] = 1.0 - y[0] * y[0];
        f[1] = y[0] - y[1];
        if (h.bdf[0] > 0) h.sys()->interruptRequest = 1;
    };
    std::vector<double> y = {0.5, 0.0}, yp(2, 0.0);
    // Preset to 0 so the expectation shows the search writes 1.
    h.result = 0;
    EXPECT_EQ(h.search(y, yp, 0), 1);
    EXPECT_EQ(h.result, 1);
    EXPECT_EQ(capture.err(), "");
    // A non-zero last flag means no final free evaluation with flag 0 followed the interrupt.
    EXPECT_NE(m.flags.back(), 0);
    EXPECT_EQ(isstabrun_(), 0);
}

TEST(Stabilize, NoSolutionAfterFiftyFailedPseudoStepsAndCautionStaysForTheRun)
{
    Model bad;
    bad.n = bad.nexp = 2;
    // NaN derivatives make every pseudo step fail.
    bad.rhs = [](const double *, double *f) { f[0] = f[1] = NAN; };
    vkrtest::MessageCapture capture;
    Harness h(bad, VKR_RUN_STABILIZING);
    std::vector<double> y = {1.0, 1.0}, yp(2, 0.0);
    EXPECT_EQ(h.search(y, yp, 0), 1);
    EXPECT_EQ(capture.err(),
              "No good solution obtained for stabilizing/consistent starting values run.\n");
    // The first failure only resets h to 1; then 51 in a row.
    EXPECT_EQ(h.failures, 52);
    // CAUTIOUSBIS lives in vkr_stab::S and outlives the harness, so the next search of the run
    // still sees it.
    EXPECT_EQ(vkr_stab::S.CAUTIOUSBIS, 1);
    EXPECT_EQ(y, (std::vector<double>{1.0, 1.0}));

    // A later search of the same run stays cautious; a new run does not.
    Model good = equilibria()[0].model;
    Harness g(good, VKR_RUN_STABILIZING);
    std::vector<double> y2 = {0.0, 0.0}, yp2(2, 0.0);
    // The result is not checked; the call only shows that the flag stays 1 while the run has not
    // been set again.
    g.search(y2, yp2, 0, 0);
    EXPECT_EQ(vkr_stab::S.CAUTIOUSBIS, 1);
    // Every search ends its run flag; the driver of the next run sets it again.
    g.validate(VKR_RUN_STABILIZING);
    EXPECT_EQ(g.search(y2, yp2, 0, 1), 0);
    EXPECT_EQ(vkr_stab::S.CAUTIOUSBIS, 0);
    EXPECT_NEAR(y2[1], 2.0, 1e-6);
}

TEST(Stabilize, ZeroToleranceTerminates)
{
    for (int sparse : {0, 1}) {
        Model m = equilibria()[3].model;
        vkrtest::MessageCapture capture;
        Harness h(m, VKR_RUN_STABILIZING, sparse);
        // Zero relative and absolute tolerances leave no slack; the test only asks that the search
        // ends with 0 or 1 and clears the run flag.
        h.rtol.assign(4, 0.0);
        h.atol.assign(4, 0.0);
        std::vector<double> y(4, 0.0), yp(4, 0.0);
        const int r = h.search(y, yp, 1);
        EXPECT_TRUE(r == 0 || r == 1) << r;
        EXPECT_EQ(isstabrun_(), 0);
    }
}

TEST(Stabilize, SwitchesAreLocatedAndConsecutiveRestartsForceTheRestart)
{
    // y' = 1 - y with latches at 0.25, 0.5 and 0.75.
    Model m;
    m.n = m.nexp = 1;
    m.rhs = [](const double *y, double *f) { f[0] = 1.0 - y[0]; };
    int latched = 0;
    // Counts the thresholds at or below v: 0 for v < 0.25, up to 3 for v >= 0.75.
    auto side = [](double v) { return (v >= 0.25) + (v >= 0.5) + (v >= 0.75); };
    m.switched = [&](const double *y, int flag) {
        // Flag 0 evaluations latch the current side; under any other flag a crossing since the
        // latch is reported as a switch.
        if (flag == 0) latched = side(y[0]);
        return side(y[0]) != latched;
    };
    Harness h(m, VKR_RUN_STABILIZING);
    std::vector<double> y = {0.0}, yp = {0.0};
    EXPECT_EQ(h.search(y, yp, 0), 0);
    EXPECT_NEAR(y[0], 1.0, 1e-6);
    // One restart for each threshold crossed on the way from 0 to 1.
    EXPECT_EQ(h.restarts, 3u);
    EXPECT_EQ(latched, 3);
    // Free evaluations: the first, three restarts (from the second on each
    // one step after the last), the two converged steps that follow (fresh
    // matrices in the first ten steps) and the final one.
    EXPECT_EQ(m.forces, (std::vector<int>{0, 0, 1, 1, 0, 0, 0}));
}

TEST(Stabilize, ExtremeValuesAreReportedOncePerState)
{
    Model m;
    m.n = m.nexp = 3;
    m.rhs = [](const double *y, double *f) {
        // Equilibria at 2e11, 1 and -3e10; starting there, the first and third states are reported
        // once each and the search returns 2.
        f[0] = 2e11 - y[0];
        f[1] = 1.0 - y[1];
        f[2] = -3e10 - y[2];
    };
    vkrtest::MessageCapture capture;
    Harness h(m, VKR_RUN_STABILIZING);
    std::vector<double> y = {2e11, 1.0, -3e10}, yp(3, 0.0);
    EXPECT_EQ(h.search(y, yp, 0), 2);
    EXPECT_EQ(capture.err(),
              "\n\tExtreme value(s) detected in state variables vector.\n"
              "\tConfidence in the results is low.\n"
              "The following state variable has reached: 2.000000e+11 \n s1\n\n"
              "The following state variable has reached: -3.000000e+10 \n s3\n\n");
}

TEST(Stabilize, ProgressOutputOnlyInTheFirstConsistentStartSearch)
{
    struct Case {
        int runType;
        int outputs;
    };
    // Dynamic runs are expected to call resOutput once and stabilizing runs never; both write one
    // line starting with "SC;" to the log.
    for (Case c : {Case{VKR_RUN_DYNAMIC, 1}, Case{VKR_RUN_STABILIZING, 0}}) {
        Model m = equilibria()[0].model;
        Harness h(m, c.runType);
        // Static so the capture-less lambda below, which converts to a plain function pointer, can
        // still count its calls.
        static int outputs;
        outputs = 0;
        h.sys()->resOutput = [](VKRSystem *, double, double *, double *, int *flag) {
            EXPECT_EQ(*flag, 1);
            ++outputs;
        };
        FILE *log = tmpfile();
        h.sys()->perfLog = log;
        std::vector<double> y = {0.0, 0.0}, yp(2, 0.0);
        h.search(y, yp, 0);
        EXPECT_EQ(outputs, c.outputs) << c.runType;
        rewind(log);
        char line[256];
        int counts = 0;
        while (fgets(line, sizeof line, log))
            counts += std::string(line).rfind("SC;", 0) == 0;
        EXPECT_EQ(counts, 1) << c.runType;
        h.sys()->perfLog = nullptr;
        fclose(log);
    }
}

TEST(Stabilize, LargerSystemAfterASmallOneAndTheLockPatternOfEachRun)
{
    // A chain of 60: y_i' = y_{i-1} - y_i with y_0' = 1 - y_0.
    Model small = equilibria()[0].model;
    {
        Harness h(small, VKR_RUN_STABILIZING);
        std::vector<double> y = {0.0, 0.0}, yp(2, 0.0);
        // Runs first so the 60-state search follows one sized for two states.
        EXPECT_EQ(h.search(y, yp, 0), 0);
    }
    Model chain;
    chain.n = chain.nexp = 60;
    chain.rhs = [](const double *y, double *f) {
        f[0] = 1.0 - y[0];
        for (int i = 1; i < 60; ++i) f[i] = y[i - 1] - y[i];
    };
    chain.columnRows.resize(60);
    // y_j appears in f_j and f_{j+1}, so column j touches those two rows.
    for (int j = 0; j < 60; ++j) {
        chain.columnRows[j].push_back(j);
        if (j + 1 < 60) chain.columnRows[j].push_back(j + 1);
    }
    for (int locked : {5, 40}) {
        Harness h(chain, VKR_RUN_STABILIZING, 1);
        // Holds y at the given index at its start value 0.5 for the whole search.
        h.sys()->locked[locked] = 1;
        std::vector<double> y(60, 0.5), yp(60, 0.0);
        EXPECT_EQ(h.search(y, yp, 0), 0) << locked;
        for (int i = 0; i < 60; ++i) {
            // Upstream of the held state the chain settles at 1, from it on at 0.5.
            const double want = i < locked ? 1.0 : 0.5;
            EXPECT_NEAR(y[i], want, 1e-6) << locked << " " << i;
        }
        // The held state's derivative is y_{k-1} - y_k = 1 - 0.5.
        EXPECT_NEAR(yp[locked], 0.5, 1e-6);
    }
}

}  // namespace
