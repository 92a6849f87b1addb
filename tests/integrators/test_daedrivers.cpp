// The drivers of implicit models on residual fixtures: arrays that grow
// with a later, larger system, and a step-wise run that was never started.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "integrators/vkr_dae.h"
#include "runtime/vkr_options.h"
#include "runtime/vkr_runflags.h"
#include "tests/integrators/dae_fixture.h"

namespace {

using daetest::DaeSystem;

// Output times seen by the record hook. They are kept in a static that prepare clears before each
// run.
std::vector<double> &recordTimes()
{
    static std::vector<double> t;
    return t;
}

void record(VKRSystem *, double t, double *, double *, int *) { recordTimes().push_back(t); }

// n decays y_i' = -y_i, all differential.
daetest::Residual decays(int n)
{
    // The residual is y' + y, which is zero on y = e^-t. From y(0) = 1, every unknown should reach
    // exp(-1) ≈ 0.3679 at t = 1.
    return [n](double, const double *y, const double *yp, double *d, int *) {
        for (int i = 0; i < n; ++i) d[i] = yp[i] + y[i];
    };
}

// Sets a dynamic run that records through record, with per-state tolerances 1e-8 relative and
// 1e-10 absolute. The run goes from 0 to 1 with print interval tinc.
void prepare(VKRSystem *s, int n, double tinc)
{
    ValidateRuntype(VKR_RUN_DYNAMIC);
    s->resOutput = record;
    s->firstCall = 0;
    for (int i = 0; i < n; ++i) {
        s->rtolOverride[i] = 1e-8;
        s->atolOverride[i] = 1e-10;
    }
    double t0 = 0.0, tf = 1.0;
    setstarttime_(&t0);
    setfinaltime_(&tf);
    recordtinc_(&tinc);
    recordTimes().clear();
}

TEST(DaeDrivers, TheWholeRunDriverGrowsItsArraysForALargerSystem)
{
    // The 70-unknown system runs after the 3-unknown one in the same process, so arrays sized for
    // the first must serve the second.
    for (int n : {3, 70}) {
        SCOPED_TRACE(n);
        DaeSystem sys(n, n - 1, decays(n));
        prepare(sys.get(), n, 0.25);
        std::vector<double> y(n, 1.0), yp(n, -1.0), rtol(n, 1e-8), atol(n, 1e-10);
        std::vector<int> iwork(n + 40, 0), algebraic(n, 0);
        ASSERT_EQ(DIntegrate(sys.get(), n - 1, 0.0, 1.0, 0.25, y.data(), yp.data(), 1e30, n,
                             iwork.data(), 2.2e-16, rtol.data(), atol.data(), 0, n + 40, 40, 0, 0,
                             2, 0, algebraic.data()),
                  1);
        for (int i = 0; i < n; ++i) EXPECT_NEAR(y[i], std::exp(-1.0), 1e-6);
        EXPECT_EQ(recordTimes().back(), 1.0);
    }
}

TEST(DaeDrivers, AStepWithoutAStartMakesItsWorkspaceAndTolerances)
{
    const int n = 2;
    DaeSystem sys(n, 1, decays(n));
    prepare(sys.get(), n, 0.25);
    std::vector<double> y(n, 1.0), yp(n, -1.0);
    std::vector<int> algebraic(n, 0);
    int stop = 0;
    vkrtest::MessageCapture capture;
    // The workspace pointer and both tolerance arrays are null, so the step must make them itself.
    // It reports the null atol once on stderr.
    ASSERT_EQ(DIntegrateStep(sys.get(), 1, 0.0, 1.0, 0.25, y.data(), yp.data(), 1e30, n, nullptr,
                             0.0, nullptr, nullptr, 0, 0, 0, 0, 0, 0, 2, 0, 0, algebraic.data(),
                             &stop),
              1);
    EXPECT_EQ(capture.err(), "DIntegrateStep> solver->atol=NULL\n");
    for (int i = 0; i < n; ++i) EXPECT_NEAR(y[i], std::exp(-1.0), 1e-6);
    // With interval 0.25 from 0 to 1, records come at the start and after each interval: five
    // times.
    const std::vector<double> want = {0.0, 0.25, 0.5, 0.75, 1.0};
    ASSERT_EQ(recordTimes().size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(recordTimes()[i], want[i], 1e-12);
    // After the run the next output time lies past the end. Freeing the implicit member resets it
    // to 1e-30.
    EXPECT_EQ(DGetTout(sys.get()) > 1.0, true);
    FreeImplicitSolverMember(sys.get());
    EXPECT_EQ(DGetTout(sys.get()), 1e-30);
}

TEST(DaeDrivers, AStartThatIsNotFiniteIsRefusedBeforeItsRecord)
{
    // y0' = -y0, y1' = -y1 and the algebraic 0 = y2 - c. With c not a
    // number the search cannot move y2 and leaves every unknown and
    // derivative finite: only the residual shows the start is not one.
    struct Case {
        const char *name;
        double y0, c;
        const char *refusal;
    };
    // The refusal messages count states from 1, so y0 is state 1 and the algebraic y2 is state 3.
    const Case cases[] = {
        {"an unknown", NAN, 1.0, "state 1 is not a finite number (nan)"},
        {"an algebraic row", 1.0, NAN, "the residual of state 3 is not a finite number (nan)"},
    };
    const int n = 3;
    // Each case runs with DASSL (0) and DASKR (1), both step-wise and as a whole run: eight runs
    // in all.
    for (int daskr : {0, 1})
    for (bool whole : {false, true})
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + (daskr ? " DASKR" : " DASSL") + (whole ? " whole run" : ""));
        double constant = c.c;
        // The lambda captures constant by reference. Setting it to 1.0 later makes this same
        // system consistent without building a new one.
        DaeSystem sys(n, 2, [&constant](double, const double *y, const double *yp, double *d, int *) {
            d[0] = yp[0] + y[0];
            d[1] = yp[1] + y[1];
            d[2] = y[2] - constant;
        });
        prepare(sys.get(), n, 0.25);
        setDAEsolver_(daskr);
        std::vector<double> y = {c.y0, 1.0, 1.0}, yp(n, 0.0), rtol(n, 1e-8), atol(n, 1e-10);
        std::vector<int> iwork(n + 40, 0), algebraic = {0, 0, 1};
        auto start = [&] {
            return DIntegrateInit(sys.get(), 2, 0.0, 1.0, 0.25, y.data(), yp.data(), 1e30, n, nullptr,
                                  0.0, nullptr, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, algebraic.data());
        };
        auto step = [&](double tEnd) {
            int stop = 0;
            return DIntegrateStep(sys.get(), 2, 0.0, tEnd, 0.25, y.data(), yp.data(), 1e30, n, nullptr,
                                  0.0, nullptr, nullptr, 0, 0, 0, 0, 0, 0, 2, 0, 0, algebraic.data(), &stop);
        };
        vkrtest::MessageCapture capture;
        // A refused start makes the whole run return 0 and the step-wise start return 0. The
        // refusal message itself is checked next.
        if (whole)
            EXPECT_EQ(DIntegrate(sys.get(), 2, 0.0, 1.0, 0.25, y.data(), yp.data(), 1e30, n,
                                 iwork.data(), 2.2e-16, rtol.data(), atol.data(), 0, n + 40, 40, 0, 0,
                                 2, 0, algebraic.data()),
                      0);
        else
            EXPECT_EQ(start(), 0);
        EXPECT_EQ(capture.err(), std::string("No good solution obtained for stabilizing/consistent"
                                             " starting values run.\n\nThe run cannot start at time 0: ") +
                                     c.refusal + ".\n");
        // After a refused start, every step fails and nothing is recorded. A fresh start with
        // finite values then succeeds on the same system.
        if (!whole) {
            for (double tEnd : {0.5, 1.0}) EXPECT_EQ(step(tEnd), 0) << tEnd;
            EXPECT_TRUE(recordTimes().empty());
            // The refusal holds for that start only.
            constant = 1.0;
            y = {1.0, 1.0, 1.0};
            EXPECT_EQ(start(), 1);
            EXPECT_EQ(step(0.5), 1);
            EXPECT_NEAR(y[0], std::exp(-0.5), 1e-6);
        }
        // The whole run never records. The step-wise case has records from its second, accepted
        // start.
        EXPECT_EQ(recordTimes().empty(), whole);
        // Puts the solver choice back to 0 and frees the implicit member before the next case
        // builds its own system.
        setDAEsolver_(0);
        FreeImplicitSolverMember(sys.get());
    }
}

TEST(DaeDrivers, DaskrFallsBackToDasslForTwoUnknownsOrFewer)
{
    // n = 2 must fall back to the direct method; n = 3 must keep DASKR.
    for (int n : {2, 3}) {
        SCOPED_TRACE(n);
        DaeSystem sys(n, n - 1, decays(n));
        prepare(sys.get(), n, 0.25);
        setDAEsolver_(1);
        std::vector<double> y(n, 1.0), yp(n, -1.0);
        std::vector<int> algebraic(n, 0);
        vkrtest::MessageCapture capture;
        // The start's return value is not checked; only the solver in use afterwards and the
        // message matter.
        DIntegrateInit(sys.get(), n - 1, 0.0, 1.0, 0.25, y.data(), yp.data(), 1e30, n, nullptr,
                       0.0, nullptr, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, algebraic.data());
        // The fallback applies to two unknowns or fewer.
        const bool fellBack = n <= 2;
        EXPECT_EQ(UseDASKR_(), fellBack ? 0 : 1);
        EXPECT_EQ(capture.err(),
                  fellBack ? "Iterative methods can only be used with more than 2 state variables\n"
                             "An automatic switch to direct algorithm has been processed.\n"
                           : "");
        setDAEsolver_(0);
        FreeImplicitSolverMember(sys.get());
    }
}

}  // namespace
